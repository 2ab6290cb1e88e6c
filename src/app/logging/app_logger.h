#pragma once

#include "config/app_runtime_config.h"
#include "core/instant.h"
#include "core/json.h"

#include <QString>
#include <exception>
#include <memory>
#include <optional>

namespace corvanta {

// The process-wide JSON-lines file logger. Queuing never blocks on the disk and never fails its
// caller: each record is encoded in the caller's turn and appended by one writer thread, so lines
// reach the file in call order and a failed append loses only its own lines.
//
// Field values are ordinary Json values. Texts put in with jsonText() lose unpaired UTF-16
// surrogates (UTF-8 cannot hold them); logText() keeps them so that they are written as \udxxx.
class AppLogger {
public:
    // The source tag of errors reported through Qt's message handler.
    static inline const QString kToolkitErrorSource = QStringLiteral("qt_toolkit");
    static inline const QString kDispatcherErrorSource = QStringLiteral("platform_dispatcher");
    static inline const QString kGuardedErrorSource = QStringLiteral("run_zoned_guarded");

    // Creates the folder and the file (falling back to "<temp>/corvanta-logs" when it must be
    // private to the user), becomes the process-wide instance, writes "logger.initialized" and
    // prints "App log file: <path>". When no file can be created, even there, the instance
    // still exists with file logging off (empty filePath) and the console says so once.
    static void initialize(const AppRuntimeConfig& config, std::shared_ptr<Clock> clock = systemClock());
    // Throws StateError("AppLogger is not initialized.") before initialize().
    static AppLogger& instance();
    static bool isInitialized();
    // Tests: drops the process-wide instance after draining its writes.
    static void resetForTests();

    void logInfo(const QString& message, const Json& fields = Json::object());
    void logException(std::exception_ptr error, const QString& source, const QString& stackTrace = {},
        const Json& fields = Json::object());
    // The same for an error known only by its text form.
    void logException(const QString& errorText, const QString& source, const QString& stackTrace = {},
        const Json& fields = Json::object());
    void logNetworkRequest(const QString& method, const QString& url, std::int64_t bodyBytes);
    void logNetworkResponse(const QString& method, const QString& url, int statusCode, std::int64_t elapsedMs,
        std::optional<std::int64_t> responseBytes);
    QString filePath() const;

    // Qt criticals and fatals become ERROR lines with kToolkitErrorSource (after the previously
    // installed handler has seen them), and handleDispatchError starts logging. Idempotent.
    void installExceptionHooks();

    // For the host's event dispatch: logs an exception that escaped an event handler with
    // kDispatcherErrorSource once the hooks are installed. Answers false ("not handled") so that
    // the host's own report still happens. Never throws.
    static bool handleDispatchError(std::exception_ptr error) noexcept;

    // Points the error boundary of detached tasks and guarded slots at logException. Before the
    // logger exists the boundary's own console report takes over.
    static void routeErrorBoundaryToLogger();

    // Blocks until every queued line has been appended (tests, benchmarks, fatal errors).
    void flush();

    // A text field value that keeps unpaired surrogates.
    static Json logText(const QString& text);
    // One record as it is written, without the line feed.
    static QByteArray encodeRecord(
        const QString& timestamp, const QString& level, const QString& message, const Json& fields);

    ~AppLogger();
    AppLogger(const AppLogger&) = delete;
    AppLogger& operator=(const AppLogger&) = delete;

private:
    AppLogger(const AppRuntimeConfig& config, QString filePath, std::shared_ptr<Clock> clock);
    void enqueue(const QString& level, const QString& message, const Json& fields);
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace corvanta
