/*
 * Builds two kinds of FrameLog: one passes lines to the application logger, the other appends them
 * to a recorder's list to be read back.
 */
#include "frame/frame_log.h"

#include "core/exception.h"
#include "logging/app_logger.h"

#include <QStringList>

namespace corvanta {

FrameLog appLoggerFrameLog()
{
    FrameLog log;
    // The logger is looked up at each call, so a FrameLog made before the logger is initialised
    // starts writing once it is.
    log.info = [](const QString& message, const Json& fields) {
        if (AppLogger::isInitialized())
            AppLogger::instance().logInfo(message, fields);
    };
    log.error = [](std::exception_ptr e, const QString& source, const Json& fields) {
        if (AppLogger::isInitialized())
            AppLogger::instance().logException(e, source, QString(), fields);
    };
    return log;
}

FrameLog LogRecorder::sink()
{
    FrameLog log;
    // Both closures hold this, so the recorder must stay in place and outlive every copy of the
    // sink.
    log.info = [this](const QString& message, const Json& fields) {
        lines.push_back({QStringLiteral("INFO"), message, fields, {}});
    };
    log.error = [this](std::exception_ptr e, const QString& source, const Json& fields) {
        lines.push_back({QStringLiteral("ERROR"), source, fields, describeException(e)});
    };
    return log;
}

QStringList LogRecorder::messages() const
{
    QStringList out;
    for (const auto& l : lines)
        out.append(l.message);
    return out;
}

} // namespace corvanta
