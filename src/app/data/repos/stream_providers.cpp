/*
 * Turns the repositories' live queries into stream providers that other code can watch. Each
 * provider fetches its repository through ref.watch, asks it for a live query and hands that query
 * and its own sink to bindLiveQuery, which connects the two. Lists without a key share the
 * liveList helper; families are written out because their key has to reach the query. Families
 * built with autoDispose last only while something uses them, and the other providers keep their
 * query for the run.
 */
#include "data/repos/stream_providers.h"

#include "data/repos/repository_providers.h"

namespace corvanta {

namespace {

// A run-long live list fed by `query(repository)`.
template <typename T, typename Repo, typename Query>
StreamProvider<T> liveList(const char* name, const Provider<std::shared_ptr<Repo>>& repo, Query query)
{
    // The lambda keeps a reference to the repository provider, not a copy, so liveList must be
    // given a namespace-scope provider and never a temporary. The provider is only read when the
    // stream starts, so building these constants opens no query.
    return StreamProvider<T>(QString::fromLatin1(name),
        [&repo, query](Ref& ref, Emitter<T> sink) { bindLiveQuery(ref, std::move(sink), query(*ref.watch(repo))); });
}

} // namespace

const StreamProvider<std::vector<Project>> projectsStreamProvider = liveList<std::vector<Project>>(
    "projectsStreamProvider", projectRepoProvider, [](const ProjectRepo& repo) { return repo.watchProjects(); });

const StreamProvider<std::vector<Post>> postsStreamProvider = liveList<std::vector<Post>>(
    "postsStreamProvider", postRepoProvider, [](const PostRepo& repo) { return repo.watchPosts(); });

const StreamProvider<std::vector<Draft>> draftsStreamProvider = liveList<std::vector<Draft>>(
    "draftsStreamProvider", draftRepoProvider, [](const DraftRepo& repo) { return repo.watchRecentDrafts(); });

// Runs its own query beside draftsStreamProvider: watching both keeps two queries going, and one
// may deliver before the other.
const StreamProvider<std::vector<Draft>> allDraftsStreamProvider = liveList<std::vector<Draft>>(
    "allDraftsStreamProvider", draftRepoProvider, [](const DraftRepo& repo) { return repo.watchAllDrafts(); });

const StreamProvider<std::vector<Variant>> allVariantsStreamProvider = liveList<std::vector<Variant>>(
    "allVariantsStreamProvider", variantRepoProvider, [](const VariantRepo& repo) { return repo.watchAllVariants(); });

// A family without autoDispose: each draft id that was ever watched keeps its query for the rest
// of the run.
const StreamProviderFamily<std::vector<Variant>, QString> draftVariantsStreamProvider(
    QStringLiteral("draftVariantsStreamProvider"),
    [](Ref& ref, Emitter<std::vector<Variant>> sink, const QString& draftId) {
        bindLiveQuery(ref, std::move(sink), ref.watch(variantRepoProvider)->watchVariantsForDraft(draftId));
    });

// The empty scope names no post and no project and leaves both switches on, which selects every
// item. leftOut has to be passed, since watchSourceItems reads the inline images by default.
const StreamProvider<std::vector<SourceItem>> sourceItemsStreamProvider =
    liveList<std::vector<SourceItem>>("sourceItemsStreamProvider", sourceRepoProvider,
        [](const SourceRepo& repo) { return repo.watchSourceItems({}, SourceRepo::ImageData::leftOut); });

// Keyed by what the user types: kept for the run, every search would leave a query that runs
// again on each write to the sources. A page nobody watches any more is let go.
const StreamProviderFamily<SourceItemsPage, SourceItemsPageQuery> sourceItemsPageStreamProvider(
    QStringLiteral("sourceItemsPageStreamProvider"),
    [](Ref& ref, Emitter<SourceItemsPage> sink, const SourceItemsPageQuery& query) {
        // The key is compared as given, before blanks and limits are evened out: no search and a
        // blank search, or limits 0 and 1, show the same rows but run as separate pages.
        bindLiveQuery(ref, std::move(sink), ref.watch(sourceRepoProvider)->watchSourceItemsPage(query));
    },
    /*autoDispose=*/true);

// Kept only while something watches it: the page that shows the cover.
const StreamProviderFamily<std::optional<QString>, QString> postCoverImageDataProvider(
    QStringLiteral("postCoverImageDataProvider"),
    [](Ref& ref, Emitter<std::optional<QString>> sink, const QString& postId) {
        bindLiveQuery(ref, std::move(sink), ref.watch(postRepoProvider)->watchCoverImageData(postId));
    },
    /*autoDispose=*/true);

// The value is a vector because watchPost yields matching rows: an empty one is an ordinary result
// that says there is no such post.
const StreamProviderFamily<std::vector<Post>, QString> postRowStreamProvider(
    QStringLiteral("postRowStreamProvider"),
    [](Ref& ref, Emitter<std::vector<Post>> sink, const QString& postId) {
        bindLiveQuery(ref, std::move(sink), ref.watch(postRepoProvider)->watchPost(postId));
    },
    /*autoDispose=*/true);

const StreamProviderFamily<std::vector<Project>, QString> projectRowStreamProvider(
    QStringLiteral("projectRowStreamProvider"),
    [](Ref& ref, Emitter<std::vector<Project>> sink, const QString& projectId) {
        bindLiveQuery(ref, std::move(sink), ref.watch(projectRepoProvider)->watchProject(projectId));
    },
    /*autoDispose=*/true);

const StreamProvider<std::vector<Bundle>> bundlesStreamProvider = liveList<std::vector<Bundle>>(
    "bundlesStreamProvider", bundleRepoProvider, [](const BundleRepo& repo) { return repo.watchBundles(); });

const StreamProvider<std::vector<PublishLog>> publishLogsStreamProvider =
    liveList<std::vector<PublishLog>>("publishLogsStreamProvider", publishLogRepoProvider,
        [](const PublishLogRepo& repo) { return repo.watchPublishLogs(); });

const StreamProvider<std::vector<ScheduledPost>> scheduledPostsStreamProvider =
    liveList<std::vector<ScheduledPost>>("scheduledPostsStreamProvider", scheduledPostRepoProvider,
        [](const ScheduledPostRepo& repo) { return repo.watchScheduledPosts(); });

const StreamProvider<std::vector<StyleProfile>> styleProfilesStreamProvider =
    liveList<std::vector<StyleProfile>>("styleProfilesStreamProvider", styleProfileRepoProvider,
        [](const StyleProfileRepo& repo) { return repo.watchProfiles(); });

const StreamProvider<std::vector<SyncConflict>> openSyncConflictsStreamProvider =
    liveList<std::vector<SyncConflict>>("openSyncConflictsStreamProvider", syncConflictRepoProvider,
        [](const SyncConflictRepo& repo) { return repo.watchOpenConflicts(); });

// Has a query of its own and is not derived from openSyncConflictsStreamProvider, so the two can
// briefly show different states.
const StreamProvider<std::vector<SyncConflictCard>> openSyncConflictCardsStreamProvider =
    liveList<std::vector<SyncConflictCard>>("openSyncConflictCardsStreamProvider", syncConflictRepoProvider,
        [](const SyncConflictRepo& repo) { return repo.watchOpenConflictCards(); });

} // namespace corvanta
