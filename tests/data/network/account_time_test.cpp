/*
 * Checks how the Date of an HTTP answer is read and how it corrects a clock that is wrong. The
 * first test hands text straight to the parser. The second sends a request through the client to a
 * local fake server whose time is set by hand, then looks at the AccountClock that was given to
 * the client, since the offset learned there is the only trace an accepted answer leaves.
 */
#include "data/network/account_time.h"
#include "data/network/network_logging_client.h"
#include "support/async_helpers.h"
#include "support/fake_backend.h"
#include "support/recording_network_log.h"

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

TEST(HttpDate, ReadsTheThreeFormsAndNothingElse)
{
    const Instant expected = Instant::fromSeconds(784111777); // 1994-11-06 08:49:37 UTC
    struct Case {
        const char* text;
        std::optional<Instant> read;
    };
    // The accepted spellings all name the same instant: surrounding blanks are ignored, and the
    // form without a zone is read as UTC. A numeric offset, a day February lacks, an unknown month
    // and hour 25 give nullopt rather than a nearby time.
    const Case cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", expected},
        {"  Sun, 06 Nov 1994 08:49:37 GMT ", expected},
        {"Sunday, 06-Nov-94 08:49:37 GMT", expected},
        {"Sun Nov  6 08:49:37 1994", expected},
        {"Sun, 06 Nov 1994 08:49:37 +0100", std::nullopt},
        {"Sun, 31 Feb 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Foo 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 25:49:37 GMT", std::nullopt},
        {"1994-11-06T08:49:37Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseHttpDate(QString::fromLatin1(c.text)), c.read) << c.text;
    // The fraction is cut off, not rounded: 0.999999 s past 08:49:37 must still be written as :37,
    // not :38.
    EXPECT_EQ(parseHttpDate(FakeBackend::httpDate(expected.plusMicros(999'999))), expected);
}

// A device whose clock is a minute ahead learns the account's time from the Date of the
// backend's successful answers, and from no one else's: another server's clock, a cache's old
// answer, or a refusal (a proxy's, a captive page's) says nothing of the account's.
TEST(AccountTimeClient, LearnsFromTheBackendsAnswersOnly)
{
    const Instant backendNow = Instant::fromSeconds(1'800'000'000).plusMicros(300'000);
    auto backendClock = std::make_shared<ManualClock>(backendNow);
    struct Case {
        const char* name;
        bool otherServer;
        bool cached;
        int status;
        bool learns;
    };
    const Case cases[] = {
        {"the backend", false, false, 200, true},
        {"another server", true, false, 200, false},
        {"a cached answer", false, true, 200, false},
        {"a refusal", false, false, 503, false},
        {"a redirect", false, false, 302, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBackend backend;
        FakeBackend other;
        // Both servers get the same clock and answer, so in the "another server" case only the
        // origin can make the difference.
        for (FakeBackend* server : {&backend, &other}) {
            server->setClock(backendClock);
            FakeResponse answer = FakeResponse::json(c.status, Json::object());
            if (c.cached)
                answer.withHeader(QStringLiteral("Age"), QStringLiteral("120"));
            server->on(QStringLiteral("GET"), QStringLiteral("/health"), answer);
        }
        auto wall = std::make_shared<ManualClock>(backendNow.plusSeconds(60));
        auto clock = std::make_shared<AccountClock>(wall, wall);
        AccountTimeClient client(
            std::make_shared<NetworkLoggingClient>(std::chrono::seconds(60), std::make_shared<RecordingNetworkLog>()),
            clock, backend.baseUrl());
        const HttpResponse answer = await(client.get((c.otherServer ? other : backend).url(QStringLiteral("/health"))));
        EXPECT_EQ(answer.statusCode(), c.status);
        if (!c.learns) {
            EXPECT_FALSE(clock->offset());
            EXPECT_EQ(clock->now(), wall->now());
            continue;
        }
        // Stops the test here if nothing was learned, as the lines below dereference the offset.
        ASSERT_TRUE(clock->offset());
        // The header carries whole seconds, so the 0.3 s is lost on the way and the stated
        // uncertainty has to cover it. An uncorrected clock would be off by 60,000,000
        // microseconds, far beyond the 500,000 allowed below.
        EXPECT_LE(std::abs(clock->now().micros() - backendNow.micros()), clock->offset()->uncertaintyMicros());
        EXPECT_LE(clock->offset()->uncertaintyMicros(), 500'000);
    }
}

} // namespace
