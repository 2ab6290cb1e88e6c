/*
 * Builds a request for each common HTTP method and hands it to the virtual send, whose task is
 * returned as it is; a client therefore only implements send. Settings such as redirects and time
 * limits keep HttpRequest's defaults, so a caller that needs others builds the request and calls
 * send.
 */
#include "data/network/http_client.h"

namespace corvanta {

Task<HttpResponse> HttpClient::get(QUrl url, HttpHeaders headers)
{
    return send(HttpRequest(QStringLiteral("GET"), std::move(url), std::move(headers)));
}

Task<HttpResponse> HttpClient::post(QUrl url, HttpHeaders headers, QByteArray body)
{
    return send(HttpRequest(QStringLiteral("POST"), std::move(url), std::move(headers), std::move(body)));
}

Task<HttpResponse> HttpClient::put(QUrl url, HttpHeaders headers, QByteArray body)
{
    return send(HttpRequest(QStringLiteral("PUT"), std::move(url), std::move(headers), std::move(body)));
}

Task<HttpResponse> HttpClient::patch(QUrl url, HttpHeaders headers, QByteArray body)
{
    return send(HttpRequest(QStringLiteral("PATCH"), std::move(url), std::move(headers), std::move(body)));
}

Task<HttpResponse> HttpClient::del(QUrl url, HttpHeaders headers, QByteArray body)
{
    return send(HttpRequest(QStringLiteral("DELETE"), std::move(url), std::move(headers), std::move(body)));
}

} // namespace corvanta
