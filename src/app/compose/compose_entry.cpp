/*
 * Picks the post the compose page opens on and builds the route to it. A fresh start clears the
 * two source-inclusion flags, settles on a project, then reuses a matching blank post or creates
 * one, and finally selects it. The work is spread over coroutines sharing one provider container,
 * which may be destroyed while they wait.
 */
#include "compose/compose_entry.h"

#include "core/stream_first_value.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/repository_providers.h"
#include "data/repos/stream_providers.h"

#include <QPointer>
#include <QUrl>

namespace corvanta {

namespace {

bool isReusableBlankPost(const Post& post, const std::optional<QString>& projectId)
{
    const QString postProject = post.projectId.value_or(QString()).trimmed();
    // Without a project only a post that has none qualifies: for no project, a post in "p1" is
    // rejected.
    if (projectId ? postProject != projectId->trimmed() : !postProject.isEmpty())
        return false;
    return post.title.trimmed().isEmpty() && post.contentType.trimmed().toLower() == QLatin1String("post") &&
        post.status.trimmed().toLower() == QLatin1String("active");
}

Task<std::optional<Post>> findReusableBlankPost(ProviderContainer& ref, std::optional<QString> projectId)
{
    auto readPosts = currentOrFirstValue(ref, postsStreamProvider);
    const std::vector<Post> posts = co_await std::move(readPosts);
    for (const auto& post : posts)
        if (isReusableBlankPost(post, projectId))
            co_return post;
    co_return std::nullopt;
}

void selectComposePost(ProviderContainer& ref, const QString& postId, const std::optional<QString>& projectId)
{
    // An empty id counts as no project, so only the active post is set.
    if (projectId && !projectId->isEmpty())
        setActivePostSelection(ref, postId, *projectId);
    else
        ref.set(activePostIdProvider, std::optional<QString>(postId));
}

} // namespace

Task<std::optional<QString>> resolveActiveComposeProjectId(ProviderContainer& ref)
{
    // A loaded active project answers at once, without waiting for the project list.
    if (const auto active = ref.read(activeProjectProvider); active && !active->id.isEmpty())
        co_return active->id;
    const QString remembered = ref.read(activeProjectIdProvider).value_or(QString()).trimmed();
    auto readProjects = currentOrFirstValue(ref, projectsStreamProvider);
    const std::vector<Project> projects = co_await std::move(readProjects);
    if (projects.empty())
        co_return std::nullopt;
    // The remembered id counts only while the list still holds it; otherwise the first project is
    // taken.
    if (!remembered.isEmpty())
        for (const auto& project : projects)
            if (project.id == remembered)
                co_return remembered;
    co_return projects.front().id;
}

Task<QString> createFreshComposePost(ProviderContainer& ref)
{
    // Becomes null when the container is destroyed, so it is checked after each wait before ref is
    // used again.
    QPointer<ProviderContainer> container(&ref);
    ref.set(includeGlobalSourcesProvider, false);
    ref.set(includeProjectSourcesProvider, false);
    auto resolve = resolveActiveComposeProjectId(ref);
    const std::optional<QString> projectId = co_await std::move(resolve);
    if (!container)
        throw StateError(QStringLiteral("The application closed before the post was ready."));
    auto findBlank = findReusableBlankPost(ref, projectId);
    auto reusable = co_await std::move(findBlank);
    if (reusable) {
        if (!container)
            throw StateError(QStringLiteral("The application closed before the post was ready."));
        selectComposePost(ref, reusable->id, projectId);
        co_return reusable->id;
    }
    if (!container)
        throw StateError(QStringLiteral("The application closed before the post was ready."));
    auto repo = ref.read(postRepoProvider);
    NewPost fresh{.projectId = projectId, .title = QString(), .contentType = QStringLiteral("post")};
    auto create = repo->createPost(fresh);
    const QString id = co_await std::move(create);
    // The post already exists here, so its id is still returned and only the selection is skipped.
    if (!container)
        co_return id;
    selectComposePost(ref, id, projectId);
    co_return id;
}

QString composeDraftRoute(const QString& draftId)
{
    // Encoding keeps reserved characters inside the value: "a&b" becomes "a%26b". The result is
    // plain ASCII, so fromLatin1 loses nothing.
    return QStringLiteral("/compose?draftId=") + QString::fromLatin1(QUrl::toPercentEncoding(draftId));
}

} // namespace corvanta
