#pragma once

#include "core/instant.h"
#include "data/network/http_client.h"
#include "data/network/network_log_sink.h"

#include <chrono>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace corvanta {

// The plain client: a time-out on the wait for the answer's head, one retry of a failed GET,
// redirects followed by hand (at most 5, "authorization" dropped when the origin changes),
// and one log line per request and per response.
class NetworkLoggingClient final : public HttpClient {
public:
    static constexpr std::chrono::seconds kLongRunningFloor{180};
    static constexpr std::chrono::milliseconds kRetryDelay{350};
    static inline const QString kTimeoutHeader = QStringLiteral("x-brellow-timeout-seconds");

    // `maxBodyBytes`: the size beyond which an answer's body is a fault.
    explicit NetworkLoggingClient(std::chrono::milliseconds defaultTimeout,
        std::shared_ptr<NetworkLogSink> log = NetworkLogSink::appLogger(),
        std::shared_ptr<Clock> clock = systemClock(), qint64 maxBodyBytes = HttpResponse::kMaxBodyBytes);
    ~NetworkLoggingClient() override;

    Task<HttpResponse> send(HttpRequest request) override;
    // Later sends fail; answers already handed out stay readable.
    void close() override;

    std::chrono::milliseconds defaultTimeout() const { return defaultTimeout_; }
    // The size beyond which an answer's body is refused (HttpResponse::kMaxBodyBytes unless
    // lowered, which tests do instead of sending that much).
    qint64 maxBodyBytes() const { return maxBodyBytes_; }
    void setMaxBodyBytes(qint64 bytes) { maxBodyBytes_ = bytes; }
    // The header override (whole seconds > 0), else at least 180 s on the AI routes, else the default.
    std::chrono::milliseconds resolveTimeout(const HttpRequest& request) const;
    static bool isLongRunningPath(const QString& path);

private:
    Task<HttpResponse> sendOnce(HttpRequest request);
    QNetworkReply* start(const HttpRequest& request);

    std::chrono::milliseconds defaultTimeout_;
    std::shared_ptr<NetworkLogSink> log_;
    std::shared_ptr<Clock> clock_;
    qint64 maxBodyBytes_;
    std::unique_ptr<QNetworkAccessManager> manager_;
    bool closed_ = false;
};

// Scheme, host and port (the default port of the scheme when none is given) are equal.
bool sameOrigin(const QUrl& a, const QUrl& b);

} // namespace corvanta
