#include "data/network/network_log_sink.h"

#include "logging/app_logger.h"

namespace corvanta {

namespace {
class AppLoggerSink final : public NetworkLogSink {
public:
    void request(const QString& method, const QString& url, std::int64_t bodyBytes) override
    {
        if (AppLogger::isInitialized())
            AppLogger::instance().logNetworkRequest(method, url, bodyBytes);
    }
    void response(const QString& method, const QString& url, int statusCode, std::int64_t elapsedMs,
        std::optional<std::int64_t> responseBytes) override
    {
        if (AppLogger::isInitialized())
            AppLogger::instance().logNetworkResponse(method, url, statusCode, elapsedMs, responseBytes);
    }
    void info(const QString& message, const Json& fields) override
    {
        if (AppLogger::isInitialized())
            AppLogger::instance().logInfo(message, fields);
    }
    void exception(std::exception_ptr error, const QString& source, const Json& fields) override
    {
        if (AppLogger::isInitialized())
            AppLogger::instance().logException(error, source, QString(), fields);
    }
};
} // namespace

std::shared_ptr<NetworkLogSink> NetworkLogSink::appLogger()
{
    static const auto sink = std::make_shared<AppLoggerSink>();
    return sink;
}

} // namespace corvanta
