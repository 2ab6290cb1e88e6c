/*
 * Works out which project and post are in use from two chosen ids and the live lists, and feeds
 * the lists of posts, drafts and source items that hang on them. The project is settled first, its
 * id selects the posts, and the post picked from those selects the drafts and sources. Between
 * these steps only ids are passed on, so that a changed title does not restart a query. The
 * functions at the end write the id, remembered and expanded holders, from which the rest is
 * derived again. settledActivePost waits along the same chain for callers that need one answer.
 */
#include "data/repos/post_scope_providers.h"

#include "data/repos/repository_providers.h"
#include "data/repos/stream_providers.h"
#include "core/stream_first_value.h"

#include <QPointer>
#include <algorithm>

namespace corvanta {

// The chosen post as its list reads it, without its cover data.
extern const Provider<std::optional<Post>> activeListedPostProvider;
// The chosen project as its list reads it, long texts cut.
extern const Provider<std::optional<Project>> activeListedProjectProvider;

// Goes through with() for each pair, so keys end up unique: (a,1), (b,2), (a,3) becomes (a,3),
// (b,2).
RememberedPostIds::RememberedPostIds(const std::vector<Entry>& entries)
{
    RememberedPostIds built;
    for (const auto& [projectId, postId] : entries)
        built = built.with(projectId, postId);
    entries_ = std::move(built.entries_);
}

// A plain scan is enough because with() keeps one entry per project. The stored id is returned as
// it is, even if empty, so readers test it with isNonEmpty.
std::optional<QString> RememberedPostIds::postIdFor(const QString& projectId) const
{
    for (const auto& [project, post] : entries_) {
        if (project == projectId)
            return post;
    }
    return std::nullopt;
}

// Works on a copy and leaves this object as it was, so a value already handed out does not change
// under its holder.
RememberedPostIds RememberedPostIds::with(const QString& projectId, const QString& postId) const
{
    RememberedPostIds next = *this;
    for (auto& entry : next.entries_) {
        if (entry.first == projectId) {
            entry.second = postId;
            return next;
        }
    }
    next.entries_.emplace_back(projectId, postId);
    return next;
}

// For a project that was not remembered the result is an equal copy.
RememberedPostIds RememberedPostIds::without(const QString& projectId) const
{
    RememberedPostIds next = *this;
    std::erase_if(next.entries_, [&](const Entry& e) { return e.first == projectId; });
    return next;
}

namespace {

// An empty string counts as no choice, just like a missing id.
bool isNonEmpty(const std::optional<QString>& id)
{
    return id && !id->isEmpty();
}

// The pointer leads into `rows`, so it is good only while that vector lives unchanged. Callers
// here copy the row out or merely test for null.
template <typename R>
const R* findById(const std::vector<R>& rows, const QString& id)
{
    auto it = std::find_if(rows.begin(), rows.end(), [&](const R& row) { return row.id == id; });
    return it == rows.end() ? nullptr : &*it;
}

// The ids alone, so that the scoped lists restart only when the chosen row changes,
// not whenever the chosen row's other fields do.
const Provider<std::optional<QString>> activeProjectResolvedIdProvider(
    QStringLiteral("activeProjectResolvedIdProvider"),
    [](Ref& ref) -> std::optional<QString> {
        const auto project = ref.watch(activeProjectProvider);
        return project ? std::optional<QString>(project->id) : std::nullopt;
    },
    true);

const Provider<std::optional<QString>> activePostResolvedIdProvider(
    QStringLiteral("activePostResolvedIdProvider"),
    [](Ref& ref) -> std::optional<QString> {
        // Follows the listed post, not activePostProvider: that one is none while a cut post is
        // read whole, and the drafts would switch to those of all posts in the meantime.
        const auto post = ref.watch(activeListedPostProvider);
        return post ? std::optional<QString>(post->id) : std::nullopt;
    },
    true);

// A missing, an empty and a blank id such as "  " all mean that the post has no project.
bool hasNoProject(const Post& post)
{
    return post.projectId.value_or(QString()).trimmed().isEmpty();
}

// The chosen post read on its own: a post of no project is in no project's list, so only its
// id can bring it.
const StreamProviderFamily<std::vector<Post>, QString> chosenPostStreamProvider(
    QStringLiteral("chosenPostStreamProvider"),
    [](Ref& ref, Emitter<std::vector<Post>> sink, const QString& postId) {
        bindLiveQuery(ref, std::move(sink), ref.watch(postRepoProvider)->watchPost(postId));
    },
    /*autoDispose=*/true);

} // namespace

const StateProvider<std::optional<QString>> activeProjectIdProvider(
    QStringLiteral("activeProjectIdProvider"), [](Ref&) { return std::optional<QString>(); });

const StateProvider<std::optional<QString>> activePostIdProvider(
    QStringLiteral("activePostIdProvider"), [](Ref&) { return std::optional<QString>(); });

const StateProvider<RememberedPostIds> rememberedPostIdsByProjectProvider(
    QStringLiteral("rememberedPostIdsByProjectProvider"), [](Ref&) { return RememberedPostIds(); });

const StateProvider<ExpandedProjectIds> expandedProjectIdsProvider(
    QStringLiteral("expandedProjectIdsProvider"), [](Ref&) { return ExpandedProjectIds(); });

const StateProvider<bool> includeProjectSourcesProvider(
    QStringLiteral("includeProjectSourcesProvider"), [](Ref&) { return true; });

const StateProvider<bool> includeGlobalSourcesProvider(
    QStringLiteral("includeGlobalSourcesProvider"), [](Ref&) { return true; });

const Provider<std::optional<Project>> activeListedProjectProvider(
    QStringLiteral("activeListedProjectProvider"),
    [](Ref& ref) -> std::optional<Project> {
        const auto projects = ref.watch(projectsStreamProvider);
        // Watched before the first return, so the choice is already a dependency while the
        // projects are still loading.
        const auto activeId = ref.watch(activeProjectIdProvider);
        const std::vector<Project>* list = projects.valueOrNull();
        if (!list || list->empty())
            return std::nullopt;
        // An id that is not in the list falls through to the first row but stays in its holder, so
        // it takes effect again if its project turns up in a later list.
        if (isNonEmpty(activeId)) {
            if (const Project* match = findById(*list, *activeId))
                return *match;
        }
        return list->front();
    },
    true);

// Pages edit the active project: when its list row was cut it is read whole. Until then the
// listed row stands in, still marked as cut, so that the scope does not move meanwhile.
const Provider<std::optional<Project>> activeProjectProvider(
    QStringLiteral("activeProjectProvider"),
    [](Ref& ref) -> std::optional<Project> {
        std::optional<Project> project = ref.watch(activeListedProjectProvider);
        if (!project || !project->textsCut)
            return project;
        const auto rows = ref.watch(projectRowStreamProvider(project->id));
        const std::vector<Project>* whole = rows.valueOrNull();
        // No row can also mean that the project was deleted after the list was read; the listed
        // row is kept until the list itself changes.
        if (!whole || whole->empty())
            return project;
        return whole->front();
    },
    true);

const Provider<AsyncValue<std::optional<Post>>> activeProjectlessPostProvider(
    QStringLiteral("activeProjectlessPostProvider"),
    [](Ref& ref) -> AsyncValue<std::optional<Post>> {
        using Result = AsyncValue<std::optional<Post>>;
        const auto posts = ref.watch(scopedPostsStreamProvider);
        const auto activeId = ref.watch(activePostIdProvider);
        const std::vector<Post>* list = posts.valueOrNull();
        // Without the list nobody can tell yet whether the chosen id is in it, so the answer is
        // "loading" and not "none".
        if (!list)
            return Result::loading();
        // A settled "none": the id is unset, or the list already holds the post and no separate
        // read is needed.
        if (!isNonEmpty(activeId) || findById(*list, *activeId))
            return Result::data(std::nullopt);
        const auto chosen = ref.watch(chosenPostStreamProvider(*activeId));
        // Checked ahead of the value, so a failed read is reported even if rows from an earlier
        // read are still at hand.
        if (chosen.hasError())
            return Result::error(chosen.errorPtr());
        const std::vector<Post>* rows = chosen.valueOrNull();
        if (!rows)
            return Result::loading();
        // A post that was found but belongs to some project is answered with "none". With project
        // A active and the id of a post in B, activeListedPostProvider then goes on to A's
        // remembered or first post.
        if (!rows->empty() && hasNoProject(rows->front()))
            return Result::data(rows->front());
        return Result::data(std::nullopt);
    },
    true);

// Tries in turn the chosen post in the list, the chosen post without a project, the project's
// remembered post and the first post listed. Each step is reached only when the ones before it
// gave nothing.
const Provider<std::optional<Post>> activeListedPostProvider(
    QStringLiteral("activeListedPostProvider"),
    [](Ref& ref) -> std::optional<Post> {
        const auto posts = ref.watch(scopedPostsStreamProvider);
        const auto activeId = ref.watch(activePostIdProvider);
        const auto project = ref.watch(activeProjectProvider);
        const auto remembered = ref.watch(rememberedPostIdsByProjectProvider);
        const std::vector<Post>* list = posts.valueOrNull();
        if (!list)
            return std::nullopt;
        if (isNonEmpty(activeId)) {
            if (const Post* match = findById(*list, *activeId))
                return *match;
            const auto unlisted = ref.watch(activeProjectlessPostProvider);
            // Until the chosen post is read, a fallback could show (and start work on) another post.
            if (!unlisted.hasValue())
                return std::nullopt;
            // There are two layers here: the pointer is set because hasValue() held, and the
            // optional behind it tells whether there is such a post.
            if (*unlisted.valueOrNull())
                return **unlisted.valueOrNull();
        }
        // Comes after the check for a post without a project, since such a post can be active even
        // when the project has no posts at all.
        if (list->empty())
            return std::nullopt;
        if (project && !project->id.isEmpty()) {
            const auto rememberedId = remembered.postIdFor(project->id);
            if (isNonEmpty(rememberedId)) {
                // The remembered id is looked up in the current list, because its post may have
                // been deleted or moved since. If p2 is remembered but the list holds only p5 and
                // p7, the result is p5.
                if (const Post* match = findById(*list, *rememberedId))
                    return *match;
            }
        }
        return list->front();
    },
    true);

// The chosen post with its cover data, which the list leaves out, read beside it. Pages edit
// the active post: when its list row was cut it is read whole, and is none until then.
const Provider<std::optional<Post>> activePostProvider(
    QStringLiteral("activePostProvider"),
    [](Ref& ref) -> std::optional<Post> {
        std::optional<Post> post = ref.watch(activeListedPostProvider);
        // A cut row is never passed on, as a page that saved it would write the shortened text
        // back over the full one.
        if (post && post->textsCut) {
            const auto rows = ref.watch(postRowStreamProvider(post->id));
            const std::vector<Post>* whole = rows.valueOrNull();
            if (!whole || whole->empty())
                return std::nullopt;
            // Returned as read; the separate cover read below is only for listed rows that were
            // not cut.
            return whole->front();
        }
        if (!post || !post->coverImageDataLeftOut)
            return post;
        const auto data = ref.watch(postCoverImageDataProvider(post->id));
        // Until the data has been read the listed row stands in: it still tells there is a cover.
        if (const auto* value = data.valueOrNull(); value && *value) {
            // The data and its mark change together, so a watcher sees either the listed row still
            // marked as lacking its cover data or the complete one.
            post->coverImageDataUri = *value;
            post->coverImageDataLeftOut = false;
        }
        return post;
    },
    true);

const StreamProvider<std::vector<Post>> scopedPostsStreamProvider(
    QStringLiteral("scopedPostsStreamProvider"),
    [](Ref& ref, Emitter<std::vector<Post>> sink) {
        const auto projectId = ref.watch(activeProjectResolvedIdProvider);
        if (!projectId) {
            // The empty list is sent as a real value. Without it the stream would stay silent when
            // there is no project, and settledActivePost would go on waiting for a first value.
            sink.data({});
            return;
        }
        bindLiveQuery(ref, std::move(sink), ref.watch(postRepoProvider)->watchPosts(*projectId));
    },
    true);

const StreamProvider<std::vector<Draft>> scopedDraftsStreamProvider(
    QStringLiteral("scopedDraftsStreamProvider"),
    [](Ref& ref, Emitter<std::vector<Draft>> sink) {
        // With no active post the empty id is passed on, and the query then covers the drafts of
        // all posts.
        const auto postId = ref.watch(activePostResolvedIdProvider);
        bindLiveQuery(ref, std::move(sink), ref.watch(draftRepoProvider)->watchRecentDrafts(postId));
    },
    true);

const StreamProvider<std::vector<SourceItem>> scopedSourceItemsStreamProvider(
    QStringLiteral("scopedSourceItemsStreamProvider"),
    [](Ref& ref, Emitter<std::vector<SourceItem>> sink) {
        // All four parts are watched, so a change to either id or either switch builds a new scope
        // and binds a new query.
        SourceScope scope;
        scope.postId = ref.watch(activePostResolvedIdProvider);
        scope.projectId = ref.watch(activeProjectResolvedIdProvider);
        scope.includeGlobal = ref.watch(includeGlobalSourcesProvider);
        scope.includeProject = ref.watch(includeProjectSourcesProvider);
        bindLiveQuery(ref, std::move(sink), ref.watch(sourceRepoProvider)->watchSourceItems(scope));
    },
    true);

namespace {

// The holder is set only when the id is new, so choosing a project that is already expanded causes
// no change there. The set is copied and replaced as a whole.
void expandProject(ProviderContainer& ref, const QString& projectId)
{
    const ExpandedProjectIds expanded = ref.read(expandedProjectIdsProvider);
    if (expanded.count(projectId))
        return;
    ExpandedProjectIds next = expanded;
    next.insert(projectId);
    ref.set(expandedProjectIdsProvider, std::move(next));
}

} // namespace

// Waits in the order in which the values depend on each other: projects, scoped posts, the chosen
// post if it is not listed, then the whole rows of a cut project and a cut post. The answer itself
// is read from activePostProvider at the end, so the rules of choice stay in one place.
Task<std::optional<Post>> settledActivePost(ProviderContainer& ref, QObject* owner)
{
    // Both guards turn null when their object is destroyed. `ref` is a plain reference and may be
    // used after a wait only once ended() has returned false.
    QPointer<ProviderContainer> container(&ref);
    QPointer<QObject> ownerAlive(owner);
    // After each wait: an owner that went while a value was on its way is not passed on.
    const auto ended = [&] { return !container || (owner && !ownerAlive); };
    // The projects must come first: while they load there is no project id,
    // scopedPostsStreamProvider sends its empty list, and that would be taken for the real first
    // value.
    auto projects = currentOrFirstValue(ref, projectsStreamProvider, owner);
    co_await std::move(projects);
    if (ended())
        co_return std::nullopt;
    auto scoped = currentOrFirstValue(ref, scopedPostsStreamProvider, owner);
    const std::vector<Post> posts = co_await std::move(scoped);
    if (ended())
        co_return std::nullopt;
    // Read after the waits, not before, because the user may have chosen another post in the
    // meantime.
    const auto activeId = ref.read(activePostIdProvider);
    // The same condition under which activeProjectlessPostProvider opens this stream, so that
    // provider has its answer by the time the post is read below.
    if (isNonEmpty(activeId) && !findById(posts, *activeId)) {
        auto chosen = currentOrFirstValue(ref, chosenPostStreamProvider(*activeId), owner);
        co_await std::move(chosen);
        if (ended())
            co_return std::nullopt;
    }
    // Rows whose long texts the lists cut are read whole first.
    if (const auto project = ref.read(activeListedProjectProvider); project && project->textsCut) {
        auto whole = currentOrFirstValue(ref, projectRowStreamProvider(project->id), owner);
        co_await std::move(whole);
        if (ended())
            co_return std::nullopt;
    }
    // Can be asked only now: which post is listed as active depends on the list and on the chosen
    // post awaited above.
    if (const auto post = ref.read(activeListedPostProvider); post && post->textsCut) {
        auto whole = currentOrFirstValue(ref, postRowStreamProvider(post->id), owner);
        co_await std::move(whole);
        if (ended())
            co_return std::nullopt;
    }
    // The cover data is not waited for, so a post whose row was not cut may still come back with
    // coverImageDataLeftOut set.
    co_return ref.read(activePostProvider);
}

// Stores both ids as given. An empty post id reads as no choice later on, and
// rememberPostForProject skips it.
void setActivePostSelection(ProviderContainer& ref, const QString& postId, const QString& projectId)
{
    ref.set(activeProjectIdProvider, std::optional<QString>(projectId));
    ref.set(activePostIdProvider, std::optional<QString>(postId));
    rememberPostForProject(ref, postId, projectId);
    expandProject(ref, projectId);
}

void setActiveProjectSelection(ProviderContainer& ref, const QString& projectId, const std::optional<QString>& postId,
    bool useRememberedPostIfPostIdMissing)
{
    ref.set(activeProjectIdProvider, std::optional<QString>(projectId));
    std::optional<QString> chosen = postId;
    // A given post id wins over the remembered one. With p2 remembered, passing p5 selects p5,
    // while passing none or an empty id selects p2, or no post if the flag is false.
    if (!isNonEmpty(chosen) && useRememberedPostIfPostIdMissing)
        chosen = ref.read(rememberedPostIdsByProjectProvider).postIdFor(projectId);
    // An empty id is turned into none here, so this function never stores an empty string as the
    // active post.
    ref.set(activePostIdProvider, isNonEmpty(chosen) ? chosen : std::nullopt);
    if (isNonEmpty(chosen))
        rememberPostForProject(ref, *chosen, projectId);
    expandProject(ref, projectId);
}

void rememberPostForProject(ProviderContainer& ref, const QString& postId, const QString& projectId)
{
    if (postId.isEmpty() || projectId.isEmpty())
        return;
    const RememberedPostIds remembered = ref.read(rememberedPostIdsByProjectProvider);
    // A project without an entry gives none, which differs from any id, so its first post is
    // stored. An equal pair returns early and leaves the holder untouched.
    if (remembered.postIdFor(projectId) == postId)
        return;
    ref.set(rememberedPostIdsByProjectProvider, remembered.with(projectId, postId));
}

void removeRememberedPostForProject(ProviderContainer& ref, const QString& postId, const QString& projectId)
{
    const RememberedPostIds remembered = ref.read(rememberedPostIdsByProjectProvider);
    // If p2 has been remembered since, a call for p1 leaves it alone; only the exact pair is
    // forgotten.
    if (remembered.postIdFor(projectId) != postId)
        return;
    ref.set(rememberedPostIdsByProjectProvider, remembered.without(projectId));
}

void clearProjectSelectionState(ProviderContainer& ref, const QString& projectId)
{
    ref.set(rememberedPostIdsByProjectProvider, ref.read(rememberedPostIdsByProjectProvider).without(projectId));
    ExpandedProjectIds expanded = ref.read(expandedProjectIdsProvider);
    expanded.erase(projectId);
    ref.set(expandedProjectIdsProvider, std::move(expanded));
    // Another project's selection is left as it is. Once both ids are cleared,
    // activeListedProjectProvider falls back to the first project in the list.
    if (ref.read(activeProjectIdProvider) == projectId) {
        ref.set(activeProjectIdProvider, std::optional<QString>());
        ref.set(activePostIdProvider, std::optional<QString>());
    }
}

} // namespace corvanta
