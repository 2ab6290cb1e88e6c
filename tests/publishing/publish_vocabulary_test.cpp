/*
 * Checks the helpers that turn stored publishing data into what the user reads: labels for modes
 * and statuses, the latest posted log and its address, a title for a scheduled post, and pill
 * colours. Stored text may carry stray spaces or mixed case, and many cases expect it to match all
 * the same. The records are built in memory and handed over as vectors, so list order decides
 * between logs with equal times.
 */
#include "publishing/publish_vocabulary.h"
#include "ui/components/status_pill.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// createdSeconds sets both createdAt and updatedAt while postedAt is left alone, so this one
// number decides which log is the latest.
PublishLog vocabularyLog(const char* id, std::optional<QString> variantId, std::optional<QString> postId,
    const char* platform, const char* status, std::int64_t createdSeconds, std::optional<QString> url = std::nullopt)
{
    PublishLog log;
    log.id = QString::fromUtf8(id);
    log.variantId = std::move(variantId);
    log.postId = std::move(postId);
    log.platform = QString::fromUtf8(platform);
    log.mode = QStringLiteral("assisted");
    log.status = QString::fromUtf8(status);
    log.externalUrl = std::move(url);
    log.createdAt = Instant::fromSeconds(createdSeconds);
    log.updatedAt = log.createdAt;
    log.syncStatus = QStringLiteral("dirty");
    return log;
}

// Reduces a lookup to an id, so that finding nothing can be compared with nullopt like any other
// result.
std::optional<QString> idOf(const std::optional<PublishLog>& log)
{
    return log ? std::optional<QString>(log->id) : std::nullopt;
}

} // namespace

TEST(PublishVocabularyTest, ModeAndStatusLabels)
{
    // Known modes are matched after trimming and lower-casing, and several stored spellings share
    // one label. Other values get spaces for underscores and a capital first letter, with the rest
    // left as it was: "llm" becomes "Llm", and "Mixed_Case" keeps its second capital.
    const struct {
        const char* mode;
        const char* label;
    } modes[] = {
        {"assisted", "Assisted"},
        {" SCHEDULED_assisted ", "Scheduled assisted"},
        {"scheduled", "Scheduled assisted"},
        {"auto_approved_assisted", "Auto-approved assisted"},
        {"auto_approved_publish", "Auto-approved assisted"},
        {"manual_retry", "Manual retry"},
        {"llm", "Llm"},
        {"local", "Local"},
        {"Mixed_Case", "Mixed Case"},
        {"", "Assisted"},
        {"   ", "Assisted"},
    };
    for (const auto& c : modes)
        EXPECT_EQ(assistedPublishModeLabel(QString::fromUtf8(c.mode)), c.label) << c.mode;

    // A blank status gets the neutral word "Status", unlike a blank mode, which is taken as
    // assisted.
    const struct {
        const char* status;
        const char* label;
    } statuses[] = {
        {"posted", "Posted"},
        {"POSTED", "Posted"},
        {"skipped", "Skipped"},
        {"failed", "Failed"},
        {" queued", "Queued"},
        {"canceled", "Canceled"},
        {"draft", "Draft"},
        {"needs_review", "Needs review"},
        {"   ", "Status"},
        {"", "Status"},
    };
    for (const auto& c : statuses)
        EXPECT_EQ(assistedPublishStatusLabel(QString::fromUtf8(c.status)), c.label) << c.status;
}

TEST(PublishVocabularyTest, PendingStatuses)
{
    EXPECT_TRUE(isPendingScheduledPostStatus("queued"));
    EXPECT_TRUE(isPendingScheduledPostStatus(" Scheduled "));
    EXPECT_FALSE(isPendingScheduledPostStatus("posted"));
    EXPECT_FALSE(isPendingScheduledPostStatus("canceled"));
}

TEST(PublishVocabularyTest, LatestPostedLogMatchesByVariantOrByPostAndPlatform)
{
    // The first log has the latest time, 900, but is not posted. It would win the lookups by v1 if
    // times were compared without regard to status.
    const std::vector<PublishLog> logs{
        vocabularyLog("queued-newest", "v1", "p1", "x", "queued", 900),
        vocabularyLog("older-variant", "v1", std::nullopt, "x", "posted", 50),
        vocabularyLog("by-variant", " v1 ", std::nullopt, "linkedin", " Posted ", 200),
        vocabularyLog("by-post", std::nullopt, "p1", " X ", "posted", 200),
        vocabularyLog("other-platform", std::nullopt, "p1", "reddit", "posted", 300),
    };

    EXPECT_EQ(idOf(latestPostedLogForPlatformPost(logs, "v1")), "by-variant") << "status is trimmed and lower-cased";
    EXPECT_EQ(idOf(latestPostedLogForPlatformPost(logs, std::nullopt, {.platform = "x", .postId = "p1"})), "by-post");
    EXPECT_EQ(idOf(latestPostedLogForPlatformPost(logs, std::nullopt, {.platform = std::nullopt, .postId = "p1"})),
        std::nullopt)
        << "a post id alone matches nothing";
    EXPECT_EQ(idOf(latestPostedLogForPlatformPost(logs, " ", {.platform = " ", .postId = "p1"})), std::nullopt);
    // The variant rule ignores the platform: by-variant is a linkedin log, yet it counts in a
    // search for X. It ties with by-post at 200, and older-variant loses at 50.
    EXPECT_EQ(idOf(latestPostedLogForPlatformPost(logs, "v1", {.platform = "X", .postId = " p1 "})), "by-variant")
        << "both rules count; equal times keep the first in the list";
    // Neither rule ranks above the other. The match by post and platform wins here because 300 is
    // later than 200.
    EXPECT_EQ(
        idOf(latestPostedLogForPlatformPost(logs, "v1", {.platform = "reddit", .postId = "p1"})), "other-platform");
    EXPECT_EQ(idOf(latestPostedLogForPlatformPost({}, "v1")), std::nullopt);
}

TEST(PublishVocabularyTest, PublishedUrlAndPostedCheck)
{
    const std::vector<PublishLog> logs{
        vocabularyLog("old", "v1", std::nullopt, "x", "posted", 100, QStringLiteral(" https://x.com/1 ")),
        vocabularyLog("newer-no-url", "v2", std::nullopt, "x", "posted", 200, QStringLiteral("  ")),
        vocabularyLog("failed", "v3", std::nullopt, "x", "failed", 300, QStringLiteral("https://x.com/3")),
        vocabularyLog("by-post", std::nullopt, "p9", "reddit", "posted", 400, QStringLiteral("https://reddit.com/9")),
    };
    EXPECT_EQ(latestPublishedUrlForVariant(logs, "v1"), "https://x.com/1");
    // The log is posted, but its address is blank after trimming, which counts as having none.
    EXPECT_EQ(latestPublishedUrlForVariant(logs, "v2"), std::nullopt);
    EXPECT_EQ(latestPublishedUrlForVariant(logs, "v3"), std::nullopt);
    EXPECT_EQ(latestPublishedUrlForVariant(logs, std::nullopt), std::nullopt);

    ScheduledPost item;
    item.platform = QStringLiteral("Reddit");
    item.postId = QStringLiteral("p9");
    EXPECT_TRUE(hasPostedLogForScheduledPost(logs, item));
    // Changing the platform breaks the only link, since no log pairs p9 with x. The variant id set
    // next is enough for a match by itself, through the log named "old".
    item.platform = QStringLiteral("x");
    EXPECT_FALSE(hasPostedLogForScheduledPost(logs, item));
    item.variantId = QStringLiteral("v1");
    EXPECT_TRUE(hasPostedLogForScheduledPost(logs, item));
}

TEST(PublishVocabularyTest, ScheduledPostTitleFindsThePostDirectlyOrThroughTheDraft)
{
    Post stored;
    stored.id = QStringLiteral("p1");
    stored.title = QStringLiteral("  Launch notes ");
    Post untitled;
    untitled.id = QStringLiteral("p2");
    untitled.title = QStringLiteral("   ");
    Draft draft;
    draft.id = QStringLiteral("d1");
    draft.postId = QStringLiteral("p1");
    Draft orphanDraft;
    orphanDraft.id = QStringLiteral("d2");
    orphanDraft.postId = QStringLiteral("missing");
    Variant variant;
    variant.id = QStringLiteral("v1");
    variant.draftId = QStringLiteral("d1");
    Variant orphanVariant;
    orphanVariant.id = QStringLiteral("v2");
    orphanVariant.draftId = QStringLiteral("d2");
    const std::vector<Draft> drafts{draft, orphanDraft};
    const std::vector<Post> posts{stored, untitled};
    const std::vector<Variant> variants{variant, orphanVariant};

    // The post id is tried first, then the path from variant to draft to post. p2 is found but has
    // a blank title, so the content is used; the search does not go on to v1, which would have
    // given "Launch notes".
    const struct {
        const char* name;
        std::optional<QString> postId;
        std::optional<QString> variantId;
        const char* expected;
    } cases[] = {
        {"direct post", QStringLiteral(" p1 "), std::nullopt, "Launch notes"},
        {"unknown post, variant leads to it", QStringLiteral("gone"), QStringLiteral("v1"), "Launch notes"},
        {"untitled post", QStringLiteral("p2"), QStringLiteral("v1"), "body text"},
        {"draft names a missing post", std::nullopt, QStringLiteral("v2"), "body text"},
        {"unknown variant", std::nullopt, QStringLiteral("v9"), "body text"},
        {"nothing linked", std::nullopt, std::nullopt, "body text"},
    };
    for (const auto& c : cases) {
        ScheduledPost item;
        item.postId = c.postId;
        item.variantId = c.variantId;
        // The no-break space is collapsed together with the tab and spaces around it, so one plain
        // space is left between the words.
        item.content = QStringLiteral("\n body \t\u00A0 text ");
        EXPECT_EQ(scheduledPostDisplayTitle(item, drafts, posts, variants), c.expected) << c.name;
    }
}

TEST(PublishVocabularyTest, ContentFallbackCollapsesAndCuts)
{
    const QString exactly72(72, u'a');
    const QString chars73(73, u'b');
    EXPECT_EQ(scheduledPostContentFallback(exactly72), exactly72);
    // The limit of 72 includes the dots: 73 characters are cut to 69, and 69 + 3 is 72.
    EXPECT_EQ(scheduledPostContentFallback(chars73), QString(69, u'b') + "...");
    EXPECT_EQ(scheduledPostContentFallback(chars73).size(), 72);
    EXPECT_EQ(scheduledPostContentFallback(" \n\t "), "(no content)");
    EXPECT_EQ(scheduledPostContentFallback(" one\n\ntwo\u3000three "), "one two three");
    // The cut never leaves half of a surrogate pair behind.
    const QString emojiAtCut = QString(68, u'c') + QString::fromUtf8("😀") + QString(10, u'c');
    // The emoji takes two UTF-16 units, at indexes 68 and 69, so a plain cut to 69 would keep its
    // first half. It is dropped whole, which leaves 68 letters and a result of 71.
    EXPECT_EQ(scheduledPostContentFallback(emojiAtCut), QString(68, u'c') + "...");
}

TEST(PublishVocabularyTest, PillTonesHaveTheirOwnColours)
{
    // rgba() puts alpha in the top byte, so a leading FF means fully opaque. The danger background
    // is translucent: 0x26 is 38 of 255, about 15 percent.
    EXPECT_EQ(pillToneColors(PillTone::success).background.rgba(), 0xFF0A2E22u);
    EXPECT_EQ(pillToneColors(PillTone::danger).background.alpha(), 0x26);
    EXPECT_EQ(pillToneColors(PillTone::muted).foreground.rgba(), 0xFF7A7F8Cu);
    EXPECT_EQ(pillToneColors(PillTone::accent).foreground.rgba(), 0xFF6366F1u);
    EXPECT_EQ(pillToneColors(PillTone::amber).foreground.rgba(), 0xFFF59E0Bu);
}
