/*
 * Pins down the form in which rows go to the backend: how dates are written, what is left out of a
 * body that would be too large, and how categories, cover addresses and captured summaries are
 * normalised. The functions are called directly on rows and JSON values, with no database or
 * backend involved. Most tests walk a table of cases and print the case's name when one fails. The
 * size tests first measure a real payload and then pad it, so they stay exact when a field is
 * added.
 */
#include "data/sync/sync_row_payloads.h"
#include "support/diagnostic_capture.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::DiagnosticCapture;

namespace {

// This instant and the text below it name the same moment and have to be changed together.
constexpr Instant kStamp = Instant::fromSeconds(1'700'000'000);
const char* const kStampText = "2023-11-14T22:13:20.000Z";

// Optional fields are left unset, so a test adds just what it is about. The dirty status is local
// and not part of a payload.
Post postRow(const QString& id)
{
    Post p;
    p.id = id;
    p.title = QStringLiteral("Title");
    p.contentType = QStringLiteral("general_post");
    p.humanizeStrictness = 0.7;
    p.status = QStringLiteral("active");
    p.createdAt = kStamp;
    p.updatedAt = kStamp;
    p.syncStatus = QStringLiteral("dirty");
    return p;
}

// Passing no url gives a row whose payload carries null for it.
SourceItem sourceRow(const QString& id, const QString& type, std::optional<QString> url)
{
    SourceItem s;
    s.id = id;
    s.type = type;
    s.url = std::move(url);
    s.category = QStringLiteral("standard");
    s.createdAt = kStamp;
    s.updatedAt = kStamp;
    s.syncStatus = QStringLiteral("dirty");
    return s;
}

// The letter A is one byte in UTF-8 and needs no escape in JSON, so one more character makes the
// body exactly one byte longer. postMeasuring relies on this.
QString dataUri(qsizetype base64Length)
{
    return QStringLiteral("data:image/png;base64,") + QString(base64Length, QLatin1Char('A'));
}

// A post whose single-post body measures exactly `bytes`.
Post postMeasuring(qsizetype bytes, const std::optional<QString>& coverUrl)
{
    Post p = postRow(QStringLiteral("p1"));
    p.coverImageUrl = coverUrl;
    p.coverImageDataUri = dataUri(1000);
    // Measures the body with 1000 cover characters, then corrects the length by the difference. If
    // that body had 1600 bytes, a target of 95,000 would give 1000 + 95,000 - 1600 = 94,400
    // characters. The first measurement has to stay below the limit, or the cover would be missing
    // from it.
    const qsizetype base = singlePostPayloadBytes(postToPayload(p));
    p.coverImageDataUri = dataUri(1000 + bytes - base);
    return p;
}

} // namespace

TEST(SyncDateValues, SanitiserReadsEachFormAsTheSameInstant)
{
    // A text without a zone is read as local time, so the expected value is worked out in the zone
    // of the machine running the test. On a machine set to UTC it equals kStampText.
    const QString local = QDateTime(QDate(2023, 11, 14), QTime(22, 13, 20), Qt::LocalTime)
                              .toUTC()
                              .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
    struct Case {
        const char* name;
        Json input;
        Json expected;
    };
    // The scale of a number follows from its size, and that of a digit text from its length: 10
    // digits are seconds, 13 milliseconds, 16 microseconds, other lengths milliseconds. A wire
    // text after the year 3000 counts as a stamp written at the wrong scale: 5138-11-16 is
    // 100,000,000,000,000 ms, and a thousandth of that is 1973-03-03. What cannot be read as a
    // date comes back unchanged, blanks included, and 30 February is not rolled over into March.
    const std::vector<Case> cases = {
        {"seconds as integer", Json(1'700'000'000), kStampText},
        {"milliseconds as integer", Json(1'700'000'000'000), kStampText},
        {"microseconds as integer", Json(1'700'000'000'000'000), kStampText},
        {"seconds as float", Json(1.7e9), kStampText},
        {"milliseconds as float", Json(1.7e12), kStampText},
        {"microseconds as float", Json(1.7e15), kStampText},
        {"13-digit text", "1700000000000", kStampText},
        {"16-digit text", "1700000000000000", kStampText},
        {"10-digit text", "1700000000", kStampText},
        {"text with offset", "2023-11-14T23:13:20+01:00", kStampText},
        {"text in UTC with blanks", "  2023-11-14T22:13:20Z ", kStampText},
        {"microseconds kept", "2023-11-14T22:13:20.123456Z", "2023-11-14T22:13:20.123456Z"},
        {"text without zone is local time", "2023-11-14T22:13:20", local.toStdString()},
        {"other length is milliseconds", "12345", "1970-01-01T00:00:12.345Z"},
        {"15 digits are not scaled back", "100000000000000", "5138-11-16T09:46:40.000Z"},
        {"neither date nor number", "next tuesday", "next tuesday"},
        {"blank text", "   ", "   "},
        {"beyond every instant", "99999999999999999999", "99999999999999999999"},
        {"impossible day", "2023-02-30T10:00:00Z", "2023-02-30T10:00:00Z"},
        {"wire text on a leap day", "2024-02-29T23:59:59.999Z", "2024-02-29T23:59:59.999Z"},
        {"wire text on no leap day", "2023-02-29T10:00:00.000Z", "2023-02-29T10:00:00.000Z"},
        {"wire text with a comma", "2023-11-14T22:13:20,000Z", kStampText},
        {"wire text after 3000 is scaled back", "5138-11-16T09:46:40.000Z", "1973-03-03T09:46:40.000Z"},
        {"null", nullptr, nullptr},
        {"Boolean", true, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sanitizeApiDateValue(c.input), c.expected) << c.name;
}

// The keys converted are created_at, updated_at, posted_at and scheduled_for. The detected_at,
// resolved_at and title values look just like dates and must survive as they are. An array under a
// date key is converted element by element, with null and unreadable texts kept.
TEST(SyncDateValues, SanitiserTouchesOnlyTheFourDateKeysAtAnyDepth)
{
    Json input = Json::parse(R"({
        "updated_at": 1700000000,
        "detected_at": 1700000000,
        "resolved_at": "1700000000000",
        "upserts": {"posts": [{"id": "p1", "created_at": "1700000000000", "title": "1700000000"}]},
        "posted_at": [1700000000, null, "later"],
        "scheduled_for": {"scheduled_for": 1700000000}
    })");
    const Json expected = Json::parse(R"({
        "updated_at": "2023-11-14T22:13:20.000Z",
        "detected_at": 1700000000,
        "resolved_at": "1700000000000",
        "upserts": {"posts": [{"id": "p1", "created_at": "2023-11-14T22:13:20.000Z", "title": "1700000000"}]},
        "posted_at": ["2023-11-14T22:13:20.000Z", null, "later"],
        "scheduled_for": {"scheduled_for": "2023-11-14T22:13:20.000Z"}
    })");
    EXPECT_EQ(sanitizeSyncPayload(input), expected);
    EXPECT_EQ(sanitizeSyncPayload(expected), expected) << "a sanitised body stays as it is";
    // The text function sanitises by itself, so a raw body and a sanitised one give the same
    // bytes.
    EXPECT_EQ(syncPayloadText(input), expected.dump());
    EXPECT_EQ(syncPayloadText(expected), expected.dump());
}

TEST(SyncPayloads, DatesAreWireTextsAtMillisecondScale)
{
    ScheduledPost s;
    s.id = QStringLiteral("s1");
    s.platform = QStringLiteral("x");
    s.content = QStringLiteral("hello");
    s.scheduledFor = Instant::fromSeconds(1'709'294'400); // 2024-03-01 12:00:00 UTC
    s.status = QStringLiteral("queued");
    // A stamp written at microsecond scale: its millisecond count is 1.7e15.
    s.createdAt = Instant::fromMillis(1'700'000'000'000'000);
    s.updatedAt = kStamp;
    const Json p = scheduledPostToPayload(s);
    EXPECT_EQ(p["scheduled_for"], "2024-03-01T12:00:00.000Z");
    // The oversized stamp is divided by 1000 on its way out: 1,700,000,000,000,000 ms becomes
    // 1,700,000,000,000 ms, the same moment as kStamp.
    EXPECT_EQ(p["created_at"], kStampText);

    PublishLog log;
    log.id = QStringLiteral("l1");
    log.platform = QStringLiteral("x");
    log.mode = QStringLiteral("assisted");
    log.status = QStringLiteral("posted");
    log.createdAt = kStamp;
    log.updatedAt = kStamp;
    // A date that was not set reads as null and not as a text for the start of 1970.
    EXPECT_TRUE(publishLogToPayload(log)["posted_at"].is_null());
    log.postedAt = kStamp;
    EXPECT_EQ(publishLogToPayload(log)["posted_at"], kStampText);
}

// Markers are sent in lower case and without the trailing comma, so "Honestly," becomes
// "honestly". One that stands in both lists whatever its case, as "look" and "LOOK" do, is kept
// among the avoided ones and dropped from the preferred.
TEST(SyncPayloads, StyleProfileSendsResolvedMarkers)
{
    StyleProfile profile;
    profile.id = QStringLiteral("sp1");
    profile.voiceName = QStringLiteral("Tovin");
    profile.emojiLevel = QStringLiteral("light");
    profile.preferredDiscourseMarkers = {QStringLiteral("Honestly,"), QStringLiteral("look"), QStringLiteral("so yes")};
    profile.avoidedDiscourseMarkers = {QStringLiteral("LOOK"), QStringLiteral("basically")};
    profile.surfaceHabits = Json{{"journal_entries", Json::array()}};
    profile.createdAt = kStamp;
    profile.updatedAt = kStamp;
    const Json p = styleProfileToPayload(profile);
    EXPECT_EQ(p["preferred_discourse_markers"], Json::parse(R"(["honestly", "so yes"])"));
    EXPECT_EQ(p["avoided_discourse_markers"], Json::parse(R"(["look", "basically"])"));
    EXPECT_EQ(p["surface_habits"], Json::parse(R"({"journal_entries": []})"));
    EXPECT_FALSE(p.contains("sync_status"));
}

// Above the limit the cover data is left out of the payload. Whether the post may then count as
// pushed depends on its address: with a durable one it may, otherwise its id is added to keptDirty
// so that the cover is not taken for delivered.
TEST(SyncPayloads, PostCoverGuardLeavesTheDataUriOutAboveTheLimit)
{
    const QString durable = QStringLiteral("https://cdn.example/c.png");
    struct Case {
        const char* name;
        qsizetype bytes;
        std::optional<QString> coverUrl;
        bool keepsDataUri;
        bool keptDirty;
    };
    // The limit itself still fits: 95,000 bytes keep the data URI and 95,001 lose it. A data URI
    // stored in the address field does not count as durable, so that post stays dirty like one
    // with no address.
    const std::vector<Case> cases = {
        {"at the limit", 95000, std::nullopt, true, false},
        {"one byte over, no address", 95001, std::nullopt, false, true},
        {"one byte over, data URI as address", 95001, dataUri(4), false, true},
        {"one byte over, durable address", 95001, durable, false, false},
    };
    for (const auto& c : cases) {
        DiagnosticCapture console;
        QSet<QString> keptDirty;
        const Post post = postMeasuring(c.bytes, c.coverUrl);
        // Confirms that the padding hit the size exactly. In the other cases the cover is already
        // gone from the payload, so measuring it would not give the size asked for.
        if (c.keepsDataUri) {
            ASSERT_EQ(singlePostPayloadBytes(postToPayload(post)), c.bytes) << c.name;
        }
        const Json payload = postToPayload(post, &keptDirty);
        // The key is missing altogether when the cover is left out. A null would say something
        // else, namely that the post has no cover.
        EXPECT_EQ(payload.contains("cover_image_data_uri"), c.keepsDataUri) << c.name;
        EXPECT_EQ(keptDirty.contains(QStringLiteral("p1")), c.keptDirty) << c.name;
        if (!c.keepsDataUri) {
            // The number logged is the length of the stored data URI, not that of the whole body.
            EXPECT_EQ(console.lines(kSyncConsoleName),
                QStringList{QStringLiteral(
                    "sync.push.post.cover_image_data_uri_omitted post_id=p1 data_uri_bytes=%1 batch_limit=95000")
                                .arg(post.coverImageDataUri->size())})
                << c.name;
        }
    }

    // An oversize post without cover data is sent whole, its empty data URI included.
    Post large = postRow(QStringLiteral("p2"));
    // 96,000 characters take the post over the limit without its cover. The guard drops nothing
    // but cover data, so the instruction goes out in full.
    large.polishInstruction = QString(96000, QLatin1Char('x'));
    large.coverImageDataUri = QString();
    QSet<QString> keptDirty;
    const Json payload = postToPayload(large, &keptDirty);
    EXPECT_EQ(payload["cover_image_data_uri"], "");
    EXPECT_TRUE(keptDirty.isEmpty());
}

// Two separate rules drop a URL: an image's data URI goes whatever its size, and any other URL
// goes when the row would be too large with it. A note may therefore send a short data URI that an
// image may not.
TEST(SyncPayloads, SourceUrlGuard)
{
    struct Case {
        const char* name;
        QString type;
        QString url;
        bool sendsUrl;
    };
    const std::vector<Case> cases = {
        {"image with a small data URI", QStringLiteral("image"), QStringLiteral(" data:image/png;base64,AAAA"), false},
        {"image with a web address", QStringLiteral("image"), QStringLiteral("https://example.com/a.png"), true},
        {"note with a 200 KB URL", QStringLiteral("note"),
            QStringLiteral("https://example.com/") + QString(200000, QLatin1Char('a')), false},
        {"note with a data URI that fits", QStringLiteral("note"), QStringLiteral("data:image/png;base64,AAAA"), true},
        {"link", QStringLiteral("link"), QStringLiteral("https://example.com/article"), true},
    };
    for (const auto& c : cases) {
        DiagnosticCapture console;
        const Json payload = sourceItemToPayload(sourceRow(QStringLiteral("s1"), c.type, c.url));
        EXPECT_EQ(payload.contains("url"), c.sendsUrl) << c.name;
        EXPECT_EQ(console.lines(kSyncConsoleName).size(), c.sendsUrl ? 0 : 1) << c.name;
        if (!c.sendsUrl) {
            // The type is checked and the length counted after trimming: the first case is stored
            // with 27 characters, and its line reports 26.
            EXPECT_EQ(console.lines(kSyncConsoleName).front(),
                QStringLiteral("sync.push.source_item.url_omitted source_id=s1 type=%1 url_bytes=%2 batch_limit=95000")
                    .arg(c.type)
                    .arg(c.url.trimmed().size()))
                << c.name;
        }
    }
    // Without a URL the stored value stays.
    EXPECT_TRUE(
        sourceItemToPayload(sourceRow(QStringLiteral("s2"), QStringLiteral("note"), std::nullopt))["url"].is_null());
    // A blank URL is sent as stored, neither trimmed nor turned into null.
    EXPECT_EQ(sourceItemToPayload(sourceRow(QStringLiteral("s3"), QStringLiteral("note"), QStringLiteral("  ")))["url"],
        "  ");
}

TEST(SyncValueRules, SourceCategoryAndDurableCoverAddress)
{
    // Case, blanks and underscores around the word are ignored, but the whole text has to come
    // down to "private": "private-notes" does not. Everything else in the table, a missing
    // category included, becomes "standard", and such a source is pushed.
    const std::vector<std::pair<std::optional<QString>, QString>> categories = {
        {QStringLiteral("Private "), QStringLiteral("private")},
        {QStringLiteral("PRIVATE"), QStringLiteral("private")},
        {QStringLiteral("_private_"), QStringLiteral("private")},
        {QStringLiteral("private-notes"), QStringLiteral("standard")},
        {QString(), QStringLiteral("standard")},
        {std::nullopt, QStringLiteral("standard")},
    };
    for (const auto& [input, expected] : categories)
        EXPECT_EQ(normalizeSourceCategory(input), expected) << input.value_or(QStringLiteral("<null>")).toStdString();

    // Blanks around an address are ignored, while the scheme is compared with its case, so HTTPS
    // in capitals is refused. A path on the backend needs its leading slash.
    const std::vector<std::pair<std::optional<QString>, bool>> addresses = {
        {QStringLiteral("  https://cdn.example/c.png  "), true},
        {QStringLiteral("http://cdn.example/c.png"), true},
        {QStringLiteral("HTTPS://cdn.example/c.png"), false},
        {QStringLiteral("/blog/assets/covers/c.png"), true},
        {QStringLiteral("blog/assets/covers/c.png"), false},
        {QStringLiteral("data:image/png;base64,AAAA"), false},
        {QStringLiteral("   "), false},
        {std::nullopt, false},
    };
    for (const auto& [url, durable] : addresses)
        EXPECT_EQ(hasDurableCoverImageUrl(url), durable) << url.value_or(QStringLiteral("<null>")).toStdString();
}

TEST(SyncValueRules, CapturedSummary)
{
    // Runs of blanks, tabs and line breaks become one blank before anything is measured. The cut
    // is at 280 characters and the ellipsis comes on top: 300 letters give 280 plus the ellipsis,
    // while exactly 280 stay as they are.
    EXPECT_EQ(capturedSummary(QStringLiteral("  first\n   second\t ")), QStringLiteral("first second"));
    EXPECT_EQ(capturedSummary(QString(300, QLatin1Char('a'))), QString(280, QLatin1Char('a')) + QChar(0x2026));
    EXPECT_EQ(capturedSummary(QString(280, QLatin1Char('a'))), QString(280, QLatin1Char('a')));
    // The cut ends on a blank: it goes before the ellipsis.
    EXPECT_EQ(capturedSummary(QString(279, QLatin1Char('a')) + QStringLiteral(" bbbb")),
        QString(279, QLatin1Char('a')) + QChar(0x2026));
}
