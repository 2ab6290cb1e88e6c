#pragma once

#include "data/network/http_headers.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

namespace corvanta {

// One request with its whole body in memory.
struct HttpRequest {
    QString method = QStringLiteral("GET");
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    bool followRedirects = true;
    int maxRedirects = 5;
    bool persistentConnection = true;
    // When set, the answer's body is read only up to this many bytes; the rest is never read.
    std::optional<qint64> maxBodyBytes;
    // When set, each attempt, head and body, ends within this time however live the peer is
    // (the head also within the client's time-out): for a caller that cannot wait on a
    // trickling answer.
    std::optional<std::chrono::milliseconds> totalTimeout;

    HttpRequest() = default;
    HttpRequest(QString method, QUrl url, HttpHeaders headers = {}, QByteArray body = {})
        : method(std::move(method)), url(std::move(url)), headers(std::move(headers)), body(std::move(body))
    {}
};

} // namespace corvanta
