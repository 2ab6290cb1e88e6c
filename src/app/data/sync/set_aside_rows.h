#pragma once

#include "core/instant.h"
#include "core/json.h"

#include <QString>

namespace corvanta {

class DbTx;

// A row that a pulled delete takes away while it holds an edit of this device is set aside
// whole, with the rows the delete unlinks from it. Keeping this device's version over that
// delete then brings the row back as this device had it, values the push leaves out included
// (cover and image data, long URLs), and links those rows to it again.
//
// Kept in a local table of the database file that never travels, one row per deleted row,
// written in the transaction of the pulled page. A table of that name in another shape is
// rebuilt empty (the rows set aside are then lost: they come back as their versions only).

// Sets row `rowId` of `table` aside as it stands, with `version`, the version its conflict keeps.
void setAsideDeletedRow(DbTx& tx, const QString& table, const QString& rowId, const Json& version);

// After row `rowId` was put back with `version`: writes every column set aside with that same
// version and links the rows the delete unlinked from it again (those still unlinked), all as
// local edits the next push sends (a row linked elsewhere since keeps that link). Then forgets
// the row set aside.
void restoreSetAsideRow(DbTx& tx, const QString& table, const QString& rowId, const Json& version, Instant now);

// Forgets what was set aside of row `rowId` with `version` (its delete was kept).
void dropSetAsideRow(DbTx& tx, const QString& table, const QString& rowId, const Json& version);

} // namespace corvanta
