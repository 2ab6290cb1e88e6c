#pragma once

#include "core/exception.h"

#include <QString>
#include <chrono>

namespace corvanta {

// A request that produced no usable answer.
class HttpException : public AppException {
public:
    using AppException::AppException;
    QString toString() const override { return QStringLiteral("ClientException: ") + message(); }
};

// The connection failed: refused, reset, aborted, unreachable, TLS. A GET is retried once on it.
class HttpTransportException : public HttpException {
public:
    using HttpException::HttpException;
};

// No status line and headers within the request's time-out (a GET is retried once on it),
// or no progress on the body for as long.
class HttpTimeoutException : public HttpException {
public:
    HttpTimeoutException(QString message, std::chrono::milliseconds timeout)
        : HttpException(std::move(message)), timeout_(timeout)
    {}
    std::chrono::milliseconds timeout() const { return timeout_; }
    QString toString() const override { return QStringLiteral("TimeoutException: ") + message(); }

private:
    std::chrono::milliseconds timeout_;
};

// An answer body beyond the client's cap; the rest of it is not read.
class HttpBodyTooLargeException : public HttpException {
public:
    using HttpException::HttpException;
};

// Too many redirects, or a redirect from https to plain http.
class HttpRedirectException : public HttpException {
public:
    using HttpException::HttpException;
};

} // namespace corvanta
