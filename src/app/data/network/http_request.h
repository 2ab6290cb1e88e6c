#pragma once

#include "data/network/http_headers.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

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

    HttpRequest() = default;
    HttpRequest(QString method, QUrl url, HttpHeaders headers = {}, QByteArray body = {})
        : method(std::move(method)), url(std::move(url)), headers(std::move(headers)), body(std::move(body))
    {}
};

} // namespace corvanta
