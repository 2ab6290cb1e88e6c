#pragma once

#include "core/task.h"
#include "data/network/http_request.h"
#include "data/network/http_response.h"

namespace corvanta {

// An HTTP client: everything ends in send(). A response of any status is an answer;
// failures (transport, time-out) are exceptions.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual Task<HttpResponse> send(HttpRequest request) = 0;
    virtual void close() {}

    Task<HttpResponse> get(QUrl url, HttpHeaders headers = {});
    Task<HttpResponse> post(QUrl url, HttpHeaders headers = {}, QByteArray body = {});
    Task<HttpResponse> put(QUrl url, HttpHeaders headers = {}, QByteArray body = {});
    Task<HttpResponse> patch(QUrl url, HttpHeaders headers = {}, QByteArray body = {});
    Task<HttpResponse> del(QUrl url, HttpHeaders headers = {}, QByteArray body = {});
};

} // namespace corvanta
