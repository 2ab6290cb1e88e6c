/*
 * Collects the fields of a new source and turns them into a SourceFormData when Save passes the
 * check. The selected type drives the form: layoutForType() hides rows and changes labels, hints
 * and heights, and submit() checks against the same resolvedType(). showSourceCreateDialog() opens
 * the dialog and hands its answer to the awaiting caller.
 */
#include "sources/views/source_create_dialog.h"

#include "sources/source_type_rules.h"
#include "sources/views/source_scope_section_widget.h"
#include "ui/dialog_fit.h"
#include "ui/dialog_message_line.h"
#include "ui/dialog_request.h"
#include "ui/form_dialog_frame.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

constexpr int kFormWidth = 440;

// Places the field under a muted caption and returns the new label through `caption`, so
// layoutForType() can change its text later. The holder becomes the field's parent and with that
// its owner.
QWidget* captioned(QLabel** caption, const QString& text, QWidget* field, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    *caption = new QLabel(text, holder);
    (*caption)->setProperty("role", "muted");
    layout->addWidget(*caption);
    field->setParent(holder);
    layout->addWidget(field);
    return holder;
}

} // namespace

SourceCreateDialog::SourceCreateDialog(const std::optional<Post>& activePost,
    const std::optional<Project>& activeProject, std::vector<Post> posts, std::vector<Project> projects,
    QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("SourceCreateDialog"));
    FormDialogFrame frame(this, QStringLiteral("Add source"));

    auto* form = new QWidget;
    auto* fields = new QVBoxLayout(form);
    fields->setContentsMargins(0, 0, 8, 0);
    fields->setSpacing(10);

    type_ = new QComboBox;
    type_->setObjectName(QStringLiteral("SourceTypeBox"));
    for (const QString& key : sourceTypeOptionKeys())
        type_->addItem(sourceTypeOptionLabel(key), key);
    // Looks the entry up by its key, so the order of the options does not matter. No signal is
    // connected yet, so this does not run layoutForType() while the later fields are still null.
    type_->setCurrentIndex(type_->findData(QStringLiteral("note")));
    fields->addWidget(labelledField(QStringLiteral("Source type"), type_, form));

    customType_ = new QLineEdit;
    customType_->setObjectName(QStringLiteral("CustomSourceTypeField"));
    customType_->setPlaceholderText(QStringLiteral("pdf_excerpt"));
    customRow_ = labelledField(QStringLiteral("Custom source type"), customType_, form);
    fields->addWidget(customRow_);

    section_ = new SourceScopeSectionWidget(
        SourceScopeSection::forCreate(activePost, activeProject, std::move(posts), std::move(projects)), form);
    fields->addWidget(section_);

    title_ = new QLineEdit;
    title_->setObjectName(QStringLiteral("SourceTitleField"));
    fields->addWidget(labelledField(QStringLiteral("Title (optional)"), title_, form));

    link_ = new QLineEdit;
    link_->setObjectName(QStringLiteral("SourceLinkField"));
    // The caption starts empty; the layoutForType() call at the end of the constructor fills it.
    // The text field below works the same way.
    linkRow_ = captioned(&linkLabel_, QString(), link_, form);
    fields->addWidget(linkRow_);

    text_ = new QPlainTextEdit;
    text_->setObjectName(QStringLiteral("SourceTextField"));
    // Tab moves on to the tags field instead of typing a tab character.
    text_->setTabChangesFocus(true);
    fields->addWidget(captioned(&textLabel_, QString(), text_, form));

    tags_ = new QLineEdit;
    tags_->setObjectName(QStringLiteral("SourceTagsField"));
    tags_->setPlaceholderText(QStringLiteral("ai, launch, research"));
    fields->addWidget(labelledField(QStringLiteral("Tags"), tags_, form));
    // Takes the spare height, so the fields stay together at the top.
    fields->addStretch(1);

    // The form takes the height it needs within the screen; only what does not fit scrolls.
    auto* scroll = new DialogBodyScroll(form, this);
    scroll->setPreferredWidth(kFormWidth);
    frame.body()->addWidget(scroll, 1);

    message_ = frame.addMessageLine();
    frame.addButton(QStringLiteral("Cancel"), FormDialogFrame::Button::cancel);
    save_ = frame.addButton(QStringLiteral("Save"), FormDialogFrame::Button::filled);
    save_->setObjectName(QStringLiteral("SourceSaveButton"));

    connect(save_, &QPushButton::clicked, this, &SourceCreateDialog::submit);
    connect(type_, &QComboBox::currentIndexChanged, this, &SourceCreateDialog::layoutForType);
    // Each typed character can change the resolved type, and with it the labels and the link row.
    connect(customType_, &QLineEdit::textChanged, this, &SourceCreateDialog::layoutForType);
    // What a check said goes once the user changes what it looked at.
    const auto clearMessage = [this] { message_->setMessage(QString()); };
    connect(type_, &QComboBox::currentIndexChanged, this, clearMessage);
    // textEdited fires for the user's typing only, while textChanged would also fire when code
    // sets the text. QPlainTextEdit has no textEdited signal, so the text box uses textChanged.
    connect(customType_, &QLineEdit::textEdited, this, clearMessage);
    connect(link_, &QLineEdit::textEdited, this, clearMessage);
    connect(text_, &QPlainTextEdit::textChanged, this, clearMessage);
    // Comes before the fit, so the dialog is fitted with the rows and heights of the starting
    // type.
    layoutForType();
    fitDialogToScreen(this);
}

QString SourceCreateDialog::resolvedType() const
{
    return resolveSourceType(type_->currentData().toString(), customType_->text());
}

// Can run any number of times, since everything is set anew from the current type. Hiding a row
// keeps what was typed in it.
void SourceCreateDialog::layoutForType()
{
    customRow_->setVisible(type_->currentData().toString() == kCustomSourceTypeKey);
    const QString type = resolvedType();
    linkRow_->setVisible(sourceTypeUsesLink(type));
    linkLabel_->setText(sourceLinkLabelForType(type));
    link_->setPlaceholderText(sourceLinkHintForType(type));
    textLabel_->setText(sourceTextLabelForType(type));
    text_->setPlaceholderText(sourceTextHintForType(type));
    const auto [minLines, maxLines] = sourceTextLinesForType(type);
    const int line = text_->fontMetrics().lineSpacing();
    // What the box needs besides its lines: document margin and frame, each on two sides. With a
    // margin of 4 and a frame of 1 that is 8 + 2 = 10, so three lines of 16 pixels need 58.
    const int frame = int(text_->document()->documentMargin() * 2) + text_->frameWidth() * 2;
    text_->setMinimumHeight(line * minLines + frame);
    text_->setMaximumHeight(line * maxLines + frame);
}

void SourceCreateDialog::submit()
{
    const SourceScopeSection& s = section_->section();
    const QString type = resolvedType();
    // The check sees link and text without outer spaces, so a field holding only spaces counts as
    // empty. On a message the dialog stays open and answer_ stays unset.
    if (auto message = validateSourceForm(
            s.postId(), s.projectId(), s.level(), type, link_->text().trimmed(), text_->toPlainText().trimmed())) {
        message_->setMessage(*message);
        return;
    }
    // Set before accept(), because accept() ends the dialog and whoever waits for that reads
    // answer_. Title, link and text go in as typed, untrimmed.
    answer_ = SourceFormData{type, normalizeSourceCategory(s.category()), title_->text(), link_->text(),
        text_->toPlainText(), parseSourceTags(tags_->text()), s.assignment()};
    accept();
}

Task<std::optional<SourceFormData>> showSourceCreateDialog(QWidget* page, std::optional<Post> activePost,
    std::optional<Project> activeProject, std::vector<Post> posts, std::vector<Project> projects)
{
    // The page is the dialog's parent. The two lists are moved on, so they must not be used here
    // afterwards.
    auto* dialog = new SourceCreateDialog(activePost, activeProject, std::move(posts), std::move(projects), page);
    auto ask = askDialog(dialog);
    co_return co_await ask;
}

} // namespace corvanta
