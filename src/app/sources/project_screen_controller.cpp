/*
 * Mirrors six registry entries into members and passes the user's actions on to the selection
 * helpers, the dialog operations and the repositories. A listener on each entry leads to
 * refresh(), which rereads all six and emits changed(). Apart from setPane(), no action writes a
 * mirrored member itself: its effect comes back through that same path. Actions that need a
 * project or a post change nothing while none is mirrored.
 */
#include "sources/project_screen_controller.h"

#include "core/held_edits.h"
#include "data/repos/held_post_fields.h"
#include "data/repos/post_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/project_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/stream_providers.h"

#include <QPointer>

namespace corvanta {

ProjectScreenController::ProjectScreenController(ProviderContainer& ref, Deps deps, QObject* parent)
    : QObject(parent), ref_(ref), deps_(std::move(deps))
{
    // The listeners hold only a guarded pointer, so a call that arrives after the controller is
    // gone does nothing instead of touching freed memory.
    QPointer<ProjectScreenController> self(this);
    auto again = [self](const auto&, const auto&) {
        if (self)
            self->refresh();
    };
    subscriptions_.push_back(ref_.listen(projectsStreamProvider, again, false));
    subscriptions_.push_back(ref_.listen(activeProjectProvider, again, false));
    subscriptions_.push_back(ref_.listen(scopedPostsStreamProvider, again, false));
    subscriptions_.push_back(ref_.listen(activePostProvider, again, false));
    subscriptions_.push_back(ref_.listen(postsStreamProvider, again, false));
    subscriptions_.push_back(ref_.listen(styleProfilesStreamProvider, again, false));
    // Fills the members at once. The changed() this emits comes before anyone can connect to it,
    // so a page reads the getters once after construction.
    refresh();
}

// Rereads all six whichever entry called, so one changed() covers the whole set and listeners need
// not know what moved.
void ProjectScreenController::refresh()
{
    projects_ = ref_.read(projectsStreamProvider);
    project_ = ref_.read(activeProjectProvider);
    scopedPosts_ = ref_.read(scopedPostsStreamProvider);
    activePost_ = ref_.read(activePostProvider);
    allPosts_ = ref_.read(postsStreamProvider);
    styleProfiles_ = ref_.read(styleProfilesStreamProvider);
    emit changed();
}

void ProjectScreenController::setPane(ProjectPane pane)
{
    if (pane_ == pane)
        return;
    pane_ = pane;
    emit changed();
}

std::vector<Post> ProjectScreenController::legacyPosts() const
{
    // The list is used only when it is neither loading nor failed, and it is dereferenced only
    // after the check that there is one.
    if (allPosts_.isLoading() || allPosts_.hasError() || !allPosts_.hasValue())
        return {};
    return unassignedPosts(*allPosts_.valueOrNull());
}

void ProjectScreenController::pickProject(const QString& projectId)
{
    if (!projectId.isEmpty())
        setActiveProjectSelection(ref_, projectId);
}

void ProjectScreenController::selectPost(const Post& post)
{
    // The selection is stored with the project's id, so without a project nothing is selected;
    // openPost() still goes to the compose route then.
    if (project_)
        setActivePostSelection(ref_, post.id, project_->id);
}

void ProjectScreenController::openPost(const Post& post)
{
    selectPost(post);
    if (deps_.go)
        deps_.go(QStringLiteral("/compose"));
}

void ProjectScreenController::openSettings()
{
    if (deps_.go)
        deps_.go(QStringLiteral("/settings"));
}

Task<void> ProjectScreenController::newProject()
{
    return showCreateProjectDialog(deps_.dialogs, ref_);
}

Task<void> ProjectScreenController::editProject()
{
    // This method is no coroutine, it returns the dialog's task. The empty coroutine gives the
    // case without a project a task to return as well.
    if (!project_)
        return []() -> Task<void> { co_return; }();
    // The dialog takes the project by value, so it keeps the one shown at the call even if a
    // refresh replaces project_ while the form is open.
    return showEditProjectDialog(deps_.dialogs, ref_, *project_);
}

Task<void> ProjectScreenController::deleteProject()
{
    if (!project_)
        return []() -> Task<void> { co_return; }();
    return confirmDeleteProject(deps_.dialogs, ref_, *project_);
}

Task<void> ProjectScreenController::newPost()
{
    if (!project_)
        return []() -> Task<void> { co_return; }();
    return showCreatePostDialog(deps_.dialogs, ref_, *project_);
}

Task<void> ProjectScreenController::moveHere(Post post)
{
    if (!project_)
        co_return;
    // Copied before the first wait: a refresh during it may replace or clear project_, and the
    // post must still go to the project that was shown at the call.
    const QString projectId = project_->id;
    QPointer<ProjectScreenController> self(this);
    // Only the project, over the one the list showed: the rest of the post may have changed on
    // another device since.
    PostsCompanion base;
    base.projectId = post.projectId;
    PostsCompanion edit;
    edit.projectId = std::optional<QString>(projectId);
    auto update = ref_.read(postRepoProvider)->saveEdit(post.id, base, edit);
    const repo::EditOutcome outcome = co_await update;
    // The controller may be gone after any wait, and ref_ is reached through it, hence the check
    // here and again below. A post the save did not find gets neither a cleared profile nor the
    // selection.
    if (!self || !outcome.found)
        co_return;
    // An adopted post takes the project's voice profile, not its own.
    auto clear = storePostStyleProfile(post, std::nullopt);
    co_await clear;
    if (!self)
        co_return;
    // Selected last, so the post becomes the active one only once its project and its cleared
    // profile are stored.
    setActivePostSelection(ref_, post.id, projectId);
}

Task<void> ProjectScreenController::setProjectStyleProfile(std::optional<QString> styleProfileId)
{
    if (!project_)
        co_return;
    auto write = ref_.read(projectRepoProvider)->updateProjectStyleProfile(project_->id, std::move(styleProfileId));
    co_await write;
}

Task<void> ProjectScreenController::setPostStyleProfile(std::optional<QString> styleProfileId)
{
    if (!activePost_)
        co_return;
    auto write = storePostStyleProfile(*activePost_, std::move(styleProfileId));
    co_await write;
}

Task<void> ProjectScreenController::storePostStyleProfile(const Post& post, std::optional<QString> styleProfileId)
{
    // Through the device's holder of the column (the tune sheet's): a profile chosen there and
    // not stored yet never goes over this one afterwards.
    return storeHeld(*ref_.read(heldEditsProvider), QStringLiteral("project post style profile"),
        heldPostStyleProfile(ref_.read(postRepoProvider), {}), post.id, post.styleProfileId, std::move(styleProfileId));
}

} // namespace corvanta
