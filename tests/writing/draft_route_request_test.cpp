/*
 * Drives postDraftRoute against a fake backend that replies from a scripted list, then compares
 * the requests that arrived with the expected ones. Two table tests cover the recoveries: a sync
 * and repeat after a draft-not-found 404, a smaller body after a 413 and a compatible body after a
 * 422. Within one call, each repeat must carry the first request's Idempotency-Key, which marks it
 * as the same operation. The last test checks the address builders on their own, without a server.
 */
#include "writing/draft_route_request.h"

#include "data/network/network_logging_client.h"
#include "support/async_helpers.h"
#include "support/fake_backend.h"
#include "support/recording_network_log.h"

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// The detail text, not the status alone, triggers the sync: the row with "Post not found" is also
// a 404 but gets neither a sync nor a repeat.
const Json kDraftNotFoundAnswer{{"detail", "Draft not found"}};

// The recoveries of a request on a draft's route, against the fake backend.
TEST(DraftRouteRequest, RecoversOnceUnderTheFirstKey)
{
    // wantBodies lists the bodies in sending order with their JSON quotes removed, so its length
    // always equals wantRequests.
    struct Case {
        const char* name;
        std::vector<FakeResponse> answers;
        bool withSync;
        bool syncedBefore;
        bool withSmallerBody;
        int wantStatus;
        int wantRequests;
        int wantSyncs;
        QStringList wantBodies;
    };
    // In the last row the 413 switches the body from big to small, the 404 causes one sync, and
    // the third request sends small again and gets the 201: three requests, one sync. In the row
    // before it the second 413 is final, because the smaller body is tried only once.
    const std::vector<Case> cases = {
        {"plain success", {FakeResponse::json(200, {{"ok", true}})}, true, false, true, 200, 1, 0, {"big"}},
        {"draft not found: sync, then the same request",
            {FakeResponse::json(404, kDraftNotFoundAnswer), FakeResponse::json(200, {})}, true, false, false, 200, 2, 1,
            {"big", "big"}},
        {"another 404 is kept", {FakeResponse::json(404, {{"detail", "Post not found"}})}, true, false, false, 404, 1,
            0, {"big"}},
        {"draft not found after a sync just before: no second sync", {FakeResponse::json(404, kDraftNotFoundAnswer)}, true, true,
            false, 404, 1, 0, {"big"}},
        {"draft not found without the rule", {FakeResponse::json(404, kDraftNotFoundAnswer)}, false, false, false, 404, 1, 0,
            {"big"}},
        {"413: the smaller body once", {FakeResponse::json(413, {}), FakeResponse::json(413, {})}, true, false, true,
            413, 2, 0, {"big", "small"}},
        {"413 then draft not found: the repeat keeps the smaller body",
            {FakeResponse::json(413, {}), FakeResponse::json(404, kDraftNotFoundAnswer), FakeResponse::json(201, {})}, true, false,
            true, 201, 3, 1, {"big", "small", "small"}},
    };
    for (const Case& c : cases) {
        FakeBackend backend;
        NetworkLoggingClient client(std::chrono::milliseconds(5000), std::make_shared<RecordingNetworkLog>());
        backend.onSequence("POST", "/drafts/d1/variants", c.answers);
        // The callback counts into this local by reference, so the count may be read only after
        // await has returned the final answer.
        int syncs = 0;
        DraftRouteOptions options;
        // Leaving the callback unset switches the rule off, and the 404 then goes back to the
        // caller after one request.
        if (c.withSync)
            options.syncOnDraftNotFound = [&syncs]() -> Task<void> {
                ++syncs;
                co_return;
            };
        // With this set, a draft-not-found answer is final even though a sync callback is present,
        // which keeps a caller that has just synced from doing it twice.
        options.syncedBefore = c.syncedBefore;
        if (c.withSmallerBody)
            options.smallerBodyAfter413 = [] { return std::optional<QString>(QStringLiteral("\"small\"")); };
        const BackendAnswer answer = await(
            postDraftRoute(client, QUrl(backend.baseUrl() + "/drafts/d1/variants"), "\"big\"", std::move(options)));
        EXPECT_EQ(answer.status, c.wantStatus) << c.name;
        EXPECT_EQ(syncs, c.wantSyncs) << c.name;
        const auto sent = backend.requestsTo("POST", "/drafts/d1/variants");
        // A wrong count ends the whole test, so the rows after it don't run.
        ASSERT_EQ(int(sent.size()), c.wantRequests) << c.name;
        QStringList bodies;
        for (const auto& request : sent) {
            bodies.append(QString::fromUtf8(request.body).remove('"'));
            // The key's value is not fixed here; what matters is that a repeat reuses the first
            // one instead of making its own.
            EXPECT_EQ(request.header("Idempotency-Key"), sent.front().header("Idempotency-Key")) << c.name;
        }
        EXPECT_EQ(bodies, c.wantBodies) << c.name;
    }
}

// The compatibility retry after a 422 and the smaller body after a 413 take one turn between
// them, and the caller hears every answer in order.
TEST(DraftRouteRequest, OneBodyRetryAtMostAndEveryAnswerHeard)
{
    // The last entry of wantHeard doubles as the expected final status. wantRefusedDetail stays
    // empty where the 422 callback isn't run or the refusal has no detail.
    struct Case {
        const char* name;
        std::vector<FakeResponse> answers;
        bool withCompatibleBody;
        QStringList wantBodies;
        std::vector<int> wantHeard;
        QString wantRefusedDetail = {};
    };
    // In the second row the 422 uses up the shared turn, so the 413 that follows is returned
    // although a smaller body is on offer. The third row shows the same in the opposite order.
    const std::vector<Case> cases = {
        {"422: the compatible body once", {FakeResponse::json(422, {{"detail", "bad"}}), FakeResponse::json(200, {})},
            true, {"big", "compatible"}, {422, 200}, "bad"},
        {"422 then 413: no smaller body after it",
            {FakeResponse::json(422, Json::object()), FakeResponse::json(413, {})}, true, {"big", "compatible"},
            {422, 413}},
        {"413 then 422: no compatible body after it",
            {FakeResponse::json(413, {}), FakeResponse::json(422, Json::object())}, true, {"big", "small"}, {413, 422}},
        {"422 without the rule is kept", {FakeResponse::json(422, Json::object())}, false, {"big"}, {422}},
    };
    for (const Case& c : cases) {
        FakeBackend backend;
        NetworkLoggingClient client(std::chrono::milliseconds(5000), std::make_shared<RecordingNetworkLog>());
        backend.onSequence("POST", "/drafts/polish_preview", c.answers);
        std::vector<int> heard;
        QString refusedDetail;
        DraftRouteOptions options;
        // Set in every row, so a 413 that goes without a retry shows that the turn was already
        // spent, not that the callback was absent.
        options.smallerBodyAfter413 = [] { return std::optional<QString>(QStringLiteral("\"small\"")); };
        if (c.withCompatibleBody)
            options.compatibleBodyAfter422 = [&](const BackendAnswer& refused) {
                // The callback receives the refusal itself; a 422 with an empty object has no
                // detail and leaves an empty string.
                refusedDetail = refused.errorDetail().value_or(QString());
                return std::optional<QString>(QStringLiteral("\"compatible\""));
            };
        // Called for refusals that are retried as well as for the final answer, so a row with two
        // requests hears two statuses.
        options.onAnswer = [&](const BackendAnswer& answer) { heard.push_back(answer.status); };
        const BackendAnswer answer = await(
            postDraftRoute(client, QUrl(backend.baseUrl() + "/drafts/polish_preview"), "\"big\"", std::move(options)));
        EXPECT_EQ(answer.status, c.wantHeard.back()) << c.name;
        EXPECT_EQ(heard, c.wantHeard) << c.name;
        const auto sent = backend.requestsTo("POST", "/drafts/polish_preview");
        QStringList bodies;
        for (const auto& request : sent) {
            bodies.append(QString::fromUtf8(request.body).remove('"'));
            EXPECT_EQ(request.header("Idempotency-Key"), sent.front().header("Idempotency-Key")) << c.name;
        }
        EXPECT_EQ(bodies, c.wantBodies) << c.name;
        EXPECT_EQ(refusedDetail, c.wantRefusedDetail) << c.name << ": the retry is chosen from the refusal";
    }
}

// Every draft route hangs below the base without its trailing slashes, the id as one segment.
TEST(DraftRouteRequest, AddressesSitBelowTheBaseWithTheIdAsOneSegment)
{
    // Characters that would split or end the path must be escaped inside the id: in "a b/c?d#e%"
    // the slash becomes %2F, the question mark %3F, the hash %23 and the percent sign %25. An id
    // such as draft_7 passes unchanged.
    const struct {
        QString address;
        const char* want;
    } cases[] = {
        {draftVariantsAddress("http://h/api", "d1"), "http://h/api/drafts/d1/variants"},
        {draftVariantsAddress("http://h/api//", "a b/c?d#e%"), "http://h/api/drafts/a%20b%2Fc%3Fd%23e%25/variants"},
        {draftPolishAddress("http://h/api/", "draft_7"), "http://h/api/drafts/draft_7/polish"},
        {draftCoverImageAddress("http://h", "x/y"), "http://h/drafts/x%2Fy/cover-image"},
        {draftPolishPreviewAddress("http://h/api/"), "http://h/api/drafts/polish_preview"},
        {draftsFromSourcesAddress("http://h/api/"), "http://h/api/drafts/from_sources"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.address, c.want);
}

} // namespace
