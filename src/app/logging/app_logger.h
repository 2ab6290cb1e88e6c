#pragma once

#include "config/app_runtime_config.h"
#include "core/json.h"

#include <QString>
#include <exception>
#include <memory>
#include <optional>

namespace corvanta {

// The process-wide JSON-lines file logger. Queuing never blocks and never fails its caller;
// lines reach the file in call order.
class AppLogger {
public:
    // Creates the folder (falling back to "<temp>/corvanta-logs") and the file, becomes the
    // process-wide instance and writes "logger.initialized". Throws when no folder can be made.
    static void initialize(const AppRuntimeConfig& config);
    // Throws StateError("AppLogger is not initialized.") before initialize().
    static AppLogger& instance();
    static bool isInitialized();
    // Tests: drops the process-wide instance after draining its writes.
    static void resetForTests();

    void logInfo(const QString& message, const Json& fields = Json::object());
    void logException(std::exception_ptr error, const QString& source, const QString& stackTrace = {},
        const Json& fields = Json::object());
    void logNetworkRequest(const QString& method, const QString& url, std::int64_t bodyBytes);
    void logNetworkResponse(const QString& method, const QString& url, int statusCode, std::int64_t elapsedMs,
        std::optional<std::int64_t> responseBytes);
    QString filePath() const;

    // Routes toolkit errors (Qt warnings/criticals/fatals) and uncaught event-dispatch
    // exceptions to ERROR lines.
    void installExceptionHooks();

    // Blocks until every queued line has been written (tests and shutdown).
    void flush();

    ~AppLogger();

private:
    AppLogger(const AppRuntimeConfig& config, QString filePath);
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace corvanta
