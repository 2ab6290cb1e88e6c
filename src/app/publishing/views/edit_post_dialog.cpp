/*
 * Shows a form for one post, keeps it in step with database changes while it is open, and hands
 * the result on to be saved. The constructor fills the widgets from an EditPostForm, form() reads
 * them back over initial_, and followRow() merges a newer row into them. showEditPostDialog()
 * drives this as a coroutine: it loads the whole post if needed, listens to its row, waits for the
 * answer, stops listening, then passes the form and the post it was edited against to
 * saveEditedPost().
 */
#include "publishing/views/edit_post_dialog.h"

#include "core/text.h"
#include "core/transient_message_host.h"
#include "data/normalizers/content_type_utils.h"
#include "data/repos/post_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/stream_providers.h"
#include "ui/app_icons.h"
#include "ui/dialog_request.h"
#include "ui/form_dialog_frame.h"
#include "ui/kestrum_theme.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

constexpr int kEditPostContentWidth = 560;

// Reparents the field into the returned box, so callers can create fields without a parent and
// hide caption and field together, as customRow_ does. The caption is a separate label, so its
// text is also set as the field's accessible name.
QWidget* labelled(const QString& label, QWidget* field, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* caption = new QLabel(label, box);
    caption->setProperty("role", "secondary");
    field->setParent(box);
    field->setAccessibleName(label);
    column->addWidget(caption);
    column->addWidget(field);
    return box;
}

} // namespace

EditPostDialog::EditPostDialog(const Post& post, const std::vector<Project>& projects, QWidget* parent)
    : QDialog(parent), initial_(EditPostForm::fromPost(post, projects)), loaded_(post), projects_(projects)
{
    setObjectName(QStringLiteral("EditPostDialog"));
    FormDialogFrame frame(this, QStringLiteral("Edit post"));
    QVBoxLayout* column = frame.scrollingColumn(kEditPostContentWidth);
    QWidget* content = frame.scrollingContent();

    title_ = new QLineEdit(initial_.title);
    title_->setObjectName(QStringLiteral("EditPostTitle"));
    column->addWidget(labelled(QStringLiteral("Title"), title_, content));

    contentType_ = new QComboBox();
    contentType_->setObjectName(QStringLiteral("EditPostContentType"));
    for (const QString& choice : editPostContentTypeChoices())
        contentType_->addItem(contentTypeOptionLabel(choice), choice);
    contentType_->setCurrentIndex(contentType_->findData(initial_.contentTypeChoice));
    column->addWidget(labelled(QStringLiteral("Content type"), contentType_, content));

    customType_ = new QLineEdit(initial_.customContentType);
    customType_->setObjectName(QStringLiteral("EditPostCustomType"));
    customType_->setPlaceholderText(QStringLiteral("release_notes_guide"));
    customRow_ = labelled(QStringLiteral("Custom content type"), customType_, content);
    column->addWidget(customRow_);

    goal_ = new QPlainTextEdit(initial_.goal);
    goal_->setObjectName(QStringLiteral("EditPostGoal"));
    // Heights follow the font: with a line spacing of 16 the field is at least 48 and at most 80
    // pixels high.
    const int line = QFontMetrics(goal_->font()).lineSpacing();
    goal_->setMinimumHeight(line * 2 + 16);
    goal_->setMaximumHeight(line * 4 + 16);
    column->addWidget(labelled(QStringLiteral("Goal"), goal_, content));

    audience_ = new QLineEdit(initial_.audience);
    audience_->setObjectName(QStringLiteral("EditPostAudience"));
    column->addWidget(labelled(QStringLiteral("Audience"), audience_, content));

    // Either noProject_ or project_ is created and the other stays null, so code using project_
    // has to test it first. Without the box, form() keeps the project id of initial_.
    if (projects.empty()) {
        noProject_ = new QWidget(content);
        noProject_->setObjectName(QStringLiteral("EditPostNoProject"));
        auto* row = new QHBoxLayout(noProject_);
        row->setContentsMargins(0, 0, 0, 0);
        auto* icon = new QLabel(noProject_);
        icon->setPixmap(appIcon(AppIcon::warning, KestrumColors::amber).pixmap(20, 20));
        auto* texts = new QVBoxLayout();
        texts->addWidget(new QLabel(QStringLiteral("No project available"), noProject_));
        auto* hint = new QLabel(QStringLiteral("Create a project before saving this post."), noProject_);
        hint->setProperty("role", "secondary");
        texts->addWidget(hint);
        row->addWidget(icon);
        row->addLayout(texts, 1);
        column->addWidget(noProject_);
    } else {
        project_ = new QComboBox();
        project_->setObjectName(QStringLiteral("EditPostProject"));
        for (const Project& project : projects)
            project_->addItem(project.name, project.id);
        // With no project in the form the box starts on the first one, and form() then reports
        // that project even if the user never touches the box.
        project_->setCurrentIndex(initial_.projectId ? project_->findData(*initial_.projectId) : 0);
        column->addWidget(labelled(QStringLiteral("Project"), project_, content));
    }

    status_ = new QComboBox();
    status_->setObjectName(QStringLiteral("EditPostStatus"));
    for (const QString& choice : editPostStatusChoices())
        status_->addItem(choice, choice);
    // The box shows editPostStatusShown() of the status, while initial_.status keeps the stored
    // value that form() returns until a status is picked.
    status_->setCurrentIndex(status_->findData(editPostStatusShown(initial_.status)));
    column->addWidget(labelled(QStringLiteral("Status"), status_, content));
    column->addStretch(1);
    frame.fitBody();

    // Push buttons in a dialog are autoDefault, which lets Enter press them; turning it off keeps
    // Enter in a text field from choosing Cancel.
    frame.addButton(QStringLiteral("Cancel"), FormDialogFrame::Button::cancel)->setAutoDefault(false);
    auto* save = frame.addButton(QStringLiteral("Save"), FormDialogFrame::Button::confirm);
    save->setObjectName(QStringLiteral("EditPostSave"));
    connect(save, &QPushButton::clicked, this, &QDialog::accept);
    // currentIndexChanged also fires when code sets the index, so the custom row follows changes
    // made by followRow(). The status box uses activated, which only a user's pick emits, so
    // followRow() cannot set statusPicked_.
    connect(contentType_, &QComboBox::currentIndexChanged, this, &EditPostDialog::chooseContentType);
    // The stored status stays until the user picks one.
    connect(status_, &QComboBox::activated, this, [this] { statusPicked_ = true; });
    // The index was set before the signal was connected, so the custom row needs this first call.
    chooseContentType();
}

void EditPostDialog::chooseContentType()
{
    // Hiding the row leaves customType_ unchanged: its text is back when the option is chosen
    // again, and form() returns it for the other types too.
    customRow_->setVisible(contentType_->currentData().toString() == QString::fromUtf16(kCustomContentTypeOption));
}

// A three-way merge: followPostRow() gets the fields as they stand, the post they were loaded from
// and the new row, and returns what the fields should show. Rows of another post are ignored.
void EditPostDialog::followRow(const Post& row)
{
    if (row.id != loaded_.id)
        return;
    const EditPostForm next = followPostRow(form(), loaded_, row, projects_);
    // Status and project go into initial_ as well, because form() falls back on it while no status
    // is picked or no project box exists.
    initial_.status = next.status;
    initial_.projectId = next.projectId;
    // setText() moves the cursor to the end and drops selection and undo history, so a field is
    // written only when its text differs. Otherwise each incoming row would disturb someone
    // typing.
    if (title_->text() != next.title)
        title_->setText(next.title);
    contentType_->setCurrentIndex(contentType_->findData(next.contentTypeChoice));
    if (customType_->text() != next.customContentType)
        customType_->setText(next.customContentType);
    if (goal_->toPlainText() != next.goal)
        goal_->setPlainText(next.goal);
    if (audience_->text() != next.audience)
        audience_->setText(next.audience);
    if (project_ && next.projectId)
        project_->setCurrentIndex(project_->findData(*next.projectId));
    if (statusPicked_)
        status_->setCurrentIndex(status_->findData(editPostStatusShown(next.status)));
    else
        status_->setCurrentIndex(status_->findData(editPostStatusShown(initial_.status)));
}

// Starts from initial_, so whatever has no widget or was not picked keeps its last known value.
EditPostForm EditPostDialog::form() const
{
    EditPostForm form = initial_;
    form.title = title_->text();
    form.contentTypeChoice = contentType_->currentData().toString();
    form.customContentType = customType_->text();
    form.goal = goal_->toPlainText();
    form.audience = audience_->text();
    if (project_)
        form.projectId = project_->currentData().toString();
    // The shown status can differ from the stored one, so reading the box without a pick could
    // change the status on save.
    if (statusPicked_)
        form.status = status_->currentData().toString();
    return form;
}

// The post is taken by value: the coroutine needs its own copy across the awaits and may replace
// it with the whole post.
Task<bool> showEditPostDialog(QWidget* context, ProviderContainer& ref, Post post)
{
    QPointer<QWidget> page(context);
    // A list row holds the start of long texts; the dialog edits and saves the whole post.
    if (post.textsCut) {
        QPointer<ProviderContainer> container(&ref);
        auto read = ref.read(postRepoProvider)->getPostById(post.id);
        const std::optional<Post> whole = co_await read;
        // Page or container may have been destroyed during the read, and the post may no longer
        // exist; each case ends without a dialog, before ref is used again.
        if (!page || !container || !whole)
            co_return false;
        post = *whole;
    }
    // Projects that have not loaded yet count as an empty list, so the dialog then opens with the
    // "No project available" warning.
    const auto projects = ref.read(projectsStreamProvider).valueOr({});
    // The title as the device holds it: one typed on another page and not stored yet shows.
    auto title = std::make_shared<EditPostTitle>(ref, post);
    // The dialog is a child of context and can be destroyed with it, hence the QPointer that the
    // row listener tests.
    QPointer<EditPostDialog> dialog = new EditPostDialog(title->shown(post), projects, context);
    // A pull may change the post while the dialog is open; it follows the whole row.
    Subscription rowChanges = ref.listen(
        postRowStreamProvider(post.id),
        [dialog, title](const auto&, const AsyncValue<std::vector<Post>>& rows) {
            if (!dialog)
                return;
            for (const Post& row : rows.valueOr({})) {
                if (row.id != dialog->loaded().id)
                    continue;
                // A title typed in the dialog is saved over the one it showed: the holder
                // follows the row only while the dialog's title is untouched.
                const bool titleTyped = trimText(dialog->form().title) != trimText(dialog->loaded().title);
                // Trimmed titles are compared, so "Launch " against "Launch" still counts as
                // untouched.
                dialog->followRow(titleTyped ? row : title->shown(row));
            }
        },
        false);
    // Form and loaded post are copied out together, so the save gets the values along with the
    // post they were edited against. Nothing after the await needs the dialog.
    auto ask = askDialog(dialog.data(), [](EditPostDialog& d) -> std::optional<std::pair<EditPostForm, Post>> {
        if (d.result() != QDialog::Accepted)
            return std::nullopt;
        return std::pair(d.form(), d.loaded());
    });
    const std::optional<std::pair<EditPostForm, Post>> answer = co_await ask;
    // Closed before the answer is checked, so both cancel and save end the listening.
    rowChanges.close();
    if (!answer)
        co_return false;
    // Tasks are named before they are awaited: GCC 12 destroys temporaries of a co_await
    // expression twice.
    auto save = saveEditedPost(
        ref, answer->second, answer->first,
        [&ref, page](QString text, int durationMs) {
            // The page can go away while the save runs; the message is then dropped and the save
            // itself goes on.
            if (page)
                showTransientMessage(ref, text, durationMs);
        },
        title.get());
    // The local shared pointer lives in the coroutine until the save finishes, which keeps the raw
    // title pointer passed to it valid.
    co_return co_await save;
}

} // namespace corvanta
