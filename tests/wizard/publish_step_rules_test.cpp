/*
 * Checks the publish step's display and scheduling rules as plain function calls, with no widgets,
 * database or event loop. Small builders make versions and publish logs in memory, and the tests
 * compare the returned rows, notes, dates and messages with exact values. The tests share no
 * state, so they can run in any order. Because full sentences are compared, a change of wording in
 * the rules has to be matched here.
 */
#include "wizard/publish_step_rules.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

Variant version(QString id, QString platform, QString body)
{
    Variant v;
    v.id = std::move(id);
    v.draftId = "d1";
    v.platform = std::move(platform);
    v.body = std::move(body);
    return v;
}

// The status defaults to "posted", the one that marks a version as published; pass another to
// build a log that must not count.
PublishLog postedLog(const QString& variantId, const QString& status = "posted")
{
    PublishLog log;
    log.id = "log-" + variantId;
    log.variantId = variantId;
    // Fixed whatever the version's platform is. The "threads" version v4 below still counts as
    // published through such a log, so the match rests on variantId.
    log.platform = "x";
    log.mode = "assisted";
    log.status = status;
    return log;
}

// Covers the order of the pill rules: published beats too long, so 281 characters give "Published"
// once posted and "Too long" before that. The limit is inclusive, with 280/280 still "Ready".
// Blank text counts as not generated, and outer spaces are left out of the count, so " toot " is 4
// chars.
TEST(PublishStepRulesTest, RowsPickTheFirstPillRuleThatHolds)
{
    const struct {
        const char* platform;
        QString body;
        bool published;
        const char* length;
        const char* pill;
        PillTone tone;
        const char* letter;
    } cases[] = {
        {"x", QString(280, 'a'), false, "280/280 chars", "Ready", PillTone::success, ""},
        {"x", QString(281, 'a'), false, "281/280 chars", "Too long", PillTone::danger, ""},
        {"x", QString(281, 'a'), true, "281/280 chars", "Published", PillTone::success, ""},
        {"linkedin", "  ", false, "Not generated yet", "Draft", PillTone::muted, ""},
        {"mastodon", " toot ", false, "4 chars", "Ready", PillTone::success, "M"},
    };
    for (const auto& c : cases) {
        const PlatformRowView row = platformRowView(version("v", c.platform, c.body), c.published);
        EXPECT_EQ(row.lengthLine, c.length) << c.platform;
        EXPECT_EQ(row.pillLabel, c.pill) << c.platform;
        EXPECT_EQ(row.pillTone, c.tone) << c.platform;
        EXPECT_EQ(row.genericChipLetter, c.letter) << c.platform;
    }
    EXPECT_EQ(platformRowView(version("v", "mastodon", "x"), false).name, "mastodon");
    EXPECT_EQ(platformRowView(version("v", "x", "x"), true).pillTooltip, "Published to X");
    EXPECT_EQ(platformRowView(version("v", "x", ""), false).composerTooltip, "Generate before opening");
    EXPECT_TRUE(platformRowView(version("v", "x", QString(281, 'a')), false).tooLong);
}

TEST(PublishStepRulesTest, NoteCountsUnpublishedAndPublishedVersions)
{
    const std::vector<Variant> versions = {version("v1", "x", "one"), version("v2", "linkedin", "two"),
        version("v3", "reddit", " "), version("v4", "threads", "four")};
    // v3 is blank and drops out, leaving three with text. v4 has a posted log, while v2's
    // "skipped" log does not count as published, so v1 and v2 remain to be scheduled.
    auto split = classifyPublishStepVersions(versions, {postedLog("v4"), postedLog("v2", "skipped")});
    EXPECT_EQ(split.withText.size(), 3u);
    EXPECT_EQ(split.unpublished.size(), 2u);
    EXPECT_EQ(publishStepNote(split),
        "Schedule queues 2 versions (x, linkedin). 1 already published. Post now opens the first one for an "
        "assisted post.");

    split = classifyPublishStepVersions({version("v1", "x", "one")}, {});
    EXPECT_EQ(
        publishStepNote(split), "Schedule queues 1 version (x). Post now opens the first one for an assisted post.");
    split = classifyPublishStepVersions({version("v1", "x", "one")}, {postedLog("v1")});
    EXPECT_EQ(publishStepNote(split), "All generated versions are already published.");
    split = classifyPublishStepVersions({version("v1", "x", "")}, {});
    EXPECT_EQ(publishStepNote(split), "Generate at least one version first.");
}

TEST(PublishStepRulesTest, ScheduleStampPickersAndLimits)
{
    EXPECT_EQ(formatScheduleStamp(QDateTime(QDate(2026, 3, 5), QTime(9, 30))), "Mar 5, 09:30");
    EXPECT_EQ(formatScheduleStamp(QDateTime(QDate(2026, 12, 31), QTime(0, 5))), "Dec 31, 00:05");

    // From 23:20 the suggested time is the next full hour, 00:00, which falls on the following
    // day. The date has to roll over with it, here into a new year, or the suggestion would lie in
    // the past.
    const SchedulePickerStart start = schedulePickerStart(QDateTime(QDate(2026, 12, 31), QTime(23, 20)));
    EXPECT_EQ(start.firstDate, QDate(2026, 12, 30));
    EXPECT_EQ(start.initialDate, QDate(2027, 1, 1));
    EXPECT_EQ(start.lastDate, QDate(2027, 12, 31));
    EXPECT_EQ(start.initialTime, QTime(0, 0));

    // The first version over its limit in list order is reported, not the longest: b with 281
    // comes before c with 300.
    EXPECT_EQ(firstScheduleLimitError({version("a", "linkedin", "ok"), version("b", "x", QString(281, 'a')),
                  version("c", "x", QString(300, 'a'))}),
        "X variant is 281/280 chars. Shorten before publish.");
    EXPECT_EQ(firstScheduleLimitError({version("a", "x", QString(280, 'a'))}), std::nullopt);

    EXPECT_EQ(scheduledMessage(1, "Mar 5, 09:30"), "Scheduled 1 version for Mar 5, 09:30.");
    EXPECT_EQ(scheduledMessage(3, "Mar 5, 09:30"), "Scheduled 3 versions for Mar 5, 09:30.");
    EXPECT_EQ(generationMessage(false, 1), "Created 1 versions.");
    EXPECT_EQ(generationMessage(true, 9), "Regenerated 9 versions.");
    EXPECT_EQ(readinessSheetSubtitle(9, 10), "1 item need revision.");
    // The count is the total minus the items that pass: 10 - 7 = 3.
    EXPECT_EQ(readinessSheetSubtitle(7, 10), "3 items need revision.");
    EXPECT_EQ(readinessSheetSubtitle(10, 10), "Ready to publish.");
}

TEST(PublishStepRulesTest, DraftOfThePostAndEmptyViewsMessages)
{
    Draft mine, other;
    mine.id = "d-mine";
    mine.postId = "p1";
    other.id = "d-other";
    other.postId = "p2";
    // The other post's draft stands first, so taking the first list entry instead of matching
    // postId would fail here.
    EXPECT_EQ(publishStepDraftForPost({other, mine}, "p1")->id, "d-mine");
    EXPECT_EQ(publishStepDraftForPost({other}, "p1"), std::nullopt);

    Post post;
    // A title of spaces only is treated as missing.
    post.title = "  ";
    EXPECT_EQ(noDraftMessage(post), "Add a title first, then come back to generate versions.");
    post.title = "Launch";
    EXPECT_EQ(noDraftMessage(post), "Ready to generate.\nTap below to create versions for every platform.");
    EXPECT_EQ(noVariantsMessage(true), "No versions yet. Tap Create to start.");
}

} // namespace
