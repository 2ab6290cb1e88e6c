/*
 * Holds the choices of a scope dialog and adjusts project and post when the level or the project
 * changes. forCreate() and forAssign() set the opening values; after that chooseLevel() and
 * chooseProject() clear or refill the ids. description() and assignment() look the current ids up
 * in posts_ and projects_ at each call, so nothing derived has to be kept in step.
 */
#include "sources/source_scope_section.h"

namespace corvanta {

namespace {

std::optional<QString> present(const std::optional<QString>& id)
{
    // An empty id counts as absent, so that the fallback chains go on to their next candidate.
    if (!id || id->isEmpty())
        return std::nullopt;
    return id;
}

} // namespace

SourceScopeSection SourceScopeSection::forCreate(const std::optional<Post>& activePost,
    const std::optional<Project>& activeProject, std::vector<Post> posts, std::vector<Project> projects)
{
    SourceScopeSection s;
    s.posts_ = std::move(posts);
    s.projects_ = std::move(projects);
    if (activeProject)
        s.activeProjectId_ = activeProject->id;
    if (activePost)
        s.activePostId_ = activePost->id;
    // With both an active post and an active project, the post decides the level.
    s.level_ = activePost ? SourceScopeLevel::post
        : activeProject   ? SourceScopeLevel::project
                          : SourceScopeLevel::global;
    s.projectId_ = s.activeProjectId_;
    if (activePost)
        s.postId_ = activePost->id;
    return s;
}

SourceScopeSection SourceScopeSection::forAssign(const std::optional<Post>& activePost,
    const std::optional<Project>& activeProject, std::vector<Post> posts, std::vector<Project> projects,
    const SourceItem& source)
{
    SourceScopeSection s;
    s.posts_ = std::move(posts);
    s.projects_ = std::move(projects);
    if (activeProject)
        s.activeProjectId_ = activeProject->id;
    if (activePost)
        s.activePostId_ = activePost->id;
    s.source_ = source;
    s.category_ = normalizeSourceCategory(source.category);
    s.level_ = sourceScopeForItem(source);
    // Asked for at post level whatever level_ is, so that the project of the source's own post can
    // be found too. A global source may therefore open with a project filled in; assignment()
    // ignores it at that level.
    s.projectId_ = s.defaultProjectId(SourceScopeLevel::post);
    s.postId_ = present(source.postId);
    if (!s.postId_ && activePost)
        s.postId_ = activePost->id;
    return s;
}

std::optional<QString> SourceScopeSection::defaultProjectId(SourceScopeLevel level) const
{
    if (source_) {
        if (auto id = present(source_->projectId))
            return id;
    }
    if (auto id = present(activeProjectId_))
        return id;
    // The source's post is consulted only after the source's own project and the active project
    // have given nothing.
    if (source_ && level == SourceScopeLevel::post) {
        if (auto id = present(dialogProjectIdForPost(source_->postId, posts_)))
            return id;
    }
    return firstProjectId(projects_);
}

void SourceScopeSection::chooseLevel(SourceScopeLevel level)
{
    level_ = level;
    switch (level) {
    case SourceScopeLevel::global:
        projectId_.reset();
        postId_.reset();
        break;
    case SourceScopeLevel::project:
        postId_.reset();
        if (!projectId_)
            projectId_ = defaultProjectId(level);
        break;
    case SourceScopeLevel::post:
        if (!projectId_)
            projectId_ = defaultProjectId(level);
        // Project scope cleared the post; the active post is the better guess than the first.
        postId_ = coercePostId(postChoices(), postId_ ? postId_ : activePostId_);
        break;
    }
}

void SourceScopeSection::chooseProject(const std::optional<QString>& projectId)
{
    projectId_ = projectId;
    // postChoices() reads projectId_, so the project must be set first. A post outside the new
    // project gives way to the first choice, or to none if there are no choices.
    if (level_ == SourceScopeLevel::post)
        postId_ = coercePostId(postChoices(), postId_);
}

QString SourceScopeSection::description() const
{
    return sourceScopeDescription(level_, dialogProjectById(posts_, postId_), dialogProjectById(projects_, projectId_));
}

SourceScopeAssignment SourceScopeSection::assignment() const
{
    // The raw ids go along with the rows, so an id whose row is not in the lists is still kept.
    return sourceAssignmentForScope(
        level_, dialogProjectById(posts_, postId_), dialogProjectById(projects_, projectId_), postId_, projectId_);
}

} // namespace corvanta
