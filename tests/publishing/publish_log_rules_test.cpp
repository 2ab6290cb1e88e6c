/*
 * Covers the rules behind the publish console and the history page, without widgets or a database.
 * Logs made by `makeLog` pass through filtering, grouping, labelling and CSV export, and the
 * results are compared by id or by text. Times are offsets from one fixed noon, and tests whose
 * result depends on local time set a zone first. The later tests cover the text cache and the
 * derivation state, which keep entries between calls and must drop them when a log or one of the
 * lists behind them changes.
 */
#include "publishing/clipboard_csv.h"
#include "publishing/history_outline.h"
#include "publishing/history_rules.h"
#include "publishing/publish_capability.h"
#include "publishing/publish_log_rules.h"
#include "support/scoped_time_zone.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// 2026-03-10T12:00:00Z
constexpr std::int64_t kBase = 1773144000;

// `createdOffset` is in seconds from kBase and may be negative. The posted time, post, variant and
// address stay unset, so a test that leaves them alone exercises the fallbacks.
PublishLog makeLog(const QString& id, const QString& platform, const QString& status, const QString& mode,
    std::int64_t createdOffset = 0)
{
    PublishLog log;
    log.id = id;
    log.platform = platform;
    log.status = status;
    log.mode = mode;
    log.createdAt = Instant::fromSeconds(kBase + createdOffset);
    log.updatedAt = log.createdAt;
    return log;
}

// Keeps the order of the logs, so comparing the result checks the sorting as well as the
// selection.
QStringList ids(const std::vector<PublishLog>& logs)
{
    QStringList out;
    for (const auto& l : logs)
        out << l.id;
    return out;
}

} // namespace

TEST(ClipboardCsvTest, HeaderBareCellsQuotedNoTrailingNewline)
{
    // The header is copied as given, while each cell is quoted and its inner quotes are doubled. A
    // null string becomes a pair of quotes, so the number of columns stays the same.
    EXPECT_EQ(clipboardCsv(QStringLiteral("a,b"), {{QStringLiteral("x"), QStringLiteral("say \"hi\", ok")}, {{}, {}}}),
        QStringLiteral("a,b\n\"x\",\"say \"\"hi\"\", ok\"\n\"\",\"\""));
    // Without rows the result is the header alone, with no line break after it.
    EXPECT_EQ(clipboardCsv(QStringLiteral("a"), {}), QStringLiteral("a"));
}

TEST(PublishLogCsvTest, WritesUtcMillisecondTimesAndEmptyMissingCells)
{
    // POSIX zone strings count westwards, so this zone is five and a half hours ahead of UTC. A
    // local time would read 17:30 instead of the expected 12:00 and give the mistake away.
    corvanta::testing::ScopedTimeZone zone("XST-5:30");
    PublishLog posted =
        makeLog(QStringLiteral("l1"), QStringLiteral("LinkedIn"), QStringLiteral("posted"), QStringLiteral("assisted"));
    posted.variantId = QStringLiteral("v1");
    posted.postId = QStringLiteral("p1");
    posted.externalUrl = QStringLiteral("https://x.test/a\"b");
    posted.postedAt = Instant::fromSeconds(kBase + 59);
    PublishLog bare =
        makeLog(QStringLiteral("l2"), QStringLiteral("x"), QStringLiteral("failed"), QStringLiteral("manual"));
    // Platform and status are exported as stored, without lower-casing. The second row shows that
    // a missing posted time stays empty and is not filled in from the created time.
    EXPECT_EQ(publishLogCsv({posted, bare}),
        QStringLiteral("id,platform,status,mode,variant_id,post_id,external_url,posted_at,created_at\n"
                       "\"l1\",\"LinkedIn\",\"posted\",\"assisted\",\"v1\",\"p1\",\"https://x.test/a\"\"b\","
                       "\"2026-03-10T12:00:59.000Z\",\"2026-03-10T12:00:00.000Z\"\n"
                       "\"l2\",\"x\",\"failed\",\"manual\",\"\",\"\",\"\",\"\",\"2026-03-10T12:00:00.000Z\""));
}

TEST(ConsoleRulesTest, OptionsBundleScopeStaleFiltersAndMetrics)
{
    auto a =
        makeLog(QStringLiteral("a"), QStringLiteral("LinkedIn"), QStringLiteral("POSTED"), QStringLiteral("assisted"));
    a.variantId = QStringLiteral("v1");
    auto b = makeLog(QStringLiteral("b"), QStringLiteral("x"), QStringLiteral("failed"), QStringLiteral("assisted"));
    b.variantId = QStringLiteral("v2");
    // This log has no variant, so the bundle leaves it out; it is also the only one with the mode
    // manual.
    auto c = makeLog(QStringLiteral("c"), QStringLiteral("x"), QStringLiteral("skipped"), QStringLiteral("manual"));
    const std::vector<PublishLog> logs{a, b, c};
    Bundle bundle;
    bundle.id = QStringLiteral("b1");
    bundle.relatedVariantIds = {QStringLiteral("v1"), QStringLiteral("v2")};

    ConsoleFilters filters;
    filters.bundleId = QStringLiteral("b1");
    filters.status = QStringLiteral("failed");
    filters.mode = QStringLiteral("manual"); // not among the bundle's modes: acts as all
    ConsoleView view = buildConsoleView(logs, {bundle}, filters);
    // Options are lower-cased and start with "all". They come from the bundle's logs a and b
    // alone, which is why "skipped" is missing from the statuses below.
    EXPECT_EQ(view.platformOptions, QStringList({"all", "linkedin", "x"}));
    EXPECT_EQ(view.statusOptions, QStringList({"all", "failed", "posted"}));
    EXPECT_EQ(view.mode, QStringLiteral("all"));
    // Of the bundle's two logs only b has failed. The stale mode has been set aside, as otherwise
    // nothing would be left.
    EXPECT_EQ(ids(view.filtered), QStringList({"b"}));
    // Metrics follow the bundle, not the chips: the capitalised POSTED counts as posted.
    EXPECT_EQ(publishLogMetrics(view.scoped), (LogMetrics{2, 1, 1, 0}));

    filters.bundleId = QStringLiteral("deleted");
    filters.status = QStringLiteral("all");
    view = buildConsoleView(logs, {bundle}, filters);
    // An id that matches no bundle widens the scope to all logs instead of emptying it. Manual is
    // then a mode that occurs, so it is applied and leaves c.
    EXPECT_FALSE(view.bundle);
    EXPECT_EQ(view.mode, QStringLiteral("manual"));
    EXPECT_EQ(ids(view.filtered), QStringList({"c"}));

    // The chip's name is lower-cased before it is compared, and pressing the active chip again
    // returns to "all".
    EXPECT_EQ(togglePlatformFilter(QStringLiteral("all"), QStringLiteral("TikTok")), QStringLiteral("tiktok"));
    EXPECT_EQ(togglePlatformFilter(QStringLiteral("tiktok"), QStringLiteral("TikTok")), QStringLiteral("all"));
}

TEST(ConsoleRulesTest, HaystackJoinsFieldsWithSingleSpaces)
{
    corvanta::testing::ScopedTimeZone zone("UTC0");
    auto log = makeLog(QStringLiteral("id-not-searched"), QStringLiteral("LinkedIn"), QStringLiteral("Posted"),
        QStringLiteral("assisted"));
    log.postId = QStringLiteral("P-9");
    log.postedAt = Instant::fromSeconds(kBase);
    // A query may run across neighbouring fields, as "linkedin posted" does over platform and
    // status. Its inner spaces are kept, so two blanks never match the single one between fields.
    // Case is ignored, and the log's own id is not searchable.
    const struct {
        const char* query;
        bool matches;
    } cases[] = {{"linkedin posted", true}, {"POSTED ASSISTED", true}, {"p-9", true}, {"2026-03-10T12:00:00", true},
        {"id-not-searched", false}, {"posted  assisted", false}};
    for (const auto& c : cases) {
        ConsoleFilters f;
        f.query = QString::fromLatin1(c.query);
        EXPECT_EQ(buildConsoleView({log}, {}, f).filtered.size(), c.matches ? 1u : 0u) << c.query;
    }
}

TEST(ConsoleRulesTest, TitleTimeLabelActionsAndHistoryLink)
{
    corvanta::testing::ScopedTimeZone zone("UTC0");
    auto log =
        makeLog(QStringLiteral("l"), QStringLiteral("X"), QStringLiteral("Posted"), QStringLiteral("Auto_Approved"));
    // Noon plus 3 hours and 7 minutes gives the expected 15:07. The label uses this time only
    // because the log has no posted time yet.
    log.updatedAt = Instant::fromSeconds(kBase + 3600 * 3 + 60 * 7);
    EXPECT_EQ(publishLogTitle(log), QStringLiteral("X - Auto_Approved"));
    EXPECT_EQ(publishLogTimeLabel(log), QStringLiteral("15:07"));
    // Without an external address there are just these two actions; once one is set below, a third
    // is offered.
    EXPECT_EQ(consoleLogActions(log),
        (std::vector{PublishConsoleLogAction::openHistory, PublishConsoleLogAction::deleteLog}));
    // The values are lower-cased to suit the filters, and the parameters for variant and post are
    // left out while the log has neither.
    EXPECT_EQ(historyLocationForLog(log), QStringLiteral("/history?platform=x&status=posted&mode=auto_approved"));

    log.externalUrl = QStringLiteral(" https://x.test/1 ");
    log.postedAt = Instant::fromSeconds(kBase);
    log.variantId = QStringLiteral(" v 1 ");
    log.postId = QStringLiteral("p&1");
    // The title shows the address exactly as stored, with its outer blanks.
    EXPECT_EQ(publishLogTitle(log), QStringLiteral(" https://x.test/1 "));
    // The posted time now outranks the updated time, so 12:00 replaces 15:07.
    EXPECT_EQ(publishLogTimeLabel(log), QStringLiteral("12:00"));
    EXPECT_EQ(consoleLogActions(log).size(), 3u);
    // The outer blanks of the variant id are trimmed and the inner one is encoded, so " v 1 "
    // becomes v%201. The ampersand in the post id has to be encoded too, or it would begin a new
    // parameter.
    EXPECT_EQ(historyLocationForLog(log),
        QStringLiteral("/history?platform=x&status=posted&mode=auto_approved&variantId=v%201&postId=p%261"));
    IntegrationStatusItem item;
    item.capabilities = Json::parse(R"({"direct_publish": true})");
    // Ready direct publishing has a wording of its own here; for the other map the label is the
    // general capability text.
    EXPECT_EQ(integrationCapabilityLabel(item), QStringLiteral("Direct publishing ready"));
    item.capabilities = Json::parse(R"({"media": true})");
    EXPECT_EQ(integrationCapabilityLabel(item), capabilityText(item.capabilities));
    EXPECT_EQ(unknownPlatformGlyph(QStringLiteral("tiktok")), QStringLiteral("T"));
    // An empty platform name has no first letter to show, so a question mark stands in.
    EXPECT_EQ(unknownPlatformGlyph(QString()), QStringLiteral("?"));
}

TEST(HistoryRulesTest, SmallFormats)
{
    EXPECT_EQ(shortId(QStringLiteral("123456789")), QStringLiteral("12345678"));
    EXPECT_EQ(shortId(QStringLiteral("12345678")), QStringLiteral("12345678"));
    // The ellipsis counts towards the limit: 121 characters become 119 plus one, exactly 120.
    EXPECT_EQ(cutWithEllipsis(QString(121, 'a'), 120), QString(119, 'a') + QChar(0x2026));
    EXPECT_EQ(cutWithEllipsis(QString(120, 'a'), 120), QString(120, 'a'));
    EXPECT_EQ(parseHistoryWindow(QStringLiteral(" 30D ")), HistoryWindow::days30);
    // A window that is not known falls back to the whole history, just like a missing one.
    EXPECT_EQ(parseHistoryWindow(QStringLiteral("14d")), HistoryWindow::all);
    EXPECT_EQ(parseHistoryWindow(std::nullopt), HistoryWindow::all);
}

TEST(HistoryRulesTest, SummarySanitising)
{
    const struct {
        const char* text;
        const char* headline;
        const char* detail;
    } cases[] = {
        {"# Big news\n\n- first point\nsee [docs](x)", "Big news", "first point see docs"},
        {"```js", "Title", ""},
        {"```\ncode `x`\n```", "code x", ""},
        {"###### h\r\n*  star\r\n+\tplus", "h", "star plus"},
        {"1\n2\n3\n4\n5\n6", "1", "2 3 4"},
        {"####### seven", "# seven", ""},
        {"-no space", "-no space", ""},
        {"[a](b) and [](c) [d]()", "a and [](c) [d]()", ""},
    };
    Post post;
    // The blanks around the title show that it is trimmed when it stands in for a body without
    // text, as in the case with a lone fence.
    post.title = QStringLiteral(" Title ");
    for (const auto& c : cases) {
        Variant v;
        v.body = QString::fromUtf8(c.text);
        const auto s = buildSummary(&post, &v);
        EXPECT_EQ(s.headline, QString::fromUtf8(c.headline)) << c.text;
        EXPECT_EQ(s.detail, QString::fromUtf8(c.detail)) << c.text;
    }
    // Both pointers may be null; the headline then has a fixed text and the detail is empty.
    EXPECT_EQ(buildSummary(nullptr, nullptr), (HistorySummary{QStringLiteral("Untitled"), {}}));
    Variant longLine;
    longLine.body = QString(121, 'b');
    EXPECT_EQ(buildSummary(nullptr, &longLine).headline, QString(119, 'b') + QChar(0x2026));
}

TEST(HistoryRulesTest, ScopeWindowBoundaryAndHaystack)
{
    const Instant now = Instant::fromSeconds(kBase);
    // 604800 seconds are exactly seven days, so this log lies on the edge of the window and the
    // next one a second inside it.
    auto atCutoff =
        makeLog(QStringLiteral("cut"), QStringLiteral("x"), QStringLiteral("posted"), QStringLiteral("m"), -604800);
    auto after =
        makeLog(QStringLiteral("after"), QStringLiteral("x"), QStringLiteral("posted"), QStringLiteral("m"), -604799);
    after.postId = QStringLiteral("p1");
    after.variantId = QStringLiteral("v1");
    Post post;
    post.id = QStringLiteral("p1");
    post.title = QStringLiteral("Launch");
    post.goal = QStringLiteral("Grow reach");
    post.contentType = QStringLiteral("coding_guide");
    Variant variant;
    variant.id = QStringLiteral("v1");
    variant.body = QStringLiteral("Hello world\nsecond line");
    const auto posts = postsById({post});
    const auto variants = variantsById({variant});

    HistoryFilters f;
    f.window = HistoryWindow::days7;
    // The edge itself is excluded: a log must be younger than seven days to be kept.
    EXPECT_EQ(ids(buildHistoryView({after, atCutoff}, posts, variants, {}, f, now).filtered), QStringList({"after"}));

    f.window = HistoryWindow::all;
    f.includeAllPosts = false;
    // The window no longer limits anything, so the first log is missing only because it has no
    // post.
    EXPECT_EQ(ids(buildHistoryView({after, atCutoff}, posts, variants, QStringLiteral("p1"), f, now).filtered),
        QStringList({"after"}));
    // Without a selected post there is nothing to limit to, so both logs stay although all posts
    // are not asked for.
    EXPECT_EQ(buildHistoryView({after, atCutoff}, posts, variants, std::nullopt, f, now).filtered.size(), 2u);

    f.includeAllPosts = true;
    // Title, goal, the readable form of the content type and both lines of the body can be found.
    // The last query runs across platform, status, mode and variant id. None of the texts belongs
    // to the log without a post.
    for (const char* q : {"launch", "grow reach", "coding guide", "hello world", "second line", "x posted m v1"}) {
        f.query = QString::fromLatin1(q);
        EXPECT_EQ(
            ids(buildHistoryView({after, atCutoff}, posts, variants, {}, f, now).filtered), QStringList({"after"}))
            << q;
    }
    f.query = QStringLiteral("general post"); // the label of a log without a known post
    EXPECT_EQ(ids(buildHistoryView({after, atCutoff}, posts, variants, {}, f, now).filtered), QStringList({"cut"}));

    f.query.clear();
    f.platform = QStringLiteral("linkedin"); // stale: acts as all and is kept
    f.variantId = QStringLiteral("v1");
    const auto view = buildHistoryView({after, atCutoff}, posts, variants, {}, f, now);
    // The view reports the platform really applied, while the stale choice remains in the filters;
    // the variant alone then selects the log.
    EXPECT_EQ(view.platform, QStringLiteral("all"));
    EXPECT_EQ(ids(view.filtered), QStringList({"after"}));
}

TEST(HistoryRulesTest, GroupingOrdersAndLabels)
{
    corvanta::testing::ScopedTimeZone zone("UTC0");
    Post a;
    a.id = QStringLiteral("pa");
    a.title = QStringLiteral("beta post");
    // The first line with text, trimmed, becomes the topic, so this goal falls into the same topic
    // as the next post's plain "Launch week".
    a.goal = QStringLiteral("\n  Launch week  \nmore");
    Post b;
    b.id = QStringLiteral("pb");
    b.title = QStringLiteral("Alpha post");
    b.goal = QStringLiteral("Launch week");
    Post c;
    c.id = QStringLiteral("pc");
    // With no goal set, the topic comes from the content type and reads "Coding guide".
    c.contentType = QStringLiteral("coding_guide");
    const auto posts = postsById({a, b, c});

    auto day1Late = makeLog(QStringLiteral("1"), QStringLiteral("x"), QStringLiteral("posted"), QStringLiteral("m"));
    day1Late.postId = QStringLiteral("pa");
    day1Late.postedAt = Instant::fromSeconds(kBase + 11 * 3600 + 59 * 60); // 23:59
    auto day2Early = makeLog(QStringLiteral("2"), QStringLiteral("x"), QStringLiteral("posted"), QStringLiteral("m"));
    day2Early.postId = QStringLiteral("pb");
    day2Early.postedAt = Instant::fromSeconds(kBase + 12 * 3600 + 60); // next day 00:01
    auto sameDay = makeLog(QStringLiteral("3"), QStringLiteral("x"), QStringLiteral("posted"), QStringLiteral("m"), 60);
    sameDay.postId = QStringLiteral("pb"); // placed by its created time
    auto orphan = makeLog(QStringLiteral("4"), QStringLiteral("x"), QStringLiteral("posted"), QStringLiteral("m"), 120);
    // The id matches none of the posts, unlike the next log, which has no post id at all. Both end
    // up unassigned but under different titles.
    orphan.postId = QStringLiteral("deleted-post-id");
    auto unscoped =
        makeLog(QStringLiteral("5"), QStringLiteral("x"), QStringLiteral("posted"), QStringLiteral("m"), 180);
    auto guide = makeLog(QStringLiteral("6"), QStringLiteral("x"), QStringLiteral("posted"), QStringLiteral("m"), 240);
    guide.postId = QStringLiteral("pc");

    const auto days = buildDateSections({unscoped, orphan, sameDay, day1Late, day2Early, guide}, posts, {});
    ASSERT_EQ(days.size(), 2u);
    // The newest day comes first, although the logs were passed in mixed order. Two minutes
    // separate 23:59 from 00:01, yet they belong to different days.
    EXPECT_EQ(days[0].day, QDate(2026, 3, 11));
    EXPECT_EQ(days[0].count, 1);
    // Five of the six logs fall on 10 March, one of them placed there by its posted time and the
    // other four by their created time.
    EXPECT_EQ(days[1].count, 5);
    QStringList topics;
    for (const auto& t : days[1].topics)
        topics << QStringLiteral("%1=%2").arg(t.label).arg(t.count);
    // "Launch week" counts the log of each of the two posts that share the goal, and "Unassigned
    // topic" the logs with an unknown post and with none.
    EXPECT_EQ(topics, QStringList({"Coding guide=1", "Launch week=2", "Unassigned topic=2"}));
    QStringList launchPosts;
    for (const auto& p : days[1].topics[1].posts)
        launchPosts << p.title;
    EXPECT_EQ(launchPosts, QStringList({"Alpha post", "beta post"}));
    QStringList unassigned;
    for (const auto& p : days[1].topics[2].posts)
        unassigned << p.title;
    // An unknown post is named by the first eight characters of its id, here "deleted-" with the
    // hyphen.
    EXPECT_EQ(unassigned, QStringList({"Post deleted-", "Unscoped post"}));

    Post longGoal;
    longGoal.goal = QString(81, 'g');
    // Topics are limited to 80 characters including the ellipsis, so 81 become 79 plus one.
    EXPECT_EQ(historyTopicLabel(&longGoal), QString(79, 'g') + QChar(0x2026));
    EXPECT_EQ(countLabel(1, QStringLiteral("log")), QStringLiteral("1 log"));
    EXPECT_EQ(countLabel(2, QStringLiteral("platform detail")), QStringLiteral("2 platform details"));
    auto auto_ = makeLog(
        QStringLiteral("7"), QStringLiteral("x"), QStringLiteral("posted"), QStringLiteral("AUTO_APPROVED_ASSISTED"));
    EXPECT_TRUE(isAutoMode(auto_.mode));
    // The word assisted alone does not make a mode automatic, although it also occurs in the
    // automatic mode above.
    EXPECT_FALSE(isAutoMode(QStringLiteral("assisted")));
    // The log has neither an address nor a variant or post, so deleting it is all that is offered.
    EXPECT_EQ(historyLogActions(auto_), std::vector{HistoryAction::deleteLog});
}

TEST(HistoryRulesTest, SideMenuOrderAndSubtitles)
{
    corvanta::testing::ScopedTimeZone zone("UTC0");
    auto post = [](const char* id, const char* title) {
        Post p;
        p.id = QString::fromLatin1(id);
        p.title = QString::fromLatin1(title);
        return p;
    };
    auto log = [](const char* id, const char* postId, std::int64_t offset) {
        auto l = makeLog(
            QString::fromLatin1(id), QStringLiteral("x"), QStringLiteral("posted"), QStringLiteral("m"), offset);
        l.postId = QString::fromLatin1(postId);
        return l;
    };
    // The last log has a blank post id and the latest time of all. It must not add an item or
    // affect the order.
    const auto items = buildHistoryPostMenuItems(
        {log("1", "pb", 0), log("2", "pa", 0), log("3", "pn", 600), log("4", "pn", 0), log("5", " ", 900)},
        {post("pz", "zed"), post("pb", "Beta"), post("pe", "  "), post("pa", "alpha"), post("pn", "Newest")});
    QStringList order;
    for (const auto& i : items)
        order << i.title;
    // The post with the latest log leads. Two posts tie at offset 0 and are sorted by title
    // without regard to case, as otherwise "Beta" would precede "alpha". Posts without logs are
    // still listed, at the end.
    EXPECT_EQ(order, QStringList({"Newest", "alpha", "Beta", "Untitled post", "zed"}));
    // Two logs count for this post, and the later one, 600 seconds after noon, gives 12:10.
    EXPECT_EQ(historyMenuItemSubtitle(items[0]), QStringLiteral("2 logs · Last 2026-03-10 12:10"));
    EXPECT_EQ(historyMenuItemSubtitle(items[3]), QStringLiteral("0 logs · No history yet"));
}

// The outline's day and time come from a per-quarter-hour offset lookup; around zone changes
// and in zones off the whole hour they must still read as the zone's own conversion does.
TEST(HistoryRulesTest, CachedLocalDayAndTimeMatchTheZone)
{
    // The list mixes whole hours with half hours, such as Kolkata, and with quarter hours, such as
    // Eucla and Chatham, where an offset rounded to the hour would show.
    const char* zones[] = {"Europe/Berlin", "America/New_York", "Asia/Kolkata", "America/St_Johns", "Australia/Eucla",
        "Pacific/Chatham", "UTC0"};
    // 2026-03-08 and 2026-03-29 (spring forward), 2026-10-25 and 2026-11-01 (fall back), 2026-04-05.
    const std::int64_t days[] = {1772928000, 1774742400, 1792886400, 1793491200, 1775347200};
    for (const char* zone : zones) {
        corvanta::testing::ScopedTimeZone scoped(zone);
        // Made anew for each zone and after the zone is set, because the offsets it remembers hold
        // for one zone only.
        HistoryTextCache cache;
        for (const std::int64_t day : days) {
            // The step of 433 seconds does not divide a quarter hour, so the samples fall at
            // changing places within the quarters. Each day is covered from 24 hours before to 24
            // hours after, about 400 samples.
            for (std::int64_t at = day - 86400; at < day + 86400; at += 7 * 60 + 13) {
                const Instant instant = Instant::fromSeconds(at);
                const QDateTime local = instant.toLocalDateTime();
                const auto [date, time] = cache.localDayAndTime(instant);
                // An assertion ends the test at the first mismatch; a wrong offset would otherwise
                // be reported for a long run of samples.
                ASSERT_EQ(date, local.date()) << zone << " " << at;
                ASSERT_EQ(time, local.toString(QStringLiteral("HH:mm"))) << zone << " " << at;
            }
        }
    }
}

TEST(HistoryRulesTest, CachedEntriesFollowChangedLogs)
{
    corvanta::testing::ScopedTimeZone zone("UTC0");
    Post post;
    post.id = QStringLiteral("p");
    post.title = QStringLiteral("Launch");
    post.goal = QStringLiteral("\n  Grow reach \nmore");
    const auto posts = postsById({post});
    auto log = makeLog(QStringLiteral("1"), QStringLiteral("x"), QStringLiteral("queued"), QStringLiteral("m"));
    log.postId = QStringLiteral("p");
    HistoryTextCache cache;
    const auto first = cache.entry(log, posts, {});
    // The two results are compared as pointers, so an entry built anew with the same content would
    // fail here.
    EXPECT_EQ(first, cache.entry(log, posts, {})) << "an unchanged log keeps its entry";
    EXPECT_EQ(first->topicLabel, QStringLiteral("Grow reach"));
    EXPECT_EQ(first->detailHeader, QStringLiteral("X · queued"));
    log.status = QStringLiteral("posted");
    const auto second = cache.entry(log, posts, {});
    // The log keeps its id and times and only the status differs, so the cache has to compare more
    // than those to notice the change.
    EXPECT_NE(first, second);
    EXPECT_EQ(second->detailHeader, QStringLiteral("X · posted"));
    EXPECT_TRUE(cache.haystack(log, posts, {}).contains(QStringLiteral("posted")));
    log.status = QStringLiteral("failed");
    // No call to `entry` comes between the change and this lookup, so `haystack` has to notice a
    // changed log by itself.
    EXPECT_TRUE(cache.haystack(log, posts, {}).contains(QStringLiteral("failed"))) << "search text follows the log";
}

// Derivations keep entries between runs while the posts and variants lists are the same ones,
// and start afresh when either is replaced (summaries come from them).
TEST(HistoryRulesTest, DerivationReusesEntriesUntilThePostsOrVariantsChange)
{
    corvanta::testing::ScopedTimeZone zone("UTC0");
    Post post;
    post.id = QStringLiteral("p");
    post.title = QStringLiteral("Launch");
    Variant variant;
    variant.id = QStringLiteral("v");
    variant.body = QStringLiteral("# First body");
    auto log = makeLog(QStringLiteral("1"), QStringLiteral("x"), QStringLiteral("posted"), QStringLiteral("m"));
    log.postId = QStringLiteral("p");
    log.variantId = QStringLiteral("v");
    HistoryDeriveInput input;
    input.generation = 7;
    // Lists are passed as shared pointers to constant data. An unchanged list is the same pointer,
    // which lets the state recognise it without comparing the contents.
    input.logs = std::make_shared<const std::vector<PublishLog>>(std::vector<PublishLog>{log});
    input.posts = std::make_shared<const std::vector<Post>>(std::vector<Post>{post});
    input.variants = std::make_shared<const std::vector<Variant>>(std::vector<Variant>{variant});
    input.now = Instant::fromSeconds(kBase);

    // One state serves all the calls below, as the entries to be reused live in it.
    HistoryDeriveState state;
    // Finds the first detail row and returns its entry, or an empty pointer when there is none.
    // The tests check for that before they read the summary.
    const auto detailOf = [](const HistoryDerived& d) {
        const auto it = std::find_if(
            d.rows.begin(), d.rows.end(), [](const auto& r) { return r.kind == HistoryOutlineRow::detail; });
        return it == d.rows.end() ? HistoryLogEntryPtr() : it->entry;
    };
    const HistoryDerived first = state.derive(input);
    // The generation is handed back unchanged, so a caller can tell which input a result belongs
    // to.
    EXPECT_EQ(first.generation, 7u);
    EXPECT_EQ(first.logCount, 1u);
    QStringList titles;
    for (const auto& row : first.rows)
        titles << row.title;
    // The outline is one flat list in which day, topic, post and log follow each other as rows.
    // The post has neither goal nor content type, which leads to the general topic.
    EXPECT_EQ(titles, QStringList({"2026-03-10", "Topic: General post", "Launch", "X · posted"}));
    ASSERT_TRUE(detailOf(first));
    EXPECT_EQ(detailOf(first)->summary.headline, QStringLiteral("First body"));

    // Only the filter changes here, and "launch" still matches the post's title, so the detail row
    // remains and its entry can be compared.
    input.filters.query = QStringLiteral("launch");
    EXPECT_EQ(detailOf(state.derive(input)), detailOf(first)) << "same lists: the entry is reused";

    variant.body = QStringLiteral("Second body");
    // The log itself is unchanged, so only the new list tells the state that the summary it holds
    // is out of date.
    input.variants = std::make_shared<const std::vector<Variant>>(std::vector<Variant>{variant});
    const HistoryDerived second = state.derive(input);
    ASSERT_TRUE(detailOf(second));
    EXPECT_EQ(detailOf(second)->summary.headline, QStringLiteral("Second body"));
    input.filters.query = QStringLiteral("first body");
    // These words occur only in the old body; a search text kept from the earlier run would still
    // find the log.
    EXPECT_TRUE(state.derive(input).view.filtered.empty()) << "the search text follows the new variants";
}

TEST(HistoryRulesTest, ThumbnailSources)
{
    const QString png = QStringLiteral("data:image/png;base64,iVBORw0KGgo=");
    const QString svg = QStringLiteral("data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=");
    // Data comes before the address, so an SVG gives the plain icon even where a usable address is
    // present. Data that cannot be decoded is passed over instead, and the address is used.
    const struct {
        QString dataUri;
        QString url;
        ThumbnailKind kind;
    } cases[] = {{png, {}, ThumbnailKind::dataImage},
        {svg, QStringLiteral("https://c/x.png"), ThumbnailKind::plainIcon},
        {QStringLiteral("data:image/png;base64,***"), QStringLiteral("https://c/x.png"), ThumbnailKind::urlImage},
        {{}, {}, ThumbnailKind::none}};
    for (const auto& c : cases) {
        Post p;
        // An empty text leaves the field unset, so the last case tests a post with no cover fields
        // at all.
        if (!c.dataUri.isEmpty())
            p.coverImageDataUri = c.dataUri;
        if (!c.url.isEmpty())
            p.coverImageUrl = c.url;
        EXPECT_EQ(postThumbnailSource(p).kind, c.kind) << c.dataUri.toStdString();
    }
}
