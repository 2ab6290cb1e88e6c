/*
 * Covers what happens to a finished variant: confirming that it was published, wording the
 * outcome, exporting variants as CSV and queueing one for later. The confirm tests send real
 * requests to a fake backend and inspect both the answer and what was sent. The queue tests run on
 * a data container with scripted pickers, a fixed clock and a fixed time zone, then read the
 * stored rows. Failure and cancelling are checked as closely as success.
 */
#include "compose/compose_queue_action.h"
#include "compose/variant_publish_actions.h"
#include "core/platform_providers.h"
#include "data/network/network_logging_client.h"
#include "data/repos/draft_repo.h"
#include "data/repos/post_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/scheduled_post_repo.h"
#include "data/repos/stream_providers.h"
#include "data/repos/variant_repo.h"
#include "support/async_helpers.h"
#include "support/data_container_fixture.h"
#include "support/fake_backend.h"
#include "support/platform_fakes.h"
#include "support/recording_hosts.h"
#include "support/recording_network_log.h"
#include "support/scoped_time_zone.h"

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

class PublishConfirmRequestTest : public ::testing::Test {
protected:
    // The base address is given with a trailing slash while the handler is registered for
    // "/publish/confirm", so each test also shows that the join does not double the slash.
    PublishConfirmAnswer confirm(std::optional<QString> url)
    {
        return await(confirmPublishedVariant(client, backend.baseUrl() + "/", "v-1", url));
    }

    FakeBackend backend;
    std::shared_ptr<NetworkLoggingClient> client = std::make_shared<NetworkLoggingClient>(
        std::chrono::milliseconds(5000), std::make_shared<RecordingNetworkLog>());
};

TEST_F(PublishConfirmRequestTest, BackendAnswersDecideWhatIsRecorded)
{
    struct Case {
        const char* name;
        FakeResponse response;
        std::optional<QString> givenUrl;
        bool confirmed;
        // The address to record in the end: the backend's if it sent one, otherwise the one given.
        // A failed confirm keeps the given address too, so it is not lost.
        std::optional<QString> url;
        std::optional<QString> logId;
        std::optional<QString> error;
    };
    const QString mine = "https://example.org/mine";
    const std::vector<Case> cases = {
        {"confirmed with the backend's address and id",
            FakeResponse::json(200, Json::parse(R"({"external_post_url":"https://example.org/p/1","id":"log-9"})")),
            std::nullopt, true, "https://example.org/p/1", "log-9", std::nullopt},
        {"confirmed, nulls keep the given address",
            FakeResponse::json(201, Json::parse(R"({"external_post_url":null,"id":null})")), mine, true, mine,
            std::nullopt, std::nullopt},
        {"server error", FakeResponse::json(500, Json::parse(R"({"detail":"boom"})")), mine, false, mine, std::nullopt,
            "Exception: Publish confirm failed: 500"},
        {"not JSON", FakeResponse::text(200, "<html>"), mine, false, mine, std::nullopt,
            "FormatException: The publish confirm answer is not a JSON object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one backend. Without this, the count of one request below would hold
        // only for the first case.
        backend.clearRequests();
        backend.on("POST", "/publish/confirm", c.response);
        const PublishConfirmAnswer answer = confirm(c.givenUrl);
        EXPECT_EQ(answer.confirmed, c.confirmed);
        EXPECT_EQ(answer.externalUrl, c.url);
        EXPECT_EQ(answer.logId, c.logId);
        EXPECT_EQ(answer.backendError, c.error);

        const auto sent = backend.requestsTo("POST", "/publish/confirm");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].header("content-type"), "application/json");
        // The request carries no idempotency key, so the server could not recognise a repeat by
        // one. The next test shows that a dropped connection leads to no second request.
        EXPECT_EQ(sent[0].header("idempotency-key"), std::nullopt);
        // With no address given the field is left out altogether, not sent as null.
        const QByteArray expected = c.givenUrl
            ? R"({"variant_id":"v-1","external_post_url":"https://example.org/mine"})"
            : R"({"variant_id":"v-1"})";
        EXPECT_EQ(sent[0].body, expected);
    }
}

TEST_F(PublishConfirmRequestTest, DroppedConnectionIsReportedAndNeverResent)
{
    backend.on("POST", "/publish/confirm", FakeResponse::dropped());
    // An optional that holds an empty string, which is different from no address: the answer hands
    // the empty string back, while the request body leaves the field out.
    const PublishConfirmAnswer answer = confirm(QString());
    EXPECT_FALSE(answer.confirmed);
    ASSERT_TRUE(answer.backendError.has_value());
    EXPECT_FALSE(answer.backendError->isEmpty());
    EXPECT_EQ(answer.externalUrl, QString());
    ASSERT_EQ(backend.requestsTo("POST", "/publish/confirm").size(), 1u);
    EXPECT_EQ(backend.requestsTo("POST", "/publish/confirm")[0].body, R"({"variant_id":"v-1"})")
        << "a blank address is left out";
}

TEST(VariantPublishRulesTest, OutcomeMessages)
{
    // Used only for a post the backend did not confirm, where it completes the sentence. It starts
    // with a space because it is appended directly to "unavailable".
    const QString suffix = " (saved locally). Saved locally as posted.";
    EXPECT_EQ(publishOutcomeMessage("skipped", false, suffix), "Publish skipped and logged");
    EXPECT_EQ(publishOutcomeMessage("failed", false, suffix), "Publish failure logged");
    EXPECT_EQ(publishOutcomeMessage("posted", true, suffix), "Publish confirmed and logged");
    EXPECT_EQ(publishOutcomeMessage("posted", false, suffix),
        "Publish confirmation unavailable (saved locally). Saved locally as posted.");
}

TEST(VariantPublishRulesTest, VariantsCsvQuotesEveryCellAndKeepsLineFeeds)
{
    const Instant created = Instant::fromMicros(1741064767000000); // 2025-03-04T05:06:07Z
    const std::vector<Variant> variants = {
        {"v1", "d1", "x", "Say \"hi\"\nthen go", created, created.plusMicros(123456), "dirty"},
        {"v2", "d1", "linkedin", "", created, created, "clean"},
    };
    // Quotes inside a cell are doubled and the line feed stays as it is within the quotes. The
    // header is not quoted, the last row has no line feed after it, and the sync status is not
    // exported.
    EXPECT_EQ(variantsCsv(variants),
        "id,draft_id,platform,body,created_at,updated_at\n"
        "\"v1\",\"d1\",\"x\",\"Say \"\"hi\"\"\nthen go\",\"2025-03-04T05:06:07.000Z\",\"2025-03-04T05:06:07.123Z\"\n"
        "\"v2\",\"d1\",\"linkedin\",\"\",\"2025-03-04T05:06:07.000Z\",\"2025-03-04T05:06:07.000Z\"");
}

// Builds the chain from post to draft to variant. The queue call gets only the variant id, so the
// post id expected in the queued row has to be found through that chain.
class QueueVariantTest : public DataContainerTest {
protected:
    void SetUp() override
    {
        // Registered before `start`, so that the pickers are in place when the scope receives the
        // registry's address.
        plugins.add<DateTimePickers>(pickers);
        start({platformPluginsProvider.overrideWithValue(&plugins),
            messageHostProvider.overrideWithValue(std::shared_ptr<TransientMessageHost>(messages))});
        const QString post = await(ref().read(postRepoProvider)->createPost(NewPost{.title = "Launch"}));
        const QString draft = await(ref().read(draftRepoProvider)->createDraft("Body", std::nullopt, post));
        variantId = await(ref().read(variantRepoProvider)->createVariant("Hello queue", draft, "x"));
        postId = post;
    }

    ComposeQueuePage page()
    {
        return ComposeQueuePage{.page = &pageObject, .go = [this](const QString& r) { routes << r; }, .clock = clock};
    }
    // Queueing returns once the row is stored, so the table tells; a live list may lag it.
    std::vector<ScheduledPost> queued() { return await(ref().read(appDatabaseProvider)->select<ScheduledPost>()); }

    // 2026-03-29T00:30:00Z: 01:30 in Berlin, half an hour before the clocks move to summer time.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Instant::fromSeconds(1774744200));
    // A zone rule in POSIX form: one hour ahead of UTC, two in summer, changing on the last
    // Sundays of March and October. Fixing it here makes the expected times independent of the
    // machine running the test.
    ScopedTimeZone berlin{"CET-1CEST,M3.5.0,M10.5.0/3"};
    PlatformPluginRegistry plugins;
    std::shared_ptr<ScriptedDateTimePickers> pickers = std::make_shared<ScriptedDateTimePickers>();
    std::shared_ptr<RecordingMessageHost> messages = std::make_shared<RecordingMessageHost>();
    QObject pageObject;
    QStringList routes;
    QString variantId;
    QString postId;
};

TEST_F(QueueVariantTest, SuggestedMomentIsOneLocalHourAheadAndStoredInUtc)
{
    // One hour after 01:30 CET is 03:30 CEST, across the skipped hour.
    pickers->dates.push_back(QDate(2026, 3, 29));
    pickers->times.push_back(QTime(3, 30));
    await(queueVariantFromCompose("Hello queue", page(), "x", ref(), variantId));

    ASSERT_EQ(pickers->dateRequests.size(), 1u);
    // The first and the initial day are both today in local time, and the last day is one year on.
    EXPECT_EQ(pickers->dateRequests[0].first, QDate(2026, 3, 29));
    EXPECT_EQ(pickers->dateRequests[0].initial, QDate(2026, 3, 29));
    EXPECT_EQ(pickers->dateRequests[0].last, QDate(2027, 3, 29));
    ASSERT_EQ(pickers->timeRequests.size(), 1u);
    // The clocks jump from 02:00 to 03:00 that night. Adding an hour to the wall time would
    // suggest 02:30, a time that does not exist on this date.
    EXPECT_EQ(pickers->timeRequests[0], QTime(3, 30));

    const auto rows = queued();
    ASSERT_EQ(rows.size(), 1u);
    // 03:30 at two hours ahead of UTC is 01:30 UTC, exactly one hour after the clock's 00:30.
    EXPECT_EQ(rows[0].scheduledFor.toIsoUtc(), "2026-03-29T01:30:00.000Z");
    EXPECT_EQ(rows[0].status, "queued");
    EXPECT_EQ(rows[0].content, "Hello queue");
    EXPECT_EQ(rows[0].variantId, variantId);
    EXPECT_EQ(rows[0].postId, postId);

    ASSERT_EQ(messages->messages.size(), 1u);
    const TransientMessage& shown = messages->messages[0];
    EXPECT_EQ(shown.text, "Queued variant");
    EXPECT_EQ(shown.durationMs, TransientMessage::kUntilDismissed);
    ASSERT_TRUE(shown.action.has_value());
    EXPECT_EQ(shown.action->label, "Open queue");
    // The action goes through the page's `go`, so the route lands in `routes`.
    shown.action->onPressed();
    EXPECT_EQ(routes, QStringList{"/queue"});

    // Queueing the same variant again is allowed and adds a second entry.
    pickers->dates.push_back(QDate(2026, 4, 2));
    pickers->times.push_back(QTime(9, 0));
    await(queueVariantFromCompose("Hello queue", page(), "x", ref(), variantId));
    EXPECT_EQ(queued().size(), 2u);
}

TEST_F(QueueVariantTest, CancellingOrClosingQueuesNothing)
{
    // With no scripted answer the picker acts as cancelled. This call stops at the date, and the
    // next one gets a date but no time.
    await(queueVariantFromCompose("Hello queue", page(), "x", ref(), variantId)); // date cancelled
    EXPECT_TRUE(pickers->timeRequests.empty()) << "no time asked after a cancelled date";

    pickers->dates.push_back(QDate(2026, 3, 30));
    await(queueVariantFromCompose("Hello queue", page(), "x", ref(), variantId)); // time cancelled

    // The page closes while the date picker is up.
    auto closing = std::make_unique<QObject>();
    ComposeQueuePage gone = page();
    gone.page = closing.get();
    // The page object is gone when the call starts, yet a date and a time are both ready, so only
    // the missing page can keep the variant from being queued.
    closing.reset();
    pickers->dates.push_back(QDate(2026, 3, 30));
    pickers->times.push_back(QTime(10, 0));
    await(queueVariantFromCompose("Hello queue", gone, "x", ref(), variantId));

    // One check for all three attempts: no row was stored and no message was shown.
    EXPECT_TRUE(queued().empty());
    EXPECT_TRUE(messages->messages.empty());
}

} // namespace
