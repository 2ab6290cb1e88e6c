/*
 * Settles what happens to the post a page shows when its row or the scope's selection changes. The
 * decisions work on a ScopeSelection snapshot, so a caller can judge a row read later against the
 * selection of one moment. For a deleted post, watchDeletedPostRow reports its return,
 * scopeLeftDeletedPost tells whether the user has gone elsewhere, and bringScopeBackToShownPost
 * moves the scope back.
 */
#include "data/repos/shown_post.h"

#include "core/text.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/stream_providers.h"

namespace corvanta {

ScopeSelection currentScopeSelection(ProviderContainer& ref)
{
    return ScopeSelection{ref.read(activeProjectIdProvider), ref.read(activePostIdProvider)};
}

ShownPostFate shownPostFate(const QString& shownId, const std::optional<Post>& stored, const ScopeSelection& at)
{
    // Tested first: a missing row means `deleted` even when the selection names another post.
    if (!stored)
        return ShownPostFate::deleted;
    if (at.postId != shownId)
        return ShownPostFate::followScope;
    return ShownPostFate::stays;
}

void followShownPostToItsProject(ProviderContainer& ref, const Post& stored, const ScopeSelection& at)
{
    const QString project = trimText(stored.projectId.value_or(QString()));
    const QString former = trimText(at.projectId.value_or(QString()));
    // A post that now has no project changes nothing here.
    if (project.isEmpty() || project == former)
        return;
    if (!former.isEmpty())
        removeRememberedPostForProject(ref, stored.id, former);
    setActivePostSelection(ref, stored.id, project);
}

Subscription watchDeletedPostRow(ProviderContainer& ref, const QString& postId, std::function<void(const Post&)> back)
{
    return ref.listen(postRowStreamProvider(postId),
        [back = std::move(back)](const auto&, const AsyncValue<std::vector<Post>>& rows) {
            // No value and an empty list both mean there is no row to report. Later updates call
            // `back` again while the row exists.
            const std::vector<Post>* found = rows.valueOrNull();
            if (found && !found->empty())
                back(found->front());
        });
}

void bringScopeBackToShownPost(ProviderContainer& ref, const Post& post)
{
    const ScopeSelection at = currentScopeSelection(ref);
    if (at.postId == post.id) {
        followShownPostToItsProject(ref, post, at);
        return;
    }
    const QString project = trimText(post.projectId.value_or(QString()));
    // There is no project to select, so only the post is set.
    if (project.isEmpty())
        ref.set(activePostIdProvider, std::optional<QString>(post.id));
    else
        setActivePostSelection(ref, post.id, project);
}

bool scopeLeftDeletedPost(ProviderContainer& ref, const Post& shown, const Post& row)
{
    // With the post shown under "a" and back under "b", an active "c" gives true, while "a", "b"
    // or no active project gives false.
    const QString active = trimText(currentScopeSelection(ref).projectId.value_or(QString()));
    return !active.isEmpty() && active != trimText(shown.projectId.value_or(QString())) &&
        active != trimText(row.projectId.value_or(QString()));
}

} // namespace corvanta
