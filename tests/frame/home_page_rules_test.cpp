/*
 * Calls the home page's list, label, colour and banner rules with literal inputs and compares
 * their results. The small builders fill in just the fields a rule looks at, and ids turns the
 * returned pointer lists into id strings so that membership and order are checked together. The
 * current time is passed in as a value, so no result hangs on the moment the tests run. Local
 * wall-clock times matter to the stamp test alone, which pins its own time zone first.
 */
#include "frame/home_page_rules.h"
#include "support/scoped_time_zone.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// Central European time: the clocks go forward on 29 March 2026 and back on 25 October 2026.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

// Qt::LocalTime uses the process zone at the moment of the call, so a ScopedTimeZone must already
// be alive. Under kBerlin, 10:00 on 29 March 2026 is summer time and means 08:00 UTC.
Instant local(int y, int mo, int d, int h, int mi)
{
    return Instant::fromDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime));
}

// The defaults give a post that is active yet still counts as empty: the content type set here is
// not writing.
Post post(QString id, QString status = QStringLiteral("active"), QString title = {})
{
    Post p;
    p.id = std::move(id);
    p.status = std::move(status);
    p.title = std::move(title);
    p.contentType = QStringLiteral("post");
    return p;
}

ScheduledPost queued(QString id, Instant at, QString status = QStringLiteral("queued"))
{
    ScheduledPost s;
    s.id = std::move(id);
    s.scheduledFor = at;
    s.status = std::move(status);
    return s;
}

// The rows are plain pointers and are dereferenced here, so the vector they were picked from must
// still be alive. Callers keep it in a named local.
template <typename R>
QStringList ids(const std::vector<const R*>& rows)
{
    QStringList out;
    for (const R* r : rows)
        out << r->id;
    return out;
}

TEST(HomePageRules, ActiveAndEmptyPosts)
{
    // The post status is compared without outer blanks and without regard to case.
    EXPECT_TRUE(isActivePost(post("a", " Active ")));
    EXPECT_FALSE(isActivePost(post("a", "archived")));

    // Every field that makes a post "written on", one at a time.
    const std::vector<std::function<void(Post&)>> writes = {
        [](Post& p) { p.title = " x"; },
        [](Post& p) { p.goal = "g"; },
        [](Post& p) { p.audience = "a"; },
        [](Post& p) { p.coverImageUrl = "https://x"; },
        [](Post& p) { p.coverImageDataUri = "data:,"; },
        [](Post& p) { p.coverImagePrompt = "p"; },
        [](Post& p) { p.polishInstruction = "shorter"; },
    };
    for (std::size_t i = 0; i < writes.size(); ++i) {
        // A fresh post for each round, so that one field alone has to flip the answer.
        Post p = post("p");
        writes[i](p);
        EXPECT_FALSE(isCompletelyEmptyPost(p, {}, {})) << "field " << i;
        // Just the size is read: the braced list is a temporary, and pointers into it would dangle
        // after this statement.
        EXPECT_EQ(inProgressPosts({p}, {}, {}).size(), 1u) << "field " << i;
    }
    Post blanks = post("p");
    blanks.title = "  ";
    blanks.goal = " ";
    EXPECT_TRUE(isCompletelyEmptyPost(blanks, {}, {}));

    // The two drafts fail to count for different reasons: this one belongs to p but holds blanks,
    // the next has text but belongs to q.
    Draft blankDraft;
    blankDraft.postId = "p";
    blankDraft.canonicalMarkdown = " \n ";
    Draft otherPostsDraft;
    otherPostsDraft.postId = "q";
    otherPostsDraft.canonicalMarkdown = "text";
    Draft polished;
    polished.postId = "p";
    polished.polishInstruction = "warmer";
    // Nothing but the post id is set, so being attached is enough to make the post count as
    // started.
    SourceItem attached;
    attached.postId = "p";

    const Post p = post("p");
    EXPECT_TRUE(isCompletelyEmptyPost(p, {blankDraft, otherPostsDraft}, {}));
    EXPECT_FALSE(isCompletelyEmptyPost(p, {polished}, {}));
    EXPECT_FALSE(isCompletelyEmptyPost(p, {}, {attached}));

    // The fast list agrees with the per-post rule, keeps the live order and drops archived posts.
    const std::vector<Post> posts = {post("p"), post("q"), post("r", "archived", "Title"), post("s", "active", "T")};
    // p is kept for its source, q for its draft and s for its title; r has a title too but is
    // archived.
    EXPECT_EQ(ids(inProgressPosts(posts, {blankDraft, otherPostsDraft}, {attached})), (QStringList{"p", "q", "s"}));
    // Without the source and q's draft, s alone is left.
    EXPECT_TRUE(inProgressPosts(posts, {blankDraft}, {}).size() == 1u);
}

TEST(HomePageRules, GradientFollowsTheIdsCodeUnits)
{
    // "a" is 97 (1), "b" 98 (2), "ab" 195 (3), "" 0 (0); a surrogate pair counts as two units.
    EXPECT_EQ(gradientForPost("a"), std::make_pair(0xFF0EA5E9u, 0xFF22D3EEu));
    EXPECT_EQ(gradientForPost("b"), std::make_pair(0xFFF59E0Bu, 0xFFEF4444u));
    EXPECT_EQ(gradientForPost("ab"), std::make_pair(0xFF22D3EEu, 0xFF34D399u));
    EXPECT_EQ(gradientForPost(""), std::make_pair(0xFF4338CAu, 0xFF9333EAu));
    EXPECT_EQ(gradientForPost(QString::fromUtf8("😀")), gradientForPost(QString::fromUtf8("😀")));
    // Tells code units from code points: the units add up to 112189, which is 1 mod 4, while the
    // code point 0x1F600 is 0 mod 4 and would give the colours of the empty id.
    EXPECT_EQ(gradientForPost(QString::fromUtf8("😀")).first, 0xFF0EA5E9u) << "0xD83D + 0xDE00 is 1 mod 4";
}

TEST(HomePageRules, QueueSplitsPendingItemsAroundNow)
{
    const Instant now = Instant::fromSeconds(1'800'000'000);
    const std::vector<ScheduledPost> rows = {
        queued("later", now.plusSeconds(7200)),
        queued("now", now),
        queued("caps", now.plusSeconds(-60), "QUEUED"),
        queued("blank", now.plusSeconds(-120), " queued"),
        queued("sched", now.plusSeconds(60), "scheduled"),
        queued("posted", now.plusSeconds(-30), "posted"),
        queued("early", now.plusSeconds(-7200)),
    };
    // Due exactly now is already overdue, and the oldest comes first. Case is ignored in a queue
    // status but blanks are not trimmed, so " queued" appears in neither list.
    EXPECT_EQ(ids(overdueScheduled(rows, now)), (QStringList{"early", "caps", "now"}));
    // "scheduled" is pending just like "queued", and the soonest comes first.
    EXPECT_EQ(ids(upcomingScheduled(rows, now)), (QStringList{"sched", "later"}));
}

TEST(HomePageRules, OverdueLabels)
{
    const Instant now = Instant::fromSeconds(1'800'000'000);
    // Units are cut, not rounded, and hours run on to 48: 47 h 59 min is 172740 seconds and still
    // reads 47h, while 172800 seconds becomes 2d.
    const struct {
        std::int64_t lateSeconds;
        const char* label;
    } cases[] = {
        {0, "Overdue now"},
        {59, "Overdue now"},
        {60, "Overdue 1m"},
        {59 * 60, "Overdue 59m"},
        {60 * 60, "Overdue 1h"},
        {47 * 3600 + 59 * 60, "Overdue 47h"},
        {48 * 3600, "Overdue 2d"},
        {30 * 86400, "Overdue 30d"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(overdueLabel(now.plusSeconds(-c.lateSeconds), now), QString::fromUtf8(c.label)) << c.lateSeconds;
}

TEST(HomePageRules, StampsCountLocalCalendarDays)
{
    // Must come before the first local() call, including those in the table below.
    ScopedTimeZone zone(kBerlin);
    const Instant now = local(2026, 3, 29, 10, 0); // a Sunday, the day the clocks go forward
    // The day count picks the form: 0 is Today, 1 is Tomorrow, 4 April at six days ahead still
    // gets its weekday, and 5 April at seven days gets a date, since its weekday would be the same
    // as today's.
    const struct {
        Instant t;
        const char* stamp;
    } cases[] = {
        {local(2026, 3, 29, 23, 59), "Today · 23:59"},
        // Only 23 hours lie between these two midnights.
        {local(2026, 3, 30, 9, 5), "Tomorrow · 09:05"},
        {local(2026, 3, 30, 0, 0), "Tomorrow · 00:00"},
        {local(2026, 4, 4, 18, 30), "Sat · 18:30"},
        {local(2026, 4, 5, 7, 0), "Apr 5 · 07:00"},
        {local(2026, 4, 8, 9, 0), "Apr 8 · 09:00"},
        {local(2026, 3, 28, 23, 0), "Sat · 23:00"},
        // However long ago, a past day names its weekday.
        {local(2026, 3, 17, 9, 30), "Tue · 09:30"},
        {local(2025, 1, 5, 9, 30), "Sun · 09:30"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatStamp(c.t, now), QString::fromUtf8(c.stamp)) << c.stamp;

    // The autumn change: 25 hours between the midnights, still one day.
    EXPECT_EQ(
        formatStamp(local(2026, 10, 26, 0, 30), local(2026, 10, 25, 23, 50)), QString::fromUtf8("Tomorrow · 00:30"));
    // The label has no year even across New Year: 5 January is 16 days after 20 December and reads
    // just as month and day.
    EXPECT_EQ(formatStamp(local(2026, 1, 5, 9, 30), local(2025, 12, 20, 8, 0)), QString::fromUtf8("Jan 5 · 09:30"));
}

TEST(HomePageRules, GreetingAndBannerTexts)
{
    // Holds the first and last hour of each band: 0 to 4, 5 to 11, 12 to 17 and 18 to 23.
    const struct {
        int hour;
        const char* title;
    } hours[] = {{0, "Up late"}, {4, "Up late"}, {5, "Good morning"}, {11, "Good morning"}, {12, "Good afternoon"},
        {17, "Good afternoon"}, {18, "Good evening"}, {23, "Good evening"}};
    for (const auto& h : hours)
        EXPECT_EQ(greetingTitle(h.hour), QString::fromUtf8(h.title)) << h.hour;

    // A zero count drops its part together with the separator, and two zeros leave an empty line.
    EXPECT_EQ(greetingLine(0, 0), "");
    EXPECT_EQ(greetingLine(1, 0), "1 draft");
    EXPECT_EQ(greetingLine(6, 2), QString::fromUtf8("6 drafts · 2 scheduled"));
    EXPECT_EQ(greetingLine(0, 3), "3 scheduled");

    // Noun and verb both change with the count.
    EXPECT_EQ(conflictBannerText(1), "1 sync conflict needs your attention");
    EXPECT_EQ(conflictBannerText(2), "2 sync conflicts need your attention");
}

TEST(HomePageRules, RowTexts)
{
    Post p = post("p");
    EXPECT_EQ(draftRowTitle(p), "Untitled draft");
    EXPECT_EQ(draftRowSubtitle(p), "post");
    p.contentType = "";
    EXPECT_EQ(draftRowSubtitle(p), "Draft");
    EXPECT_EQ(archiveConfirmText(p), "\"Untitled draft\" will be archived and stay available in History.");
    // The title as stored in the row; the dialog treats a blank one as untitled.
    p.title = "  ";
    EXPECT_EQ(draftRowTitle(p), "  ");
    EXPECT_EQ(archiveConfirmText(p), "\"Untitled draft\" will be archived and stay available in History.");
    // Blanks decide whether the title counts as missing, but a title that is there is quoted
    // untrimmed.
    p.title = " Launch ";
    EXPECT_EQ(archiveConfirmText(p), "\" Launch \" will be archived and stay available in History.");

    EXPECT_EQ(platformLetter("mastodon"), "M");
    EXPECT_EQ(platformLetter(""), "?");
}

} // namespace
