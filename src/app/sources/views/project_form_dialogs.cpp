/*
 * Builds the project and post forms and offers them, with a delete confirmation, as questions a
 * coroutine can await. projectDialogHost() fills a set of callbacks; those that ask something go
 * through a coroutine that checks that the page still exists, opens the dialog over it and waits.
 * The forms hand back raw field contents through answer(), which is empty unless the dialog was
 * accepted. A project form may also carry a link, through which its fields are read and written
 * while it is open.
 */
#include "sources/views/project_form_dialogs.h"

#include "core/transient_message_host.h"
#include "data/normalizers/content_type_utils.h"
#include "ui/confirm_action_dialog.h"
#include "ui/dialog_request.h"
#include "ui/form_dialog_frame.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// The height may move between the two line counts: with a line spacing of 16, two to four lines
// give 44 to 76 pixels. Tab moves to the next field instead of typing a tab.
QPlainTextEdit* multiLine(int minLines, int maxLines, QWidget* parent)
{
    auto* edit = new QPlainTextEdit(parent);
    edit->setTabChangesFocus(true);
    const int line = QFontMetrics(edit->font()).lineSpacing();
    edit->setMinimumHeight(line * minLines + 12);
    edit->setMaximumHeight(line * maxLines + 12);
    return edit;
}

// Cancel and the filled confirm button, right-aligned.
void addCancelAndConfirm(
    FormDialogFrame& frame, const QString& confirmLabel, QPushButton*& cancel, QPushButton*& confirm)
{
    cancel = frame.addButton(QStringLiteral("Cancel"), FormDialogFrame::Button::cancel);
    confirm = frame.addButton(confirmLabel, FormDialogFrame::Button::confirm);
    QObject::connect(confirm, &QPushButton::clicked, frame.dialog(), &QDialog::accept);
}

// The headings of these forms are a size larger than the kit's.
void enlargeHeading(FormDialogFrame& frame)
{
    frame.heading()->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 600;"));
}

// Takes its arguments by value because the coroutine keeps them across its suspension, when a
// reference could already dangle. A page that is gone gives the same empty answer as a cancel,
// without opening anything.
Task<std::optional<ProjectFormAnswer>> askProjectForm(QPointer<QWidget> page, ProjectFormRequest request)
{
    if (!page)
        co_return std::nullopt;
    auto ask = askDialog(new ProjectFormDialog(request, page));
    std::optional<ProjectFormAnswer> answer = co_await ask;
    co_return answer;
}

Task<std::optional<PostFormAnswer>> askPostForm(QPointer<QWidget> page)
{
    if (!page)
        co_return std::nullopt;
    auto ask = askDialog(new PostFormDialog(page));
    std::optional<PostFormAnswer> answer = co_await ask;
    co_return answer;
}

// A page that is gone counts as a refusal, so the caller gets no consent that the user did not
// give.
Task<bool> confirmDelete(QPointer<QWidget> page, QString title, QString text)
{
    if (!page)
        co_return false;
    auto ask =
        ConfirmActionDialog::ask(page, title, text, QStringLiteral("Delete"), ConfirmActionDialog::Tone::destructive);
    const bool confirmed = co_await ask;
    co_return confirmed;
}

} // namespace

// A request without a status gets no status row, and status_ stays null; code that touches the
// picker has to test it.
ProjectFormDialog::ProjectFormDialog(const ProjectFormRequest& request, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ProjectFormDialog"));
    FormDialogFrame frame(this, request.title);
    enlargeHeading(frame);
    auto* form = new QFormLayout();
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    name_ = new QLineEdit(request.name, this);
    name_->setObjectName(QStringLiteral("ProjectNameField"));
    name_->setInputMethodHints(Qt::ImhNone);
    form->addRow(QStringLiteral("Project name"), name_);
    description_ = multiLine(2, 4, this);
    description_->setObjectName(QStringLiteral("ProjectDescriptionField"));
    description_->setPlaceholderText(QStringLiteral("What are you creating?"));
    description_->setPlainText(request.description);
    form->addRow(QStringLiteral("Description"), description_);
    if (request.status) {
        status_ = new QComboBox(this);
        status_->setObjectName(QStringLiteral("ProjectStatusPicker"));
        status_->addItems(projectStatusOptions());
        status_->setCurrentText(projectFormInitialStatus(*request.status));
        // activated fires for a choice by the user and not for setCurrentText(), so pickedStatus_
        // stays empty until a status is really picked. That lets the caller tell an untouched
        // status from a chosen one.
        connect(status_, &QComboBox::activated, this, [this](int index) { pickedStatus_ = status_->itemText(index); });
        form->addRow(QStringLiteral("Status"), status_);
    }
    frame.body()->addLayout(form);
    addCancelAndConfirm(frame, request.confirmLabel, cancel_, confirm_);
    setMinimumWidth(480 + 48);
    name_->setFocus();
    if (request.link) {
        // The link belongs to the request and may outlive the dialog, so both functions hold the
        // dialog weakly: shown then returns an empty answer and show does nothing.
        QPointer<ProjectFormDialog> self(this);
        request.link->shown = [self]() -> ProjectFormAnswer {
            if (!self)
                return {};
            return {self->name_->text(), self->description_->toPlainText(), self->pickedStatus_};
        };
        request.link->show = [self](const ProjectFormAnswer& values, const QString& status) {
            if (!self)
                return;
            // Written only when different, since setting the text again would move the cursor and
            // drop the undo history under the user's hands.
            if (self->name_->text() != values.name)
                self->name_->setText(values.name);
            if (self->description_->toPlainText() != values.description)
                self->description_->setPlainText(values.description);
            if (self->status_)
                self->status_->setCurrentText(projectFormInitialStatus(status));
            // Taken from the given values, because changing the picker by code does not fire
            // activated and so leaves the old pick in place.
            self->pickedStatus_ = values.pickedStatus;
        };
    }
}

// result() becomes Accepted through accept(), so a call on a form that is still open also returns
// nothing. Reading the open fields is the job of link->shown.
std::optional<ProjectFormAnswer> ProjectFormDialog::answer() const
{
    if (result() != QDialog::Accepted)
        return std::nullopt;
    return ProjectFormAnswer{name_->text(), description_->toPlainText(), pickedStatus_};
}

PostFormDialog::PostFormDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PostFormDialog"));
    FormDialogFrame frame(this, QStringLiteral("New post"));
    enlargeHeading(frame);
    auto* form = new QFormLayout();
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    title_ = new QLineEdit(this);
    title_->setObjectName(QStringLiteral("PostTitleField"));
    form->addRow(QStringLiteral("Post title"), title_);
    type_ = new QComboBox(this);
    type_->setObjectName(QStringLiteral("PostContentTypePicker"));
    // The label is what the user sees; the raw option travels as item data, and answer() returns
    // the data.
    for (const QString& option : postContentTypeOptions())
        type_->addItem(contentTypeOptionLabel(option), option);
    form->addRow(QStringLiteral("Content type"), type_);
    custom_ = new QLineEdit(this);
    custom_->setObjectName(QStringLiteral("PostCustomTypeField"));
    form->addRow(QStringLiteral("Custom type"), custom_);
    goal_ = multiLine(2, 3, this);
    goal_->setObjectName(QStringLiteral("PostGoalField"));
    form->addRow(QStringLiteral("Goal"), goal_);
    audience_ = new QLineEdit(this);
    audience_->setObjectName(QStringLiteral("PostAudienceField"));
    form->addRow(QStringLiteral("Audience"), audience_);
    // Hides the label together with the field. Text already typed there is kept and still returned
    // by answer(), so the caller must look at the content type before using the custom one.
    const auto showCustom = [this, form] {
        form->setRowVisible(custom_, type_->currentData().toString() == QString::fromUtf16(kCustomContentTypeOption));
    };
    // Connected after the items were added, so the change made by the first addItem() is missed;
    // the direct call below sets the starting state.
    connect(type_, &QComboBox::currentIndexChanged, this, showCustom);
    showCustom();
    frame.body()->addLayout(form);
    addCancelAndConfirm(frame, QStringLiteral("Create"), cancel_, confirm_);
    setMinimumWidth(500 + 48);
    title_->setFocus();
}

std::optional<PostFormAnswer> PostFormDialog::answer() const
{
    if (result() != QDialog::Accepted)
        return std::nullopt;
    return PostFormAnswer{
        title_->text(), type_->currentData().toString(), custom_->text(), goal_->toPlainText(), audience_->text()};
}

// The callbacks can be kept by an operation that outlives the screen, so they hold the page and
// the container weakly. With the page gone the questions answer as if cancelled, and with the
// container gone a message is dropped.
ProjectDialogHost projectDialogHost(QWidget* page, ProviderContainer& ref)
{
    const QPointer<QWidget> guarded(page);
    ProjectDialogHost host;
    host.page = page;
    host.askProject = [guarded](ProjectFormRequest request) { return askProjectForm(guarded, std::move(request)); };
    host.askPost = [guarded] { return askPostForm(guarded); };
    host.confirm = [guarded](QString title, QString text) { return confirmDelete(guarded, title, text); };
    QPointer<ProviderContainer> container(&ref);
    host.showMessage = [container](const QString& text) {
        if (container)
            showTransientMessage(*container, text);
    };
    return host;
}

} // namespace corvanta
