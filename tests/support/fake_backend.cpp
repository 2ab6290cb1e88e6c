/*
 * Runs a scripted HTTP server on a loopback port. A request is turned into a record, logged,
 * checked against the expected bearer token and matched by method and path to a handler, whose
 * response also says how to deliver it: late, in pieces, cut short, endless or not at all. Server
 * threads and the test share the routes, token, log and clocks under one mutex, so scripts can
 * change while the server runs. A second mutex with a condition variable lets the destructor wake
 * answers that are waiting.
 */
#include "support/fake_backend.h"

#include <httplib.h>
#include <zlib.h>

#include <QTcpServer>
#include <QUrlQuery>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <map>
#include <mutex>
#include <thread>

namespace corvanta::testing {

// ---- FakeResponse ----

FakeResponse FakeResponse::json(int status, const Json& body)
{
    FakeResponse r;
    r.status = status;
    r.body = jsonCompactUtf8(body);
    return r;
}

FakeResponse FakeResponse::text(int status, QByteArray body, QString contentType)
{
    FakeResponse r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = std::move(contentType);
    return r;
}

FakeResponse FakeResponse::empty(int status)
{
    FakeResponse r;
    r.status = status;
    // With body and content type both empty, handle() sets no content, so the answer carries no
    // Content-Type.
    r.contentType.clear();
    return r;
}

FakeResponse FakeResponse::dropped()
{
    FakeResponse r;
    r.dropConnection = true;
    return r;
}

FakeResponse& FakeResponse::withHeader(QString name, QString value)
{
    // Appends without looking for the name, so a repeated header is kept beside the first.
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

FakeResponse& FakeResponse::withHeaderDelay(std::chrono::milliseconds delay)
{
    headerDelay = delay;
    return *this;
}

FakeResponse& FakeResponse::withBodyDelay(std::chrono::milliseconds delay)
{
    bodyDelay = delay;
    return *this;
}

// ---- RecordedRequest ----

std::optional<QString> RecordedRequest::header(const QString& name) const
{
    for (const auto& [n, v] : headers) {
        // HTTP header names ignore case. When a name occurs more than once, the first value is
        // returned.
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    }
    return std::nullopt;
}

std::optional<QString> RecordedRequest::queryValue(const QString& name) const
{
    const QUrlQuery q(query);
    // Tells a missing item from an empty one: "a=" gives an empty string for a, while a query
    // without a gives nullopt.
    if (!q.hasQueryItem(name))
        return std::nullopt;
    return q.queryItemValue(name, QUrl::FullyDecoded);
}

Json RecordedRequest::json() const
{
    std::optional<Json> parsed = tryParseJson(body);
    // A body that does not parse is reported as JSON null, not as an error.
    return parsed ? std::move(*parsed) : Json(nullptr);
}

std::optional<QString> RecordedRequest::bearerToken() const
{
    auto auth = header(QStringLiteral("authorization"));
    if (!auth || !auth->startsWith(QLatin1String("Bearer ")))
        return std::nullopt;
    // Skips the seven characters of "Bearer ", so "Bearer token-a" yields "token-a". The scheme is
    // matched with its exact case.
    return auth->mid(7);
}

// ---- helpers ----

namespace {

// Inflates piece by piece until zlib reports something other than progress. Data that is damaged
// or ends too early is returned as it came, not half unpacked.
QByteArray gunzip(const QByteArray& data)
{
    z_stream stream{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
    // format.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return data;
    QByteArray out;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    char buffer[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        rc = inflate(&stream, Z_NO_FLUSH);
        // The buffer is rarely filled exactly: if inflate leaves 16000 of the 16384 bytes unused,
        // 384 are appended.
        out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
    }
    inflateEnd(&stream);
    return rc == Z_STREAM_END ? out : data;
}

int portOf(const sockaddr_storage& addr)
{
    if (addr.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
    if (addr.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
    // No real port is negative, so sockets of other families cannot match in shutdownConnection().
    return -1;
}

// httplib hands handlers no socket; find the server side of this connection among the
// process's descriptors and shut it down, so the client gets no answer at all.
void shutdownConnection(int localPort, int remotePort)
{
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return;
    while (dirent* entry = readdir(dir)) {
        const int fd = atoi(entry->d_name);
        // Passes over the standard streams, and also "." and "..", which atoi turns into 0.
        if (fd <= 2)
            continue;
        sockaddr_storage local{}, peer{};
        socklen_t localLen = sizeof local, peerLen = sizeof peer;
        // Plain files and pipes fail this call, and a listening socket fails the next one for want
        // of a peer, so connected sockets remain.
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0)
            continue;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0)
            continue;
        // Both ports have to match in this order. The client usually lives in the same process,
        // and its socket has them swapped: the server's end is 40000 to 50000, the client's 50000
        // to 40000. The descriptor is shut down but not closed, because httplib still owns it and
        // will close it itself.
        if (portOf(local) == localPort && portOf(peer) == remotePort)
            ::shutdown(fd, SHUT_RDWR);
    }
    closedir(dir);
}

bool pathMatchesSuffix(const QString& path, const QStringList& suffixes)
{
    for (const QString& s : suffixes) {
        // Comparing the end of the path lets "/v1/auth/login" count as "/auth/login".
        if (path == s || path.endsWith(s))
            return true;
    }
    return false;
}

} // namespace

// ---- FakeBackend ----

struct FakeBackend::Impl {
    QString prefix;
    httplib::Server server;
    std::thread thread;
    int port = -1;

    mutable std::mutex mutex;
    // Keyed by method and by path without the prefix or query string.
    std::map<std::pair<QString, QString>, FakeHandler> routes;
    FakeHandler defaultHandler;
    // Unset means that no token is checked.
    std::optional<QString> validToken;
    QStringList publicSuffixes{QStringLiteral("/health"), QStringLiteral("/auth/login"), QStringLiteral("/auth/signup"),
        QStringLiteral("/auth/refresh"), QStringLiteral("/auth/logout"), QStringLiteral("/auth/forgot-password"),
        QStringLiteral("/auth/reset-password"), QStringLiteral("/admin/login")};
    std::vector<RecordedRequest> log;
    std::shared_ptr<const Clock> dateClock;
    // Per value of the request header kDatedForHeader: the clock that dates those answers.
    std::map<QString, std::shared_ptr<const Clock>> datedFor;

    // Separate from the mutex above, so an answer that is waiting does not block scripting or
    // reading the log.
    std::mutex stopMutex;
    std::condition_variable stopCv;
    bool stopping = false;

    // Sleeps, but wakes at once when the backend stops; false when it is stopping.
    bool pause(std::chrono::milliseconds delay)
    {
        std::unique_lock lock(stopMutex);
        // wait_for returns the predicate's value, so a full wait gives true here and a stop gives
        // false. A zero delay just tests the flag.
        return !stopCv.wait_for(lock, delay, [this] { return stopping; });
    }

    RecordedRequest record(const httplib::Request& req)
    {
        RecordedRequest r;
        r.arrivedAt = std::chrono::steady_clock::now();
        r.method = QString::fromStdString(req.method);
        const QString fullPath = QString::fromStdString(req.path);
        // The slash in the test keeps look-alikes whole: with the prefix "/api", "/api/items"
        // becomes "/items" but "/apiary" stays as it is.
        r.path = (fullPath == prefix || fullPath.startsWith(prefix + QLatin1Char('/'))) ? fullPath.mid(prefix.size())
                                                                                        : fullPath;
        r.target = QString::fromStdString(req.target);
        const auto q = r.target.indexOf(QLatin1Char('?'));
        r.query = q >= 0 ? r.target.mid(q + 1) : QString();
        for (const auto& [name, value] : req.headers)
            r.headers.emplace_back(QString::fromStdString(name), QString::fromStdString(value));
        r.body = QByteArray::fromStdString(req.body);
        // Goes by the gzip signature at the start of the body and not by a header, so an unpacked
        // body passes unchanged. The recorded headers stay as they were sent.
        if (r.body.startsWith("\x1f\x8b"))
            r.body = gunzip(r.body);
        return r;
    }

    FakeResponse answer(const RecordedRequest& r)
    {
        // The handler is copied under the lock and called after its release. It may therefore call
        // back into the backend, for example to change the valid token, without deadlock, and a
        // slow handler does not hold up other requests.
        FakeHandler handler;
        {
            std::lock_guard lock(mutex);
            // This check comes before the route lookup, so a bad token on an unscripted path gives
            // 401 and not 404. A request without a token compares unequal to any expected value
            // and is refused too.
            if (validToken && !pathMatchesSuffix(r.path, publicSuffixes) && r.bearerToken() != *validToken)
                return FakeResponse::json(401, Json{{"detail", "Invalid or expired token"}});
            auto it = routes.find({r.method, r.path});
            handler = it != routes.end() ? it->second : defaultHandler;
        }
        if (!handler)
            return FakeResponse::json(404, Json{{"detail", "Not found"}});
        return handler(r);
    }

    std::atomic<std::int64_t> handlingNs{0};

    // Adds the elapsed time in its destructor, so the early returns in handle() are counted as
    // well.
    struct HandlingClock {
        explicit HandlingClock(std::atomic<std::int64_t>& total) : total(total) {}
        ~HandlingClock()
        {
            total +=
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
        }
        std::atomic<std::int64_t>& total;
        const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    };

    void handle(const httplib::Request& req, httplib::Response& res)
    {
        // Covers the handler and the header delay. Waits inside the content providers are left
        // out, as httplib runs those after handle() has returned.
        HandlingClock clock(handlingNs);
        const RecordedRequest recorded = record(req);
        {
            std::lock_guard lock(mutex);
            // Logged before it is answered, so a handler that reads the log finds its own request
            // there, and refused or dropped requests are counted.
            log.push_back(recorded);
        }
        // Answers go out as scripted. httplib would compress one of a compressible type for a
        // client that accepts it, with brotli at its slowest setting (about 400 KB/s), which no
        // server does on the fly. The request is recorded as it came; httplib's own request
        // object is not const, only its reference here.
        const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
        const FakeResponse scripted = answer(recorded);
        if (scripted.headerDelay.count() > 0 && !pause(scripted.headerDelay)) {
            // The wait was cut short by the backend stopping; the client gets a closed connection
            // in place of the scripted answer.
            shutdownConnection(req.local_port, req.remote_port);
            return;
        }
        if (scripted.dropConnection) {
            shutdownConnection(req.local_port, req.remote_port);
            res.status = 500;
            return;
        }

        res.status = scripted.status;
        bool dated = false;
        for (const auto& [name, value] : scripted.headers) {
            res.set_header(name.toStdString(), value.toStdString());
            // A scripted Date, in whatever case it is written, takes precedence over the clocks
            // below.
            dated = dated || name.compare(QLatin1String("Date"), Qt::CaseInsensitive) == 0;
        }
        std::shared_ptr<const Clock> backendClock;
        {
            std::lock_guard lock(mutex);
            backendClock = dateClock;
            // A clock set for this requester replaces the general one. If that clock is null, no
            // Date is added for the requester, even when a general clock is set.
            const auto requester = datedFor.find(QString::fromStdString(req.get_header_value(kDatedForHeader)));
            if (requester != datedFor.end())
                backendClock = requester->second;
        }
        if (backendClock && !dated)
            res.set_header("Date", httpDate(backendClock->now()).toStdString());
        const std::string body = scripted.body.toStdString();
        const std::string contentType = scripted.contentType.toStdString();

        // The delivery modes below exclude one another and the first match wins, so a body delay
        // has no effect on a trickled, stalled or endless answer.
        if (scripted.dropMidBody) {
            // Promises more than is sent: by default a 100-byte body is declared as 116 bytes, 50
            // are written, and returning false ends the connection with the client still expecting
            // the rest.
            const size_t declared =
                scripted.declaredLength ? size_t(*scripted.declaredLength) : body.size() + 16;
            res.set_content_provider(declared, contentType, [body](size_t, size_t, httplib::DataSink& sink) {
                sink.write(body.data(), body.size() / 2);
                return false;
            });
            return;
        }
        if (scripted.trickleInterval.count() > 0) {
            const auto interval = scripted.trickleInterval;
            // Rounds up so that at most four pieces are needed: 10 bytes give a piece size of 3
            // and go out as 3, 3, 3 and 1. The minimum of 1 covers an empty body.
            const size_t piece = std::max<size_t>(1, (body.size() + 3) / 4);
            res.set_content_provider(body.size(), contentType,
                [this, body, interval, piece](size_t offset, size_t, httplib::DataSink& sink) {
                    // The pause comes before the first piece too, so four pieces take about four
                    // intervals.
                    if (!pause(interval))
                        return false;
                    sink.write(body.data() + offset, std::min(piece, body.size() - offset));
                    return true;
                });
            return;
        }
        if (scripted.stallMidBody) {
            const auto stall = scripted.stallFor;
            res.set_content_provider(
                body.size(), contentType, [this, body, stall](size_t, size_t, httplib::DataSink& sink) {
                    // Half the body arrives, then nothing for the length of the stall. Returning
                    // false then ends the connection short of the declared length.
                    sink.write(body.data(), body.size() / 2);
                    pause(stall);
                    return false;
                });
            return;
        }
        if (scripted.endless) {
            const std::string unit = body.empty() ? std::string(1024, 'x') : body;
            res.set_chunked_content_provider(contentType, [this, unit](size_t, httplib::DataSink& sink) {
                std::string block;
                // Whole units are repeated up to at least 64 KB, so a 1000-byte body makes blocks
                // of 66000 bytes.
                while (block.size() < 64 * 1024)
                    block += unit;
                if (!sink.is_writable() || !sink.write(block.data(), block.size()))
                    return false;
                // Does not sleep; it ends the stream once the backend is stopping, which would
                // otherwise run for as long as the client keeps reading.
                return pause(std::chrono::milliseconds(0));
            });
            return;
        }
        if (scripted.chunked || scripted.bodyDelay.count() > 0) {
            const auto delay = scripted.bodyDelay;
            auto writeFrom = [this, body, delay](size_t offset, httplib::DataSink& sink) {
                // Offset 0 marks the start of the body, so the delay falls once, between head and
                // body.
                if (offset == 0 && delay.count() > 0 && !pause(delay))
                    return false;
                if (offset < body.size())
                    sink.write(body.data() + offset, body.size() - offset);
                return true;
            };
            if (scripted.chunked) {
                res.set_chunked_content_provider(contentType, [writeFrom](size_t offset, httplib::DataSink& sink) {
                    if (!writeFrom(offset, sink))
                        return false;
                    // A chunked body has no declared length, so httplib would go on asking for
                    // data without this end mark.
                    sink.done();
                    return true;
                });
            } else {
                res.set_content_provider(body.size(), contentType,
                    [writeFrom](size_t offset, size_t, httplib::DataSink& sink) { return writeFrom(offset, sink); });
            }
            return;
        }
        if (!body.empty() || !contentType.empty())
            res.set_content(body, contentType);
    }
};

FakeBackend::FakeBackend(QString pathPrefix, bool keepAlive) : d(std::make_unique<Impl>())
{
    // A client that hung up must not take the test program down with it.
    std::signal(SIGPIPE, SIG_IGN);
    d->prefix = pathPrefix;
    // One request per connection keeps shutdown quick: no idle keep-alive loops to wait for.
    d->server.set_keep_alive_max_count(keepAlive ? 1000 : 1);
    d->server.set_keep_alive_timeout(1);
    d->server.set_read_timeout(2, 0);
    d->server.set_write_timeout(2, 0);
    // Like a real server: an answer's head and body are written apart, and with Nagle on the
    // body would wait for the client's delayed acknowledgement of the head.
    d->server.set_tcp_nodelay(true);
    // Captures the Impl and not the FakeBackend. The destructor joins the server thread before the
    // Impl is freed, so the pointer stays valid for the handlers.
    auto handler = [impl = d.get()](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); };
    // Every path goes to the same handler; the lookup happens in answer(), which is why routes can
    // be added or replaced after the server has started.
    d->server.Get(".*", handler);
    d->server.Post(".*", handler);
    d->server.Put(".*", handler);
    d->server.Patch(".*", handler);
    d->server.Delete(".*", handler);
    d->server.Options(".*", handler);
    d->port = d->server.bind_to_any_port("127.0.0.1");
    // Thrown before the thread starts, so there is nothing to join.
    if (d->port <= 0)
        throw std::runtime_error("fake backend: no free loopback port");
    d->thread = std::thread([impl = d.get()] { impl->server.listen_after_bind(); });
    // stop() only takes effect once the accept loop runs, so wait for it (bounded).
    for (int i = 0; i < 500 && !d->server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

FakeBackend::~FakeBackend()
{
    {
        // The flag is set under the lock so that a thread about to wait cannot miss the wake-up.
        // Waiting answers are woken before the server is stopped and joined; otherwise the join
        // would last until their delays ran out.
        std::lock_guard lock(d->stopMutex);
        d->stopping = true;
    }
    d->stopCv.notify_all();
    d->server.stop();
    if (d->thread.joinable())
        d->thread.join();
}

int FakeBackend::port() const
{
    return d->port;
}

QString FakeBackend::origin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(d->port);
}

QString FakeBackend::baseUrl() const
{
    return origin() + d->prefix;
}

QUrl FakeBackend::url(const QString& path) const
{
    // Takes the path as on() does, without the prefix.
    return QUrl(baseUrl() + path);
}

void FakeBackend::on(const QString& method, const QString& path, FakeResponse response)
{
    on(method, path, [response](const RecordedRequest&) { return response; });
}

void FakeBackend::on(const QString& method, const QString& path, FakeHandler handler)
{
    std::lock_guard lock(d->mutex);
    // Scripting the same method and path again replaces the earlier handler.
    d->routes[{method, path}] = std::move(handler);
}

void FakeBackend::onSequence(const QString& method, const QString& path, std::vector<FakeResponse> responses)
{
    // The position is shared through a pointer because answer() copies the handler for each
    // request; a counter held by value would not carry over from one copy to the next.
    auto next = std::make_shared<std::atomic<size_t>>(0);
    auto list = std::make_shared<const std::vector<FakeResponse>>(std::move(responses));
    on(method, path, [next, list](const RecordedRequest&) {
        if (list->empty())
            return FakeResponse::empty(204);
        const size_t i = next->fetch_add(1);
        // The last response repeats once the list is used up: with three responses, the fifth
        // request has i = 4 and gets index 2.
        return (*list)[std::min(i, list->size() - 1)];
    });
}

void FakeBackend::setDefaultHandler(FakeHandler handler)
{
    std::lock_guard lock(d->mutex);
    d->defaultHandler = std::move(handler);
}

void FakeBackend::clearRoutes()
{
    std::lock_guard lock(d->mutex);
    // The token check, the request log and the clocks are left as they are.
    d->routes.clear();
    d->defaultHandler = nullptr;
}

void FakeBackend::setValidToken(const QString& token)
{
    std::lock_guard lock(d->mutex);
    d->validToken = token;
}

void FakeBackend::disableBearerCheck()
{
    std::lock_guard lock(d->mutex);
    d->validToken.reset();
}

QString FakeBackend::validToken() const
{
    std::lock_guard lock(d->mutex);
    // An unset token and an empty one look the same to the caller.
    return d->validToken.value_or(QString());
}

void FakeBackend::setPublicPathSuffixes(QStringList suffixes)
{
    std::lock_guard lock(d->mutex);
    // Replaces the built-in list, so paths such as "/auth/login" need a token unless they are
    // named again.
    d->publicSuffixes = std::move(suffixes);
}

std::vector<RecordedRequest> FakeBackend::requests() const
{
    std::lock_guard lock(d->mutex);
    // Returns a copy, so the caller can go through it while more requests arrive.
    return d->log;
}

std::vector<RecordedRequest> FakeBackend::requestsTo(const QString& method, const QString& path) const
{
    std::vector<RecordedRequest> out;
    std::lock_guard lock(d->mutex);
    for (const auto& r : d->log) {
        if (r.method == method && r.path == path)
            out.push_back(r);
    }
    return out;
}

int FakeBackend::count(const QString& method, const QString& path) const
{
    return int(requestsTo(method, path).size());
}

void FakeBackend::clearRequests()
{
    std::lock_guard lock(d->mutex);
    d->log.clear();
}

void FakeBackend::setClock(std::shared_ptr<const Clock> clock)
{
    std::lock_guard lock(d->mutex);
    d->dateClock = std::move(clock);
}

void FakeBackend::setClockFor(const QString& requester, std::shared_ptr<const Clock> clock)
{
    std::lock_guard lock(d->mutex);
    d->datedFor[requester] = std::move(clock);
}

QString FakeBackend::httpDate(Instant at)
{
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const months[] = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Going through whole seconds drops any fraction, which this date format cannot carry.
    const QDateTime utc = Instant::fromSeconds(at.seconds()).toUtcDateTime();
    const QDate date = utc.date();
    // Uses the English names above so that the locale has no influence. Second 0 gives "Thu, 01
    // Jan 1970 00:00:00 GMT": Thursday is day 4 in Qt, hence index 3.
    return QStringLiteral("%1, %2 %3 %4 %5 GMT")
        .arg(QLatin1String(days[date.dayOfWeek() - 1]))
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(months[date.month() - 1]))
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(utc.time().toString(QStringLiteral("HH:mm:ss")));
}

std::chrono::nanoseconds FakeBackend::handlingTime() const
{
    // A sum over finished requests: one still in handle() is not in it yet, and requests handled
    // in parallel can add up to more than the time that passed.
    return std::chrono::nanoseconds(d->handlingNs.load());
}

int closedLoopbackPort()
{
    QTcpServer probe;
    // Port 0 lets the system pick a free port. Once the probe is closed nothing listens there, so
    // a connection is refused unless another socket takes the port in the meantime.
    probe.listen(QHostAddress::LocalHost, 0);
    // Read before close(), after which the server reports port 0.
    const int port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace corvanta::testing
