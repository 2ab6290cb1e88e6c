#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <vector>

namespace corvanta {

// Where the frame's duties write their log lines: INFO events and exceptions with a
// source tag. Start-up points both at the application logger. Writing never fails the
// caller: a failing or missing sink is ignored.
struct FrameLog {
    std::function<void(const QString& message, const Json& fields)> info;
    std::function<void(std::exception_ptr error, const QString& source, const Json& fields)> error;

    void logInfo(const QString& message, const Json& fields = Json::object()) const noexcept
    {
        try {
            if (info)
                info(message, fields);
        } catch (...) {}
    }
    void logException(std::exception_ptr e, const QString& source, const Json& fields = Json::object()) const noexcept
    {
        try {
            if (error)
                error(e, source, fields);
        } catch (...) {}
    }
};

// Both kinds of line into the application logger (dropped while it is not initialised).
FrameLog appLoggerFrameLog();

// Keeps every line; for tests.
struct RecordedLogLine {
    QString level; // "INFO" or "ERROR"
    QString message; // the event, or the source tag for errors
    Json fields;
    QString errorText;
};

class LogRecorder {
public:
    FrameLog sink();
    std::vector<RecordedLogLine> lines;
    QStringList messages() const;
};

} // namespace corvanta
