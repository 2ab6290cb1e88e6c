#pragma once

#include "core/instant.h"
#include "core/json.h"

#include <QSet>
#include <QString>

#include <optional>

namespace corvanta {

class DbTx;

// A row that a pulled delete takes away while it holds an edit of this device is set aside
// whole, with the rows the delete unlinks from it. Keeping this device's version over that
// delete then brings the row back as this device had it, values the push leaves out included
// (cover and image data, long URLs, extracted content), and links those rows to it again.
//
// Kept in a local table of the database file that never travels, one row per deleted row,
// written in the transaction of the pulled page. Anything else under that name (a table of
// other columns, a view, an index) is dropped and the table made anew, empty, saying on the
// console what that costs: the rows set aside then come back as their versions only.

// Sets row `rowId` of `table` aside as it stands, with `version`, the version its conflict keeps.
void setAsideDeletedRow(DbTx& tx, const QString& table, const QString& rowId, const Json& version);

// What was set aside of one row: its columns by name as they stood, the version its conflict
// kept then, the links the delete cleared, and its base then (cells as row_bases.h keeps them:
// what this device last had in common with the account for it), when it had one.
struct SetAsideRow {
    Json columns;
    Json version;
    Json links;
    std::optional<Json> base;
};

// Takes what was set aside of row `rowId` (it is forgotten); none when nothing was.
std::optional<SetAsideRow> takeSetAsideRow(DbTx& tx, const QString& table, const QString& rowId);

// Writes every column set aside into row `rowId`, which exists again, but its id, stamp and
// sync status.
void writeSetAsideColumns(DbTx& tx, const QString& table, const QString& rowId, const Json& columns);

// Links the rows the delete unlinked from row `rowId` to it again (those still unlinked), as
// local edits the next push sends (a row linked elsewhere since keeps that link), but those
// among `decided` (linkKey() of rows whose cleared link was already weighed, see
// cleared_links.h). A linked row that is itself set aside, waiting for its own card, takes the
// link there, so the cards of a row and of its dependants may be settled in either order.
void relinkSetAsideRow(DbTx& tx, const QString& table, const QString& rowId, const Json& links, Instant now,
    const QSet<QString>& decided = {});

// Whether row `rowId` of `table` is set aside, waiting for its card.
bool isRowSetAside(DbTx& tx, const QString& table, const QString& rowId);

// Forgets what was set aside of row `rowId` (its delete was kept).
void dropSetAsideRow(DbTx& tx, const QString& table, const QString& rowId);

// At the start of a run: the table checked, made anew when damaged or dropped (with its
// console line), and entries not as this program writes them dropped.
void checkSetAsideRows(DbTx& tx);

// A copy of the notes of the links pulled deletes cleared (see cleared_links.h), kept here so
// that either table, found damaged, is made whole again from the other: `notes` replaces it.
void writeClearedLinksCopy(DbTx& tx, const Json& notes);
// The copy; none when there is none.
std::optional<Json> readClearedLinksCopy(DbTx& tx);

} // namespace corvanta
