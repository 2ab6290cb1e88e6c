/*
 * Records log calls in memory, in call order, so they can be read back later.
 */
#include "services/frame_log.h"

#include "core/exception.h"

#include <QStringList>

namespace corvanta {

FrameLog LogRecorder::sink()
{
    FrameLog log;
    // Both callbacks capture this recorder, so it must outlive the returned log and stay at its
    // address.
    log.info = [this](const QString& message, const Json& fields) {
        lines.push_back({QStringLiteral("INFO"), message, fields, {}});
    };
    log.error = [this](std::exception_ptr e, const QString& source, const Json& fields) {
        // The source takes the message slot, so messages() lists it for errors.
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
