#pragma once

#include "core/json.h"

#include <QString>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>

namespace corvanta {

// Where the HTTP client writes its lines. Never carries headers or bodies.
class NetworkLogSink {
public:
    virtual ~NetworkLogSink() = default;
    virtual void request(const QString& method, const QString& url, std::int64_t bodyBytes) = 0;
    virtual void response(const QString& method, const QString& url, int statusCode, std::int64_t elapsedMs,
        std::optional<std::int64_t> responseBytes) = 0;
    virtual void info(const QString& message, const Json& fields) = 0;
    virtual void exception(std::exception_ptr error, const QString& source, const Json& fields) = 0;

    // Writes to the process-wide AppLogger; does nothing while it is not initialised.
    static std::shared_ptr<NetworkLogSink> appLogger();
};

} // namespace corvanta
