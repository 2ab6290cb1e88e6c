#pragma once

#include "core/registry.h"
#include "core/saved_field.h"
#include "core/task.h"
#include "data/db/tables/posts_table.h"
#include "data/db/tables/projects_table.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvanta {

// The edit-post dialog's values, filled from the post when it opens.
struct EditPostForm {
    QString title;
    // One of editPostContentTypeChoices().
    QString contentTypeChoice;
    QString customContentType;
    QString goal;
    QString audience;
    std::optional<QString> projectId;
    // The stored status until the user picks "active" or "archived".
    QString status;

    // The post's project when it is among `projects`, else the first project, else none.
    static EditPostForm fromPost(const Post& post, const std::vector<Project>& projects);

    bool operator==(const EditPostForm&) const = default;
};

// The post changed while the dialog is open (another device's edit pulled): the values the
// dialog should show. Fields the user has not edited take the row's values and `loaded` (the
// post the save writes over) takes the row's fields with them; edited fields stay as typed.
EditPostForm followPostRow(
    const EditPostForm& shown, Post& loaded, const Post& row, const std::vector<Project>& projects);

// "general_post", "coding_guide", "ai_tool_guide", "__custom__".
const QStringList& editPostContentTypeChoices();
// "active" and "archived"; the status drop-down shows the stored one when it is one of them.
const QStringList& editPostStatusChoices();
QString editPostStatusShown(const QString& stored);

// The first rule the values break ("Post title is required", ...), or none.
std::optional<QString> editPostValidationError(const EditPostForm& form);

// The post's title as the dialog holds it: through the device's one holder of that column (the
// guided and compose pages hold it there too), so a title typed elsewhere and not stored yet is
// the one the dialog shows, and the dialog's title is saved in order after it, over what the
// row holds.
class EditPostTitle {
public:
    EditPostTitle(ProviderContainer& ref, const Post& stored);
    // `row` as the dialog shows it: the held title in place of the stored one.
    Post shown(const Post& row);
    // Stores the dialog's title; throws when it was not stored (the holder keeps it and tries
    // again).
    Task<void> save(const QString& title);
    // A save of the title kept another device's title as a conflict.
    bool conflict() const { return *conflict_; }

private:
    std::shared_ptr<bool> conflict_ = std::make_shared<bool>(false);
    SavedField<QString> field_;
};

// Validates, writes the post (its title through `title`, or a holder of its own, loaded from
// `post`), keeps the post scope consistent after a move and selects the post. `showMessage` hears the validation failure or "Post updated"; true when saved. A
// failing write is not caught.
Task<bool> saveEditedPost(ProviderContainer& ref, Post post, EditPostForm form,
    std::function<void(QString, int)> showMessage, EditPostTitle* title = nullptr);

} // namespace corvanta
