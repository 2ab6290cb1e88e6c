/*
 * Turns the registry's live lists into one HomeSnapshot and runs the actions of the home page. A
 * delivery from a subscribed entry leads to refresh(), which derives a whole new snapshot, stores
 * it and then signals, and the page reads it back through snapshot(). The longer actions are
 * coroutines that can outlive the page, so they hold QPointers to the controller or the registry
 * and test them after an await. startPost() and quickStart() both turn back while busy_ is set.
 */
#include "frame/home_controller.h"

#include "compose/compose_entry.h"

#include "compose/compose_post_starter.h"
#include "core/transient_message_host.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/repository_providers.h"
#include "data/repos/stream_providers.h"
#include "data/sync/sync_providers.h"
#include "frame/home_page_rules.h"
#include "logging/user_error_log.h"
#include "publishing/publish_vocabulary.h"
#include "publishing/queue_rules.h"

#include <QDateTime>
#include <QSet>

namespace corvanta {

namespace {
// The rows of a live list without copying them; a list that is loading or failed counts as empty.
template <typename T>
const std::vector<T>& rowsOf(ProviderContainer& ref, const StreamProvider<std::vector<T>>& entry)
{
    // Static because callers get a reference, and a local vector would be gone on return. The
    // pointer form of any_cast gives null instead of throwing when the entry holds another type,
    // which also leads to this empty list.
    static const std::vector<T> empty;
    const auto* value = std::any_cast<AsyncValue<std::vector<T>>>(&ref.readRaw(entry));
    const std::vector<T>* rows = value && !value->hasError() ? value->valueOrNull() : nullptr;
    return rows ? *rows : empty;
}

bool hasTrimmedId(const QSet<QString>& ids, const QString& id)
{
    return ids.contains(id.trimmed());
}

// The display title needs only the records the shown items lead to; narrowing the lists first
// keeps a redraw from indexing every post and draft once per row.
struct TitleSources {
    std::vector<Draft> drafts;
    std::vector<Post> posts;
    std::vector<Variant> variants;
};

TitleSources titleSourcesFor(const std::vector<const ScheduledPost*>& items, const std::vector<Post>& posts,
    const std::vector<Draft>& drafts, const std::vector<Variant>& variants)
{
    QSet<QString> postIds;
    QSet<QString> variantIds;
    for (const ScheduledPost* item : items) {
        if (item->postId)
            postIds.insert(item->postId->trimmed());
        if (item->variantId)
            variantIds.insert(item->variantId->trimmed());
    }
    // The order of the three passes matters: variants yield the draft ids, and those drafts add
    // post ids to the ones the items named, so posts are filtered last. An item that names only a
    // variant still reaches its post this way.
    TitleSources out;
    QSet<QString> draftIds;
    for (const auto& v : variants)
        if (variantIds.contains(v.id)) {
            out.variants.push_back(v);
            draftIds.insert(v.draftId.trimmed());
        }
    for (const auto& d : drafts)
        if (hasTrimmedId(draftIds, d.id)) {
            out.drafts.push_back(d);
            if (d.postId)
                postIds.insert(d.postId->trimmed());
        }
    for (const auto& p : posts)
        if (hasTrimmedId(postIds, p.id))
            out.posts.push_back(p);
    return out;
}
} // namespace

HomeController::HomeController(
    ProviderContainer& ref, HomePorts ports, std::shared_ptr<const Clock> clock, QObject* parent)
    : QObject(parent), ref_(&ref), ports_(std::move(ports)), clock_(std::move(clock))
{
    // Raw listeners: the typed form would copy each list (10,000 rows) on every delivery.
    auto onChange = [this](const std::any*, const std::any&) { refresh(); };
    for (const ProviderBase* entry : std::initializer_list<const ProviderBase*>{&postsStreamProvider,
             &allDraftsStreamProvider, &allVariantsStreamProvider, &sourceItemsStreamProvider,
             &scheduledPostsStreamProvider, &publishLogsStreamProvider, &openSyncConflictsStreamProvider,
             &initialSyncInProgressProvider})
        subscriptions_.push_back(ref.listenRaw(*entry, onChange, false));
    // No slot can be connected yet, so the page does not hear this first signal and has to read
    // snapshot() after construction.
    refresh();
}

HomeController::~HomeController() = default;

QString HomeController::progressText() const
{
    return progress_.value_or(QStringLiteral("Working…"));
}

void HomeController::setBusy(bool busy, std::optional<QString> progressText)
{
    busy_ = busy;
    // Going idle drops the text, so a later busy phase cannot show a stale one. The signal goes
    // out even when busy_ stays true, which is how a change of text alone reaches the page.
    progress_ = busy ? std::move(progressText) : std::nullopt;
    emit busyChanged();
}

void HomeController::refresh()
{
    if (!ref_)
        return;
    ProviderContainer& ref = *ref_;
    // Read once, so that both queue lists and their labels judge by the same instant; a pending
    // item due right now then lands in exactly one list.
    const Instant now = clock_->now();
    const auto& posts = rowsOf(ref, postsStreamProvider);
    const auto& drafts = rowsOf(ref, allDraftsStreamProvider);
    const auto& variants = rowsOf(ref, allVariantsStreamProvider);
    const auto& sources = rowsOf(ref, sourceItemsStreamProvider);
    const auto& queue = rowsOf(ref, scheduledPostsStreamProvider);
    const auto& conflicts = rowsOf(ref, openSyncConflictsStreamProvider);

    HomeSnapshot next;
    const auto inProgress = inProgressPosts(posts, drafts, sources);
    // Counted before the cut: 7 posts in progress give a count of 7 and 5 rows. The rows are
    // copied because the pointers lead into the registry's list.
    next.inProgressCount = int(inProgress.size());
    for (std::size_t i = 0; i < inProgress.size() && i < std::size_t(kDraftRows); ++i)
        next.inProgress.push_back(*inProgress[i]);
    next.greetingTitle = greetingTitle(now.toLocalDateTime().time().hour());
    // What the queue lists as scheduled: an item marked posted is not.
    next.greetingLine =
        greetingLine(next.inProgressCount, pendingQueueItemCount(queue, rowsOf(ref, publishLogsStreamProvider)));
    next.initialSyncInProgress = ref.read(initialSyncInProgressProvider);
    next.conflictCount = int(conflicts.size());

    const auto missed = overdueScheduled(queue, now);
    const auto upcoming = upcomingScheduled(queue, now);
    for (std::size_t i = 0; i < missed.size() && i < std::size_t(kQueueRows); ++i)
        next.missed.push_back(queueRow(*missed[i], true, now));
    for (std::size_t i = 0; i < upcoming.size() && i < std::size_t(kQueueRows); ++i)
        next.upcoming.push_back(queueRow(*upcoming[i], false, now));
    // These pointers lead into the two row vectors of `next`, so neither may grow or shrink from
    // here until the titles are set.
    std::vector<const ScheduledPost*> shown;
    for (auto* rows : {&next.missed, &next.upcoming})
        for (auto& row : *rows)
            shown.push_back(&row.item);
    const TitleSources titles = titleSourcesFor(shown, posts, drafts, variants);
    for (auto* rows : {&next.missed, &next.upcoming})
        for (auto& row : *rows)
            row.title = scheduledPostDisplayTitle(row.item, titles.drafts, titles.posts, titles.variants);
    // Hidden only when something was missed and nothing is upcoming; with both lists empty it
    // stays on.
    next.showNextUp = !next.upcoming.empty() || next.missed.empty();

    // Stored before the signal, so that a slot reading snapshot() sees the new state.
    snapshot_ = std::move(next);
    emit snapshotChanged();
}

// Leaves the title empty; refresh() sets it once it knows which rows are shown.
HomeQueueRow HomeController::queueRow(const ScheduledPost& item, bool overdue, Instant now) const
{
    HomeQueueRow row;
    row.item = item;
    row.overdue = overdue;
    row.platform = socialPlatformFromString(item.platform);
    row.letter = platformLetter(item.platform);
    const QString stamp = formatStamp(item.scheduledFor, now);
    row.timeText = overdue ? QStringLiteral("Missed ") + stamp : stamp;
    row.pillLabel = overdue ? overdueLabel(item.scheduledFor, now) : QStringLiteral("Ready");
    return row;
}

Task<void> HomeController::startPost()
{
    if (busy_ || !ref_)
        co_return;
    QPointer<HomeController> self(this);
    setBusy(true, QStringLiteral("Creating your post…"));
    QString failure;
    try {
        auto starter = ref_->read(composePostStarterProvider);
        auto start = starter->createFreshComposePost();
        co_await std::move(start);
        if (!self)
            co_return;
        // Idle first, then go: navigating may take the page down, so nothing touches this object
        // afterwards.
        setBusy(false);
        ports_.go(QStringLiteral("/compose"));
        co_return;
    } catch (...) {
        failure = loggedUserErrorText(std::current_exception(), QStringLiteral("home.start_post"));
    }
    if (!self)
        co_return;
    setBusy(false);
    if (ref_)
        showFailureMessage(*ref_, startPostFailureMessage(failure));
}

Task<void> HomeController::quickStart()
{
    if (busy_ || !ref_ || !ports_.askQuickDraft)
        co_return;
    QPointer<HomeController> self(this);
    QPointer<ProviderContainer> ref = ref_;
    QuickDraftDeps deps;
    deps.askInput = ports_.askQuickDraft;
    // The flow can still call these after the page has gone, so they capture QPointers by value
    // and test them instead of using `this`.
    deps.pageShown = [self, ref] { return self && ref; };
    deps.setProgress = [self](bool busy, const QString& text) {
        if (self)
            self->setBusy(busy, busy ? std::optional<QString>(text) : std::nullopt);
    };
    deps.showFailure = [ref](const QString& text) {
        if (ref)
            showFailureMessage(*ref, text);
    };
    deps.go = [self](const QString& location) {
        if (self)
            self->ports_.go(location);
    };
    deps.resolveProjectId = [ref]() -> Task<std::optional<QString>> {
        if (!ref)
            co_return std::nullopt;
        auto resolve = resolveActiveComposeProjectId(*ref);
        co_return co_await resolve;
    };
    auto run = runHomeQuickDraft(*ref_, std::move(deps));
    co_await std::move(run);
}

// Takes the post by value: the dialog and the write suspend this coroutine, and a refresh
// meanwhile replaces the snapshot a reference might point into.
Task<void> HomeController::archivePost(Post post)
{
    QPointer<HomeController> self(this);
    QPointer<ProviderContainer> ref = ref_;
    auto ask = ports_.confirmArchive(QStringLiteral("Remove from Home?"), archiveConfirmText(post));
    const bool yes = co_await std::move(ask);
    if (!self || !yes || !ref)
        co_return;
    // No failure path of its own: a failed write reaches the error boundary and the post stays.
    auto repo = ref->read(postRepoProvider);
    auto write = repo->updatePostStatus(post.id, QStringLiteral("archived"));
    co_await std::move(write);
    if (!ref)
        co_return;
    // An archived post must not stay the active one. This runs even when the page has gone, since
    // it needs only the registry; the message below is for a page still there.
    if (ref->read(activePostIdProvider) == std::optional<QString>(post.id))
        ref->set(activePostIdProvider, std::optional<QString>());
    if (self)
        showTransientMessage(*ref, QStringLiteral("Post archived. Find it in History."));
}

void HomeController::openCompose(const Post& post)
{
    if (!ref_)
        return;
    // Selected before navigating, so that the choice is in place when the compose page opens. An
    // empty project id counts as none, and then only the post id is set.
    if (post.projectId && !post.projectId->isEmpty())
        setActivePostSelection(*ref_, post.id, *post.projectId);
    else
        ref_->set(activePostIdProvider, std::optional<QString>(post.id));
    ports_.go(QStringLiteral("/compose"));
}

} // namespace corvanta
