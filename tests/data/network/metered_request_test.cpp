/*
 * Checks the helpers behind metered requests: a JSON POST that carries an idempotency key, the key
 * generator, and the function that turns an error body into short readable text. The POST test
 * scripts the fake backend first, sends through a logging client and then reads back what the
 * server recorded. Its second call reuses the recorded key; the other two tests need no server.
 */
#include "data/network/metered_request.h"
#include "data/network/network_logging_client.h"
#include "support/async_helpers.h"
#include "support/fake_backend.h"
#include "support/recording_network_log.h"
#include "data/network/readable_error_detail.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

TEST(MeteredPost, SendsAJsonPostWithItsIdempotencyKey)
{
    FakeBackend backend;
    NetworkLoggingClient client(std::chrono::milliseconds(3000), std::make_shared<RecordingNetworkLog>());
    backend.on("POST", "/drafts/d1/variants", FakeResponse::json(409, Json{{"detail", "busy"}}));

    auto first = await(meteredPost(client, backend.url("/drafts/d1/variants"), Json{{"platforms", {"x"}}}));
    EXPECT_EQ(first.statusCode(), 409) << "statuses are not judged";
    const auto sent = backend.requests();
    ASSERT_EQ(sent.size(), 1u);
    // A missing header becomes an empty string, which the pattern below rejects, so the test fails
    // there instead of reading an absent value.
    const QString key = sent[0].header("Idempotency-Key").value_or(QString());
    EXPECT_TRUE(QRegularExpression("^\\d{16}-\\d{1,10}$").match(key).hasMatch()) << key.toStdString();
    EXPECT_EQ(sent[0].header("content-type"), "application/json") << "exactly, with no charset added";
    EXPECT_EQ(sent[0].json(), (Json{{"platforms", {"x"}}}));

    // A repeat after a failure passes the key of the first attempt, with whatever body it has now.
    await(meteredPost(
        client, backend.url("/drafts/d1/variants"), QStringLiteral("{\"platforms\":[\"x\",\"reddit\"]}"), key));
    EXPECT_EQ(backend.requests().at(1).header("idempotency-key"), key);
    EXPECT_EQ(backend.requests().at(1).json(), (Json{{"platforms", {"x", "reddit"}}}));
}

TEST(MeteredPost, KeysOfTheSameMicrosecondDifferInTheirRandomPart)
{
    // The clock stays at one instant for both calls, so the 16 digits before the dash are equal
    // and only the random part can differ.
    ManualClock clock(Instant::fromMicros(1712345678901234));
    const QString a = newIdempotencyKey(clock);
    const QString b = newIdempotencyKey(clock);
    EXPECT_TRUE(a.startsWith("1712345678901234-"));
    EXPECT_TRUE(b.startsWith("1712345678901234-"));
    EXPECT_NE(a, b);
    bool ok = false;
    EXPECT_LE(a.section('-', 1).toULongLong(&ok), 0xffffffffULL);
    EXPECT_TRUE(ok);
}

TEST(ReadableErrorDetail, FromBody)
{
    const QString exactly120(120, QLatin1Char('a'));
    const QString longer = exactly120 + QLatin1Char('b');
    // A blank or non-string detail passes on to message. A null or absent message passes on to
    // error, but a blank or numeric one ends the search without a result. A body of 121 characters
    // is cut to 120 plus three dots.
    const std::pair<QString, std::optional<QString>> cases[] = {
        {R"({"detail": "  Draft not found  "})", "Draft not found"},
        {R"({"detail": "  ", "message": " Busy "})", "Busy"},
        {R"({"detail": "", "message": " ", "error": "Real"})", std::nullopt},
        {R"({"detail": null, "message": null, "error": "Real"})", "Real"},
        {R"({"detail": 5, "error": "Real"})", "Real"},
        {R"({"message": 5, "error": "Real"})", std::nullopt},
        {R"({"status": "failed"})", std::nullopt},
        {"  " + exactly120 + "\n", exactly120},
        {longer, exactly120 + "..."},
        {"   \n ", std::nullopt},
        {"", std::nullopt},
        {R"( ["a", "b"] )", R"(["a", "b"])"},
        {R"("just text")", R"("just text")"},
        {"Bad Gateway", "Bad Gateway"},
    };
    for (const auto& [body, expected] : cases)
        EXPECT_EQ(readableErrorDetailFromBody(body), expected) << body.toStdString();
}

} // namespace
