#pragma once

#include "compose/composer_links.h"
#include "core/instant.h"
#include "core/registry.h"
#include "core/task.h"
#include "data/db/app_database.h"
#include "publishing/assisted_publish_confirm.h"
#include "publishing/queue_rules.h"

#include <QDate>
#include <QTime>
#include <QUrl>
#include <functional>
#include <optional>

namespace corvanta {

// A date picker then a time picker, each answering nothing when cancelled.
struct LocalDateTimePickers {
    // First selectable day, preselected day, last selectable day.
    std::function<Task<std::optional<QDate>>(QDate first, QDate initial, QDate last)> pickDate;
    std::function<Task<std::optional<QTime>>(QTime initial)> pickTime;
};

// The platform's date and time pickers (a state error when the host registered none).
LocalDateTimePickers platformDateTimePickers(ProviderContainer& ref);

// Today up to a year ahead, `proposed` preselected; the picked day at the picked hour and
// minute (seconds 0), earlier times of today included. Nothing when either is cancelled.
Task<std::optional<QDateTime>> pickLocalDateTime(LocalDateTimePickers pickers, QDateTime now, QDateTime proposed);

// The outside effects of the queue item actions, given as functions so tests answer them.
struct QueueItemActionDeps {
    std::function<void(const QString& text)> copyText;
    // True when the system accepted the address.
    std::function<bool(const QUrl& url)> openUrl;
    std::function<void(const QString& text)> showMessage;
    // A failure, shown ahead of ordinary messages (see tellFailure).
    std::function<void(const QString& text)> showFailure;
    // Whether the page that started the action is still shown.
    std::function<bool()> shown = [] { return true; };
    // The confirm dialog for (platform, text); nothing when cancelled.
    std::function<Task<std::optional<AssistedPublishConfirmResult>>(QString platform, QString text)> confirmResult;
    // The cancel question; true only on "Cancel item".
    std::function<Task<bool>()> confirmCancel;
    LocalDateTimePickers pickers;
    // The platform's composer address for the text; nothing for a platform without one.
    std::function<std::optional<QUrl>(const QString& platform, const QString& text)> composerUri =
        composerUriForPlatform;
    // The post-publish feedback flow, run after a "posted" outcome.
    std::function<Task<void>()> feedbackFlow;
    std::function<Instant()> now = [] { return systemClock()->now(); };
};

// Repository failures are not caught here: they end the action and reach whoever runs it
// (the page runs actions under the error boundary).
Task<void> copyQueueItemText(ProviderContainer& ref, QueueItemActionDeps deps, ScheduledPost item);
Task<void> openQueueItemComposer(ProviderContainer& ref, QueueItemActionDeps deps, ScheduledPost item);
Task<void> confirmQueueItemResult(ProviderContainer& ref, QueueItemActionDeps deps, ScheduledPost item);
Task<void> rescheduleQueueItem(ProviderContainer& ref, QueueItemActionDeps deps, ScheduledPost item);
Task<void> cancelQueueItem(ProviderContainer& ref, QueueItemActionDeps deps, ScheduledPost item);
Task<void> handleQueuePublishItemAction(
    ProviderContainer& ref, QueueItemActionDeps deps, ScheduledPost item, QueuePublishItemAction action);

} // namespace corvanta
