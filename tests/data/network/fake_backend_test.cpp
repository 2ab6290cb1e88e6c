/*
 * Checks the scripted HTTP backend that stands in for the server in other tests, using a real
 * client over loopback. It covers how requests are recorded, how scripted, repeated and default
 * answers are chosen, the bearer check, uncompressed sending and shutdown during a delayed answer.
 * The tests script a route, send a request and compare both the answer and the recorded request.
 */
#include "data/network/http_exceptions.h"
#include "data/network/network_logging_client.h"
#include "support/async_helpers.h"
#include "support/fake_backend.h"
#include "support/recording_network_log.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <zlib.h>

using namespace corvanta;
using namespace corvanta::testing;
using namespace std::chrono_literals;

namespace {

// Compresses the data in one call, with the output buffer sized beforehand so that no loop is
// needed.
QByteArray gzip(const QByteArray& data)
{
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // wrapper, matching the "gzip" content encoding.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The bound is asked for after initialisation because it depends on the stream's settings. It
    // is the largest size a single finishing deflate can need.
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    // Cuts the buffer from the bound to the bytes really written, read from the stream before it
    // is released.
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

class FakeBackendTest : public ::testing::Test {
protected:
    FakeBackend backend;
    NetworkLoggingClient client{3000ms, std::make_shared<RecordingNetworkLog>()};
};

TEST_F(FakeBackendTest, RecordsGzippedBodiesDecoded)
{
    backend.on("POST", "/sync/push", FakeResponse::json(200, Json{{"accepted", 1}}));
    const QByteArray body = R"({"changes":[{"table":"posts"}]})";
    await(client.post(backend.url("/sync/push"),
        HttpHeaders{{"content-type", "application/json"}, {"content-encoding", "gzip"}}, gzip(body)));
    const auto sent = backend.requestsTo("POST", "/sync/push");
    ASSERT_EQ(sent.size(), 1u);
    // The recorded body is the decoded one, so tests can read JSON from it whatever encoding the
    // client used.
    EXPECT_EQ(sent[0].body, body);
    EXPECT_EQ(sent[0].json()["changes"][0]["table"], "posts");
}

TEST_F(FakeBackendTest, ScriptsSequencesDefaultsAndTheBearerCheck)
{
    backend.onSequence("GET", "/n", {FakeResponse::json(200, Json{{"n", 1}}), FakeResponse::json(200, Json{{"n", 2}})});
    // The inner await gives the response and the outer one its body text.
    EXPECT_EQ(await(await(client.get(backend.url("/n"))).text()), R"({"n":1})");
    EXPECT_EQ(await(await(client.get(backend.url("/n"))).text()), R"({"n":2})");
    EXPECT_EQ(await(await(client.get(backend.url("/n"))).text()), R"({"n":2})") << "the last answer repeats";

    // Until a default handler is set, a route without a script answers 404.
    EXPECT_EQ(await(client.get(backend.url("/unscripted"))).statusCode(), 404);
    backend.setDefaultHandler([](const RecordedRequest& r) {
        return FakeResponse::json(200, Json{{"path", toStd(r.path)}});
    });
    EXPECT_EQ(await(await(client.get(backend.url("/any/where"))).text()), R"({"path":"/any/where"})");

    // From here on a request carrying another token gets 401, even on a scripted route.
    backend.setValidToken("good");
    EXPECT_EQ(await(client.get(backend.url("/n"), HttpHeaders{{"authorization", "Bearer stale"}})).statusCode(), 401);
    EXPECT_EQ(await(client.get(backend.url("/n"), HttpHeaders{{"authorization", "Bearer good"}})).statusCode(), 200);
    EXPECT_EQ(await(client.get(backend.url("/health"))).statusCode(), 200) << "public without a token";
    // Three sequence reads, the unscripted path, the default path, two bearer requests and the
    // health check make 8.
    EXPECT_EQ(backend.requests().size(), 8u) << "refused requests are recorded too";
}

// The client accepts compressed answers; the loopback library would brotli-compress a JSON
// answer at its slowest setting (a large chunked page took minutes), so the fake sends none.
TEST_F(FakeBackendTest, SendsAnswersAsScriptedEvenToAClientThatAcceptsCompression)
{
    // A long run of one letter would shrink greatly, so any compression would show in the length.
    const QByteArray json = R"({"rows":[")" + QByteArray(20'000, 'a') + R"("]})";
    backend.on("GET", "/plain", FakeResponse::text(200, json, "application/json"));
    auto chunked = FakeResponse::text(200, json, "application/json");
    chunked.chunked = true;
    backend.on("GET", "/chunked", chunked);

    for (const char* path : {"/plain", "/chunked"}) {
        SCOPED_TRACE(path);
        auto response = await(client.get(backend.url(path)));
        EXPECT_FALSE(response.headers().value("content-encoding").has_value());
        EXPECT_EQ(await(response.body()), json);
        // A chunked answer does not announce its length, so only the plain one is compared.
        if (QByteArray(path) == "/plain") {
            EXPECT_EQ(response.contentLength(), json.size());
        }
        const auto asked = backend.requestsTo("GET", path).back().header("accept-encoding");
        EXPECT_TRUE(asked && asked->contains("gzip")) << "recorded as the client sent it";
    }
}

TEST(FakeBackendLifetime, StopsPromptlyDuringAScriptedDelay)
{
    // The client's 60 s limit is longer than the 30 s delay, so the failure at the end comes from
    // the closed connection and not from a time-out.
    NetworkLoggingClient client{60000ms, std::make_shared<RecordingNetworkLog>()};
    QElapsedTimer timer;
    timer.start();
    // Declared outside the block so that the pending call outlives the backend.
    std::optional<Task<HttpResponse>> pending;
    {
        FakeBackend backend;
        backend.on("GET", "/slow", FakeResponse::json(200, Json::object()).withHeaderDelay(30s));
        pending = client.get(backend.url("/slow"));
        // The request must have arrived before the block ends, or the destructor would run with no
        // delayed answer to interrupt.
        ASSERT_TRUE(waitUntil([&] { return backend.count("GET", "/slow") == 1; }));
    }
    EXPECT_LT(timer.elapsed(), 20000) << "the destructor cut the 30 s delay short";
    EXPECT_THROW(await(std::move(*pending)), HttpTransportException) << "the client sees the connection go";
}

} // namespace
