/*
 * Exercises fetching a link's page, extracting its text and storing the result on the source row,
 * against a fake HTTP backend, a temporary database and a clock moved by hand. A test usually
 * registers an answer with page(), which also creates the row, passes the returned item to load()
 * and then rereads the row with stored(). The reread matters because load() writes to the database
 * while the item in hand keeps its old values, and cachedSnapshotFor() sees just the item given to
 * it. Failures are compared as text, often both as thrown and as saved.
 */
#include "sources/source_link_content_service.h"

#include "core/exception.h"
#include "data/network/network_logging_client.h"
#include "data/repos/source_repo.h"
#include "support/async_helpers.h"
#include "support/fake_backend.h"
#include "support/recording_network_log.h"
#include "support/temp_database.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::await;
using testing::FakeBackend;
using testing::FakeResponse;

// Seconds since the epoch, fixed so that fetch times can be compared exactly.
constexpr std::int64_t kStart = 1'760'000'000;

class LinkContentServiceTest : public ::testing::Test {
protected:
    // Members are built in the order declared: repo needs db and clock, and service needs repo,
    // client and clock, so moving service up would hand it pointers not yet built.
    testing::TempDatabase db;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Instant::fromSeconds(kStart));
    std::shared_ptr<SourceRepo> repo = std::make_shared<SourceRepo>(db.db(), clock);
    FakeBackend backend;
    // Far above what any answer here needs; a time-out is proven with the service's own limit
    // lowered instead.
    std::shared_ptr<NetworkLoggingClient> client = std::make_shared<NetworkLoggingClient>(
        std::chrono::seconds(60), std::make_shared<testing::RecordingNetworkLog>());
    // The last argument caps the bytes read from a body, here 262,144; the time limit is left at
    // its default.
    SourceLinkContentService service{repo, client, clock, 256 * 1024};

    SourceItem stored(const QString& id)
    {
        return await(db->selectSingle<SourceItem>(Query(Where::eq(QStringLiteral("id"), id))));
    }
    SourceItem link(const QString& url, std::optional<QString> title = std::nullopt)
    {
        const QString id = await(repo->createSourceItem({.type = QStringLiteral("url"), .url = url, .title = title}));
        return stored(id);
    }
    // Registers the answer first, then returns the stored row whose URL points at the backend.
    // Registering the same path again later replaces the answer, which the /flaky test relies on.
    SourceItem page(const QString& path, FakeResponse response)
    {
        backend.on(QStringLiteral("GET"), path, std::move(response));
        return link(backend.url(path).toString());
    }
    // The failure's text as the dialog shows it.
    QString failureOf(const SourceItem& item, bool force = false)
    {
        try {
            await(service.load(item, force));
        } catch (...) {
            return describeException(std::current_exception());
        }
        // A marker instead of an empty string, so that an unexpected success is plain to see in a
        // failed comparison.
        return QStringLiteral("<no failure>");
    }
};

TEST_F(LinkContentServiceTest, RefusesLinksThatAreNotHttpWithoutARequest)
{
    // Another scheme, no scheme at all and an empty link are each refused before the network is
    // touched.
    for (const QString& url : {QStringLiteral("ftp://example.org/x"), QStringLiteral("example"), QString()}) {
        const SourceItem item = link(url);
        EXPECT_EQ(SourceLinkContentService::normalizePreviewableSourceUrl(item), std::nullopt);
        EXPECT_EQ(failureOf(item), QStringLiteral("Bad state: Only http/https links can be previewed inline."));
        // A refusal leaves the status unset, unlike a failed fetch, which is stored as failed.
        EXPECT_EQ(stored(item.id).extractionStatus, std::nullopt) << "nothing stored";
    }
    EXPECT_TRUE(backend.requests().empty());
    // Normalising trims the ends, lowers scheme and host, and escapes the inner space, so the path
    // /a b becomes /a%20b.
    EXPECT_EQ(
        SourceLinkContentService::normalizePreviewableSourceUrl(link(QStringLiteral("  HTTPS://Example.ORG/a b "))),
        QStringLiteral("https://example.org/a%20b"));
}

TEST_F(LinkContentServiceTest, FetchesExtractsAndServesTheStoredCopyNext)
{
    // The byte E9 is é in ISO-8859-1 but not valid UTF-8 on its own, so the title comes out right
    // only if the charset from the header is used.
    const QByteArray html("<html><head><title>Caf\xe9 news</title></head><body><p>Fresh text</p></body></html>");
    SourceItem item =
        page(QStringLiteral("/latin1"), FakeResponse::text(200, html, QStringLiteral("text/html; charset=ISO-8859-1")));
    // Moving the clock after the row is made separates the two times: fetchedAt must be kStart +
    // 5, not the creation time.
    clock->advanceSeconds(5);
    const SourceLinkContentSnapshot fetched = await(service.load(item));
    EXPECT_EQ(fetched.title, QString::fromUtf8("Café news"));
    EXPECT_EQ(fetched.content, QStringLiteral("Fresh text"));
    EXPECT_FALSE(fetched.fromCache);
    EXPECT_EQ(fetched.fetchedAt, Instant::fromSeconds(kStart + 5));
    const auto requests = backend.requestsTo(QStringLiteral("GET"), QStringLiteral("/latin1"));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header(QStringLiteral("accept")), SourceLinkContentService::kAccept);

    // The item in hand predates the fetch; the reread copy carries the extraction that the next
    // load is served from.
    item = stored(item.id);
    EXPECT_EQ(item.extractionStatus, QStringLiteral("ready"));
    const auto cached = await(service.load(item));
    EXPECT_TRUE(cached.fromCache);
    EXPECT_EQ(cached.summary, fetched.summary);
    EXPECT_EQ(cached.fetchedAt, fetched.fetchedAt);
    EXPECT_EQ(backend.count(QStringLiteral("GET"), QStringLiteral("/latin1")), 1) << "served from the row";

    EXPECT_FALSE(await(service.load(item, true)).fromCache);
    EXPECT_EQ(backend.count(QStringLiteral("GET"), QStringLiteral("/latin1")), 2) << "a forced refresh always fetches";
}

TEST_F(LinkContentServiceTest, UsesTheCacheOnlyWhileItIsGoodForTheLink)
{
    SourceItem item = link(QStringLiteral("https://example.org/a"));
    // Title and content stay unset to show that a summary alone is enough. The title then falls
    // back to the host, and the padding around status and summary is trimmed.
    item.extractionStatus = QStringLiteral(" ready ");
    item.extractedUrl = QStringLiteral("https://example.org/a");
    item.extractedAt = Instant::fromSeconds(kStart);
    item.extractedSummary = QStringLiteral(" only a summary ");
    const auto cached = SourceLinkContentService::cachedSnapshotFor(item);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->title, QStringLiteral("example.org"));
    EXPECT_EQ(cached->summary, QStringLiteral("only a summary"));

    // Breaks one condition at a time on a fresh copy, so an earlier change cannot be the reason
    // for a later refusal.
    auto without = [&](auto change) {
        SourceItem copy = item;
        change(copy);
        return SourceLinkContentService::cachedSnapshotFor(copy).has_value();
    };
    EXPECT_FALSE(without([](SourceItem& s) { s.extractedSummary = QStringLiteral("  "); }));
    EXPECT_FALSE(without([](SourceItem& s) { s.extractionStatus = QStringLiteral("failed"); }));
    // The link moves to /b while extractedUrl still names /a, so the stored text belongs to
    // another page.
    EXPECT_FALSE(without([](SourceItem& s) { s.url = QStringLiteral("https://example.org/b"); }));
    EXPECT_FALSE(without([](SourceItem& s) { s.extractedAt.reset(); }));
}

TEST_F(LinkContentServiceTest, TreatsContentTypesAsHtmlTextOrRefused)
{
    struct Case {
        QString path, contentType;
        QByteArray body;
        QString outcome; // the content, or the failure
    };
    // HTML types lose their tags and have entities decoded, while other text types pass through
    // unchanged, which is why the CSV keeps its bold tags. JSON counts as text although its type
    // does not begin with text/. An absent type is refused, not guessed from a body that looks
    // like HTML.
    const std::vector<Case> cases{
        {QStringLiteral("/xhtml"), QStringLiteral("application/xhtml+xml"), "<body><p>x &amp; y</p></body>",
            QStringLiteral("x & y")},
        {QStringLiteral("/csv"), QStringLiteral("text/csv"), "<b>a</b>,1", QStringLiteral("<b>a</b>,1")},
        {QStringLiteral("/json"), QStringLiteral("application/json; charset=utf-8"), "{\"a\": 1}",
            QStringLiteral("{\"a\": 1}")},
        {QStringLiteral("/png"), QStringLiteral("image/png"), QByteArray("\x89PNG\r\n", 6),
            QStringLiteral("Bad state: Inline preview supports HTML/text links only. Received image/png.")},
        {QStringLiteral("/none"), QString(), "<p>untyped</p>",
            QStringLiteral("Bad state: Inline preview supports HTML/text links only. Received unknown content type.")},
    };
    for (const Case& c : cases) {
        const SourceItem item = page(c.path, FakeResponse::text(200, c.body, c.contentType));
        QString outcome;
        try {
            outcome = await(service.load(item)).content;
        } catch (...) {
            outcome = describeException(std::current_exception());
        }
        EXPECT_EQ(outcome, c.outcome) << c.path.toStdString();
    }
}

TEST_F(LinkContentServiceTest, StoresAFailureOverAGoodExtraction)
{
    SourceItem item = page(QStringLiteral("/flaky"),
        FakeResponse::text(200, "<title>Good</title><p>Body</p>", QStringLiteral("text/html")));
    await(service.load(item));
    backend.on(
        QStringLiteral("GET"), QStringLiteral("/flaky"), FakeResponse::text(404, "gone", QStringLiteral("text/plain")));
    // Forced, because the row now holds a good extraction that would otherwise be served without a
    // request.
    EXPECT_EQ(failureOf(stored(item.id), true), QStringLiteral("Bad state: Fetch failed: HTTP 404"));
    item = stored(item.id);
    EXPECT_EQ(item.extractionStatus, QStringLiteral("failed"));
    EXPECT_EQ(item.extractionError, QStringLiteral("Bad state: Fetch failed: HTTP 404"));
    // The failed refresh wipes the texts of the earlier success, so nothing is left to serve as a
    // cache.
    EXPECT_EQ(item.extractedTitle, std::nullopt);
    EXPECT_EQ(item.extractedContent, std::nullopt);
    EXPECT_FALSE(SourceLinkContentService::cachedSnapshotFor(item));
}

TEST_F(LinkContentServiceTest, StoresTransportFailuresInTheirOwnWords)
{
    // Nothing listens on this port, so the connection itself fails and there is no HTTP status to
    // report.
    SourceItem refused = link(QStringLiteral("http://127.0.0.1:%1/x").arg(testing::closedLoopbackPort()));
    const QString text = failureOf(refused);
    EXPECT_FALSE(text.startsWith(QStringLiteral("Bad state"))) << text.toStdString();
    EXPECT_EQ(stored(refused.id).extractionError, text);
    EXPECT_EQ(stored(refused.id).extractionStatus, QStringLiteral("failed"));

    SourceItem slow = page(QStringLiteral("/slow"),
        FakeResponse::text(200, "late", QStringLiteral("text/plain")).withHeaderDelay(std::chrono::hours(1)));
    // One second against a header delay of an hour: the service's own limit ends the wait, well
    // before the client's 60 seconds.
    SourceLinkContentService quick{repo, client, clock, 256 * 1024, std::chrono::milliseconds(1000)};
    QString timeout;
    try {
        await(quick.load(slow));
    } catch (...) {
        timeout = describeException(std::current_exception());
    }
    EXPECT_TRUE(timeout.contains(QStringLiteral("No answer within 1000 ms"))) << timeout.toStdString();
    EXPECT_EQ(stored(slow.id).extractionError, timeout);
}

TEST_F(LinkContentServiceTest, APageThatKeepsTricklingEndsAtTheFetchTimeLimit)
{
    // Every piece comes well within the client's time-out, and the body never reaches the cap.
    FakeResponse trickle = FakeResponse::text(200, QByteArray(4000, 'w'), QStringLiteral("text/plain"));
    // Pieces two seconds apart leave the body unfinished when the service's 500 ms run out, so the
    // message speaks of a slow answer and not of a missing one as in the test above.
    trickle.trickleInterval = std::chrono::seconds(2);
    const SourceItem item = page(QStringLiteral("/trickle"), trickle);
    SourceLinkContentService limited{repo, client, clock, 256 * 1024, std::chrono::milliseconds(500)};
    QString failure;
    try {
        await(limited.load(item));
    } catch (...) {
        failure = describeException(std::current_exception());
    }
    EXPECT_TRUE(failure.contains(QStringLiteral("The answer took longer than 500 ms"))) << failure.toStdString();
    EXPECT_EQ(stored(item.id).extractionStatus, QStringLiteral("failed"));
    EXPECT_EQ(stored(item.id).extractionError, failure);
}

TEST_F(LinkContentServiceTest, ReadsAnEndlessBodyOnlyUpToTheCap)
{
    // One piece is 17 bytes and holds 9 characters of text, so the cap of 262,144 bytes admits
    // about 15,420 pieces. That is more text than kLinkContentLimit allows, hence the closing
    // dots.
    FakeResponse endless = FakeResponse::text(200, "<p>word word</p>\n", QStringLiteral("text/html"));
    endless.endless = true;
    const SourceItem item = page(QStringLiteral("/endless"), endless);
    const SourceLinkContentSnapshot out = await(service.load(item));
    EXPECT_TRUE(out.content.endsWith(QStringLiteral("...")));
    // Counting its three dots, the result may fall up to 15 characters short of the limit, or
    // exceed it by no more than those dots.
    EXPECT_GT(out.content.size(), kLinkContentLimit - 16);
    EXPECT_LE(out.content.size(), kLinkContentLimit + 3);
    EXPECT_EQ(stored(item.id).extractionStatus, QStringLiteral("ready"));

    // A refused type is judged on the head: the endless body is never read.
    FakeResponse endlessImage = FakeResponse::text(200, "\x89PNG", QStringLiteral("image/png"));
    endlessImage.endless = true;
    const SourceItem image = page(QStringLiteral("/endless.png"), endlessImage);
    EXPECT_EQ(failureOf(image),
        QStringLiteral("Bad state: Inline preview supports HTML/text links only. Received image/png."));
}

} // namespace
} // namespace corvanta
