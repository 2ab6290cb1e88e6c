/*
 * Computes the figures of the analytics display and the texts derived from them. One half filters
 * publish logs by time window and post, then counts outcomes, splits and a seven-day trend; the
 * CSV text is made from that result. The other half reads usage counts from a JSON summary and
 * treats missing or ill-typed parts as zero or as no rows. The functions keep no state and take
 * the current time as an argument, so the same input gives the same result. The window's length in
 * days is set in one function, from which the start time, seconds and history value are derived.
 */
#include "operations/analytics_rules.h"

#include "core/json.h"
#include "publishing/publish_log_rules.h"

#include <QUrl>
#include <algorithm>
#include <cmath>

namespace corvanta {

namespace {

constexpr std::int64_t kDaySeconds = 86'400;

bool sameLower(const QString& value, const char* expected)
{
    return value.compare(QLatin1String(expected), Qt::CaseInsensitive) == 0;
}

// Without a scope every row passes; with one, a row that has no post id is left out.
bool inScope(const std::optional<QString>& rowPostId, const std::optional<QString>& scopePostId)
{
    return !scopePostId || (rowPostId && *rowPostId == *scopePostId);
}

// Counts by lower-cased key; equal counts keep the order of first occurrence.
AnalyticsSplit countBy(const std::vector<const PublishLog*>& posted, QString PublishLog::*member)
{
    AnalyticsSplit split;
    for (const PublishLog* log : posted) {
        // The lower-cased form is also what the result carries: "Web", "x", "X" gives x with 2 and
        // web with 1.
        const QString key = (log->*member).toLower();
        auto it = std::find_if(split.begin(), split.end(), [&](const auto& p) { return p.first == key; });
        if (it == split.end())
            split.emplace_back(key, 1);
        else
            ++it->second;
    }
    // The sort has to be stable, or values with equal counts could swap places.
    std::stable_sort(split.begin(), split.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return split;
}

// A whole number from any JSON value: numbers truncated, anything else 0.
std::int64_t wholeNumber(const Json* value)
{
    if (!value)
        return 0;
    // is_number_integer() is true for unsigned values too, so these are told apart inside. One
    // above INT64_MAX is capped, since the cast would make it negative.
    if (value->is_number_integer()) {
        if (value->is_number_unsigned()) {
            const auto u = value->get<std::uint64_t>();
            return u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(u);
        }
        return value->get<std::int64_t>();
    }
    if (value->is_number_float()) {
        const double d = value->get<double>();
        if (!std::isfinite(d))
            return 0;
        // Casting a double outside the 64-bit range is undefined behaviour. The limit lies a
        // little below 2^63, about 9.223e18, so values near the edge are capped as well. Smaller
        // ones are truncated towards zero: -3.9 gives -3.
        if (std::abs(d) >= 9.2e18)
            return d > 0 ? INT64_MAX : INT64_MIN;
        return static_cast<std::int64_t>(std::trunc(d));
    }
    return 0;
}

// The pointers lead into `summary`, which must outlive them and stay unchanged. A missing or
// non-array member gives no rows, and elements that are not objects are passed over.
std::vector<const Json*> rows(const Json& summary, const char* key)
{
    std::vector<const Json*> out;
    const Json* list = jsonMember(summary, key);
    if (!list || !list->is_array())
        return out;
    for (const Json& row : *list)
        if (row.is_object())
            out.push_back(&row);
    return out;
}

std::optional<QString> text(const Json& row, const char* key)
{
    const Json* value = jsonMember(row, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return fromStd(value->get<std::string>());
}

// The first row with the name decides; further rows with the same name are not added up.
std::int64_t eventCount(const std::vector<const Json*>& events, const char* name)
{
    for (const Json* row : events)
        if (text(*row, "name") == QString::fromLatin1(name))
            return wholeNumber(jsonMember(*row, "count"));
    return 0;
}

// Reads funnel, then the step, then "succeeded": {"funnel":{"draft_create":{"succeeded":4}}} gives
// 4 for "draft_create". A gap at any level gives 0.
std::int64_t funnelSucceeded(const Json& summary, const char* step)
{
    const Json* funnel = jsonMember(summary, "funnel");
    if (!funnel || !funnel->is_object())
        return 0;
    const Json* entry = jsonMember(*funnel, step);
    if (!entry || !entry->is_object())
        return 0;
    return wholeNumber(jsonMember(*entry, "succeeded"));
}

// Takes the first usable rows in the order of the summary, without sorting. Skipped rows do not
// count towards `limit`.
std::vector<std::pair<QString, std::int64_t>> labelledRows(
    const Json& summary, const char* key, const char* label, std::size_t limit)
{
    std::vector<std::pair<QString, std::int64_t>> out;
    for (const Json* row : rows(summary, key)) {
        if (out.size() == limit)
            break;
        // A row without a text label cannot be named; it is skipped.
        const auto name = text(*row, label);
        if (!name)
            continue;
        out.emplace_back(*name, wholeNumber(jsonMember(*row, "count")));
    }
    return out;
}

} // namespace

QString analyticsWindowLabel(AnalyticsWindow window)
{
    switch (window) {
    case AnalyticsWindow::days7:
        return QStringLiteral("7D");
    case AnalyticsWindow::days30:
        return QStringLiteral("30D");
    case AnalyticsWindow::days90:
        return QStringLiteral("90D");
    case AnalyticsWindow::all:
        break;
    }
    return QStringLiteral("All");
}

// None means no lower bound in time; seven days give 604800.
std::optional<std::int64_t> analyticsWindowSeconds(AnalyticsWindow window)
{
    const int days = analyticsWindowSummaryDays(window);
    if (days == 0)
        return std::nullopt;
    return days * kDaySeconds;
}

// 0 stands for "no limit". analyticsWindowSeconds() and analyticsWindowHistoryValue() test for it,
// so a new window must not return 0 unless it is unbounded.
int analyticsWindowSummaryDays(AnalyticsWindow window)
{
    switch (window) {
    case AnalyticsWindow::days7:
        return 7;
    case AnalyticsWindow::days30:
        return 30;
    case AnalyticsWindow::days90:
        return 90;
    case AnalyticsWindow::all:
        break;
    }
    return 0;
}

// Gives "7d" with a small letter, unlike the "7D" of analyticsWindowLabel(); the two are not
// interchangeable.
std::optional<QString> analyticsWindowHistoryValue(AnalyticsWindow window)
{
    const int days = analyticsWindowSummaryDays(window);
    if (days == 0)
        return std::nullopt;
    return QString::number(days) + QLatin1Char('d');
}

// The window rolls with the clock and is not aligned to midnight: at noon on 8 March, seven days
// start at noon on 1 March.
std::optional<Instant> analyticsWindowStart(AnalyticsWindow window, Instant now)
{
    const auto seconds = analyticsWindowSeconds(window);
    if (!seconds)
        return std::nullopt;
    return now.plusSeconds(-*seconds);
}

// Logs and scheduled posts fill separate counters, so a post that appears in both is not merged.
// Any other status is counted nowhere. Overdue posts are part of the queued ones, and a post due
// exactly now is not yet overdue.
AnalyticsOutcomeSummary buildAnalyticsOutcomeSummary(
    const std::vector<PublishLog>& logs, Instant now, const std::vector<ScheduledPost>& scheduledPosts)
{
    AnalyticsOutcomeSummary s;
    for (const auto& log : logs) {
        if (sameLower(log.status, "posted"))
            ++s.postedLogs;
        else if (sameLower(log.status, "skipped"))
            ++s.skippedLogs;
        else if (sameLower(log.status, "failed"))
            ++s.failedLogs;
    }
    for (const auto& post : scheduledPosts) {
        if (sameLower(post.status, "queued")) {
            ++s.queuedPosts;
            if (post.scheduledFor < now)
                ++s.overdueQueue;
        } else if (sameLower(post.status, "posted")) {
            ++s.queuePosted;
        } else if (sameLower(post.status, "skipped")) {
            ++s.queueSkipped;
        } else if (sameLower(post.status, "failed")) {
            ++s.queueFailed;
        }
    }
    return s;
}

// None means all posts. That is also the answer when a single post is asked for but none is active
// or its id is empty, so the figures then cover everything.
std::optional<QString> analyticsScopePostId(bool allPosts, const std::optional<QString>& activePostId)
{
    if (allPosts || !activePostId || activePostId->isEmpty())
        return std::nullopt;
    return activePostId;
}

AnalyticsOutcomeView buildAnalyticsOutcomeView(const std::vector<PublishLog>& logs,
    const std::vector<ScheduledPost>& scheduledPosts, AnalyticsWindow window, bool allPosts,
    const std::optional<QString>& activePostId, Instant now)
{
    AnalyticsOutcomeView view;
    const auto scope = analyticsScopePostId(allPosts, activePostId);
    const auto since = analyticsWindowStart(window, now);
    // A log created exactly at the window's start is left out. The window applies to logs only;
    // scheduled posts are filtered by post alone, so queue figures do not change with the window.
    for (const auto& log : logs)
        if (inScope(log.postId, scope) && (!since || log.createdAt > *since))
            view.windowLogs.push_back(log);
    std::vector<ScheduledPost> scopedPosts;
    for (const auto& post : scheduledPosts)
        if (inScope(post.postId, scope))
            scopedPosts.push_back(post);

    // These point into view.windowLogs, which must be complete by now: adding to it later could
    // move its elements and leave the pointers dangling.
    std::vector<const PublishLog*> posted;
    for (const auto& log : view.windowLogs)
        if (sameLower(log.status, "posted"))
            posted.push_back(&log);
    view.summary = buildAnalyticsOutcomeSummary(view.windowLogs, now, scopedPosts);
    view.postedCount = static_cast<int>(posted.size());
    // The empty case avoids dividing by zero and shows "0.0%". Three posted of eight logs give
    // "37.5%".
    const double rate = view.windowLogs.empty() ? 0.0 : 100.0 * posted.size() / view.windowLogs.size();
    view.postedRate = QString::number(rate, 'f', 1) + QLatin1Char('%');
    view.byPlatform = countBy(posted, &PublishLog::platform);
    view.byMode = countBy(posted, &PublishLog::mode);

    // Days are UTC days. Slot 6 is today and slot 0 is six days ago, whatever window is chosen.
    const QDate today = now.toUtcDateTime().date();
    for (int i = 0; i < 7; ++i)
        view.trend[i] = DailyCount{today.addDays(i - 6), 0};
    for (const PublishLog* log : posted) {
        if (!log->postedAt)
            continue;
        // daysTo() is negative for past days: yesterday gives -1 + 6 = 5. Days outside the seven,
        // future ones included, are dropped. Since postedAt decides here, a posted log without it
        // counts in postedCount but not in the trend.
        const qint64 offset = today.daysTo(log->postedAt->toUtcDateTime().date()) + 6;
        if (offset >= 0 && offset < 7)
            ++view.trend[offset].count;
    }
    for (const auto& day : view.trend)
        view.trendMax = std::max(view.trendMax, day.count);
    return view;
}

// Empty filters are left out rather than sent empty: platform " Web ", a blank mode and seven days
// for all posts give "/history?status=posted&platform=web&window=7d".
QString analyticsHistoryLocation(AnalyticsWindow window, bool allPosts, const std::optional<QString>& activePostId,
    const QString& platform, const QString& mode)
{
    QStringList items{QStringLiteral("status=posted")};
    auto add = [&items](const char* key, const QString& value) {
        // Encoding keeps a value from breaking the query: "a&b" becomes "a%26b" instead of
        // starting another parameter.
        items << QString::fromLatin1(key) + QLatin1Char('=') + QString::fromUtf8(QUrl::toPercentEncoding(value));
    };
    const QString p = platform.trimmed().toLower();
    if (!p.isEmpty())
        add("platform", p);
    const QString m = mode.trimmed().toLower();
    if (!m.isEmpty())
        add("mode", m);
    if (const auto value = analyticsWindowHistoryValue(window))
        add("window", *value);
    // The same condition as in analyticsScopePostId(); if they differ, the link opens a history
    // that does not match the figures.
    if (!allPosts && activePostId && !activePostId->isEmpty())
        add("postId", *activePostId);
    return QStringLiteral("/history?") + items.join(QLatin1Char('&'));
}

std::optional<QString> analyticsWindowHint(AnalyticsWindow window, Instant now)
{
    const auto since = analyticsWindowStart(window, now);
    if (!since)
        return std::nullopt;
    return QStringLiteral("Window filter: ") + analyticsWindowLabel(window) + QStringLiteral("\nSince UTC: ") +
        since->toIsoUtc() + QStringLiteral("\nUse this when reviewing history/exports.");
}

// Two tables in one text: a heading with a single row of totals, a blank line, then the logs of
// the window. The cells must stay in the order of the heading. They hold only a fixed label and
// numbers, so no quotes inside them need doubling.
QString analyticsCsv(AnalyticsWindow window, const AnalyticsOutcomeView& view)
{
    const AnalyticsOutcomeSummary& s = view.summary;
    const QStringList cells{analyticsWindowLabel(window), QString::number(view.windowLogs.size()),
        QString::number(s.postedLogs), QString::number(s.skippedLogs), QString::number(s.failedLogs),
        QString::number(s.queuedPosts), QString::number(s.queuePosted), QString::number(s.queueSkipped),
        QString::number(s.queueFailed), QString::number(s.overdueQueue)};
    QStringList quoted;
    for (const QString& cell : cells)
        quoted << QLatin1Char('"') + cell + QLatin1Char('"');
    return QStringLiteral("window,total_logs,posted_logs,skipped_logs,failed_logs,queued_posts,queue_posted,"
                          "queue_skipped,queue_failed,overdue_queue\n") +
        quoted.join(QLatin1Char(',')) + QStringLiteral("\n\n") + publishLogCsv(view.windowLogs);
}

// Capital MM is the month in Qt's format, small mm would be minutes; 5 March gives "03/05".
QString analyticsTrendLabel(const QDate& day)
{
    return day.toString(QStringLiteral("MM/dd"));
}

// The set and order of the cards are fixed, and a figure the summary lacks shows as 0.
AnalyticsBehavior readAnalyticsBehavior(const Json& summary)
{
    AnalyticsBehavior b;
    const auto events = rows(summary, "events_by_name");
    std::int64_t failures = 0;
    // Failures are summed over all rows, unlike eventCount(), which picks a single one.
    for (const Json* row : rows(summary, "failure_events"))
        failures += wholeNumber(jsonMember(*row, "count"));
    b.cards = {
        {QStringLiteral("Tracked events"), wholeNumber(jsonMember(summary, "total_events"))},
        {QStringLiteral("Unique installs"), wholeNumber(jsonMember(summary, "unique_installs"))},
        {QStringLiteral("Unique sessions"), wholeNumber(jsonMember(summary, "unique_sessions"))},
        {QStringLiteral("Active days"), wholeNumber(jsonMember(summary, "active_days"))},
        {QStringLiteral("Screen views"), eventCount(events, "screen_view")},
        {QStringLiteral("Failures"), failures},
        {QStringLiteral("Drafts created"), funnelSucceeded(summary, "draft_create")},
        {QStringLiteral("Variant runs"), funnelSucceeded(summary, "variants_generate")},
        {QStringLiteral("Publish confirms"), funnelSucceeded(summary, "publish_confirm")},
        {QStringLiteral("Share ingests"), eventCount(events, "share_intent_ingest")},
        {QStringLiteral("Auto flow runs"), eventCount(events, "auto_flow_run")},
    };
    b.topFeatures = labelledRows(summary, "feature_usage", "feature", 4);
    b.topRoutes = labelledRows(summary, "top_routes", "route", 3);
    return b;
}

} // namespace corvanta
