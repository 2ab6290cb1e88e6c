/*
 * Pins down the rules that turn publish logs and scheduled posts into analytics figures, links and
 * exports. Small builders place records relative to one fixed moment, which is also passed in as
 * the current time, so results do not depend on the clock. The outcome view narrows its input by
 * window and post, then derives the summary, rate, trend and splits, and the CSV export is made
 * from that view. Behaviour figures take a separate path, straight from a loosely typed JSON
 * summary.
 */
#include "operations/analytics_rules.h"

#include "support/scoped_time_zone.h"

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// 2025-03-07T15:00:00Z
const Instant kNow = Instant::fromSeconds(1'741'359'600);
constexpr std::int64_t kDay = 86'400;

// Both ages are seconds before kNow, so larger means older. Without postedAgo the posted time
// stays unset, which differs from posted just now (0). The post id defaults to "post-1"; a log
// without a post needs an explicit nullopt or a later reset.
PublishLog logOf(const QString& id, const QString& platform, const QString& status, std::int64_t createdAgo,
    std::optional<std::int64_t> postedAgo = std::nullopt, const QString& mode = QStringLiteral("assisted"),
    std::optional<QString> postId = QStringLiteral("post-1"))
{
    PublishLog log;
    log.id = id;
    log.platform = platform;
    log.status = status;
    log.mode = mode;
    log.postId = std::move(postId);
    log.createdAt = kNow.plusSeconds(-createdAgo);
    if (postedAgo)
        log.postedAt = kNow.plusSeconds(-*postedAgo);
    return log;
}

// Here the offset runs forward, the reverse of logOf: -60 means due a minute ago and 60 means due
// in a minute.
ScheduledPost queued(const QString& id, const QString& status, std::int64_t dueIn, std::optional<QString> postId = {})
{
    ScheduledPost post;
    post.id = id;
    post.status = status;
    post.scheduledFor = kNow.plusSeconds(dueIn);
    post.postId = std::move(postId);
    return post;
}

} // namespace

TEST(AnalyticsRulesTest, OutcomeSummaryCountsStatusesAndOverdueQueue)
{
    const std::vector<PublishLog> logs{logOf("a", "x", "posted", 1), logOf("b", "x", "POSTED", 1),
        logOf("c", "x", "Skipped", 1), logOf("d", "x", "failed", 1), logOf("e", "x", "queued", 1)};
    // Status matching ignores case, so q1, q2 and q7 make three queued posts, while "scheduled" is
    // not counted as queued. Only q1 is overdue: q2 lies ahead, q7 is due exactly now, which is
    // not yet late, and q3 is past due but has the wrong status.
    const std::vector<ScheduledPost> posts{queued("q1", "queued", -60), queued("q2", "QUEUED", 60),
        queued("q3", "scheduled", -60), queued("q4", "posted", 0), queued("q5", "skipped", 0),
        queued("q6", "failed", 0), queued("q7", "queued", 0)};
    // The values are positional: posted, skipped and failed logs, then queued, posted, skipped and
    // failed queue entries, then overdue. The log with status "queued" adds to none of them.
    EXPECT_EQ(buildAnalyticsOutcomeSummary(logs, kNow, posts), (AnalyticsOutcomeSummary{2, 1, 1, 3, 1, 1, 1, 1}));
}

TEST(AnalyticsRulesTest, WindowsUseCreationTimeAndTheTrendUsesPostedTime)
{
    const std::vector<PublishLog> logs{
        // Created eight days ago, posted today.
        logOf("late", "LinkedIn", "posted", 8 * kDay, 3600),
        // Created yesterday, no posted time.
        logOf("untimed", "x", "posted", kDay),
        logOf("skip", "x", "skipped", 2 * kDay),
    };
    // The log created eight days ago falls outside the week although it was posted an hour ago, so
    // one posted log out of two remains, giving 50.0%.
    const auto week = buildAnalyticsOutcomeView(logs, {}, AnalyticsWindow::days7, true, std::nullopt, kNow);
    EXPECT_EQ(week.windowLogs.size(), 2u);
    EXPECT_EQ(week.postedCount, 1);
    EXPECT_EQ(week.postedRate, "50.0%");
    EXPECT_EQ(week.trendMax, 0) << "the untimed log counts as posted but not in the trend";

    // All three logs were created within 30 days, and two of the three are posted: 66.7%.
    const auto month = buildAnalyticsOutcomeView(logs, {}, AnalyticsWindow::days30, true, std::nullopt, kNow);
    EXPECT_EQ(month.windowLogs.size(), 3u);
    EXPECT_EQ(month.postedRate, "66.7%");
    EXPECT_EQ(month.trend.back(), (DailyCount{QDate(2025, 3, 7), 1}));
    // The trend covers seven days ending today, 1 to 7 March, even though the window is 30 days
    // long.
    EXPECT_EQ(month.trend.front().day, QDate(2025, 3, 1));
    EXPECT_EQ(month.trendMax, 1);

    // Exactly on the window's start is outside it.
    const std::vector<PublishLog> edge{logOf("edge", "x", "posted", 7 * kDay)};
    // The lower bound is exclusive: a log created exactly 7 * 86,400 seconds ago is dropped, while
    // the unbounded window keeps it.
    EXPECT_TRUE(
        buildAnalyticsOutcomeView(edge, {}, AnalyticsWindow::days7, true, std::nullopt, kNow).windowLogs.empty());
    EXPECT_EQ(
        buildAnalyticsOutcomeView(edge, {}, AnalyticsWindow::all, true, std::nullopt, kNow).windowLogs.size(), 1u);

    // With no logs the rate has a zero denominator and must still read "0.0%".
    const auto none = buildAnalyticsOutcomeView({}, {}, AnalyticsWindow::days30, true, std::nullopt, kNow);
    EXPECT_EQ(none.postedRate, "0.0%");
    EXPECT_TRUE(none.byPlatform.empty());
}

TEST(AnalyticsRulesTest, TrendDaysAreUtcDates)
{
    // Local time far east of UTC must not move a log posted at 23:30 UTC into the next day.
    ScopedTimeZone zone("XST-10");
    // Posted 15.5 hours before 15:00 UTC is 23:30 on 6 March, which is already 09:30 on 7 March in
    // the local zone. Grouping by local date would put the log in the last slot instead of index
    // 5.
    const std::vector<PublishLog> logs{logOf("a", "x", "posted", 3600, 15 * 3600 + 1800)};
    const auto view = buildAnalyticsOutcomeView(logs, {}, AnalyticsWindow::all, true, std::nullopt, kNow);
    EXPECT_EQ(view.trend[5], (DailyCount{QDate(2025, 3, 6), 1}));
    EXPECT_EQ(analyticsTrendLabel(view.trend[5].day), "03/06");
}

TEST(AnalyticsRulesTest, SplitsKeepFirstOccurrenceOnTies)
{
    const std::vector<PublishLog> logs{logOf("1", "X", "posted", 10, 10, "Scheduled"),
        logOf("2", "linkedin", "posted", 20, 20, "assisted"), logOf("3", "LinkedIn", "posted", 30, 30, "assisted"),
        logOf("4", "x", "posted", 40, 40, "scheduled"), logOf("5", "threads", "posted", 50, 50, "assisted"),
        logOf("6", "bluesky", "failed", 60)};
    const auto view = buildAnalyticsOutcomeView(logs, {}, AnalyticsWindow::all, true, std::nullopt, kNow);
    // Names are folded to lower case before counting. "x" and "linkedin" both reach two, and "x"
    // leads because it was seen first. The failed log is left out, so its platform does not appear
    // at all.
    EXPECT_EQ(view.byPlatform, (AnalyticsSplit{{"x", 2}, {"linkedin", 2}, {"threads", 1}}));
    // Count outranks first appearance: "scheduled" is seen first with two logs but follows
    // "assisted" with three.
    EXPECT_EQ(view.byMode, (AnalyticsSplit{{"assisted", 3}, {"scheduled", 2}}));
}

TEST(AnalyticsRulesTest, ScopingNarrowsLogsAndQueueToTheActivePost)
{
    const std::vector<PublishLog> logs{logOf("a", "x", "posted", 10, 10, "assisted", QStringLiteral("p1")),
        logOf("b", "x", "posted", 10, 10, "assisted", QStringLiteral("p2")),
        logOf("c", "x", "posted", 10, 10, "assisted", std::nullopt)};
    const std::vector<ScheduledPost> posts{queued("q1", "queued", -60, QStringLiteral("p1")),
        queued("q2", "queued", -60, QStringLiteral("p2")), queued("q3", "queued", -60, std::nullopt)};
    // The flag before the active id selects all posts; when it is false, the id narrows logs and
    // queue alike. Records without a post id drop out too, so one log and one queue entry remain.
    const auto scoped =
        buildAnalyticsOutcomeView(logs, posts, AnalyticsWindow::days7, false, QStringLiteral("p1"), kNow);
    EXPECT_EQ(scoped.windowLogs.size(), 1u);
    EXPECT_EQ(scoped.summary.queuedPosts, 1);
    EXPECT_EQ(scoped.summary.overdueQueue, 1);
    // An absent id and an empty one both mean that no post is active, so nothing is narrowed even
    // with the flag off.
    for (const std::optional<QString>& active : {std::optional<QString>(), std::optional<QString>(QString())}) {
        const auto all = buildAnalyticsOutcomeView(logs, posts, AnalyticsWindow::days7, false, active, kNow);
        EXPECT_EQ(all.windowLogs.size(), 3u);
        EXPECT_EQ(all.summary.queuedPosts, 3);
    }
    // With all posts selected, the active id is ignored.
    EXPECT_EQ(buildAnalyticsOutcomeView(logs, posts, AnalyticsWindow::days7, true, QStringLiteral("p1"), kNow)
                  .windowLogs.size(),
        3u);
}

TEST(AnalyticsRulesTest, HistoryDrilldownAddresses)
{
    // Parameters keep a fixed order, and empty ones are left out. Platform and mode are
    // lower-cased, and blanks around the platform are trimmed. The unbounded window adds no
    // parameter, and the post id appears only when all posts are not selected. It is
    // percent-encoded, since a raw "&" in "post 1&2" would start a new parameter.
    const struct {
        AnalyticsWindow window;
        bool allPosts;
        std::optional<QString> active;
        const char* platform;
        const char* mode;
        const char* location;
    } cases[] = {
        {AnalyticsWindow::days7, false, QStringLiteral("post 1&2"), " LinkedIn ", "",
            "/history?status=posted&platform=linkedin&window=7d&postId=post%201%262"},
        {AnalyticsWindow::days30, true, QStringLiteral("p1"), "", "Scheduled_Assisted",
            "/history?status=posted&mode=scheduled_assisted&window=30d"},
        {AnalyticsWindow::all, false, std::nullopt, "", "", "/history?status=posted"},
        {AnalyticsWindow::days90, false, QStringLiteral("p1"), "x", "auto",
            "/history?status=posted&platform=x&mode=auto&window=90d&postId=p1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(analyticsHistoryLocation(
                      c.window, c.allPosts, c.active, QString::fromUtf8(c.platform), QString::fromUtf8(c.mode)),
            c.location);
}

TEST(AnalyticsRulesTest, WindowHintAndCsv)
{
    // An unbounded window has no start to report, so there is no hint.
    EXPECT_FALSE(analyticsWindowHint(AnalyticsWindow::all, kNow));
    // The start is kNow minus seven days; 2025 is not a leap year, so 7 March goes back to 28
    // February at the same hour.
    EXPECT_EQ(*analyticsWindowHint(AnalyticsWindow::days7, kNow),
        "Window filter: 7D\nSince UTC: 2025-02-28T15:00:00.000Z\nUse this when reviewing history/exports.");

    // The quote inside the platform name tests CSV escaping, which doubles it to "li""nk".
    std::vector<PublishLog> logs{logOf("l1", "li\"nk", "posted", 60, 30), logOf("l2", "x", "failed", 120)};
    logs[1].postId.reset();
    logs[1].externalUrl = QStringLiteral("https://x.test/1");
    const auto view =
        buildAnalyticsOutcomeView(logs, {queued("q", "queued", -1)}, AnalyticsWindow::days7, true, std::nullopt, kNow);
    const QStringList lines = analyticsCsv(AnalyticsWindow::days7, view).split(QLatin1Char('\n'));
    // The six lines are a summary header with its values, an empty separator, then a log header
    // with two rows. A newline at the end would add a seventh, empty element to the split.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0],
        "window,total_logs,posted_logs,skipped_logs,failed_logs,queued_posts,queue_posted,"
        "queue_skipped,queue_failed,overdue_queue");
    // Values are quoted, numbers included, while the header rows are not. The final 1 is the queue
    // entry due one second ago.
    EXPECT_EQ(lines[1], R"("7D","2","1","0","1","1","0","0","0","1")");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "id,platform,status,mode,variant_id,post_id,external_url,posted_at,created_at");
    EXPECT_EQ(lines[4],
        R"("l1","li""nk","posted","assisted","","post-1","","2025-03-07T14:59:30.000Z",)"
        R"("2025-03-07T14:59:00.000Z")");
    // Unset values become empty quoted fields, so every row keeps the nine columns of its header.
    // Here that applies to the variant id, post id and posted time.
    EXPECT_EQ(lines[5], R"("l2","x","failed","assisted","","","https://x.test/1","","2025-03-07T14:58:00.000Z")");
}

TEST(AnalyticsRulesTest, BehaviorSummaryReadsLeniently)
{
    // Each kind of bad value sits beside good ones, so the test shows that a malformed member
    // costs only its own figure and not the rest of the summary.
    const Json summary = Json::parse(R"({
        "total_events": 12.9, "unique_installs": "3", "unique_sessions": null, "active_days": 4,
        "events_by_name": [ "junk", {"name": 7, "count": 99}, {"name": "screen_view", "count": 5},
                            {"name": "screen_view", "count": 50}, {"name": "share_intent_ingest"},
                            {"name": "auto_flow_run", "count": "2"} ],
        "failure_events": [ {"count": 2}, {"count": 3.5}, {"count": "x"}, 4 ],
        "funnel": { "draft_create": {"succeeded": 6}, "variants_generate": 3, "publish_confirm": {"succeeded": true} },
        "feature_usage": [ {"feature": "compose", "count": 9}, {"feature": 1, "count": 2}, {"feature": "a"},
                           {"feature": "b", "count": 1}, {"feature": "c", "count": 1}, {"feature": "d", "count": 1} ],
        "top_routes": {"route": "/"}
    })");
    const AnalyticsBehavior b = readAnalyticsBehavior(summary);
    using Cards = std::vector<std::pair<QString, std::int64_t>>;
    // Fractions are cut off (12.9 gives 12), while numeric strings, nulls and booleans read as 0.
    // For a repeated event name the first entry wins, so screen views are 5 and not 50. Failures
    // add the usable counts 2 and 3.5 to give 5, skipping the text count and the bare number. A
    // funnel step that is not an object gives 0.
    EXPECT_EQ(b.cards,
        (Cards{{"Tracked events", 12}, {"Unique installs", 0}, {"Unique sessions", 0}, {"Active days", 4},
            {"Screen views", 5}, {"Failures", 5}, {"Drafts created", 6}, {"Variant runs", 0}, {"Publish confirms", 0},
            {"Share ingests", 0}, {"Auto flow runs", 0}}));
    // At most four rows are kept, in the order given and without sorting, so "a" with 0 stays
    // ahead of "b" with 1. The entry whose feature is not text is dropped without using up a row,
    // and "d" falls past the limit.
    EXPECT_EQ(b.topFeatures, (Cards{{"compose", 9}, {"a", 0}, {"b", 1}, {"c", 1}}));
    EXPECT_TRUE(b.topRoutes.empty()) << "top_routes that is not a list gives no rows";

    // Not even an object: every card reads 0.
    const AnalyticsBehavior empty = readAnalyticsBehavior(Json::array());
    // The set of cards is fixed, so unusable input still yields all eleven and not an empty list.
    ASSERT_EQ(empty.cards.size(), 11u);
    for (const auto& card : empty.cards)
        EXPECT_EQ(card.second, 0) << card.first.toStdString();
}
