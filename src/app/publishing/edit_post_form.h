#pragma once

#include "core/registry.h"
#include "core/task.h"
#include "data/db/tables/posts_table.h"
#include "data/db/tables/projects_table.h"

#include <QString>
#include <QStringList>
#include <functional>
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

// Validates, writes the post, keeps the post scope consistent after a move and selects the
// post. `showMessage` hears the validation failure or "Post updated"; true when saved. A
// failing write is not caught.
Task<bool> saveEditedPost(
    ProviderContainer& ref, Post post, EditPostForm form, std::function<void(QString, int)> showMessage);

} // namespace corvanta
