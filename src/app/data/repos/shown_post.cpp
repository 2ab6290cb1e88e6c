#include "data/repos/shown_post.h"

#include "core/text.h"
#include "data/repos/post_scope_providers.h"

namespace corvanta {

ScopeSelection currentScopeSelection(ProviderContainer& ref)
{
    return ScopeSelection{ref.read(activeProjectIdProvider), ref.read(activePostIdProvider)};
}

ShownPostFate shownPostFate(const QString& shownId, const std::optional<Post>& stored, const ScopeSelection& at)
{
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
    if (project.isEmpty() || project == former)
        return;
    if (!former.isEmpty())
        removeRememberedPostForProject(ref, stored.id, former);
    setActivePostSelection(ref, stored.id, project);
}

} // namespace corvanta
