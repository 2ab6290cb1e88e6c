/*
 * Sends a developer line to the replaceable sink, or to qInfo() when none is set. A mutex guards
 * the sink, which any thread may replace.
 */
#include "core/diagnostic_console.h"

#include <QDebug>

#include <mutex>

namespace corvanta {

namespace {

std::mutex& sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

DiagnosticSink& currentSink()
{
    static DiagnosticSink sink;
    return sink;
}

} // namespace

void writeDiagnosticLine(const QString& name, const QString& line)
{
    // The sink is copied under the lock and called outside it, so a sink that itself writes a line
    // or replaces the sink does not deadlock.
    DiagnosticSink sink;
    {
        std::lock_guard lock(sinkMutex());
        sink = currentSink();
    }
    if (sink) {
        sink(name, line);
        return;
    }
    qInfo().noquote() << QStringLiteral("[%1] %2").arg(name, line);
}

void setDiagnosticSink(DiagnosticSink sink)
{
    std::lock_guard lock(sinkMutex());
    currentSink() = std::move(sink);
}

} // namespace corvanta
