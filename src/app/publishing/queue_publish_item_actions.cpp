/*
 * Runs the five actions a queued post offers: copy its text, open a composer, record a result,
 * reschedule and cancel. handleQueuePublishItemAction picks one coroutine per call. The first
 * three start by resolving the item's text through the assisted publish service, while the last
 * two ask the user and then write to the scheduled post repository. Dialogs, pickers, clipboard
 * and clock come in through the deps. The page can close during an await, so ordinary messages
 * pass through a helper that asks whether it is still shown.
 */
#include "publishing/queue_publish_item_actions.h"
#include "core/transient_message_host.h"

#include "core/platform_providers.h"
#include "core/text.h"
#include "data/repos/repository_providers.h"
#include "data/repos/scheduled_post_repo.h"
#include "operations/analytics_service.h"
#include "publishing/assisted_publish_policy.h"
#include "publishing/assisted_publish_service.h"
#include "platform/date_time_pickers.h"

namespace corvanta {

namespace {

Task<AssistedPublishText> resolveItemText(ProviderContainer& ref, const ScheduledPost& item)
{
    auto service = ref.read(assistedPublishServiceProvider);
    auto resolve = service->resolveText(item.content, item.variantId);
    co_return co_await resolve;
}

// confirmQueueItemResult calls this twice: with "requested" before the outcome is written, then
// with the final status after it. A write that fails therefore leaves only the first event.
void trackMarkPosted(ProviderContainer& ref, const ScheduledPost& item, const QString& status, Json properties)
{
    AnalyticsUsageOptions options;
    options.platform = item.platform;
    options.postId = item.postId;
    options.variantId = item.variantId;
    options.properties = std::move(properties);
    // Not awaited: the event must not hold up the action.
    runDetached(ref.read(analyticsServiceProvider)
                    ->trackUsage(QStringLiteral("queue_mark_posted"), QStringLiteral("/queue"), status,
                        QStringLiteral("publish"), std::move(options)));
}

// Asks shown() at the moment of each message, because an answer taken before an await may no
// longer hold.
void message(const QueueItemActionDeps& deps, const QString& text)
{
    if (deps.shown())
        deps.showMessage(text);
}

} // namespace

// Both functions keep the address of the container, so it must outlive the returned struct and its
// copies.
LocalDateTimePickers platformDateTimePickers(ProviderContainer& ref)
{
    // Looked up when asked, so an action that never picks needs no pickers.
    ProviderContainer* container = &ref;
    return {[container](QDate first, QDate initial, QDate last) {
                return requirePlatformPlugin<DateTimePickers>(*container).pickDate(first, initial, last);
            },
        [container](QTime initial) { return requirePlatformPlugin<DateTimePickers>(*container).pickTime(initial); }};
}

Task<std::optional<QDateTime>> pickLocalDateTime(LocalDateTimePickers pickers, QDateTime now, QDateTime proposed)
{
    const QDate today = now.date();
    // The last selectable day is 365 days on: with now on 10 March 2025 it is 10 March 2026.
    auto pickDay = pickers.pickDate(today, proposed.date(), now.addDays(365).date());
    const std::optional<QDate> day = co_await pickDay;
    // A cancelled date ends the pick before the time picker opens.
    if (!day)
        co_return std::nullopt;
    // Only hour and minute are preselected, so a proposal of 14:37:52 opens at 14:37.
    auto pickTime = pickers.pickTime(QTime(proposed.time().hour(), proposed.time().minute()));
    const std::optional<QTime> time = co_await pickTime;
    if (!time)
        co_return std::nullopt;
    co_return QDateTime(*day, QTime(time->hour(), time->minute()), Qt::LocalTime);
}

// The text is copied even when the page has closed in the meantime; only the message depends on
// shown(). The message tells whether the latest variant or the queued text was used.
Task<void> copyQueueItemText(ProviderContainer& ref, QueueItemActionDeps deps, ScheduledPost item)
{
    auto resolve = resolveItemText(ref, item);
    const AssistedPublishText text = co_await resolve;
    deps.copyText(text.text);
    message(deps,
        text.fromLatestVariant ? QStringLiteral("Copied latest version text") : QStringLiteral("Copied queued text"));
}

Task<void> openQueueItemComposer(ProviderContainer& ref, QueueItemActionDeps deps, ScheduledPost item)
{
    auto resolve = resolveItemText(ref, item);
    const AssistedPublishText text = co_await resolve;
    // Copying comes before the composer is looked up, so the text can still be pasted by hand when
    // there is no address or it won't open. Both of those messages say that it was copied.
    deps.copyText(text.text);
    const std::optional<QUrl> uri = deps.composerUri(item.platform, text.text);
    if (!uri) {
        message(deps, QStringLiteral("Copied text. No composer URL for %1.").arg(item.platform));
        co_return;
    }
    if (deps.openUrl(*uri))
        message(deps, assistedPublishPolicyForPlatform(item.platform).openedSnack);
    else if (deps.shown())
        tellFailure(deps, QStringLiteral("Copied text. Unable to open composer for %1.").arg(item.platform));
}

Task<void> confirmQueueItemResult(ProviderContainer& ref, QueueItemActionDeps deps, ScheduledPost item)
{
    auto resolve = resolveItemText(ref, item);
    const AssistedPublishText text = co_await resolve;
    // The page may have closed while the text was resolved, and then the dialog is not opened.
    if (!deps.shown())
        co_return;
    auto ask = deps.confirmResult(item.platform, text.text);
    const std::optional<AssistedPublishConfirmResult> result = co_await ask;
    if (!result)
        co_return;
    // Sent only once the dialog is answered, so a cancelled dialog leaves no event.
    trackMarkPosted(ref, item, QStringLiteral("requested"), Json::object());

    AssistedPublishOutcome outcome;
    outcome.externalUrl = result->externalPostUrl;
    outcome.mode = queueOutcomeMode(item.externalUrl);
    outcome.platform = item.platform;
    outcome.postId = item.postId;
    outcome.variantId = item.variantId;
    outcome.status = result->outcomeStatus;
    outcome.scheduledPostId = item.id;
    // Read after the dialog closes, and filled in for every outcome status, not just "posted".
    outcome.postedAt = deps.now();
    auto service = ref.read(assistedPublishServiceProvider);
    auto record = service->confirmPosted(std::move(outcome));
    // A failure here leaves the coroutine, so the second event, the message and the feedback flow
    // happen only after a completed write. The outcome has been moved away by now, which is why
    // the lines below read result and item.
    co_await record;

    Json properties = Json::object();
    properties["scheduled_post_id"] = toStd(item.id);
    properties["has_external_url"] = !isBlank(result->externalPostUrl.value_or(QString()));
    properties["outcome_status"] = toStd(result->outcomeStatus);
    trackMarkPosted(ref, item, queueMarkPostedStatus(result->outcomeStatus), std::move(properties));
    message(deps, queueOutcomeMessage(result->outcomeStatus));
    // feedbackFlow has no default, and calling an empty std::function throws, so it is tested
    // before use. shown() is asked again because the write was awaited.
    if (result->outcomeStatus == u"posted" && deps.shown() && deps.feedbackFlow) {
        auto flow = deps.feedbackFlow();
        co_await flow;
    }
}

Task<void> rescheduleQueueItem(ProviderContainer& ref, QueueItemActionDeps deps, ScheduledPost item)
{
    // Read once, so the selectable days and the proposed time rest on the same moment. With now at
    // 10:00, an item due at 09:00 is proposed for 11:00.
    const Instant now = deps.now();
    auto pick = pickLocalDateTime(deps.pickers, now.toLocalDateTime(), proposedRescheduleTime(item.scheduledFor, now));
    const std::optional<QDateTime> chosen = co_await pick;
    if (!chosen)
        co_return;
    auto repo = ref.read(scheduledPostRepoProvider);
    auto write = repo->reschedule(item.id, Instant::fromDateTime(*chosen));
    co_await write;
    message(deps, QStringLiteral("Queue item rescheduled"));
}

Task<void> cancelQueueItem(ProviderContainer& ref, QueueItemActionDeps deps, ScheduledPost item)
{
    auto ask = deps.confirmCancel();
    const bool cancel = co_await ask;
    if (!cancel)
        co_return;
    auto repo = ref.read(scheduledPostRepoProvider);
    auto write = repo->markCanceled(item.id);
    co_await write;
    message(deps, QStringLiteral("Queue item canceled"));
}

// Takes deps and item by value so that they live in the coroutine across its awaits. Each case may
// move them on because just one case runs per call. The container is held by reference and must
// outlive the action.
Task<void> handleQueuePublishItemAction(
    ProviderContainer& ref, QueueItemActionDeps deps, ScheduledPost item, QueuePublishItemAction action)
{
    switch (action) {
    case QueuePublishItemAction::copy: {
        auto run = copyQueueItemText(ref, std::move(deps), std::move(item));
        co_await run;
        break;
    }
    case QueuePublishItemAction::openComposer: {
        auto run = openQueueItemComposer(ref, std::move(deps), std::move(item));
        co_await run;
        break;
    }
    case QueuePublishItemAction::recordResult: {
        auto run = confirmQueueItemResult(ref, std::move(deps), std::move(item));
        co_await run;
        break;
    }
    case QueuePublishItemAction::reschedule: {
        auto run = rescheduleQueueItem(ref, std::move(deps), std::move(item));
        co_await run;
        break;
    }
    case QueuePublishItemAction::cancel: {
        auto run = cancelQueueItem(ref, std::move(deps), std::move(item));
        co_await run;
        break;
    }
    }
}

} // namespace corvanta
