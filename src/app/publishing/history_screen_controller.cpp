/*
 * Holds the state behind the history page and keeps its outline up to date. Listeners on the log,
 * post, variant and active-post providers and the filter setters all lead to recompute, which
 * raises generation_ and starts deriveLatest unless it is already running. That loop derives on a
 * background thread until a result matches the current generation, then passes it to apply, which
 * swaps it in and emits changed. The coroutines can outlive the controller, so after a wait they
 * test a QPointer before touching members. Export, cloning, deletion and post selection are the
 * page's actions on top of this state.
 */
#include "publishing/history_screen_controller.h"
#include "core/transient_message_host.h"

#include "core/background_job.h"
#include "core/text.h"
#include "data/normalizers/content_type_utils.h"
#include "data/repos/draft_repo.h"
#include "data/repos/list_reads.h"
#include "data/repos/post_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/publish_log_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/stream_providers.h"
#include "data/repos/variant_repo.h"
#include "publishing/publish_log_rules.h"

#include <QPointer>
#include <QThreadPool>
#include <QUrl>

namespace corvanta {

namespace {

std::optional<QString> nonEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Frees a large value on a pool thread: thousands of rows and logs take a while to let go of,
// and the user-interface thread has better things to do.
template <typename T>
void releaseInBackground(T value)
{
    // The shared holder keeps the lambda copyable whatever T is. If T is itself a shared pointer,
    // only this reference is dropped, and the list lives on while others hold it.
    auto holder = std::make_shared<T>(std::move(value));
    QThreadPool::globalInstance()->start([holder = std::move(holder)]() mutable { holder.reset(); });
}

template <typename T>
std::shared_ptr<const AsyncValue<std::vector<T>>> sharedCopy(const AsyncValue<std::vector<T>>& value)
{
    // Makes the one copy of the list; from here on, the controller and the background jobs share
    // it read-only.
    return std::make_shared<const AsyncValue<std::vector<T>>>(value);
}

// The list inside a shared value, kept alive by it.
template <typename T>
std::shared_ptr<const std::vector<T>> listOf(const std::shared_ptr<const AsyncValue<std::vector<T>>>& value)
{
    const auto* list = value->valueOrNull();
    // This constructor shares ownership of the whole AsyncValue while pointing at the list inside
    // it, so nothing is copied.
    return list ? std::shared_ptr<const std::vector<T>>(value, list) : nullptr;
}

} // namespace

HistoryScreenController::HistoryScreenController(ProviderContainer& ref, PublishLogPageDeps deps,
    const HistoryRouteArgs& args, std::shared_ptr<const Clock> clock, QObject* parent)
    : QObject(parent), ref_(ref), deps_(std::move(deps)), clock_(std::move(clock))
{
    const auto lowered = [](const std::optional<QString>& v) {
        return nonEmpty(trimText(v.value_or(QString())).toLower());
    };
    // The ids keep their case because they are matched exactly, while platform, status and mode
    // are lowered.
    filters_.variantId = nonEmpty(trimText(args.variantId.value_or(QString())));
    pendingPostId_ = nonEmpty(trimText(args.postId.value_or(QString())));
    // A post in the route limits the page to a single post, but the id itself becomes active only
    // through applyRoutePostId.
    if (pendingPostId_)
        filters_.includeAllPosts = false;
    if (auto v = lowered(args.platform))
        filters_.platform = *v;
    if (auto v = lowered(args.status))
        filters_.status = *v;
    if (auto v = lowered(args.mode))
        filters_.mode = *v;
    filters_.window = parseHistoryWindow(args.window);
    outline_ = new HistoryOutlineModel(this);
    // The three pointers are dereferenced without a null test elsewhere, so they hold a loading
    // value from the start.
    logs_ = sharedCopy(AsyncValue<std::vector<PublishLog>>::loading());
    posts_ = sharedCopy(AsyncValue<std::vector<Post>>::loading());
    variants_ = sharedCopy(AsyncValue<std::vector<Variant>>::loading());

    QPointer<HistoryScreenController> self(this);
    // The listeners below fire at once with the current values; derive once after all four.
    constructing_ = true;
    // Each list is copied once; the previous one is let go of on a pool thread.
    logsSub_ = ref.listen(publishLogsStreamProvider, [self](auto, const AsyncValue<std::vector<PublishLog>>& v) {
        if (self) {
            // A derivation still running holds its own share of the old list, so replacing it here
            // does not disturb that job.
            releaseInBackground(std::exchange(self->logs_, sharedCopy(v)));
            self->recompute();
        }
    });
    postsSub_ = ref.listen(postsStreamProvider, [self](auto, const AsyncValue<std::vector<Post>>& v) {
        if (self) {
            releaseInBackground(std::exchange(self->posts_, sharedCopy(v)));
            self->recompute();
            // The page first shows the posts with their shortened texts and derives again when the
            // whole ones have been read.
            runDetached(self->readWholeTexts());
        }
    });
    variantsSub_ = ref.listen(allVariantsStreamProvider, [self](auto, const AsyncValue<std::vector<Variant>>& v) {
        if (self) {
            releaseInBackground(std::exchange(self->variants_, sharedCopy(v)));
            self->recompute();
        }
    });
    activeSub_ = ref.listen(activePostProvider, [self](auto, const std::optional<Post>& post) {
        if (self) {
            self->activePost_ = post;
            self->recompute();
        }
    });
    constructing_ = false;
    recompute();
}

bool HistoryScreenController::listsReady() const
{
    return logs_->hasValue() && posts_->hasValue() && variants_->hasValue();
}

// An error takes precedence over loading. derivedOnce_ covers the gap between the lists arriving
// and the first rows being ready; later derivations do not bring the loading state back while the
// lists keep their values.
bool HistoryScreenController::isLoading() const
{
    return !errorText() && (!listsReady() || !derivedOnce_);
}

std::optional<QString> HistoryScreenController::errorText() const
{
    if (logs_->hasError())
        return QStringLiteral("Failed loading history: ") + logs_->errorText();
    if (posts_->hasError())
        return QStringLiteral("Failed loading posts: ") + posts_->errorText();
    if (variants_->hasError())
        return QStringLiteral("Failed loading variants: ") + variants_->errorText();
    return std::nullopt;
}

void HistoryScreenController::recompute()
{
    if (constructing_)
        return;
    // Raised even while a derivation runs: the running loop then finds its result out of date and
    // goes round again, so no second loop is needed and deriveState_ serves one job at a time.
    ++generation_;
    if (!deriving_) {
        deriving_ = true;
        runDetached(deriveLatest());
    }
    // Announces what needs no derivation, such as an error text; apply emits again when the new
    // rows are in place.
    emit changed();
}

// Replaces shortened titles and goals with the full ones. The merged list is stored directly and
// not through the posts listener, so it does not set off another read.
Task<void> HistoryScreenController::readWholeTexts()
{
    QPointer<HistoryScreenController> self(this);
    // Keeps the list alive across the waits and also identifies it: posts_ != listed compares
    // pointers, so a replacement is noticed even if its content is equal.
    const SharedList<Post> listed = posts_;
    const auto* posts = listed->valueOrNull();
    if (!posts)
        co_return;
    // A cut text holds more than a list row's characters; a row cut only elsewhere (a long
    // polish instruction) needs nothing read.
    const auto cut = [](const QString& text) { return text.size() > repo::kListedTextLength; };
    QStringList ids;
    for (const Post& post : *posts) {
        if (post.textsCut && (cut(post.title) || cut(post.goal.value_or(QString()))))
            ids << post.id;
    }
    if (ids.isEmpty())
        co_return;
    const auto repo = ref_.read(postRepoProvider);
    auto read = repo->getTitlesAndGoals(ids);
    QHash<QString, PostTitleAndGoal> whole = co_await read;
    if (!self || self->posts_ != listed || whole.isEmpty())
        co_return; // a newer list reads its own
    // Builds a new list because the current one is shared and may be in use by a derivation.
    // Copying the whole list is also work for a background thread. Posts missing from the answer
    // keep their shortened text.
    auto merge = runInBackground([listed, whole = std::move(whole)] {
        std::vector<Post> merged = *listed->valueOrNull();
        for (Post& post : merged) {
            if (const auto it = whole.constFind(post.id); it != whole.constEnd()) {
                post.title = it->title;
                post.goal = it->goal;
            }
        }
        return sharedCopy(AsyncValue<std::vector<Post>>::data(std::move(merged)));
    });
    SharedList<Post> merged = co_await merge;
    // Checked again because another list may have arrived during the merge, and storing this one
    // would bring back older posts.
    if (!self || self->posts_ != listed) {
        releaseInBackground(std::move(merged));
        co_return;
    }
    releaseInBackground(std::exchange(posts_, std::move(merged)));
    recompute();
}

// Gathers all a derivation needs, so the job never reads the controller from another thread. The
// time is read once here and gives all logs the same window cut-off.
HistoryDeriveInput HistoryScreenController::currentInput() const
{
    HistoryDeriveInput input;
    input.generation = generation_;
    input.logs = listOf(logs_);
    input.posts = listOf(posts_);
    input.variants = listOf(variants_);
    if (activePost_)
        input.activePostId = activePost_->id;
    input.filters = filters_;
    input.now = clock_->now();
    return input;
}

Task<void> HistoryScreenController::deriveLatest()
{
    QPointer<HistoryScreenController> self(this);
    const auto state = deriveState_;
    // A derivation that throws goes to the error boundary; the next change derives again.
    struct RetryOnFailure {
        // Clears deriving_ when the coroutine ends by an exception; left set, it would stop
        // recompute from ever starting another derivation.
        QPointer<HistoryScreenController> self;
        bool finished = false;
        ~RetryOnFailure()
        {
            if (self && !finished)
                self->deriving_ = false;
        }
    } guard{self};
    for (;;) {
        // Without all three lists there is nothing to derive, so an empty result clears the rows.
        // derivedOnce_ is left as it was.
        if (!listsReady()) {
            HistoryDerived nothing;
            nothing.generation = generation_;
            guard.finished = true;
            deriving_ = false;
            apply(std::move(nothing));
            co_return;
        }
        // Taken afresh on each round, so several changes made during one derivation are covered by
        // a single further round.
        const HistoryDeriveInput input = currentInput();
        auto job = runInBackground([state, input] { return state->derive(input); });
        HistoryDerived derived = co_await job;
        if (!self) {
            releaseInBackground(std::move(derived));
            co_return;
        }
        // If generation 5 was derived while a keystroke raised the count to 6, the result is
        // discarded and the loop continues with the inputs of 6.
        if (derived.generation == generation_) {
            // These flags must be settled before apply. It may run a waiting export, which would
            // postpone itself again if deriving_ were still set. It also emits changed, and a
            // handler may start a new derivation whose deriving_ the guard must not clear.
            guard.finished = true;
            deriving_ = false;
            derivedOnce_ = true;
            apply(std::move(derived));
            co_return;
        }
        // The inputs changed while this ran: derive the latest instead.
        releaseInBackground(std::move(derived));
    }
}

// Exchanges the old rows, view and sections for the new ones, so derived ends up with the old data
// and can be freed elsewhere.
void HistoryScreenController::apply(HistoryDerived derived)
{
    outline_->setRows(derived.rows);
    std::swap(view_, derived.view);
    std::swap(sections_, derived.sections);
    derivedLogCount_ = derived.logCount;
    releaseInBackground(std::move(derived)); // now holding what was shown before
    // An export requested during the derivation runs now, on the view just swapped in. The flag is
    // cleared first so that exportCsv can set it again if it has to wait.
    if (exportPending_) {
        exportPending_ = false;
        exportCsv();
    }
    emit changed();
}

// Goes through all logs and posts on each call. A list without a value counts as empty, and the
// static vectors let the live lists be passed by reference instead of copied.
std::vector<HistoryPostMenuItem> HistoryScreenController::menuItems() const
{
    static const std::vector<PublishLog> noLogs;
    static const std::vector<Post> noPosts;
    const auto* logs = logs_->valueOrNull();
    const auto* posts = posts_->valueOrNull();
    return buildHistoryPostMenuItems(logs ? *logs : noLogs, posts ? *posts : noPosts);
}

QString HistoryScreenController::switchSubtitle() const
{
    if (filters_.includeAllPosts)
        return QStringLiteral("Date/topic grouping across every post");
    return QStringLiteral("Only selected post (%1)").arg(activePost_ ? activePost_->title : QStringLiteral("none"));
}

// Goes from the widest cause to the narrowest: no logs, none in scope, none after filtering. The
// count comes from the same derivation as view_, so the message fits the rows shown even when
// logs_ is already newer.
QString HistoryScreenController::emptyMessage() const
{
    if (derivedLogCount_ == 0)
        return QStringLiteral("No publish logs yet.");
    if (view_.scoped.empty())
        return QStringLiteral("No history for the selected post.");
    if (view_.filtered.empty())
        return QStringLiteral("No logs match filters.");
    return {};
}

void HistoryScreenController::setSearchText(const QString& text)
{
    const QString query = trimText(text);
    // Typing a space after "abc" leaves the trimmed query unchanged and starts no derivation.
    if (query == filters_.query)
        return;
    filters_.query = query;
    recompute();
}

void HistoryScreenController::setVersionText(const QString& text)
{
    const auto next = nonEmpty(trimText(text));
    if (next == filters_.variantId)
        return;
    filters_.variantId = next;
    recompute();
}

void HistoryScreenController::setWindow(HistoryWindow window)
{
    if (window == filters_.window)
        return;
    filters_.window = window;
    recompute();
}

void HistoryScreenController::setPlatform(const QString& value)
{
    // Stored as given; buildHistoryView matches it against the available options and reports the
    // effective value in view_.
    filters_.platform = value;
    recompute();
}

void HistoryScreenController::setStatus(const QString& value)
{
    filters_.status = value;
    recompute();
}

void HistoryScreenController::setMode(const QString& value)
{
    filters_.mode = value;
    recompute();
}

void HistoryScreenController::setIncludeAllPosts(bool on)
{
    filters_.includeAllPosts = on;
    recompute();
}

// Limits the page to one post and makes that post active. Its id reaches the derivation through
// the activePostProvider listener; the recompute here applies the changed scope even if no new
// active post is reported.
void HistoryScreenController::selectPost(const HistoryPostMenuItem& item)
{
    filters_.includeAllPosts = false;
    const QString projectId = trimText(item.post.projectId.value_or(QString()));
    if (!projectId.isEmpty())
        setActivePostSelection(ref_, item.post.id, projectId);
    else
        ref_.set(activePostIdProvider, std::optional<QString>(item.post.id));
    recompute();
}

void HistoryScreenController::selectAllPosts()
{
    setIncludeAllPosts(true);
}

// The pending id is used once, so a later call cannot override a post the user has chosen since.
void HistoryScreenController::applyRoutePostId()
{
    if (pendingPostId_)
        ref_.set(activePostIdProvider, pendingPostId_);
    pendingPostId_.reset();
}

void HistoryScreenController::exportCsv()
{
    const auto* logs = logs_->valueOrNull();
    if (!logs || logs_->hasError() || logs->empty() || !posts_->hasValue() || posts_->hasError() ||
        !variants_->hasValue() || variants_->hasError()) {
        deps_.showMessage(QStringLiteral("No logs to export"));
        return;
    }
    // view_ does not match the current filters yet, so the request is remembered and apply calls
    // this method again when the derivation is done.
    if (deriving_ || !derivedOnce_) {
        exportPending_ = true;
        return;
    }
    if (view_.scoped.empty()) {
        deps_.showMessage(filters_.includeAllPosts ? QStringLiteral("No logs to export")
                                                   : QStringLiteral("No logs for the selected post"));
        return;
    }
    if (view_.filtered.empty()) {
        deps_.showMessage(QStringLiteral("No filtered logs to export"));
        return;
    }
    // The rows follow the incoming order of the logs, not the day and topic order of the outline.
    deps_.copyText(publishLogCsv(view_.filtered));
    deps_.showMessage(QStringLiteral("Copied %1 logs as CSV").arg(view_.filtered.size()));
}

// The log is taken by value because the coroutine may run on after the caller's row is gone. deps
// is copied and the repositories are fetched before the first wait for the same reason: later
// steps must not depend on the controller.
Task<void> HistoryScreenController::cloneAsDraft(PublishLog log)
{
    QPointer<HistoryScreenController> self(this);
    const PublishLogPageDeps deps = deps_;
    if (!log.variantId || log.variantId->isEmpty()) {
        deps.showMessage(QStringLiteral("No saved version linked to this entry"));
        co_return;
    }
    auto variants = ref_.read(variantRepoProvider);
    auto postRepo = ref_.read(postRepoProvider);
    auto drafts = ref_.read(draftRepoProvider);
    // Fixed before the waits, so selecting another post meanwhile does not change where the draft
    // goes.
    const std::optional<QString> activeId = activePost_ ? std::optional<QString>(activePost_->id) : std::nullopt;
    // Database errors propagate to the error boundary; the page keeps what it shows.
    const auto variant = co_await variants->getVariantById(*log.variantId);
    if (!variant) {
        if (self && deps.shown())
            tellFailure(deps, QStringLiteral("Saved version not found"));
        co_return;
    }
    // The log's own post comes first, and the active post is used only when the log names none. If
    // the post cannot be found, the draft still carries the id but gets the general content type
    // and no audience.
    const std::optional<QString> postId = log.postId ? log.postId : activeId;
    std::optional<Post> post;
    if (postId)
        post = co_await postRepo->getPostById(*postId);
    const QString contentType = post ? post->contentType : QStringLiteral("general_post");
    DraftFromVariant values;
    values.postId = postId;
    values.contentType = contentType;
    values.intent = intentForContentType(contentType);
    values.audience = post ? post->audience : std::nullopt;
    const QString draftId = co_await drafts->createDraftFromVariant(*variant, values);
    // The draft exists by now even if the page has closed; only the message and the move to the
    // composer are skipped.
    if (!self || !deps.shown())
        co_return;
    deps.showMessage(QStringLiteral("Draft created"));
    // Encoding keeps characters such as "&" or "#" in the id from breaking the query.
    deps.go(QStringLiteral("/compose?draftId=") + QString::fromLatin1(QUrl::toPercentEncoding(draftId)));
}

void HistoryScreenController::openExternalUrl(const QString& url)
{
    openLogUrl(deps_, trimText(url));
}

void HistoryScreenController::copyUrl(const QString& url)
{
    deps_.copyText(trimText(url));
    deps_.showMessage(QStringLiteral("URL copied"));
}

// Nothing is deleted if the controller goes away while the question is open. The outline is not
// edited here; it changes when the logs listener receives a new list.
Task<void> HistoryScreenController::deleteLog(PublishLog log)
{
    QPointer<HistoryScreenController> self(this);
    const PublishLogPageDeps deps = deps_;
    auto repo = ref_.read(publishLogRepoProvider);
    const bool yes = co_await deps.confirm(QStringLiteral("Delete history log?"),
        QStringLiteral("This permanently removes the history row and syncs deletion."), QStringLiteral("Delete"));
    if (!self || !yes)
        co_return;
    co_await repo->deletePublishLog(log.id);
    if (self && deps.shown())
        deps.showMessage(QStringLiteral("History log deleted"));
}

} // namespace corvanta
