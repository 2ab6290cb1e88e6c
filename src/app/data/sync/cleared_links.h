#pragma once

// Links a pulled delete cleared on this device only. A delete pulled from another client
// sets the links that name the deleted row to NULL here (a draft's post, a source's project),
// quietly: the backend keeps them, and so do the other devices until they pull the delete.
// When the deleted row comes back (that client pushes it again, or "Keep mine" keeps it on
// some device), the rows still unlinked here are linked to it again, so that a post that
// comes back finds its draft and no second draft is made for it.
//
// A cleared link is never this device's change: until the row comes back, the row's pushes
// carry the link as the account last had it (unless the user linked the row elsewhere), and
// the link comes back here without a stamp. A row that took another device's version since
// (clean, not pushed from here) holds that device's choice, which stays.
//
// Each cleared link is noted in a local table of the database file that never travels, in
// the transaction of the pulled page that cleared it, with the row's stamp at that moment.
// A note ends when the link is restored or declined, when its row is gone (and not set aside
// for a card) or when the row is linked again by any other way. A copy of the notes is kept
// beside the rows set aside (set_aside_rows.h): a table of notes found damaged at the start of
// a run is made whole again from it.

#include "core/instant.h"
#include "data/db/row.h"
#include "data/db/sql_value.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <span>
#include <vector>

namespace corvanta {

class DbTx;

// At the start of a run: checks the table (rebuilt when damaged, with a console line) and
// drops the notes that ended.
void checkClearedLinks(DbTx& tx);

// A pulled delete of rows `ids` of `owner`: sets every link to them to NULL (that column
// alone: no stamp, no status) and notes each link cleared.
void clearLinksToDeletedRows(DbTx& tx, const QString& owner, const std::vector<SqlValue>& ids);

// A bundle's canonical draft that a pulled delete of drafts `ids` is about to clear (by the
// pruning of bundles) is noted as clearLinksToDeletedRows notes the links it clears.
void noteCanonicalDraftsCleared(DbTx& tx, const std::vector<SqlValue>& ids);

// Rows of `table` read for a push, or to tell whether they still hold what was pushed: a link
// cleared here reads as the account last had it.
void fillClearedLinks(DbTx& tx, const QString& table, std::vector<Row>& rows);

// The push is about to send rows: the rows with a cleared link that wait for their push send
// it as the account had it. Every dirty row, or only row `id` of `table` when given.
void noteClearedLinksSent(DbTx& tx, const QString& table = {}, const QString& id = {});

// Links the rows whose linked row exists again (it came back with a pulled page, or "Keep
// mine" brought it back). Returns linkKey() of every row it decided, linked again or not.
QSet<QString> restoreClearedLinks(DbTx& tx, Instant now);
QString linkKey(const QString& table, const QString& column, const QString& id);

// A link between synchronised rows: `column` of `table` names a row of `owner`. A pulled
// delete of that row clears it here.
struct LinkColumn {
    const char* owner;
    const char* table;
    const char* column;
};
std::span<const LinkColumn> linkColumns();

// Links the rows among `ids` still unlinked in `link` to row `ownerId`, as local edits the next
// push sends (a private source item stays on this device).
void linkRowsAsEdits(DbTx& tx, const LinkColumn& link, const std::vector<SqlValue>& ids, const QString& ownerId, Instant now);

} // namespace corvanta
