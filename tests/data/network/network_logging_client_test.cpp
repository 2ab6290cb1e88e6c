/*
 * Tests an HTTP client against a scripted local server: time-outs, retries, redirects, body
 * limits, socket options and logging. A test registers the server's answer first, then awaits the
 * response head and, as a separate step that can fail by itself, the body. The fixture shares one
 * backend, one recording log and one client, and tests compare the order of log lines with what
 * reached the server. Time-out resolution, buffer growth, size texts and charset decoding are
 * checked without sending anything. The last test swaps the recording log for the process-wide
 * logger and reads its file.
 */
#include "data/network/http_exceptions.h"
#include "data/network/network_logging_client.h"
#include "data/network/tcp_no_delay.h"
#include "support/async_helpers.h"
#include "support/fake_backend.h"
#include "support/recording_network_log.h"

#include "logging/app_logger.h"

#include <QElapsedTimer>
#include <algorithm>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <thread>

using namespace corvanta;
using namespace corvanta::testing;
using namespace std::chrono_literals;

namespace {

// Far above what any answer of the fake backend needs, however loaded the machine; tests of a
// time-out lower the limit instead, against an answer that never comes.
constexpr auto kTestTimeout = 60s;
// An hour outlasts the limits used with it (150 ms on the client, 300 ms on one request), so only
// the client can end the wait.
constexpr auto kNever = std::chrono::hours(1);

// GoogleTest builds a new fixture for each test, so request counts and log lines start empty and a
// lowered limit does not leak into the next test.
class NetworkLoggingClientTest : public ::testing::Test {
protected:
    // The new client writes to the fixture's log, so a test may replace its client midway and
    // still find the lines of both in one list.
    std::unique_ptr<NetworkLoggingClient> makeClient(std::chrono::milliseconds timeout)
    {
        return std::make_unique<NetworkLoggingClient>(timeout, log);
    }

    // The order of these members matters: makeClient reads the log, so the log must be initialized
    // before the client. Destruction runs in reverse, so the client is gone before the backend it
    // talks to.
    FakeBackend backend;
    std::shared_ptr<RecordingNetworkLog> log = std::make_shared<RecordingNetworkLog>();
    std::unique_ptr<NetworkLoggingClient> client = makeClient(kTestTimeout);
};

// A positive number in the header, with spaces trimmed, decides alone and may go below the floor.
// Otherwise an AI route gets the larger of the default and 180 s: a default of 60 s becomes 180 s,
// one of 300 s stays. Other paths keep the default.
TEST(NetworkLoggingClientTimeout, ResolvesHeaderOverrideLongRunningFloorAndDefault)
{
    struct Case {
        const char* name;
        std::chrono::milliseconds defaultTimeout;
        QString path;
        std::optional<QString> header;
        std::chrono::milliseconds expected;
    };
    const Case cases[] = {
        {"plain path keeps the default", 60s, "/brellow/posts", std::nullopt, 60s},
        {"variants waits at least 180 s", 60s, "/brellow/drafts/d1/variants", std::nullopt, 180s},
        {"a larger default wins on AI routes", 300s, "/brellow/drafts/d1/variants", std::nullopt, 300s},
        {"a trailing slash is not an AI route", 60s, "/brellow/drafts/d1/variants/", std::nullopt, 60s},
        {"AI route suffixes ignore case", 60s, "/brellow/Drafts/D1/COVER-IMAGE", std::nullopt, 180s},
        {"polish_preview", 60s, "/brellow/drafts/polish_preview", std::nullopt, 180s},
        {"from_sources", 60s, "/brellow/drafts/from_sources", std::nullopt, 180s},
        {"header beats the AI floor", 60s, "/brellow/drafts/d1/variants", " 30 ", 30s},
        {"header works on any path", 60s, "/brellow/posts", "5", 5s},
        {"zero is ignored", 60s, "/brellow/drafts/d1/polish", "0", 180s},
        {"negative is ignored", 60s, "/brellow/drafts/d1/polish", "-5", 180s},
        {"a word is ignored", 60s, "/brellow/posts", "soon", 60s},
    };
    for (const auto& c : cases) {
        NetworkLoggingClient client(c.defaultTimeout, std::make_shared<RecordingNetworkLog>());
        // The request is only handed to resolveTimeout and never sent, so nothing has to listen on
        // this port.
        HttpRequest request(QStringLiteral("POST"), QUrl(QStringLiteral("http://127.0.0.1:1") + c.path));
        // Without a value the header stays absent, which keeps the "no header" cases apart from
        // those whose header is ignored.
        if (c.header)
            request.headers.set(QStringLiteral("x-brellow-timeout-seconds"), *c.header);
        EXPECT_EQ(client.resolveTimeout(request), c.expected) << c.name;
    }
}

TEST_F(NetworkLoggingClientTest, LogsOneRequestAndOneResponseLineWithoutHeadersOrBodies)
{
    // Not a compressible type, so the declared length is the body's own.
    backend.on("POST", "/echo", FakeResponse::text(201, "{\"ok\":true}", "application/octet-stream"));
    auto response = await(client->post(backend.url("/echo?x=1"),
        HttpHeaders{{"content-type", "application/json"}, {"authorization", "Bearer secret-token"}}, "{\"a\":1}"));
    EXPECT_EQ(response.statusCode(), 201);
    EXPECT_EQ(await(response.body()), "{\"ok\":true}");
    EXPECT_EQ(await(response.text()), "{\"ok\":true}") << "the body can be read again";

    // The assertion stops the test here if a line is missing, because the entries are read by
    // index below.
    ASSERT_EQ(log->kinds(), (QStringList{"request", "response"}));
    const auto& req = log->lines[0];
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.url, backend.baseUrl() + "/echo?x=1");
    // The 7 bytes are those of {"a":1}; the 11 of the response further down are those of
    // {"ok":true}.
    EXPECT_EQ(req.bodyBytes, 7);
    const auto& res = log->lines[1];
    EXPECT_EQ(res.statusCode, 201);
    EXPECT_GE(res.elapsedMs, 0);
    EXPECT_EQ(res.responseBytes, 11);

    // The server got the headers and body; the log line carries neither.
    const auto recorded = backend.requestsTo("POST", "/echo");
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].bearerToken(), "secret-token");
    EXPECT_EQ(recorded[0].queryValue("x"), "1");
    EXPECT_EQ(recorded[0].json(), (Json{{"a", 1}}));
}

#if defined(Q_OS_UNIX)
// The GET comes first to show the socket's state before any body was sent. The POST then has to
// change that same connection, so the test depends on this order and on the server keeping the
// connection open.
TEST(NetworkLoggingClientSockets, ARequestWithABodyTurnsOffNagleOnItsConnection)
{
    // A server that keeps connections open, so the one a GET opened carries the POST too.
    FakeBackend server(QStringLiteral("/brellow"), true);
    server.on("GET", "/ping", FakeResponse::text(200, "ok"));
    server.on("POST", "/push", FakeResponse::json(200, Json::object()));
    NetworkLoggingClient client(kTestTimeout, std::make_shared<RecordingNetworkLog>());
    const auto port = quint16(server.port());
    // The sockets are listed anew at each call. The check for an empty list is needed because
    // all_of is true for an empty range, which would let the test pass with no connection at all.
    auto allNoDelay = [port] {
        const std::vector<int> sockets = tcpSocketsToPort(port);
        return !sockets.empty() &&
            std::all_of(sockets.begin(), sockets.end(), [](int fd) { return hasTcpNoDelay(fd); });
    };

    // The inner await yields the response head, the outer one the body. Reading the body to its
    // end leaves the connection free for the POST.
    await(await(client.get(server.url("/ping"))).body());
    ASSERT_FALSE(tcpSocketsToPort(port).empty()) << "the connection stays open";
    EXPECT_FALSE(allNoDelay()) << "a bodiless request leaves the socket as it is";

    await(await(client.post(server.url("/push"), HttpHeaders{}, QByteArray(200'000, 'x'))).body());
    EXPECT_TRUE(allNoDelay());
    EXPECT_EQ(server.requestsTo("POST", "/push").size(), 1u);
}
#endif

// Eleven bytes are read, yet the log has no size for them: the logged figure is the declared
// length, which a chunked answer lacks. Index 1 is the response line, after the request line.
TEST_F(NetworkLoggingClientTest, ChunkedAnswerLogsNoResponseBytes)
{
    auto answer = FakeResponse::json(200, Json{{"ok", true}});
    answer.chunked = true;
    backend.on("GET", "/stream", answer);
    auto response = await(client->get(backend.url("/stream")));
    EXPECT_EQ(await(response.text()), "{\"ok\":true}");
    ASSERT_EQ(log->countOf("response"), 1);
    EXPECT_FALSE(log->lines[1].responseBytes.has_value());
}

// Bytes that repeat nowhere, so that a piece read to the wrong place or twice shows.
QByteArray distinctBytes(qsizetype size)
{
    QByteArray out(size, Qt::Uninitialized);
    // A fixed start value gives the same bytes in each run, so a failure can be repeated. It must
    // not be zero, since shifts and exclusive-ors of zero stay zero and the whole array would be
    // zeros.
    std::uint32_t state = 2463534242u;
    for (char& c : out) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Only the low 8 bits are stored; the full 32-bit state carries on to the next byte.
        c = char(state);
    }
    return out;
}

// The same body under "/declared" with its length and under "/chunked" without one.
void serveWithAndWithoutALength(FakeBackend& backend, const QByteArray& body)
{
    backend.on("GET", "/declared", FakeResponse::text(200, body, "application/octet-stream"));
    auto chunked = FakeResponse::text(200, body, "application/octet-stream");
    chunked.chunked = true;
    backend.on("GET", "/chunked", chunked);
}

// Several times the read-ahead, so the body comes in many reads and, without a declared
// length, moves from its first block into a larger one.
TEST_F(NetworkLoggingClientTest, ALargeBodyIsReadWholeAndInOrderWithOrWithoutADeclaredLength)
{
    // With a read-ahead of 1 MiB this is 3145735 bytes. The extra 7 keep the size off a block
    // boundary, so the last read is a partial one.
    const QByteArray sent = distinctBytes(3 * HttpResponse::kReadAheadBytes + 7);
    serveWithAndWithoutALength(backend, sent);
    const qint64 cap = 2 * HttpResponse::kReadAheadBytes + 3;

    for (const char* path : {"/declared", "/chunked"}) {
        SCOPED_TRACE(path);
        auto whole = await(client->get(backend.url(path)));
        EXPECT_EQ(whole.contentLength().has_value(), QByteArray(path) == "/declared");
        // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of binary data,
        // which EXPECT_EQ would do.
        EXPECT_TRUE(await(whole.body()) == sent);
        EXPECT_FALSE(whole.bodyTruncated());

        HttpRequest request("GET", backend.url(path));
        // A cap on the request cuts the body short and marks it as truncated. A cap set on the
        // client with setMaxBodyBytes makes the read fail instead.
        request.maxBodyBytes = cap;
        auto capped = await(client->send(request));
        EXPECT_TRUE(await(capped.body()) == sent.left(cap));
        EXPECT_TRUE(capped.bodyTruncated());
    }
}

// A body of unknown length doubles while small. Once it outgrows the read-ahead it moves, once,
// into a block large enough to be its own mapping, which grows from there without a copy;
// doubling on the heap instead would copy a large body at each step and keep the old blocks.
TEST(HttpBodyGrowth, ASmallBodyDoublesALargeOneMovesOnceIntoItsOwnMappingAndTheLimitBoundsBoth)
{
    constexpr qint64 kKilo = 1024;
    constexpr qint64 kMega = kKilo * kKilo;
    constexpr qint64 kOwn = HttpResponse::kOwnMappingBytes;
    // The table relies on both facts. Since kOwn is above 32 MiB, doubling it passes 64 MiB, and
    // so the case with that limit must end at the limit and not at twice kOwn.
    static_assert(HttpResponse::kReadAheadBytes == kMega && kOwn > 32 * kMega);
    // A row reads: the block now holds capacity bytes, needed bytes must fit, and limit is the
    // most it should take.
    struct Case {
        qint64 capacity;
        qint64 needed;
        qint64 limit;
        qint64 grown;
    };
    // From 16 KiB with 20 KiB needed, doubling gives 32 KiB, which a limit of 24 KiB lowers to 24.
    // One byte over 1 MiB passes the read-ahead, so the block jumps to kOwn instead of 2 MiB. With
    // 5 MiB needed and a limit of 3 MiB, the need wins and 5 MiB come back.
    const Case cases[] = {
        {0, 16 * kKilo, 64 * kMega, 16 * kKilo},
        {16 * kKilo, 20 * kKilo, 64 * kMega, 32 * kKilo},
        {512 * kKilo, 600 * kKilo, 64 * kMega, kMega},
        {kMega, kMega + 1, 64 * kMega, kOwn},
        {600 * kKilo, 2 * kMega, 64 * kMega, kOwn},
        {kOwn, kOwn + 1, 64 * kMega, 64 * kMega},
        {kOwn, kOwn + 1, 1024 * kMega, 2 * kOwn},
        // The limit bounds the block, but never below what is needed.
        {kMega, kMega + 1, 3 * kMega, 3 * kMega},
        {16 * kKilo, 20 * kKilo, 24 * kKilo, 24 * kKilo},
        {kMega, 5 * kMega, 3 * kMega, 5 * kMega},
    };
    for (const Case& c : cases)
        EXPECT_EQ(grownBodyCapacity(c.capacity, c.needed, c.limit), c.grown)
            << c.capacity << " holding, " << c.needed << " needed, " << c.limit << " at most";
}

// A GET is repeated after a transport failure or a time-out, but a 500 is a complete answer. Each
// call therefore logs one request and one response with no retry line between, and the server
// counts a single arrival.
TEST_F(NetworkLoggingClientTest, ErrorStatusesAreAnswersAndAreNotRetried)
{
    backend.on("GET", "/boom", FakeResponse::json(500, Json{{"detail", "kaput"}}));
    backend.on("GET", "/missing", FakeResponse::json(404, Json{{"detail", "nope"}}));

    auto boom = await(client->get(backend.url("/boom")));
    EXPECT_EQ(boom.statusCode(), 500);
    EXPECT_EQ(await(boom.text()), "{\"detail\":\"kaput\"}");
    auto missing = await(client->get(backend.url("/missing")));
    EXPECT_EQ(missing.statusCode(), 404);

    EXPECT_EQ(backend.count("GET", "/boom"), 1);
    EXPECT_EQ(log->kinds(), (QStringList{"request", "response", "request", "response"}));
    EXPECT_EQ(log->lines[1].statusCode, 500);
}

TEST_F(NetworkLoggingClientTest, GetThatTimesOutTwiceFailsWithTheTimeoutErrorAfterOneRetry)
{
    backend.on("GET", "/slow", FakeResponse::json(200, Json::object()).withHeaderDelay(kNever));
    // The limit is fixed when a client is built, so a shorter one needs a new client. It applies
    // to each attempt separately.
    client = makeClient(150ms);

    QElapsedTimer timer;
    timer.start();
    EXPECT_THROW(await(client->get(backend.url("/slow"))), HttpTimeoutException);
    // Two time-outs and the pause between them (coarse timers may end a little early).
    EXPECT_GE(timer.elapsed(), 2 * 150 + 300);

    // Both attempts log their own request and exception. The info line between them announces the
    // retry, and nothing follows the second exception because there is no third attempt.
    EXPECT_EQ(log->kinds(), (QStringList{"request", "exception", "info", "request", "exception"}));
    EXPECT_EQ(log->lines[1].message, "network_client.send");
    EXPECT_EQ(log->lines[1].fields, (Json{{"method", "GET"}, {"url", toStd(backend.baseUrl() + "/slow")}}));
    EXPECT_EQ(log->lines[2].message, "network_client.retry");
    EXPECT_EQ(log->lines[2].fields["method"], "GET");
    EXPECT_TRUE(log->lines[2].fields.contains("error"));
    // The client's failure does not wait for the server to record the second request, so the count
    // is polled instead of read once.
    EXPECT_TRUE(waitUntil([&] { return backend.count("GET", "/slow") == 2; }));
}

TEST_F(NetworkLoggingClientTest, GetRetryCanSucceedAndKeepsHeadersButNotTheBody)
{
    // A dropped first answer, so the retry's answer needs no time limit tight enough to fail the first.
    backend.onSequence("GET", "/flaky", {FakeResponse::dropped(), FakeResponse::json(200, Json{{"try", 2}})});

    auto response = await(client->send(HttpRequest("GET", backend.url("/flaky"), HttpHeaders{{"x-trace", "t1"}})));
    EXPECT_EQ(await(response.text()), "{\"try\":2}");
    EXPECT_EQ(log->kinds(), (QStringList{"request", "exception", "info", "request", "response"}));
    const auto seen = backend.requestsTo("GET", "/flaky");
    ASSERT_EQ(seen.size(), 2u);
    // Index 1 is the repeated request; the caller's header has to be on it just as on the first.
    EXPECT_EQ(seen[1].header("x-trace"), "t1");
}

// The limit bounds each silence, not the whole transfer. With pieces 1000 ms apart and a limit of
// 3500 ms, the wait starts over at each piece, while a body that stops midway runs into the limit.
TEST_F(NetworkLoggingClientTest, BodyWaitsAreBoundedByTheTimeOutButASlowLiveBodyIsRead)
{
    // Each pause is below the time-out although the whole body takes longer (the margin per
    // pause is kept wide for a loaded machine).
    auto slow = FakeResponse::text(200, QByteArray(2000, 'x'));
    slow.trickleInterval = 1000ms;
    backend.on("GET", "/download", slow);
    auto stalled = FakeResponse::text(200, QByteArray(2000, 'x'));
    stalled.stallMidBody = true;
    backend.on("GET", "/stalled", stalled);
    client = makeClient(3500ms);

    auto response = await(client->get(backend.url("/download")));
    EXPECT_EQ(await(response.body()).size(), 2000);
    EXPECT_EQ(log->countOf("exception"), 0);

    auto stuck = await(client->get(backend.url("/stalled")));
    // The head arrived in time, so the call itself succeeds and the stall shows only when the body
    // is read.
    EXPECT_EQ(stuck.statusCode(), 200);
    EXPECT_THROW(await(stuck.body()), HttpTimeoutException);
    EXPECT_THROW(await(stuck.body()), HttpException) << "a second read fails too instead of waiting";
}

// The cap is lowered here instead of sending 64 MB. An answer that declares a length beyond it
// is refused before its body is read (this one sends its body only much later); one without a
// declared length is refused as it passes the cap (this one would never end).
TEST_F(NetworkLoggingClientTest, BodyBeyondTheCapFailsWithAClearErrorAsSoonAsItIsKnown)
{
    EXPECT_EQ(describeByteSize(HttpResponse::kMaxBodyBytes), QStringLiteral("64 MB"));
    constexpr qint64 kCap = 64 * 1024;
    // This is 65537 bytes, one more than the cap, so the refusal is tested right at its edge.
    const QByteArray big(kCap + 1, 'x');
    backend.on("GET", "/declared",
        FakeResponse::text(200, big, "application/octet-stream").withBodyDelay(std::chrono::hours(1)));
    auto endless = FakeResponse::text(200, QByteArray(1024, 'x'), "application/octet-stream");
    endless.endless = true;
    backend.on("GET", "/endless", endless);
    backend.on("GET", "/at-cap", FakeResponse::text(200, big.left(kCap), "application/octet-stream"));
    // Five seconds are far below the hour by which the declared body is delayed. A client that
    // waited for that body would time out and end in the second catch, which reports a failure.
    client = makeClient(5s);
    // The cap belongs to the client object, so it has to be set after makeClient has replaced the
    // client.
    client->setMaxBodyBytes(kCap);

    for (const char* path : {"/declared", "/endless"}) {
        // The call returns normally even for an answer that is too large; the error comes from
        // body().
        auto response = await(client->get(backend.url(path)));
        try {
            await(response.body());
            ADD_FAILURE() << path << " was read";
        } catch (const HttpBodyTooLargeException& e) {
            EXPECT_TRUE(e.message().contains("larger than 64 KB")) << toStd(e.message());
        } catch (const HttpException& e) {
            ADD_FAILURE() << path << ": " << toStd(e.toString());
        }
    }
    // The cap is inclusive: exactly 65536 bytes are still delivered in full.
    auto atCap = await(client->get(backend.url("/at-cap")));
    EXPECT_EQ(await(atCap.body()).size(), kCap);
}

// The log names what the network layer saw: a connection closed before any answer used to
// read "Unknown error", Qt's text once it may not send the request again.
TEST_F(NetworkLoggingClientTest, TransportFailuresAreLoggedWithTheNetworkLayersOwnError)
{
    backend.on("POST", "/drop", FakeResponse::dropped());
    const QUrl refused(QStringLiteral("http://127.0.0.1:%1/brellow/posts").arg(closedLoopbackPort()));
    // Each expected text must occur somewhere in the logged error: the readable cause as well as
    // Qt's name for the error.
    struct Case {
        QUrl url;
        QStringList expected;
    };
    const Case cases[] = {
        {backend.url("/drop"),
            {"ClientException: Connection closed before an answer arrived", "QNetworkReply::ContentReSendError"}},
        {refused, {"ClientException: Connection refused", "QNetworkReply::ConnectionRefusedError, code 1"}},
    };
    for (const Case& c : cases) {
        // Emptying the list lets each case count its own exception. A POST is not retried, so
        // there is exactly one, and it is the last line.
        log->lines.clear();
        EXPECT_THROW(await(client->post(c.url, {}, "{}")), HttpTransportException);
        ASSERT_EQ(log->countOf("exception"), 1);
        const QString error = log->lines.back().error;
        for (const QString& part : c.expected)
            EXPECT_TRUE(error.contains(part)) << toStd(error);
        EXPECT_FALSE(error.contains(QStringLiteral("ClientException: Unknown error"))) << toStd(error);
    }
}

TEST_F(NetworkLoggingClientTest, TheDefaultCapIs64MegabytesAndADeclaredLengthBeyondItIsRefusedUnread)
{
    EXPECT_EQ(client->maxBodyBytes(), 64LL * 1024 * 1024);
    // The head alone promises too much; the few bytes sent are never waited for.
    auto promise = FakeResponse::text(200, "xxxx", "application/octet-stream");
    promise.dropMidBody = true;
    // Four bytes are sent against a promise of 67108865, and then the connection drops. A client
    // that tried to read on would report a transport error, which the catch below does not accept.
    promise.declaredLength = HttpResponse::kMaxBodyBytes + 1;
    backend.on("GET", "/huge", promise);
    auto response = await(client->get(backend.url("/huge")));
    try {
        await(response.body());
        ADD_FAILURE() << "was read";
    } catch (const HttpBodyTooLargeException& e) {
        EXPECT_TRUE(e.message().startsWith("The answer is larger than 64 MB, uri=")) << toStd(e.message());
    }
}

// A larger unit is used only when it divides the size exactly, so no rounded figure appears: 256 *
// 1024 gives 256 KB, but one byte over 1 MiB is written out in bytes.
TEST(HttpBodyCap, NamesItsOwnSize)
{
    EXPECT_EQ(describeByteSize(64LL * 1024 * 1024), "64 MB");
    EXPECT_EQ(describeByteSize(256 * 1024), "256 KB");
    EXPECT_EQ(describeByteSize(1000), "1000 bytes");
    EXPECT_EQ(describeByteSize(1024 * 1024 + 1), "1048577 bytes");
}

TEST_F(NetworkLoggingClientTest, AnEndlessBodyIsReadOnlyUpToTheCallersCap)
{
    FakeResponse endless = FakeResponse::text(200, "0123456789abcdef", "application/octet-stream");
    endless.endless = true;
    backend.on("GET", "/endless", endless);
    HttpRequest request("GET", backend.url("/endless"));
    // The cap is 3145733 bytes: 196608 whole repeats of the 16-byte piece and 5 bytes more. The
    // cut thus falls inside a piece, and the body must still have exactly that size.
    request.maxBodyBytes = 3 * 1024 * 1024 + 5;
    auto response = await(client->send(request));
    const QByteArray body = await(response.body());
    EXPECT_EQ(body.size(), *request.maxBodyBytes);
    EXPECT_TRUE(response.bodyTruncated());
    // Twenty characters reach past the first 16-byte piece, so this also checks that the second
    // one follows without a gap.
    EXPECT_TRUE(body.startsWith("0123456789abcdef0123"));
}

// A fast peer with a large answer: the network layer takes in at most about the read-ahead
// before the reader reads, from the first request of a client on, and stays so far ahead of it.
// The answer comes while this thread is held up, so nothing here can tell the network layer
// about the bound in time: only what the client did as it started the request counts.
TEST_F(NetworkLoggingClientTest, TheNetworkLayerStaysOnlyTheReadAheadAheadOfTheReader)
{
    // At 16 times the read-ahead, a network layer without a bound would have room to go far past
    // the 2 MiB allowed below.
    const QByteArray sent = distinctBytes(16 * HttpResponse::kReadAheadBytes);
    serveWithAndWithoutALength(backend, sent);
    for (const char* path : {"/declared", "/chunked"}) {
        SCOPED_TRACE(path);
        // A new client for each path makes every measured request the first one of its client.
        client = makeClient(kTestTimeout);
        // The task is kept and not awaited yet; the request is already on its way, as the wait for
        // its arrival at the server shows.
        Task<HttpResponse> asking = client->get(backend.url(path));
        ASSERT_TRUE(waitUntil([&] { return backend.count("GET", path) == 1; }));
        std::this_thread::sleep_for(300ms);
        const auto response = await(std::move(asking));
        qint64 most = response.bytesWaiting();
        // Declared after the response and the maximum that its handler refers to, the timer is
        // destroyed before them at the end of each round.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] { most = std::max(most, response.bytesWaiting()); });
        watch.start(1);
        // Running the event loop before anyone reads lets the waiting bytes pile up to their peak
        // while the timer samples them each millisecond.
        QTest::qWait(50);
        EXPECT_TRUE(await(response.body()) == sent);
        EXPECT_LE(most, 2 * HttpResponse::kReadAheadBytes);
    }
}

// The overall limit covers the head and the body together. In the first half the head arrives in
// time and the body read fails; in the second no head comes, so the call itself fails.
TEST_F(NetworkLoggingClientTest, AnOverallLimitEndsABodyThatKeepsTrickling)
{
    // Each piece comes well within the idle time-out; only the overall limit can end the read.
    auto trickle = FakeResponse::text(200, QByteArray(4000, 'x'), "application/octet-stream");
    // Pieces 2 s apart stay within the client's 60 s idle limit but go beyond the 400 ms allowed
    // overall.
    trickle.trickleInterval = 2s;
    backend.on("GET", "/trickle", trickle);
    HttpRequest request("GET", backend.url("/trickle"));
    request.totalTimeout = 400ms;
    auto response = await(client->send(request));
    try {
        await(response.body());
        ADD_FAILURE() << "was read";
    } catch (const HttpTimeoutException& e) {
        EXPECT_TRUE(e.message().startsWith("The answer took longer than 400 ms, uri=")) << toStd(e.message());
    }

    // A head slower than the overall limit fails as a head time-out of that length.
    backend.on("POST", "/silent", FakeResponse::json(200, Json::object()).withHeaderDelay(kNever));
    HttpRequest silent("POST", backend.url("/silent"), {}, "{}");
    // The smaller limit counts for the head: 300 ms here against the client's 60 s, and the
    // message names the 300.
    silent.totalTimeout = 300ms;
    try {
        await(client->send(silent));
        ADD_FAILURE() << "answered";
    } catch (const HttpTimeoutException& e) {
        EXPECT_TRUE(e.message().startsWith("No answer within 300 ms")) << toStd(e.message());
    }
}

// A POST without an answer may already have taken effect on the server, so repeating it could do
// the work twice. The log therefore ends at the first exception.
TEST_F(NetworkLoggingClientTest, PostThatTimesOutIsNotRetried)
{
    backend.on("POST", "/slow", FakeResponse::json(200, Json::object()).withHeaderDelay(kNever));
    client = makeClient(150ms);
    EXPECT_THROW(await(client->post(backend.url("/slow"), {}, "{}")), HttpTimeoutException);
    EXPECT_EQ(log->kinds(), (QStringList{"request", "exception"}));
    EXPECT_EQ(backend.count("POST", "/slow"), 1);
}

TEST_F(NetworkLoggingClientTest, TransportErrorsRetryGetOnlyAndReachTheCaller)
{
    // Nothing listens on this port, so each attempt is refused at once, without any time-out.
    const QUrl refused(QStringLiteral("http://127.0.0.1:%1/brellow/posts").arg(closedLoopbackPort()));
    for (const char* method : {"POST", "PUT", "PATCH", "DELETE"}) {
        log->lines.clear();
        EXPECT_THROW(await(client->send(HttpRequest(method, refused, {}, "{}"))), HttpTransportException) << method;
        EXPECT_EQ(log->kinds(), (QStringList{"request", "exception"})) << method;
    }

    log->lines.clear();
    EXPECT_THROW(await(client->get(refused)), HttpTransportException);
    // The GET adds an info line and a second request with its own exception, and the caller gets
    // the failure only after that.
    EXPECT_EQ(log->kinds(), (QStringList{"request", "exception", "info", "request", "exception"}));
}

TEST_F(NetworkLoggingClientTest, ConnectionDroppedBeforeAnyAnswerIsResentOnlyByTheClientsOwnRule)
{
    // Qt's HTTP layer would resend these by itself (a GET up to three times).
    struct Case {
        // One arrival means no resend by anyone; two for the GET are the first attempt and the
        // client's single retry.
        const char* method;
        int expectedArrivals;
    };
    for (const Case& c : {Case{"POST", 1}, Case{"PUT", 1}, Case{"DELETE", 1}, Case{"GET", 2}}) {
        // All rounds use the same path, so requests and log lines of the round before must go
        // first.
        backend.clearRequests();
        log->lines.clear();
        backend.on(c.method, "/drop", FakeResponse::dropped());
        EXPECT_THROW(await(client->send(HttpRequest(
                         c.method, backend.url("/drop"), {}, c.method == QLatin1String("GET") ? "" : "{}"))),
            HttpTransportException)
            << c.method;
        EXPECT_EQ(log->countOf("response"), 0) << c.method;
        // Waiting for "at least" and then pausing before the exact comparison catches both a
        // missing retry and a surplus one.
        EXPECT_TRUE(waitUntil([&] { return backend.count(c.method, "/drop") >= c.expectedArrivals; }));
        QTest::qWait(300); // a late resend would arrive by now
        EXPECT_EQ(backend.count(c.method, "/drop"), c.expectedArrivals) << c.method;
        if (c.expectedArrivals == 2) {
            const auto seen = backend.requestsTo(c.method, "/drop");
            EXPECT_GE(seen[1].arrivedAt - seen[0].arrivedAt, 350ms) << "the retry waits the full pause";
            EXPECT_EQ(log->countOf("info"), 1);
        }
    }
}

// Status and headers were already delivered when the connection broke, so the caller holds a 200
// whose body cannot be read. A status check alone does not prove a complete answer.
TEST_F(NetworkLoggingClientTest, ConnectionLostDuringTheBodyFailsTheBodyRead)
{
    auto answer = FakeResponse::json(200, Json{{"long", std::string(200, 'y')}});
    answer.dropMidBody = true;
    backend.on("GET", "/cut", answer);
    auto response = await(client->get(backend.url("/cut")));
    EXPECT_EQ(response.statusCode(), 200);
    EXPECT_THROW(await(response.body()), HttpTransportException);
}

TEST_F(NetworkLoggingClientTest, FollowsAtMostFiveRedirects)
{
    // Six answers form a chain from /hop0 to /hop6. Starting at /hop1 takes five redirects and
    // arrives; starting at /hop0 takes six and fails.
    for (int i = 0; i < 6; ++i)
        backend.on("GET", QStringLiteral("/hop%1").arg(i),
            FakeResponse::empty(302).withHeader("Location", backend.baseUrl() + QStringLiteral("/hop%1").arg(i + 1)));
    backend.on("GET", "/hop6", FakeResponse::json(200, Json{{"arrived", true}}));

    auto five = await(client->get(backend.url("/hop1")));
    EXPECT_EQ(five.statusCode(), 200);
    // The response reports the address it finally came from, and the whole chain is logged as a
    // single request and response.
    EXPECT_EQ(five.url(), backend.url("/hop6"));
    EXPECT_EQ(log->kinds(), (QStringList{"request", "response"}));

    log->lines.clear();
    EXPECT_THROW(await(client->get(backend.url("/hop0"))), HttpRedirectException);
    EXPECT_EQ(log->countOf("info"), 0) << "a redirect loop is not retried";
}

TEST_F(NetworkLoggingClientTest, AuthorizationDoesNotFollowARedirectToAnotherOrigin)
{
    // A second backend listens on a port of its own, and a different port makes a different origin
    // even on the same host.
    FakeBackend other;
    other.on("GET", "/landing", FakeResponse::json(200, Json::object()));
    backend.on("GET", "/here", FakeResponse::empty(302).withHeader("Location", backend.baseUrl() + "/there"));
    backend.on("GET", "/there", FakeResponse::json(200, Json::object()));
    backend.on("GET", "/away", FakeResponse::empty(307).withHeader("Location", other.baseUrl() + "/landing"));
    const HttpHeaders auth{{"authorization", "Bearer tok"}};

    await(client->get(backend.url("/here"), auth));
    // Within one origin the token is kept, which shows that its absence after the second redirect
    // comes from the change of origin.
    EXPECT_EQ(backend.requestsTo("GET", "/there").at(0).bearerToken(), "tok");

    await(client->get(backend.url("/away"), auth));
    const auto landed = other.requestsTo("GET", "/landing");
    ASSERT_EQ(landed.size(), 1u);
    EXPECT_FALSE(landed[0].header("authorization").has_value());
}

// The 302 is handed to the caller as it is, so the POST is not repeated elsewhere. The 303 is
// followed with a GET, and /result is scripted for that method alone.
TEST_F(NetworkLoggingClientTest, PostIsNotMovedByA302ButBecomesAGetOnA303)
{
    backend.on("POST", "/moved", FakeResponse::empty(302).withHeader("Location", backend.baseUrl() + "/elsewhere"));
    backend.on("POST", "/see-other", FakeResponse::empty(303).withHeader("Location", backend.baseUrl() + "/result"));
    backend.on("GET", "/result", FakeResponse::json(200, Json{{"done", true}}));

    EXPECT_EQ(await(client->post(backend.url("/moved"), {}, "{}")).statusCode(), 302);
    auto seeOther = await(client->post(backend.url("/see-other"), {}, "{}"));
    EXPECT_EQ(seeOther.statusCode(), 200);
    EXPECT_EQ(backend.count("GET", "/result"), 1);
}

TEST_F(NetworkLoggingClientTest, TimeoutHeaderIsSentToTheServer)
{
    backend.on("GET", "/x", FakeResponse::json(200, Json::object()));
    // The header sets the client's own limit to 30 s and still travels with the request, so the
    // server can read the same value.
    await(client->send(HttpRequest("GET", backend.url("/x"), HttpHeaders{{"x-brellow-timeout-seconds", "30"}})));
    EXPECT_EQ(backend.requestsTo("GET", "/x").at(0).header("x-brellow-timeout-seconds"), "30");
}

// The refusal comes before anything is sent, as the empty request list shows. It has the type of a
// transport failure, so callers need no separate handling for a closed client.
TEST_F(NetworkLoggingClientTest, ClosedClientRefusesNewRequests)
{
    client->close();
    EXPECT_THROW(await(client->get(backend.url("/x"))), HttpTransportException);
    EXPECT_EQ(backend.requests().size(), 0u);
}

TEST(HttpTextDecoding, FollowsTheDeclaredCharset)
{
    // The text has five characters. UTF-8 uses two bytes each for ü and ß, which makes 7 bytes,
    // whereas Latin-1 needs 5.
    const QByteArray utf8 = QStringLiteral("Grüße").toUtf8();
    const QByteArray latin1 = QStringLiteral("Grüße").toLatin1();
    EXPECT_EQ(decodeHttpText(utf8, "application/json"), "Grüße");
    EXPECT_EQ(decodeHttpText(utf8, "text/plain; charset=\"UTF-8\""), "Grüße");
    EXPECT_EQ(decodeHttpText(latin1, "text/html; charset=ISO-8859-1"), "Grüße");
    EXPECT_EQ(decodeHttpText(latin1, "text/plain"), "Grüße") << "no charset: Latin-1";
    EXPECT_EQ(decodeHttpText(latin1, "text/plain; charset=x-unknown"), "Grüße") << "unknown charset: Latin-1";
    // A declared charset beats the UTF-8 default of JSON, so the 7 bytes are read as 7 Latin-1
    // characters.
    EXPECT_EQ(decodeHttpText(utf8, "application/json; charset=latin1"), QString::fromLatin1(utf8));
    // The Latin-1 byte for ü, 0xFC, cannot occur in UTF-8 and is outside ASCII. Decoding fails
    // here instead of putting in replacement characters.
    EXPECT_THROW(decodeHttpText(latin1, "application/json"), FormatException);
    EXPECT_THROW(decodeHttpText(latin1, "text/plain; charset=utf-8"), FormatException);
    EXPECT_THROW(decodeHttpText(latin1, "text/plain; charset=us-ascii"), FormatException);
}

} // namespace

namespace {

// The default sink writes through the process-wide logger: one NETWORK line per request and
// response, and nothing of the headers or bodies.
TEST(NetworkLoggingClientAppLogger, WritesRequestAndResponseLinesWithoutSecrets)
{
    QTemporaryDir dir;
    AppRuntimeConfig config;
    config.logDirectory = dir.path();
    config.logFileName = QStringLiteral("app.log");
    AppLogger::initialize(config);
    // The destructor resets the logger even when an assertion leaves the test early. Declared
    // after the directory, it runs before the directory is removed.
    struct Reset {
        ~Reset() { AppLogger::resetForTests(); }
    } reset;

    FakeBackend backend;
    backend.on(
        "POST", "/auth/login", FakeResponse::text(200, "{\"access\":\"response-secret\"}", "application/octet-stream"));
    // Without a log argument the client uses its default sink, which is the one under test here.
    NetworkLoggingClient client(kTestTimeout);
    auto response = await(client.post(backend.url("/auth/login"),
        HttpHeaders{{"authorization", "Bearer header-secret"}}, "{\"password\":\"body-secret\"}"));
    await(response.body());
    // The lines must be written out before the file is read, or the last ones could be missing
    // from it.
    AppLogger::instance().flush();

    QFile file(AppLogger::instance().filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    for (const char* secret : {"header-secret", "body-secret", "response-secret"})
        EXPECT_FALSE(text.contains(secret)) << secret;

    std::vector<Json> network;
    // The file may hold lines of other levels and ends in an empty piece after the split. Whatever
    // is not JSON or not of level NETWORK is passed over, so the count below covers the client's
    // lines alone.
    for (const QByteArray& line : text.split('\n')) {
        auto json = tryParseJson(line);
        if (json && json->value("level", "") == "NETWORK")
            network.push_back(*json);
    }
    ASSERT_EQ(network.size(), 2u);
    EXPECT_EQ(network[0]["message"], "http.request");
    EXPECT_EQ(network[0]["method"], "POST");
    EXPECT_EQ(network[0]["url"], toStd(backend.baseUrl() + "/auth/login"));
    // The sizes are those of the two bodies, 26 bytes sent and 28 received: lengths are logged
    // while the contents are not.
    EXPECT_EQ(network[0]["body_bytes"], 26);
    EXPECT_EQ(network[1]["message"], "http.response");
    EXPECT_EQ(network[1]["status_code"], 200);
    EXPECT_EQ(network[1]["response_bytes"], 28);
    EXPECT_TRUE(network[1]["elapsed_ms"].is_number_integer());
}

} // namespace
