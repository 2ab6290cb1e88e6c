/*
 * Turns the live publish logs, scheduled posts, active post and usage summary into what the
 * analytics page shows. Each listener stores the newest value and emits changed(); the view,
 * history location and CSV are worked out from the stored values when asked. The window serves
 * both halves: it limits the local numbers and picks the summary to request, while the all-posts
 * flag touches only the local half and the history location. Copying, navigation and messages
 * leave through the callbacks in Deps.
 */
#include "operations/analytics_screen_controller.h"

#include "data/repos/post_scope_providers.h"
#include "data/repos/stream_providers.h"
#include "operations/analytics_service.h"

namespace corvanta {

AnalyticsScreenController::AnalyticsScreenController(ProviderContainer& ref, Deps deps, QObject* parent)
    : QObject(parent), ref_(&ref), deps_(std::move(deps))
{
    // Only the clock gets a fallback here; copyText, showMessage and go are called without a
    // check, so the caller must set them.
    if (!deps_.clock)
        deps_.clock = systemClock();
    // The callbacks hold a QPointer, so a value that arrives after the controller is gone finds
    // null and is dropped.
    QPointer<AnalyticsScreenController> self(this);
    subscriptions_.push_back(ref.listen(
        publishLogsStreamProvider,
        [self](const auto&, const AsyncValue<std::vector<PublishLog>>& value) {
            if (!self)
                return;
            self->logs_ = value;
            emit self->changed();
        },
        true));
    subscriptions_.push_back(ref.listen(
        scheduledPostsStreamProvider,
        [self](const auto&, const AsyncValue<std::vector<ScheduledPost>>& value) {
            if (!self)
                return;
            self->scheduled_ = value;
            emit self->changed();
        },
        true));
    subscriptions_.push_back(ref.listen(
        activePostProvider,
        [self](const auto&, const std::optional<Post>& post) {
            if (!self)
                return;
            self->activePostId_ = post ? std::optional<QString>(post->id) : std::nullopt;
            emit self->changed();
        },
        true));
    watchSummary();
}

AnalyticsScreenController::~AnalyticsScreenController() = default;

void AnalyticsScreenController::watchSummary()
{
    if (!ref_)
        return;
    QPointer<AnalyticsScreenController> self(this);
    // The family keeps each window's answer (or failure) for the rest of the run.
    summarySub_ = ref_->listen(
        analyticsSummaryProvider(std::optional<int>(analyticsWindowSummaryDays(window_))),
        [self](const auto&, const AsyncValue<Json>& value) {
            if (!self)
                return;
            self->summary_ = value;
            emit self->changed();
        },
        true);
}

void AnalyticsScreenController::setWindow(AnalyticsWindow window)
{
    if (window == window_)
        return;
    // The order matters: watchSummary() reads window_ to pick the days, and a summary delivered
    // during its listen call would be wiped if the reset to loading came after it.
    window_ = window;
    summary_ = AsyncValue<Json>::loading();
    watchSummary();
    emit changed();
}

void AnalyticsScreenController::setAllPosts(bool allPosts)
{
    if (allPosts == allPosts_)
        return;
    allPosts_ = allPosts;
    emit changed();
}

bool AnalyticsScreenController::isLoaded() const
{
    // A list that carries an error does not count as loaded, even if it still holds a value;
    // view() looks at the value alone.
    return logs_.hasValue() && !logs_.hasError() && scheduled_.hasValue() && !scheduled_.hasError();
}

AnalyticsOutcomeView AnalyticsScreenController::view() const
{
    static const std::vector<PublishLog> noLogs;
    static const std::vector<ScheduledPost> noPosts;
    const auto* logs = logs_.valueOrNull();
    const auto* posts = scheduled_.valueOrNull();
    return buildAnalyticsOutcomeView(
        logs ? *logs : noLogs, posts ? *posts : noPosts, window_, allPosts_, activePostId_, deps_.clock->now());
}

QString AnalyticsScreenController::historyLocation(const QString& platform, const QString& mode) const
{
    return analyticsHistoryLocation(window_, allPosts_, activePostId_, platform, mode);
}

void AnalyticsScreenController::openHistory(const QString& platform, const QString& mode)
{
    deps_.go(historyLocation(platform, mode));
}

void AnalyticsScreenController::openQueue()
{
    deps_.go(QStringLiteral("/queue"));
}

bool AnalyticsScreenController::canCopyWindowHint() const
{
    return window_ != AnalyticsWindow::all;
}

void AnalyticsScreenController::copyWindowHint()
{
    const auto hint = analyticsWindowHint(window_, deps_.clock->now());
    if (!hint)
        return;
    deps_.copyText(*hint);
    if (deps_.shown())
        deps_.showMessage(QStringLiteral("Window hint copied"));
}

void AnalyticsScreenController::exportCsv()
{
    if (!isLoaded()) {
        deps_.showMessage(QStringLiteral("Analytics still loading"));
        return;
    }
    // Taken once, so the copied rows and the count in the message come from the same lists and the
    // same moment.
    const AnalyticsOutcomeView v = view();
    deps_.copyText(analyticsCsv(window_, v));
    if (deps_.shown())
        deps_.showMessage(QStringLiteral("Copied %1 rows as CSV").arg(v.windowLogs.size()));
}

} // namespace corvanta
