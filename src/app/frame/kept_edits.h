#pragma once

#include "core/held_edits.h"
#include "core/json.h"
#include "core/registry.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace corvanta {

// Edits the quit could not write are kept in a small file beside the database, private as the
// database is, and written by the next start before any page loads.

// The file beside the database file of the run.
QString keptEditsPath(ProviderContainer& ref);

// Replaces the file with `forms` at once (no half-written file), readable by the user only;
// removes it when there are none. False when it could not be written.
bool storeKeptEdits(const QString& path, const std::vector<Json>& forms);
std::vector<Json> readKeptEdits(const QString& path);

struct KeptAtQuit {
    int kept = 0;
    // Fields whose values could not be kept.
    QStringList lost;
};
// What the run's holder still could not write, kept in the file (the quit's last step before
// the database closes). `replace`: the file was written by an earlier call and is replaced
// (removed when nothing is left); else nothing is touched when nothing is unwritten.
KeptAtQuit keepUnwrittenEdits(ProviderContainer& ref, bool replace);

// Start-up: the edits kept at the last quit are written through the save rule of their table
// (issued before any page reads), each held by the run's holder until it is stored; the file
// then keeps only what is still unwritten.
void writeKeptEditsAtStart(ProviderContainer& ref);

} // namespace corvanta
