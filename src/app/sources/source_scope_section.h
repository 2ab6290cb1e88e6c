#pragma once

#include "sources/source_scope_vocabulary.h"

#include <optional>
#include <vector>

namespace corvanta {

// The category and scope choices both source dialogs share, with the defaults each change
// brings. The add-source dialog and the assign-scope dialog differ only in where a missing
// project id comes from.
class SourceScopeSection {
public:
    // Opening values of the add-source dialog.
    static SourceScopeSection forCreate(const std::optional<Post>& activePost,
        const std::optional<Project>& activeProject, std::vector<Post> posts, std::vector<Project> projects);
    // Opening values of the assign-scope dialog for `source`.
    static SourceScopeSection forAssign(const std::optional<Post>& activePost,
        const std::optional<Project>& activeProject, std::vector<Post> posts, std::vector<Project> projects,
        const SourceItem& source);

    const QString& category() const { return category_; }
    SourceScopeLevel level() const { return level_; }
    const std::optional<QString>& projectId() const { return projectId_; }
    const std::optional<QString>& postId() const { return postId_; }
    const std::vector<Post>& posts() const { return posts_; }
    const std::vector<Project>& projects() const { return projects_; }

    void chooseCategory(const QString& category) { category_ = category; }
    void chooseLevel(SourceScopeLevel level);
    void chooseProject(const std::optional<QString>& projectId);
    void choosePost(const std::optional<QString>& postId) { postId_ = postId; }

    // The "Post" dropdown's entries.
    std::vector<Post> postChoices() const { return dialogPostsForProject(posts_, projectId_); }
    QString description() const;
    std::optional<QString> validate() const { return validateScopeSelection(postId_, projectId_, level_); }
    SourceScopeAssignment assignment() const;

private:
    std::optional<QString> defaultProjectId(SourceScopeLevel level) const;

    QString category_ = QStringLiteral("standard");
    SourceScopeLevel level_ = SourceScopeLevel::global;
    std::optional<QString> projectId_;
    std::optional<QString> postId_;
    std::vector<Post> posts_;
    std::vector<Project> projects_;
    std::optional<QString> activeProjectId_;
    std::optional<QString> activePostId_;
    // Set for the assign-scope dialog only.
    std::optional<SourceItem> source_;
};

} // namespace corvanta
