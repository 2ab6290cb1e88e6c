#pragma once

#include "core/json.h"

#include <QSet>
#include <QString>

#include <vector>

namespace corvanta {

class DbTx;

// Rows the program made by itself, holding nothing a user wrote: the platform versions a page
// fills in for the platforms a draft lacks when it opens. Such a row waiting for its push is no
// change of this device's user, so a delete of the row it derives from, pulled from another
// device, takes it along instead of keeping it as a conflict.
//
// A row is known by the version the program wrote (the digest of its push payload, stamp
// included): any later write, the user's edit first of all, makes it another version, and from
// then on it counts as every row does. Kept in a local table of the database file that never
// travels, while the row waits for its push. Every function runs on the database worker inside
// the caller's job.

// Before a run: makes the table, and rebuilds one of any other form empty with a console line.
void checkProgramMadeRows(DbTx& tx);
// Remembers `payload`, the push payload of a row of `table` as the program just stored it.
void rememberProgramMadeRow(DbTx& tx, const QString& table, const Json& payload);
// The ids among `payloads` (push payloads of local rows of `table`) whose row still holds the
// version the program made.
QSet<QString> rowsStillAsProgramMade(DbTx& tx, const QString& table, const std::vector<Json>& payloads);

} // namespace corvanta
