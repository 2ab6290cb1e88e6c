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

protected:
    static QString startOfSentence(const QString& peer)
    {
        return peer.isEmpty() ? peer : peer.left(1).toUpper() + peer.mid(1);
    }
};

// The connection failed: refused, reset, aborted, unreachable, TLS. A GET is retried once on it.
class HttpTransportException : public HttpException {
public:
    using HttpException::HttpException;
    std::optional<QString> plainCause(const QString& peer) const override
    {
        return QStringLiteral("Could not reach %1. Check your connection.").arg(peer);
    }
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
    std::optional<QString> plainCause(const QString& peer) const override
    {
        return startOfSentence(peer) + QStringLiteral(" did not answer in time. Try again.");
    }

private:
    std::chrono::milliseconds timeout_;
};

// An answer body beyond the client's cap; the rest of it is not read.
class HttpBodyTooLargeException : public HttpException {
public:
    using HttpException::HttpException;
    std::optional<QString> plainCause(const QString& peer) const override
    {
        return startOfSentence(peer) + QStringLiteral(" sent an answer too large to read.");
    }
};

// Too many redirects, or a redirect from https to plain http.
class HttpRedirectException : public HttpException {
public:
    using HttpException::HttpException;
    std::optional<QString> plainCause(const QString& peer) const override
    {
        return startOfSentence(peer) + QStringLiteral(" sent the request on to an address that was not followed.");
    }
};

} // namespace corvanta
