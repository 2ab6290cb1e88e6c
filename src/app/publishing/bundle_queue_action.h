#pragma once

#include "core/instant.h"
#include "core/registry.h"
#include "core/task.h"
#include "data/db/app_database.h"
#include "publishing/history_rules.h"
#include "publishing/queue_publish_item_actions.h"

#include <QDateTime>
#include <QHash>
#include <functional>
#include <optional>
#include <vector>

namespace corvanta {

inline const QString kBundleQueueIntervalKey = QStringLiteral("bundle_queue.default_interval_minutes");
inline constexpr int kDefaultBundleQueueInterval = 15;

// The bundle's related variants that exist locally, in the bundle's order.
std::vector<Variant> localBundleVariants(const Bundle& bundle, const VariantsById& variants);

// The trimmed text as a whole number of 0 or more; nothing otherwise.
std::optional<int> parseBundleQueueInterval(const QString& text);

// One instant per item: start + i × interval minutes of elapsed time, whatever daylight-saving
// changes lie between.
std::vector<Instant> bundleQueueTimes(const QDateTime& localStart, int intervalMinutes, int count);

// "2025-03-05 12:15 AM".
QString formatBundleQueueStart(const QDateTime& local);

QString bundleQueuedMessage(int count, int intervalMinutes);

// The outside effects of queueing a bundle.
struct BundleQueueDeps {
    LocalDateTimePickers pickers;
    // The spacing dialog for the formatted start and the stored default: the accepted
    // interval, or nothing when cancelled.
    std::function<Task<std::optional<int>>(QString startText, int defaultInterval)> askSpacing;
    std::function<void(const QString& text)> showMessage;
    // The lasting message with the action "Open queue".
    std::function<void(const QString& text)> showQueuedMessage;
    std::function<bool()> shown = [] { return true; };
    std::function<Instant()> now = [] { return systemClock()->now(); };
};

// Start and spacing chosen by the user, then one queued post per local variant. Items are
// created one after another without a transaction: a failure stops at that item and
// propagates; the new default interval is kept.
Task<void> queueBundleFromVariants(ProviderContainer& ref, BundleQueueDeps deps, Bundle bundle, VariantsById variants);

} // namespace corvanta
