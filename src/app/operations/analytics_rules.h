#pragma once

#include "core/instant.h"
#include "core/json.h"
#include "data/db/tables/publish_logs_table.h"
#include "data/db/tables/scheduled_posts_table.h"

#include <QDate>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace corvanta {

enum class AnalyticsWindow { days7, days30, days90, all };
inline constexpr std::array<AnalyticsWindow, 4> kAnalyticsWindows{
    AnalyticsWindow::days7, AnalyticsWindow::days30, AnalyticsWindow::days90, AnalyticsWindow::all};

// "7D", "30D", "90D", "All".
QString analyticsWindowLabel(AnalyticsWindow window);
// The window's length in seconds; none for all time.
std::optional<std::int64_t> analyticsWindowSeconds(AnalyticsWindow window);
// The days asked of the backend's summary (0 for all time).
int analyticsWindowSummaryDays(AnalyticsWindow window);
// The history page's "window" value; none for all time.
std::optional<QString> analyticsWindowHistoryValue(AnalyticsWindow window);
std::optional<Instant> analyticsWindowStart(AnalyticsWindow window, Instant now);

struct AnalyticsOutcomeSummary {
    int postedLogs = 0;
    int skippedLogs = 0;
    int failedLogs = 0;
    int queuedPosts = 0;
    int queuePosted = 0;
    int queueSkipped = 0;
    int queueFailed = 0;
    int overdueQueue = 0;
    bool operator==(const AnalyticsOutcomeSummary&) const = default;
};
AnalyticsOutcomeSummary buildAnalyticsOutcomeSummary(
    const std::vector<PublishLog>& logs, Instant now, const std::vector<ScheduledPost>& scheduledPosts);

// The post the page narrows to: none when all posts are shown or no post is active.
std::optional<QString> analyticsScopePostId(bool allPosts, const std::optional<QString>& activePostId);

struct DailyCount {
    QDate day; // UTC date
    int count = 0;
    bool operator==(const DailyCount&) const = default;
};

using AnalyticsSplit = std::vector<std::pair<QString, int>>;

// Everything the page's local half shows, computed from the live lists.
struct AnalyticsOutcomeView {
    std::vector<PublishLog> windowLogs; // newest first
    AnalyticsOutcomeSummary summary;
    int postedCount = 0;
    QString postedRate; // "42.9%"
    AnalyticsSplit byPlatform; // lower-cased keys, most first, ties by first occurrence
    AnalyticsSplit byMode;
    std::array<DailyCount, 7> trend; // oldest first, ending with today (UTC)
    int trendMax = 0;
};
AnalyticsOutcomeView buildAnalyticsOutcomeView(const std::vector<PublishLog>& logs,
    const std::vector<ScheduledPost>& scheduledPosts, AnalyticsWindow window, bool allPosts,
    const std::optional<QString>& activePostId, Instant now);

// "/history?status=posted[&platform=..][&mode=..][&window=..][&postId=..]".
QString analyticsHistoryLocation(AnalyticsWindow window, bool allPosts, const std::optional<QString>& activePostId,
    const QString& platform = {}, const QString& mode = {});

// The hint text of a window with a start; none for all time.
std::optional<QString> analyticsWindowHint(AnalyticsWindow window, Instant now);

// The summary line over its header, an empty line, then the publish-log CSV of the window.
QString analyticsCsv(AnalyticsWindow window, const AnalyticsOutcomeView& view);

// "03/07" of a UTC date.
QString analyticsTrendLabel(const QDate& day);

// The backend's usage summary, read so that no JSON type stops the page: a value of another
// type counts as 0 and a row without a text label is skipped.
struct AnalyticsBehavior {
    std::vector<std::pair<QString, std::int64_t>> cards; // the eleven cards, in order
    std::vector<std::pair<QString, std::int64_t>> topFeatures; // at most 4
    std::vector<std::pair<QString, std::int64_t>> topRoutes; // at most 3
};
AnalyticsBehavior readAnalyticsBehavior(const Json& summary);

} // namespace corvanta
