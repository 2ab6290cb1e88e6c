/*
 * Checks the queue and bundle rule functions on plain values built in memory, without a database
 * or a container. The helpers in the unnamed namespace build items, logs, variants and bundles
 * from short arguments, and the tests compare results by id, label or exact text. The queue tests
 * cover labels, grouping, filtering and start times; the bundle tests cover scope, creation,
 * generated texts, checklist reports and repairs. Tests that convert between instants and
 * wall-clock time hold a ScopedTimeZone, because the conversion uses the process's local zone.
 */
#include "publishing/bundle_checklist_rules.h"
#include "publishing/bundle_queue_action.h"
#include "publishing/bundle_repairs.h"
#include "publishing/bundle_rules.h"
#include "publishing/queue_rules.h"
#include "support/data_container_fixture.h"
#include "support/scoped_time_zone.h"

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// A zone with a daylight-saving change: clocks go from 02:00 to 03:00 on 2026-03-08 and back
// from 02:00 to 01:00 on 2026-11-01.
constexpr const char* kZone = "EST5EDT,M3.2.0,M11.1.0";

// Reads the wall-clock time in the current local zone, so the caller must already hold a
// ScopedTimeZone. Under kZone, noon on 2026-03-10 becomes 16:00 UTC.
Instant local(int y, int mo, int d, int h, int mi)
{
    return Instant::fromDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime));
}

// Null variant or post leaves that link unset, so a test can choose whether an item is matched
// through its variant or through its post and platform.
ScheduledPost item(const char* id, Instant at, const char* status = "queued", const char* variant = nullptr,
    const char* post = nullptr, const char* platform = "x")
{
    ScheduledPost p;
    p.id = QString::fromUtf8(id);
    p.scheduledFor = at;
    p.status = QString::fromUtf8(status);
    p.platform = QString::fromUtf8(platform);
    if (variant)
        p.variantId = QString::fromUtf8(variant);
    if (post)
        p.postId = QString::fromUtf8(post);
    return p;
}

// Takes the update and posting times separately, because the sorting rules choose between them by
// outcome.
PublishLog log(const char* id, const char* status, Instant updated, std::optional<Instant> posted = std::nullopt,
    const char* variant = nullptr, const char* post = nullptr, const char* platform = "x")
{
    PublishLog l;
    l.id = QString::fromUtf8(id);
    l.status = QString::fromUtf8(status);
    l.platform = QString::fromUtf8(platform);
    l.mode = QStringLiteral("assisted");
    l.updatedAt = updated;
    l.postedAt = posted;
    if (variant)
        l.variantId = QString::fromUtf8(variant);
    if (post)
        l.postId = QString::fromUtf8(post);
    return l;
}

Variant variant(const QString& id, const QString& platform, const QString& body, const QString& draft = "d1")
{
    Variant v;
    v.id = id;
    v.platform = platform;
    v.body = body;
    v.draftId = draft;
    return v;
}

// The id is fixed to "b1", which is what a source item's bundleId must hold to count as linked to
// this bundle.
Bundle bundle(QStringList ids, std::optional<QString> ref = std::nullopt, QString name = QStringLiteral("Launch"))
{
    Bundle b;
    b.id = QStringLiteral("b1");
    b.name = name;
    b.anchorType = QStringLiteral("youtube");
    b.anchorRef = ref;
    b.relatedVariantIds = ids;
    return b;
}

} // namespace

TEST(QueueRules, OutcomeModeFollowsTheAutomationAddress)
{
    const std::pair<std::optional<QString>, const char*> cases[] = {
        {std::nullopt, "scheduled_assisted"},
        {QStringLiteral(""), "scheduled_assisted"},
        {QStringLiteral("  AUTO://RUN/42 "), "auto_approved_assisted"},
        {QStringLiteral("auto://run/"), "auto_approved_assisted"},
        {QStringLiteral("auto://runs/1"), "scheduled_assisted"},
        {QStringLiteral("https://x.com/auto://run/1"), "scheduled_assisted"},
    };
    for (const auto& [url, mode] : cases)
        EXPECT_EQ(queueOutcomeMode(url), QString::fromLatin1(mode)) << url.value_or("<none>").toStdString();
}

TEST(QueueRules, OutcomeStatusesAndMessages)
{
    // Only "posted" is renamed, to "succeeded"; the other two outcomes keep their word as the
    // status.
    EXPECT_EQ(queueMarkPostedStatus("posted"), "succeeded");
    EXPECT_EQ(queueMarkPostedStatus("skipped"), "skipped");
    EXPECT_EQ(queueMarkPostedStatus("failed"), "failed");
    EXPECT_EQ(queueOutcomeMessage("posted"), "Queue item marked posted and logged");
    EXPECT_EQ(queueOutcomeMessage("skipped"), "Queue item skipped and logged");
    EXPECT_EQ(queueOutcomeMessage("failed"), "Queue item failure logged");
}

TEST(QueueRules, DayLabelsAroundToday)
{
    const QDate today(2026, 3, 10); // a Tuesday
    // Two to six days ahead gives a weekday name. At seven days the name would be today's own
    // weekday again, so the label changes to month and day, as it does for dates before yesterday.
    // The year is never part of the label.
    const std::pair<QDate, const char*> cases[] = {
        {today, "Today"},
        {today.addDays(1), "Tomorrow"},
        {today.addDays(-1), "Yesterday"},
        {today.addDays(2), "Thu"},
        {today.addDays(3), "Fri"},
        {today.addDays(6), "Mon"},
        {today.addDays(7), "Mar 17"},
        {today.addDays(10), "Mar 20"},
        {today.addDays(-2), "Mar 8"},
        {QDate(2027, 1, 5), "Jan 5"},
        {QDate(2025, 12, 31), "Dec 31"},
    };
    for (const auto& [date, label] : cases)
        EXPECT_EQ(queueDayLabel(date, today), QString::fromLatin1(label)) << date.toString(Qt::ISODate).toStdString();
}

TEST(QueueRules, GroupsKeepFirstSeenOrderAndShareLabelsAcrossYears)
{
    ScopedTimeZone zone(kZone);
    const QDate today(2026, 3, 10);
    // Items a and d lie a year apart, but both are labelled "Jul 4". Since rows are grouped by
    // label, d joins the group that a opened, ahead of "Today", although d is the latest of the
    // four.
    const std::vector<ScheduledPost> sorted = {
        item("a", local(2025, 7, 4, 9, 0)),
        item("b", local(2026, 3, 10, 8, 0)),
        item("c", local(2026, 3, 10, 23, 59)),
        item("d", local(2026, 7, 4, 9, 0)),
    };
    const auto groups = groupQueueRowsByDay(
        sorted, [](const ScheduledPost& p) { return p.scheduledFor; }, today);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].label, "Jul 4");
    EXPECT_EQ(idsOf(groups[0].rows), (QStringList{"a", "d"}));
    EXPECT_EQ(groups[1].label, "Today");
    EXPECT_EQ(idsOf(groups[1].rows), (QStringList{"b", "c"}));
}

// The count is what Home's greeting shows as scheduled.
TEST(QueueRules, PendingItemsDropPublishedAndFinishedOnesEarliestFirst)
{
    const Instant t = Instant::fromSeconds(1773144000);
    // Items that should be dropped sit at t itself, earlier than those that should stay, so one
    // that slipped through would show up at the front of the result.
    const std::vector<ScheduledPost> items = {
        item("late", t.plusSeconds(600)),
        item("upper", t.plusSeconds(60), "Scheduled"),
        item("variantPosted", t, "queued", "v1"),
        item("postPosted", t, "queued", nullptr, "p1", "linkedin"),
        item("postPostedSpelledOtherwise", t, "queued", nullptr, " p1", "LinkedIn "),
        item("padded", t.plusSeconds(90), " queued "),
        item("otherPlatform", t.plusSeconds(30), "queued", nullptr, "p1", "x"),
        item("canceled", t, "canceled"),
        item("posted", t, "posted"),
        item("skipped", t, "skipped"),
        item("failed", t, "failed"),
    };
    // l1 removes the item with variant v1. l2 removes both LinkedIn items of p1, including the one
    // spelled " p1" and "LinkedIn ", so ids and platforms are compared trimmed and platforms
    // without regard to case. l3 is a failure and removes nothing, so p1 stays pending on x.
    const std::vector<PublishLog> logs = {
        log("l1", "posted", t, t, "v1"),
        log("l2", "posted", t, t, nullptr, "p1", "linkedin"),
        log("l3", "failed", t, std::nullopt, nullptr, "p1", "x"),
    };
    // The offsets of the four that remain are 30, 60, 90 and 600 seconds. "Scheduled" and " queued
    // " count as pending, so the status is normalised before it is compared.
    EXPECT_EQ(idsOf(pendingQueueItems(items, logs)), (QStringList{"otherPlatform", "upper", "padded", "late"}));
    EXPECT_EQ(pendingQueueItemCount(items, logs), 4);
}

TEST(QueueRules, PostedAndFailedLogsSortByTheirTimes)
{
    const Instant t = Instant::fromSeconds(1773144000);
    // "old" has the later update but the earlier posting time, and f2 has a posting time before
    // f1's update, so sorting by the wrong field would reverse an order checked below.
    const std::vector<PublishLog> logs = {
        log("old", "posted", t.plusSeconds(500), t),
        log("noPostedAt", "Posted", t.plusSeconds(300)),
        log("new", "posted", t, t.plusSeconds(400)),
        log("f1", "failed", t.plusSeconds(10)),
        log("f2", "FAILED", t.plusSeconds(20), t.plusSeconds(1)),
        log("skip", "skipped", t.plusSeconds(900)),
    };
    // Newest first by posting time, or by update time where none is set: 400, 300, 0. "Posted" in
    // another case still counts.
    EXPECT_EQ(idsOf(postedQueueLogs(logs)), (QStringList{"new", "noPostedAt", "old"}));
    // Failures go by update time even when a posting time exists: f2 counts as 20, not 1, and so
    // comes before f1 at 10.
    EXPECT_EQ(idsOf(failedQueueLogs(logs)), (QStringList{"f2", "f1"}));
    // The flag says whether the log is read as a failure: false prefers the posting time and falls
    // back to the update time, true takes the update time.
    EXPECT_EQ(queueLogTime(logs[1], false), t.plusSeconds(300));
    EXPECT_EQ(queueLogTime(logs[4], true), t.plusSeconds(20));
}

TEST(QueueRules, SheetAndRowLabels)
{
    ScopedTimeZone zone(kZone);
    EXPECT_EQ(queueSheetTimeLabel(local(2026, 1, 5, 9, 7)), "Jan 5, 09:07");
    EXPECT_EQ(queueRowTimeLabel(local(2026, 1, 5, 21, 3)), "21:03");
    // A blank status reads as "Queued", so a row without one still gets a label. Otherwise the
    // text is trimmed, underscores become spaces and the first letter is capitalised.
    const std::pair<const char*, const char*> statuses[] = {{"", "Queued"}, {"  ", "Queued"},
        {"needs_review", "Needs review"}, {" queued ", "Queued"}, {"posted", "Posted"}};
    for (const auto& [status, label] : statuses)
        EXPECT_EQ(queueSheetStatusLabel(QString::fromLatin1(status)), QString::fromLatin1(label)) << status;
}

TEST(QueueRules, RescheduleProposalAndPill)
{
    ScopedTimeZone zone(kZone);
    const Instant now = local(2026, 3, 10, 12, 0);
    // A time that has passed is replaced by one an hour after now, here 13:00. The next case shows
    // that a time equal to now counts as passed, while a future time is kept as it is.
    EXPECT_EQ(proposedRescheduleTime(now.plusSeconds(-60), now), QDateTime(QDate(2026, 3, 10), QTime(13, 0)));
    EXPECT_EQ(proposedRescheduleTime(now, now), QDateTime(QDate(2026, 3, 10), QTime(13, 0)));
    EXPECT_EQ(proposedRescheduleTime(now.plusSeconds(86400), now), QDateTime(QDate(2026, 3, 11), QTime(12, 0)));

    const QueuePill overdue = queueScheduledPill(now.plusSeconds(-60), now);
    EXPECT_EQ(overdue.label, "Overdue");
    EXPECT_EQ(overdue.tone, PillTone::amber);
    const QueuePill ready = queueScheduledPill(now.plusSeconds(60), now);
    EXPECT_EQ(ready.label, "Ready");
    EXPECT_EQ(ready.tone, PillTone::accent);
}

TEST(BundleQueueRules, IntervalTextMustBeAWholeNumberOfZeroOrMore)
{
    // Outer spaces are trimmed, but what remains must be ASCII digits that fit an int. That shuts
    // out "+3", which QString::toInt would accept, the non-ASCII digit in the last case, and
    // 99999999999, which is too large.
    const std::pair<const char*, std::optional<int>> cases[] = {{"15", 15}, {" 20 ", 20}, {"0", 0}, {"007", 7},
        {"-5", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt}, {"   ", std::nullopt}, {"1.5", std::nullopt},
        {"+3", std::nullopt}, {"1 0", std::nullopt}, {"99999999999", std::nullopt}, {"٣", std::nullopt}};
    for (const auto& [text, value] : cases)
        EXPECT_EQ(parseBundleQueueInterval(QString::fromUtf8(text)), value) << text;
}

TEST(BundleQueueRules, TimesAreElapsedMinutesAcrossMidnightAndDaylightSaving)
{
    ScopedTimeZone zone(kZone);
    // Steps are counted from the start: 23:50 plus 15 minutes is 00:05 on the next day, and plus
    // 30 is 00:20.
    const auto midnight = bundleQueueTimes(QDateTime(QDate(2026, 3, 10), QTime(23, 50)), 15, 3);
    ASSERT_EQ(midnight.size(), 3u);
    EXPECT_EQ(midnight[1].toLocalDateTime(), QDateTime(QDate(2026, 3, 11), QTime(0, 5)));
    EXPECT_EQ(midnight[2].toLocalDateTime(), QDateTime(QDate(2026, 3, 11), QTime(0, 20)));
    // 01:30 + 60 minutes on the spring-forward night is 03:30 on the wall clock.
    const auto spring = bundleQueueTimes(QDateTime(QDate(2026, 3, 8), QTime(1, 30)), 60, 2);
    // The difference in seconds is checked apart from the wall clock, because 01:30 to 03:30 looks
    // like two hours but is 3600 seconds; 02:30 does not exist that night.
    EXPECT_EQ(spring[1].seconds() - spring[0].seconds(), 3600);
    EXPECT_EQ(spring[1].toLocalDateTime().time(), QTime(3, 30));
    // 03:30 is already summer time, four hours behind UTC, hence 07:30. Nineteen characters cover
    // the text up to the seconds and leave out whatever follows.
    EXPECT_EQ(spring[1].toIsoUtc().left(19), "2026-03-08T07:30:00");
    // Zero is a valid interval and puts each variant at the same instant.
    const auto same = bundleQueueTimes(QDateTime(QDate(2026, 3, 10), QTime(9, 0)), 0, 3);
    EXPECT_EQ(same[0], same[2]);
}

TEST(BundleQueueRules, StartFormatAndMessages)
{
    // On the 12-hour clock, hour 0 is written as 12 AM and hour 12 as 12 PM, so both ends need
    // their own case.
    EXPECT_EQ(formatBundleQueueStart(QDateTime(QDate(2025, 3, 5), QTime(0, 15))), "2025-03-05 12:15 AM");
    EXPECT_EQ(formatBundleQueueStart(QDateTime(QDate(2025, 3, 5), QTime(12, 30))), "2025-03-05 12:30 PM");
    EXPECT_EQ(formatBundleQueueStart(QDateTime(QDate(2025, 11, 25), QTime(23, 5))), "2025-11-25 11:05 PM");
    EXPECT_EQ(bundleQueuedMessage(1, 15), "Queued 1 bundle variants (15 min apart)");
    EXPECT_EQ(bundleQueuedMessage(3, 0), "Queued 3 bundle variants (same time)");
}

TEST(BundleRules, ScopeOfVariantsAndBundles)
{
    Draft own, other, loose;
    own.id = "d-own";
    own.postId = QStringLiteral("p1");
    other.id = "d-other";
    other.postId = QStringLiteral("p2");
    loose.id = "d-loose";
    const std::vector<Draft> drafts{own, other, loose};
    // v-loose has a draft without a post, and v-unknown names a draft that is not in the list.
    // Both stay visible under p1; only a draft known to belong to another post hides its variant.
    const std::vector<Variant> variants{variant("v-own", "x", "a", "d-own"), variant("v-other", "x", "b", "d-other"),
        variant("v-loose", "x", "c", "d-loose"), variant("v-unknown", "x", "d", "d-gone")};
    EXPECT_EQ(idsOf(visibleBundleVariants(variants, drafts, QStringLiteral("p1"), false)),
        (QStringList{"v-own", "v-loose", "v-unknown"}));
    // Either the flag or the lack of an active post lifts the filter, so v-other is back among the
    // four.
    EXPECT_EQ(visibleBundleVariants(variants, drafts, QStringLiteral("p1"), true).size(), 4u);
    EXPECT_EQ(visibleBundleVariants(variants, drafts, std::nullopt, false).size(), 4u);

    // Bundles follow the same idea: one without a post is shown under whichever post is active.
    Bundle mine = bundle({}), theirs = bundle({}), shared = bundle({});
    mine.id = "mine";
    mine.postId = QStringLiteral("p1");
    theirs.id = "theirs";
    theirs.postId = QStringLiteral("p2");
    shared.id = "shared";
    EXPECT_EQ(
        idsOf(visibleBundles({mine, theirs, shared}, QStringLiteral("p1"), false)), (QStringList{"mine", "shared"}));
    EXPECT_EQ(visibleBundles({mine, theirs, shared}, std::nullopt, false).size(), 3u);

    // A default-built post gives no active id instead of an empty one, so it does not act as a
    // filter.
    Post empty;
    EXPECT_EQ(activePostIdOf(empty), std::nullopt);
}

TEST(BundleRules, CreateChecksInOrder)
{
    const std::vector<Variant> visible{variant("a", "x", "1"), variant("b", "x", "2")};
    struct Case {
        std::optional<QString> post;
        bool loaded;
        const char* name;
        QStringList selection;
        const char* refusal;
        QStringList kept;
    };
    // Each refused case passes the earlier checks and fails the next, which fixes the order: post,
    // loading, name, selection. The last case shows that kept ids follow the order of the
    // selection, not of the visible list, and that unknown ids are dropped.
    const Case cases[] = {
        {std::nullopt, true, "N", {"a"}, "Select an active post before creating bundle", {}},
        {"p1", false, "N", {"a"}, "Variants are still loading", {}},
        {"p1", true, "  ", {"a"}, "Bundle name is required", {"a"}},
        {"p1", true, "N", {"elsewhere"}, "Select at least one version for the selected post", {}},
        {"p1", true, "N", {"b", "elsewhere", "a"}, nullptr, {"b", "a"}},
    };
    for (const auto& c : cases) {
        const auto check = checkBundleCreate(c.post, c.loaded, QString::fromLatin1(c.name), c.selection, visible);
        EXPECT_EQ(check.refusal, c.refusal ? std::optional<QString>(QString::fromLatin1(c.refusal)) : std::nullopt)
            << c.name;
        // The kept ids are compared on success and when the name is refused. In the latter case
        // the selection has already been narrowed, although creation stops there.
        if (!c.refusal || QString::fromLatin1(c.refusal).startsWith("Bundle name")) {
            EXPECT_EQ(check.keptIds, c.kept);
        }
    }
}

TEST(BundleRules, WavePreviewListsLocalVariantsAndNotes)
{
    // Covers three headline cases: the first non-blank line, trimmed; 100 characters cut to 90
    // plus "..."; and a body of nothing but whitespace, which is used unchanged.
    const VariantsById map = variantsById({variant("a", "x", "\n  First line  \nrest"),
        variant("c", "linkedin", QString(100, u'w')), variant("e", "reddit", "   \n  ")});
    Bundle b = bundle({"a", "gone1", "c", "gone2", "e"});
    b.notes = QStringLiteral("  ship friday ");
    // The two missing ids are skipped without leaving gaps in the numbering, and the notes are
    // trimmed.
    EXPECT_EQ(bundleWaveText(b, map),
        "Anchor: youtube:-\nBundle: Launch\n\nSuggested cross-post wave:\n"
        "1. X - First line\n2. LINKEDIN - " +
            QString(90, u'w') + "...\n3. REDDIT -    \n  \n\nNotes: ship friday");
    // When no id resolves, one fallback entry takes the list's place. Without notes, the closing
    // section is left out along with its blank line.
    EXPECT_EQ(bundleWaveText(bundle({"gone"}, QStringLiteral("vid1")), map),
        "Anchor: youtube:vid1\nBundle: Launch\n\nSuggested cross-post wave:\n1. No linked variants found locally.");
}

TEST(BundleRules, YoutubeMetadataUsesHeadlinesOrDefaults)
{
    // One character over the limit of 60, so the title is cut and gets "...", while the sentence
    // in lines[4] keeps the full name.
    const QString name61 = QString(61, u'n');
    const QString text = bundleYoutubeMetadataText(bundle({}, QStringLiteral("  "), name61), {});
    const QStringList lines = text.split(u'\n');
    EXPECT_TRUE(text.endsWith(u'\n'));
    EXPECT_EQ(lines[1], QString(60, u'n') + "... | practical build notes");
    EXPECT_EQ(lines[4], "In this video I break down the bundle \"" + name61 + "\" and the real decisions behind it.");
    // The anchor reference was two spaces, and a blank one is written as "-", as if it were unset.
    EXPECT_EQ(lines[6], "Anchor: youtube:-");
    // Without variants, the three chapter lines fall back to fixed texts.
    EXPECT_EQ(lines[14], "01:20 practical build notes");
    EXPECT_EQ(lines[15], "03:10 Decision tradeoff");
    EXPECT_EQ(lines[16], "05:00 What to test next");
    EXPECT_EQ(lines[20], "Which part should I break down deeper in the next upload?");
    // The text ends in a newline, so the split adds an empty last entry: 21 lines of text give 22.
    EXPECT_EQ(lines.size(), 22);

    const VariantsById map = variantsById(
        {variant("a", "x", QString(50, u'a')), variant("b", "x", "B"), variant("c", "x", "C"), variant("d", "x", "D")});
    const QStringList withVariants = bundleYoutubeMetadataText(bundle({"a", "gone", "b", "c", "d"}), map).split(u'\n');
    // Chapters take the first three variants that are found, so "gone" uses up no slot and d is
    // left over. A headline is cut at 45 characters here, not at 60.
    EXPECT_EQ(withVariants[14], "01:20 " + QString(45, u'a') + "...");
    EXPECT_EQ(withVariants[15], "03:10 B");
    EXPECT_EQ(withVariants[16], "05:00 C");
}

TEST(BundleRules, CardSubtitleDoesNotReadUserTextAsPlaceholders)
{
    Bundle b = bundle({"a", "b"}, QStringLiteral("%1 %4"));
    b.postId = QStringLiteral("p");
    // Chained QString::arg calls would search the inserted reference for markers again and replace
    // its %1 or %4 with a later value. The reference must come through unchanged.
    EXPECT_EQ(bundleCardSubtitle(b, 3), "Post: Selected post · Anchor: YOUTUBE %1 %4 · Versions: 2 · Sources: 3");
    EXPECT_EQ(
        bundleCardSubtitle(bundle({}), 0), "Post: All posts · Anchor: YOUTUBE not set · Versions: 0 · Sources: 0");
}

TEST(BundleChecklistRules, ReportsChecksAndFixes)
{
    // vx and vX differ only in the case of their platform, which shows below whether the checklist
    // folds case.
    const VariantsById map = variantsById(
        {variant("vx", "x", "a", "d7"), variant("vl", "linkedin", "b", "d8"), variant("vX", "X", "c", "d9")});
    SourceItem linked;
    linked.id = "s1";
    linked.bundleId = QStringLiteral("b1");
    // vx is logged as posted twice and vl once, with a capital P.
    const std::vector<PublishLog> logs = {
        log("l1", "posted", {}, {}, "vx"), log("l2", "posted", {}, {}, "vx"), log("l3", "Posted", {}, {}, "vl")};

    const BundleReport two = buildBundleReport(bundle({"vx", "vl"}), {linked}, map, logs);
    // Nine platforms are expected; x and linkedin are covered, which leaves seven in their fixed
    // order.
    EXPECT_EQ(two.missingPlatforms,
        (QStringList{"reddit", "facebook", "instagram", "xiaohongshu", "youtube", "substack", "medium"}));
    EXPECT_EQ(two.lines[5].detail, "platforms=2");
    // The two logs of vx count as one posted variant, and "Posted" does not match here, unlike in
    // postedQueueLogs, which ignores case.
    EXPECT_EQ(two.postedCount, 1);
    EXPECT_EQ(two.lines[6].detail, "posted=1/2");
    EXPECT_TRUE(two.lines[1].passed);
    EXPECT_EQ(two.lines[1].detail, "Draft linked");
    // The bundle names no canonical draft, so the draft of its first variant, vx, serves as the
    // reference.
    EXPECT_EQ(two.referenceDraftId, "d7");
    EXPECT_EQ(two.lines[0].detail, "anchor=youtube:-");
    EXPECT_EQ(bundleFixes(two),
        (std::vector<BundleFix>{
            BundleFix::openCanonical, BundleFix::openPublish, BundleFix::queueBundle, BundleFix::backfill}));
    EXPECT_EQ(bundleFixLabel(BundleFix::backfill, two), "Backfill 7 platforms");

    // Platforms are compared exactly, so a variant stored as "X" does not cover "x".
    const BundleReport upper = buildBundleReport(bundle({"vX"}), {}, map, logs);
    EXPECT_TRUE(upper.missingPlatforms.contains("x"));

    // A bundle without variants must not pass by default: 0 posted of 0 counts as a failed check,
    // not as a completed one.
    const BundleReport empty = buildBundleReport(bundle({}), {}, map, logs);
    EXPECT_FALSE(empty.lines[3].passed);
    EXPECT_FALSE(empty.lines[5].passed);
    EXPECT_FALSE(empty.lines[6].passed);
    EXPECT_EQ(empty.lines[6].detail, "posted=0/0");
    EXPECT_EQ(empty.missingPlatforms.size(), 9);
    // With no variants, queueBundle is not offered, and with no reference draft neither is
    // openCanonical; attachSource appears because no source is linked.
    EXPECT_EQ(bundleFixes(empty),
        (std::vector<BundleFix>{BundleFix::attachSource, BundleFix::openPublish, BundleFix::backfill}));

    Bundle stale = bundle({"vx", "gone1", "vl", "gone2"}, QStringLiteral("vid"));
    stale.canonicalDraftId = QStringLiteral("canon");
    const BundleReport staleReport = buildBundleReport(stale, {linked}, map, logs);
    // Missing ids keep the bundle's order, and their number goes into both the detail and the
    // button label.
    EXPECT_EQ(staleReport.missingVariantIds, (QStringList{"gone1", "gone2"}));
    EXPECT_EQ(staleReport.lines[4].detail, "missing=2");
    // An explicit canonical draft wins over d7, which the first variant would supply.
    EXPECT_EQ(staleReport.referenceDraftId, "canon");
    EXPECT_EQ(bundleFixLabel(BundleFix::cleanRefs, staleReport), "Clean 2 stale refs");

    std::vector<BundleReport> sorted{two, empty, staleReport};
    sortBundleReports(sorted);
    // The empty bundle moves from the middle to the front; it is recognised by its empty id list
    // because the three bundles share the id "b1".
    EXPECT_EQ(sorted[0].bundle.relatedVariantIds, QStringList{});
    const auto summary = summarizeBundleReports(sorted);
    EXPECT_EQ(summary.count, 3);
    EXPECT_EQ(summary.ready, 0);
    EXPECT_EQ(summary.missingVariants, 2);
    // Missing platforms are added up bundle by bundle, 23 in all, so a platform lacking in several
    // bundles counts several times.
    EXPECT_EQ(summary.missingPlatforms, 7 + 9 + 7);
}

TEST(BundleChecklistRules, CsvScoresWithThreeDecimals)
{
    Bundle b = bundle({}, std::nullopt, QStringLiteral("Say \"hi\""));
    BundleReport r = buildBundleReport(b, {}, {}, {});
    // Set by hand to get a score that needs rounding: 3 of 7 is 0.42857…, written as 0.429.
    r.passed = 3;
    // Each value is quoted and a quote inside it is doubled, while the header stays bare.
    // Platforms are joined with a bar, which keeps them in one field.
    EXPECT_EQ(bundleChecklistCsv({r}),
        "bundle_id,bundle_name,readiness_score,passed_checks,total_checks,source_count,variant_count,posted_count,"
        "missing_variant_count,missing_platforms,reference_draft_id\n"
        "\"b1\",\"Say \"\"hi\"\"\",\"0.429\",\"3\",\"7\",\"0\",\"0\",\"0\",\"0\","
        "\"x|linkedin|reddit|facebook|instagram|xiaohongshu|youtube|substack|medium\",\"\"");
    // No checks at all must give 0.000 instead of a division by zero.
    r.total = 0;
    EXPECT_TRUE(bundleChecklistCsv({r}).contains("\"0.000\""));
    // The post id is percent-encoded, so a space becomes %20. The flag or a missing post gives the
    // path without a query.
    EXPECT_EQ(bundleChecklistHistoryLocation(QStringLiteral("p 1"), false), "/history?postId=p%201");
    EXPECT_EQ(bundleChecklistHistoryLocation(QStringLiteral("p1"), true), "/history");
    EXPECT_EQ(bundleChecklistHistoryLocation(std::nullopt, false), "/history");
}

TEST(BundleRepairRules, FamiliesAndTemplates)
{
    // "ai_tool_guide" also ends in "guide" but must land in the AI tool family, so a looser match
    // on that word must not come first.
    const std::pair<std::optional<QString>, BundleTemplateFamily> cases[] = {
        {QStringLiteral("coding_guide"), BundleTemplateFamily::guide},
        {QStringLiteral("ai_tool_guide"), BundleTemplateFamily::aiTool},
        {QStringLiteral("tutorial_series"), BundleTemplateFamily::guide},
        {QStringLiteral("general_post"), BundleTemplateFamily::general},
        {std::nullopt, BundleTemplateFamily::general},
    };
    for (const auto& [type, family] : cases)
        EXPECT_EQ(bundleTemplateFamily(type), family) << type.value_or("<none>").toStdString();
    EXPECT_EQ(bundleVariantTemplate(BundleTemplateFamily::general, "x"),
        "Quick build update:\n- What changed\n- Tradeoff\nWhat would you test next?");
    EXPECT_EQ(bundleVariantTemplate(BundleTemplateFamily::aiTool, "linkedin"),
        "AI workflow note:\n• Use-case\n• Prompt template\n• Guardrails and cost\nHow are you running this?");
    EXPECT_TRUE(bundleVariantTemplate(BundleTemplateFamily::guide, "xiaohongshu").startsWith("小红书指南笔记"));
    // A platform without a template gets a generic text, not an empty one.
    EXPECT_EQ(bundleVariantTemplate(BundleTemplateFamily::guide, "threads"), "Platform variant draft");
    // Guards the link between two lists: a platform added to the backfill list needs a template in
    // each of the three families, or this loop fails.
    for (auto family : {BundleTemplateFamily::guide, BundleTemplateFamily::aiTool, BundleTemplateFamily::general}) {
        for (const QString& p : bundleBackfillPlatforms())
            EXPECT_NE(bundleVariantTemplate(family, p), "Platform variant draft") << p.toStdString();
    }
}

TEST(BundleRepairRules, LocalCanonicalTextTakesFiveSourceLines)
{
    std::vector<SourceItem> sources;
    for (int i = 0; i < 7; ++i) {
        SourceItem s;
        s.id = QStringLiteral("s%1").arg(i);
        s.type = QStringLiteral("link");
        s.title = QStringLiteral("Title %1").arg(i);
        sources.push_back(s);
    }
    // Source 1 has a blank title, so its trimmed note is used ahead of its address. Source 2 has
    // no title and no note, so its type stands in. Sources 5 and 6 fall beyond the limit of five.
    sources[1].title = QStringLiteral("   ");
    sources[1].userNote = QStringLiteral("  a note  ");
    sources[1].url = QStringLiteral("https://e.com");
    sources[2].title.reset();
    sources[2].type = QStringLiteral("voice");
    const QString text = bundleCanonicalLocalText("Wave", BundleTemplateFamily::guide, sources);
    EXPECT_EQ(text,
        "# Wave\n\nHook: Practical guide walkthrough from this bundle.\n\nSources:\n"
        "- Title 0\n- a note\n- voice\n- Title 3\n- Title 4"
        "\n\nGuide shape:\n- Setup and prerequisites\n- Step-by-step implementation\n- Verification and "
        "pitfalls\n\nTakeaway: Start with one testable path, then iterate.\n");
}

TEST(BundleRepairRules, RequestBodiesKeepTheirKeyOrder)
{
    FromSourcesRequest r;
    SourceItem s;
    s.id = "s1";
    s.type = "note";
    s.tags = {"t"};
    r.sources = {s};
    r.contentType = "coding_guide";
    r.audience = "engineers";
    r.postTitle = "T";
    const Json body = fromSourcesBody(r);
    std::vector<std::string> keys;
    // Iteration must give the keys in the order they were added. The expected list is not
    // alphabetical, so a JSON type that sorts its keys would fail here.
    for (auto it = body.begin(); it != body.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys,
        (std::vector<std::string>{"source_ids", "source_materials", "intent", "tone", "punchiness", "emoji_level",
            "confidence", "audience", "length_target", "post_id", "post_title", "post_goal", "content_type",
            "style_traits", "voice_modes", "mode_strength", "humanize_strength", "preferred_discourse_markers",
            "avoided_discourse_markers", "differentiation_points", "surface_habits", "personal_prompt",
            "banned_phrases"}));
    // Unset optional fields are sent as null rather than left out, so the object has the same keys
    // for each source.
    EXPECT_EQ(body["source_materials"][0].dump(),
        R"({"id":"s1","type":"note","title":null,"url":null,"note":null,"tags":["t"]})");
    EXPECT_TRUE(body["post_id"].is_null());
    EXPECT_EQ(body["length_target"], "short");
    EXPECT_TRUE(body["surface_habits"].is_object());

    StyleProfile profile;
    profile.id = "sp1";
    // The braces fill the voice modes and their strength. Comparing the dumped text checks key
    // order and values together, and shows that empty marker lists are sent as [].
    const Json backfill = backfillBody({"reddit", "medium"}, profile, {{"story"}, 0.5}, "general_post");
    EXPECT_EQ(backfill.dump(),
        R"({"platforms":["reddit","medium"],"style_profile_id":"sp1","voice_modes":["story"],)"
        R"("mode_strength":0.5,"preferred_discourse_markers":[],"avoided_discourse_markers":[],)"
        R"("content_type":"general_post"})");
}
