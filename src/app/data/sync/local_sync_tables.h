#pragma once

// The local tables of the sync engine: tables of the database file that never travel (what
// this device pushed, the base versions of its rows, rows set aside for a delete). A file
// copied, restored or touched by another program may hold something else under such a name:
// a table of other columns, a view, an index. Each is checked against the form this program
// makes before it is used. A table holding what this program needs, and more (a newer
// version's, when two versions share the file), is used as it is. Anything this program cannot
// use is dropped and made anew, empty, with a console line that says what that costs, instead
// of failing every run (or every save) from then on.
// The names of the tables made are kept too (in sync_local_tables, checked alike), so that one
// dropped since is told from one never needed yet: it is made anew with its line as well.

#include "core/instant.h"
#include "core/registry.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace corvanta {

class DbTx;

// The form of one local table as this program makes it.
struct LocalSyncTableForm {
    QString name;
    // "CREATE TABLE IF NOT EXISTS <name> (...)".
    QString create;
    // Its columns, in order.
    QStringList columns;
    // Their declared types, in the same order.
    QStringList types;
    // Its primary key columns, in key order.
    QStringList primaryKey;
    // Columns that each have a unique index of their own.
    QStringList unique;
    // The console line of a rebuild: its event, the word for what was lost and what that costs.
    QString rebuiltEvent;
    QString lostKey;
    QString effect;
    // An SQL condition every row this program writes meets; empty when none is checked. Rows
    // that fail it are dropped at the start of a run, with the console line.
    QString rowsAsWritten = {};
};

// `matches`: a table this program can use (its columns, maybe with more it leaves alone);
// `otherColumns`: one it cannot.
enum class LocalSyncTableCheck { missing, matches, notATable, otherColumns };

// What the file holds under the form's name; `columnsFound` gets the columns of a table.
LocalSyncTableCheck checkLocalSyncTable(DbTx& tx, const LocalSyncTableForm& form, QStringList* columnsFound = nullptr);
// Drops whatever holds the name, makes the table anew and says so on the console.
void rebuildLocalSyncTable(DbTx& tx, const LocalSyncTableForm& form, const QString& reason);
// Makes a missing table and rebuilds one of any other form, or one dropped since it was made;
// true when the table was made anew.
bool openLocalSyncTable(DbTx& tx, const LocalSyncTableForm& form);
// What rebuilt tables lost, over the life of the file: how many entries, and the last time.
struct LocalSyncTableLoss {
    std::int64_t entries = 0;
    Instant at;
};
// None when no rebuild ever dropped an entry.
std::optional<LocalSyncTableLoss> localSyncTableLoss(DbTx& tx);
// The same, read from the run's database.
extern const FutureProvider<std::optional<LocalSyncTableLoss>> localSyncTableLossProvider;

// At the start of a run: openLocalSyncTable, and rows not as this program writes them dropped
// (see rowsAsWritten), said on the console. True when anything the table held was lost.
bool checkLocalSyncTableAtRunStart(DbTx& tx, const LocalSyncTableForm& form);

} // namespace corvanta
