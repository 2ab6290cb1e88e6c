/*
 * Keeps diagnostic output in memory by installing a sink for as long as the object lives, and lets
 * a test read the lines back by name or prefix. The sink and the readers share one list under a
 * mutex, so lines may arrive from another thread during a read.
 */
#pragma once

#include "core/diagnostic_console.h"

#include <QStringList>

#include <mutex>
#include <utility>
#include <vector>

namespace corvanta::testing {

// Collects the diagnostic console's lines while it lives.
class DiagnosticCapture {
public:
    DiagnosticCapture()
    {
        setDiagnosticSink([this](const QString& name, const QString& line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(name, line);
        });
    }
    ~DiagnosticCapture() { setDiagnosticSink({}); }
    // The sink holds this object's address; a copy would receive no lines, yet its destructor
    // would remove the sink.
    DiagnosticCapture(const DiagnosticCapture&) = delete;
    DiagnosticCapture& operator=(const DiagnosticCapture&) = delete;

    // The lines written under `name`, in order.
    QStringList lines(const QString& name) const
    {
        std::lock_guard lock(mutex_);
        QStringList out;
        for (const auto& [n, line] : lines_) {
            if (n == name)
                out.append(line);
        }
        return out;
    }
    // The lines under `name` that start with `prefix`.
    QStringList linesStartingWith(const QString& name, const QString& prefix) const
    {
        QStringList out;
        // lines() has released the mutex by the time it returns; holding it here as well would
        // deadlock.
        for (const QString& line : lines(name)) {
            if (line.startsWith(prefix))
                out.append(line);
        }
        return out;
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<QString, QString>> lines_;
};

} // namespace corvanta::testing
