#pragma once

#include <QString>

#include <functional>

namespace corvanta {

// The diagnostic console for developer lines under a name ("brellow.sync"): never the log
// file. By default the lines go to Qt's message output.
void writeDiagnosticLine(const QString& name, const QString& line);

// Replaces where lines go (tests capture them); an empty function restores the default.
using DiagnosticSink = std::function<void(const QString& name, const QString& line)>;
void setDiagnosticSink(DiagnosticSink sink);

} // namespace corvanta
