#pragma once

// A real HTTP peer for network tests: cpp-httplib on 127.0.0.1, a free port, every route
// below a path prefix ("/brellow" by default, like the packaged base URL). Answers are
// scripted per method and path; every request is recorded. Its threads are bounded (the
// server's pool) and it stops in its destructor, cutting any scripted delay short.

#include "core/instant.h"
#include "core/json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace corvanta::testing {

struct FakeResponse {
    int status = 200;
    QByteArray body;
    QString contentType = QStringLiteral("application/json");
    std::vector<std::pair<QString, QString>> headers;
    // Waits this long before sending the status line and headers.
    std::chrono::milliseconds headerDelay{0};
    // Sends the head at once, then waits this long before the body.
    std::chrono::milliseconds bodyDelay{0};
    // Closes the connection without answering (the client sees a transport error).
    bool dropConnection = false;
    // Sends the head with a Content-Length, part of the body, then closes the connection.
    bool dropMidBody = false;
    // With dropMidBody: the Content-Length the head declares (by default 16 more than the body).
    std::optional<qint64> declaredLength;
    // Sends the body in four pieces with this pause before each (a slow but live download).
    std::chrono::milliseconds trickleInterval{0};
    // Sends the head with a Content-Length, part of the body, then stalls for `stallFor` (or until
    // the backend stops) and closes the connection.
    bool stallMidBody = false;
    std::chrono::milliseconds stallFor = std::chrono::hours(1);
    // Sends the body chunked, without a Content-Length.
    bool chunked = false;
    // Sends the head, then the body over and over, chunked, until the client hangs up.
    bool endless = false;

    static FakeResponse json(int status, const Json& body);
    static FakeResponse text(int status, QByteArray body, QString contentType = QStringLiteral("text/plain"));
    static FakeResponse empty(int status);
    static FakeResponse dropped();

    FakeResponse& withHeader(QString name, QString value);
    FakeResponse& withHeaderDelay(std::chrono::milliseconds delay);
    FakeResponse& withBodyDelay(std::chrono::milliseconds delay);
};

struct RecordedRequest {
    QString method;
    // Below the prefix and percent-decoded ("/auth/login"); the full path when outside it.
    QString path;
    // The request target as sent: still percent-encoded, with the query.
    QString target;
    QString query;
    std::vector<std::pair<QString, QString>> headers;
    // Gunzipped when it came gzip-encoded.
    QByteArray body;
    std::chrono::steady_clock::time_point arrivedAt;

    std::optional<QString> header(const QString& name) const;
    std::optional<QString> queryValue(const QString& name) const;
    // The body as JSON; null when it is not JSON.
    Json json() const;
    // The token of an "authorization: Bearer <token>" header, if any.
    std::optional<QString> bearerToken() const;
};

using FakeHandler = std::function<FakeResponse(const RecordedRequest&)>;

class FakeBackend {
public:
    // `keepAlive` keeps connections open for further requests, as a real server does (for
    // measurements). Off, each answer closes its connection, so that a backend whose clients
    // are still around stops at once.
    explicit FakeBackend(QString pathPrefix = QStringLiteral("/brellow"), bool keepAlive = false);
    ~FakeBackend();
    FakeBackend(const FakeBackend&) = delete;
    FakeBackend& operator=(const FakeBackend&) = delete;

    int port() const;
    // "http://127.0.0.1:<port>"
    QString origin() const;
    // origin + prefix: the base URL to hand to the clients.
    QString baseUrl() const;
    // baseUrl + path.
    QUrl url(const QString& path) const;

    // Scripting. Paths are below the prefix; later scripts of the same route replace earlier ones.
    void on(const QString& method, const QString& path, FakeResponse response);
    void on(const QString& method, const QString& path, FakeHandler handler);
    // One answer per request in order; the last one repeats.
    void onSequence(const QString& method, const QString& path, std::vector<FakeResponse> responses);
    // For every route without a script (default: 404 {"detail": "Not found"}).
    void setDefaultHandler(FakeHandler handler);
    void clearRoutes();

    // Bearer check: once a valid token is set, every path but the public ones is answered
    // 401 {"detail": "Invalid or expired token"} unless it carries "Bearer <valid token>".
    // Safe to call from a handler (a scripted refresh can rotate the token).
    void setValidToken(const QString& token);
    void disableBearerCheck();
    QString validToken() const;
    // Paths (below the prefix) ending in one of these need no token. Default: "/health",
    // "/auth/login", "/auth/signup", "/auth/refresh", "/auth/logout", "/auth/forgot-password",
    // "/auth/reset-password", "/admin/login".
    void setPublicPathSuffixes(QStringList suffixes);

    // The request log, in arrival order.
    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requestsTo(const QString& method, const QString& path) const;
    int count(const QString& method, const QString& path) const;
    void clearRequests();

    // Time spent inside the backend on requests so far: from a request's arrival to its
    // answer being ready to send (reading, routing, the handler, recording). Lets a
    // measurement of a client leave the backend's own work out.
    std::chrono::nanoseconds handlingTime() const;

    // The backend's own clock: once set, every answer not scripted with a Date carries one read
    // from it (whole seconds, cut down, as servers send it). Without one, answers carry no Date.
    void setClock(std::shared_ptr<const Clock> clock);
    // Answers to requests whose kDatedForHeader is `requester` are dated by `clock` instead (a
    // skewed server or a proxy in that client's path); a null clock dates them not at all.
    static constexpr const char* kDatedForHeader = "X-Test-Requester";
    void setClockFor(const QString& requester, std::shared_ptr<const Clock> clock);
    // "Sun, 06 Nov 1994 08:49:37 GMT"
    static QString httpDate(Instant at);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// A loopback port on which nothing listens (connections are refused).
int closedLoopbackPort();

} // namespace corvanta::testing
