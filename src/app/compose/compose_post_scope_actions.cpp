/*
 * Handles choosing the compose page's active post and moving a post to another project. Picking
 * only changes the selection held in the provider container, while moving writes the post first
 * and then updates the selection to match. The move suspends during its database work, so it
 * checks afterwards that the container still exists before using it again.
 */
#include "compose/compose_post_scope_actions.h"

#include "core/text.h"
#include "data/repos/post_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/repository_providers.h"

namespace corvanta {

std::optional<QString> currentProjectIdOfPost(const std::optional<Post>& post, const std::vector<Project>& projects)
{
    if (!post || !post->projectId)
        return std::nullopt;
    // The stored id is trimmed before comparing, and the trimmed form is returned so it equals the
    // listed project's id.
    const QString id = trimText(*post->projectId);
    for (const Project& project : projects)
        if (project.id == id)
            return id;
    return std::nullopt;
}

QString composePostPickerKey(const std::optional<Post>& post)
{
    return QStringLiteral("compose-post-") + (post ? post->id : QString());
}

QString composeProjectPickerKey(const std::optional<Post>& post, const std::optional<QString>& currentProjectId)
{
    // The project id is part of the key, so moving the same post to another project also gives a
    // new identity.
    return QStringLiteral("compose-post-project-") + (post ? post->id : QString()) + QStringLiteral("-") +
        currentProjectId.value_or(QString());
}

bool composePickersShareRow(int widthInsideCard)
{
    return widthInsideCard >= 860;
}

void pickComposePost(ProviderContainer& ref, const QString& postId, const std::vector<Post>& listed,
    const std::optional<Project>& activeProject)
{
    if (postId.isEmpty() || listed.empty())
        return;
    const Post* picked = &listed.front();
    for (const Post& post : listed)
        if (post.id == postId) {
            picked = &post;
            break;
        }
    QString projectId = picked->projectId.value_or(QString());
    if (trimText(projectId).isEmpty())
        projectId = activeProject ? activeProject->id : QString();
    // With neither a project of its own nor an active one, only the post id is set and no project
    // is passed on.
    if (!trimText(projectId).isEmpty())
        setActivePostSelection(ref, picked->id, projectId);
    else
        ref.set(activePostIdProvider, std::optional<QString>(picked->id));
}

Task<void> reassignPostProject(QPointer<QObject> card, ProviderContainer& ref, Post post, QString projectId,
    std::function<void(const QString&)> showMessage)
{
    const QString target = trimText(projectId);
    const QString former = trimText(post.projectId.value_or(QString()));
    if (target.isEmpty() || target == former)
        co_return;
    // The guard is set before the first suspension, because the reference alone cannot show that
    // the container was destroyed while waiting.
    QPointer<ProviderContainer> container(&ref);
    // A list row cuts long texts; the update rewrites them.
    if (post.textsCut) {
        auto read = ref.read(postRepoProvider)->getPostById(post.id);
        const std::optional<Post> whole = co_await read;
        if (!container || !whole)
            co_return;
        post = *whole;
    }
    // The edit carries over the post's current values, and only the project differs.
    PostEdit edit;
    edit.title = post.title;
    edit.contentType = post.contentType;
    edit.goal = post.goal;
    edit.audience = post.audience;
    edit.styleProfileId = post.styleProfileId;
    edit.status = post.status;
    edit.projectId = target;
    auto update = ref.read(postRepoProvider)->updatePost(post.id, std::move(edit));
    co_await update;
    if (!container)
        co_return;
    // Reached only once the write has finished, so a failed write leaves the remembered posts and
    // the selection as they were.
    if (!former.isEmpty())
        removeRememberedPostForProject(ref, post.id, former);
    setActivePostSelection(ref, post.id, target);
    // The card guards only the message; the selection above is updated even when the card has
    // closed.
    if (card && showMessage)
        showMessage(QStringLiteral("Post project updated"));
}

} // namespace corvanta
