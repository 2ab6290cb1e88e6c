/*
 * Keeps local sync tables in the form the program expects, comparing each with what SQLite reports
 * of it and making it anew when it does not fit. openLocalSyncTable() chooses between keeping,
 * creating and rebuilding; checkLocalSyncTableAtRunStart() builds on it and also deletes rows that
 * fail the form's own condition. A table of names tells a first creation from a later
 * disappearance, and is itself checked before it is read or written. Rebuilds that drop counted
 * rows add to a loss table, which localSyncTableLoss() sums up for the provider.
 */
#include "data/sync/local_sync_tables.h"

#include "data/db/column_info.h"
#include "data/db/database_providers.h"
#include "data/db/db_tx.h"
#include "data/sync/sync_row_payloads.h"

#include <cstdint>
#include <map>

namespace corvanta {

namespace {

// The names of the local tables this program made, so that one missing later was dropped.
const QString kMadeTables = QStringLiteral("sync_local_tables");

QString kindOf(DbTx& tx, const QString& name);

// Describing the names table by a form too lets the same check and rebuild serve it.
const LocalSyncTableForm& madeTablesForm()
{
    static const LocalSyncTableForm form{kMadeTables,
        QStringLiteral("CREATE TABLE IF NOT EXISTS sync_local_tables (name TEXT PRIMARY KEY) WITHOUT ROWID"),
        {QStringLiteral("name")}, {QStringLiteral("TEXT")}, {QStringLiteral("name")}, {},
        QStringLiteral("sync.local_tables.rebuilt"), QStringLiteral("names_forgotten"),
        QStringLiteral("a_local_table_dropped_later_is_made_again_without_its_line")};
    return form;
}

// Used as it is when it holds what this program needs (a newer version's form among them); made
// anew with its line otherwise.
void prepareMadeTables(DbTx& tx)
{
    // This does not go through openLocalSyncTable(): for a missing table that calls wasMade(),
    // which comes back here, and the two would call each other without end.
    switch (checkLocalSyncTable(tx, madeTablesForm())) {
    case LocalSyncTableCheck::matches:
        return;
    case LocalSyncTableCheck::missing:
        // A file from before names were kept, or one that never needed them yet.
        tx.customStatement(madeTablesForm().create);
        return;
    case LocalSyncTableCheck::notATable:
        rebuildLocalSyncTable(tx, madeTablesForm(), QStringLiteral("not_a_table"));
        return;
    case LocalSyncTableCheck::otherColumns:
        rebuildLocalSyncTable(tx, madeTablesForm(), QStringLiteral("wrong_columns"));
        return;
    }
}

// Asking can write, since the names table may be created or rebuilt first. After such a rebuild
// the answer is false for each table until it is noted again.
bool wasMade(DbTx& tx, const QString& name)
{
    prepareMadeTables(tx);
    return !tx.customSelect(QStringLiteral("SELECT 1 FROM sync_local_tables WHERE name = ?"), {SqlValue(name)}).empty();
}

void noteMade(DbTx& tx, const QString& name)
{
    prepareMadeTables(tx);
    // The name is the primary key, so noting a table a second time changes nothing.
    tx.customStatement(QStringLiteral("INSERT OR IGNORE INTO sync_local_tables (name) VALUES (?)"), {SqlValue(name)});
}

// Gives SQLite's own word for the object (table, view, index or trigger), or an empty string when
// nothing has that name.
QString kindOf(DbTx& tx, const QString& name)
{
    const auto kinds = tx.customSelect(QStringLiteral("SELECT type FROM sqlite_master WHERE name = ?"), {SqlValue(name)});
    return kinds.empty() ? QString() : kinds.front().at(0).toText();
}

// What rebuilds cost, kept for the System page: the console line is not seen by users.
const QString kLosses = QStringLiteral("sync_local_losses");

void noteLoss(DbTx& tx, const QString& name, std::int64_t rows)
{
    try {
        tx.customStatement(QStringLiteral("CREATE TABLE IF NOT EXISTS sync_local_losses (name TEXT PRIMARY KEY, "
                                          "lost INTEGER NOT NULL, at INTEGER NOT NULL) WITHOUT ROWID"));
        // Losses add up per table while the time moves to the latest: 3 rows lost and later 5
        // leave one row with 8.
        tx.customStatement(
            QStringLiteral("INSERT INTO sync_local_losses (name, lost, at) VALUES (?, ?, ?) ON CONFLICT (name) DO "
                           "UPDATE SET lost = lost + excluded.lost, at = excluded.at"),
            {SqlValue(name), SqlValue(qint64(rows)), SqlValue(systemClock()->now().micros())});
    } catch (...) {
        // Not worth failing the run over: the console line has said it.
    }
}

} // namespace

const FutureProvider<std::optional<LocalSyncTableLoss>> localSyncTableLossProvider(
    QStringLiteral("localSyncTableLossProvider"),
    [](Ref& ref) -> Task<std::optional<LocalSyncTableLoss>> {
        // The local shared pointer keeps the database alive while the coroutine waits for the
        // read.
        const std::shared_ptr<AppDatabase> database = ref.watch(appDatabaseProvider);
        co_return co_await database->run([](DbTx& tx) { return localSyncTableLoss(tx); });
    },
    true);

std::optional<LocalSyncTableLoss> localSyncTableLoss(DbTx& tx)
{
    // The loss table is made only with the first loss, so its absence is the ordinary case and
    // means nothing was lost.
    if (kindOf(tx, kLosses) != QLatin1String("table"))
        return std::nullopt;
    try {
        const auto rows = tx.customSelect(QStringLiteral("SELECT SUM(lost), MAX(at) FROM sync_local_losses"));
        // An aggregate over an empty table still returns one row, with NULL in it, so testing for
        // no rows would not be enough.
        if (rows.empty() || rows.front().at(1).isNull())
            return std::nullopt;
        return LocalSyncTableLoss{rows.front().at(0).toInt(), Instant::fromMicros(rows.front().at(1).toInt())};
    } catch (...) {
        return std::nullopt;
    }
}

// Only reads the schema and changes nothing. `columnsFound` is filled once the object is known to
// be a table, also when the verdict is otherColumns; for a missing object or another kind it stays
// untouched.
LocalSyncTableCheck checkLocalSyncTable(DbTx& tx, const LocalSyncTableForm& form, QStringList* columnsFound)
{
    const QString kind = kindOf(tx, form.name);
    if (kind.isEmpty())
        return LocalSyncTableCheck::missing;
    if (kind != QLatin1String("table"))
        return LocalSyncTableCheck::notATable;
    QStringList columns;
    std::map<QString, QString> types;
    // Columns a row this program writes could not leave out: no NULL and no default.
    QStringList required;
    // pk is 0 outside the key and otherwise the column's place in it, counted from 1. Sorting by
    // it gives key order, not table order: a with pk 2 and b with pk 1 read as b, a.
    std::map<int, QString> key;
    for (const Row& column : tx.customSelect(
             QStringLiteral("SELECT name, pk, type, \"notnull\", dflt_value FROM pragma_table_info(?)"),
             {SqlValue(form.name)})) {
        const QString name = column.at(0).toText();
        columns.append(name);
        types.emplace(name, column.at(2).toText().toUpper());
        if (const int position = int(column.at(1).toInt()); position > 0)
            key.emplace(position, name);
        if (column.at(3).toInt() != 0 && column.at(4).isNull())
            required.append(name);
    }
    if (columnsFound)
        *columnsFound = columns;
    QStringList keyColumns;
    for (const auto& [position, name] : key)
        keyColumns.append(name);
    QStringList unique;
    for (const Row& index :
        tx.customSelect(QStringLiteral("SELECT name, \"unique\" FROM pragma_index_list(?)"), {SqlValue(form.name)})) {
        if (index.at(1).toInt() != 1)
            continue;
        // A unique index over two columns makes neither of them unique alone, so only indexes of a
        // single column count.
        const auto indexed = tx.customSelect(QStringLiteral("SELECT name FROM pragma_index_info(?)"), {index.at(0)});
        if (indexed.size() == 1)
            unique.append(indexed.front().at(0).toText());
    }
    bool allUnique = true;
    for (const QString& column : form.unique)
        allUnique = allUnique && unique.contains(column);
    // The lists are compared in order, so the same key columns in another sequence are a mismatch.
    if (keyColumns != form.primaryKey || !allUnique)
        return LocalSyncTableCheck::otherColumns;
    // Every column this program uses, of its type. More columns (a newer version's) are kept
    // and left alone, as long as a row written here may leave them out.
    for (qsizetype i = 0; i < form.columns.size(); ++i) {
        const auto found = types.find(form.columns[i]);
        if (found == types.end() || found->second != form.types.value(i).toUpper())
            return LocalSyncTableCheck::otherColumns;
    }
    // An extra column that is NOT NULL without a default would make every insert that omits it
    // fail; with a default it is accepted.
    for (const QString& column : required) {
        if (!form.columns.contains(column))
            return LocalSyncTableCheck::otherColumns;
    }
    return LocalSyncTableCheck::matches;
}

// Drops whatever holds the name, creates the table empty, and only then notes it and reports. The
// rows are counted first, as they cannot be afterwards.
void rebuildLocalSyncTable(DbTx& tx, const LocalSyncTableForm& form, const QString& reason)
{
    const QString kind = kindOf(tx, form.name);
    // Stays "unknown" when nothing was there or counting failed; `lost` is then 0 and no loss is
    // noted.
    QString held = QStringLiteral("unknown");
    std::int64_t lost = 0;
    if (!kind.isEmpty()) {
        try {
            const auto rows =
                tx.customSelect(QStringLiteral("SELECT COUNT(*) FROM %1").arg(quoteIdentifier(form.name)));
            lost = rows.empty() ? 0 : rows.front().at(0).toInt();
            held = QString::number(lost);
        } catch (...) {
            // A damaged object may not even be counted; it goes all the same.
        }
    }
    // SQLite refuses to drop an object with the statement for another kind, so the statement
    // follows the kind found.
    if (kind == QLatin1String("view"))
        tx.customStatement(QStringLiteral("DROP VIEW %1").arg(quoteIdentifier(form.name)));
    else if (kind == QLatin1String("index"))
        tx.customStatement(QStringLiteral("DROP INDEX %1").arg(quoteIdentifier(form.name)));
    else if (kind == QLatin1String("trigger"))
        tx.customStatement(QStringLiteral("DROP TRIGGER %1").arg(quoteIdentifier(form.name)));
    else if (!kind.isEmpty())
        tx.customStatement(QStringLiteral("DROP TABLE %1").arg(quoteIdentifier(form.name)));
    tx.customStatement(form.create);
    // The names table holds no entry of the user's: nothing to note of it, or in it.
    if (form.name != kMadeTables) {
        noteMade(tx, form.name);
        if (lost > 0)
            noteLoss(tx, form.name, lost);
    }
    writeSyncConsoleLine(QStringLiteral("%1 reason=%2 found=%3 %4=%5 effect=%6")
                             .arg(form.rebuiltEvent, reason, kind.isEmpty() ? QStringLiteral("none") : kind,
                                 form.lostKey, held, form.effect));
}

// True means the table was just made and is empty, whether for the first time or again; false
// means the existing one was kept with its rows.
bool openLocalSyncTable(DbTx& tx, const LocalSyncTableForm& form)
{
    switch (checkLocalSyncTable(tx, form)) {
    case LocalSyncTableCheck::missing:
        // A table noted earlier but gone now was dropped, so it is rebuilt with a console line;
        // one not noted is created without it.
        if (wasMade(tx, form.name)) {
            rebuildLocalSyncTable(tx, form, QStringLiteral("dropped"));
        } else {
            tx.customStatement(form.create);
            noteMade(tx, form.name);
        }
        return true;
    case LocalSyncTableCheck::matches:
        // Tables made before their names were kept.
        if (!wasMade(tx, form.name))
            noteMade(tx, form.name);
        return false;
    case LocalSyncTableCheck::notATable:
        rebuildLocalSyncTable(tx, form, QStringLiteral("not_a_table"));
        return true;
    case LocalSyncTableCheck::otherColumns:
        rebuildLocalSyncTable(tx, form, QStringLiteral("wrong_columns"));
        return true;
    }
    return false;
}

// True means earlier content was dropped or rows were deleted. A first creation gives false,
// unlike in openLocalSyncTable().
bool checkLocalSyncTableAtRunStart(DbTx& tx, const LocalSyncTableForm& form)
{
    // Must be worked out before the next call, which creates the table and notes its name;
    // afterwards a first creation could no longer be told apart.
    const bool missing = checkLocalSyncTable(tx, form) == LocalSyncTableCheck::missing && !wasMade(tx, form.name);
    if (openLocalSyncTable(tx, form))
        return !missing;
    if (form.rowsAsWritten.isEmpty())
        return false;
    const QString table = quoteIdentifier(form.name);
    // The condition is NULL when it compares a NULL column, and NOT NULL is still NULL, which
    // WHERE passes over. COALESCE turns it into 0, so such a row counts as garbled.
    const auto garbled = tx.customSelect(
        QStringLiteral("SELECT COUNT(*) FROM %1 WHERE NOT COALESCE((%2), 0)").arg(table, form.rowsAsWritten));
    const std::int64_t count = garbled.empty() ? 0 : garbled.front().at(0).toInt();
    if (count == 0)
        return false;
    // Repeats the counted condition exactly, so the number reported is the number deleted and the
    // other rows stay.
    tx.customStatement(QStringLiteral("DELETE FROM %1 WHERE NOT COALESCE((%2), 0)").arg(table, form.rowsAsWritten));
    writeSyncConsoleLine(QStringLiteral("%1 reason=garbled_rows found=table %2=%3 effect=%4")
                             .arg(form.rebuiltEvent, form.lostKey)
                             .arg(count)
                             .arg(form.effect));
    return true;
}

} // namespace corvanta
