#include "data/sync/row_bases.h"

#include "data/db/app_database.h"
#include "data/db/column_info.h"
#include "data/sync/local_sync_tables.h"
#include "data/sync/sync_tables.h"

#include <QSet>
#include <QStringList>

#include <algorithm>

namespace corvanta {

namespace {

const LocalSyncTableForm& rowBasesForm()
{
    static const LocalSyncTableForm f{
        QStringLiteral("sync_row_bases"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS sync_row_bases (entity_type TEXT NOT NULL, entity_id TEXT NOT NULL, "
                       "base TEXT NOT NULL, pushed TEXT, arrived_at INTEGER, PRIMARY KEY (entity_type, entity_id)) "
                       "WITHOUT ROWID"),
        {QStringLiteral("entity_type"), QStringLiteral("entity_id"), QStringLiteral("base"), QStringLiteral("pushed"),
            QStringLiteral("arrived_at")},
        {QStringLiteral("TEXT"), QStringLiteral("TEXT"), QStringLiteral("TEXT"), QStringLiteral("TEXT"),
            QStringLiteral("INTEGER")},
        {QStringLiteral("entity_type"), QStringLiteral("entity_id")},
        {},
        QStringLiteral("sync.row_bases.rebuilt"),
        QStringLiteral("bases_forgotten"),
        // Without its base, an unpushed edit is weighed against the other device's version as a
        // whole: a column that device changed and this one did not may show once as a conflict.
        QStringLiteral("unpushed_edits_met_by_other_devices_may_show_once_as_conflicts"),
    };
    return f;
}

bool isSyncedTable(const QString& table)
{
    const auto& order = syncTableOrder();
    return std::find(order.begin(), order.end(), table) != order.end();
}

// Keeps, for each clean row of `table` that `rows` picks, its cells (`columns`) as its base. An
// entry already kept stays: the row was pushed since (and was clean only because that push was
// accepted), and the version pushed joins it.
void keepBases(DbTx& tx, const QString& table, const QStringList& columns, const Where& rows)
{
    QStringList members;
    for (const QString& column : columns)
        members << QStringLiteral("'%1', %2").arg(column, quoteIdentifier(column));
    QString sql = QStringLiteral("INSERT INTO sync_row_bases (entity_type, entity_id, base) SELECT ?, id, json_object(") +
        members.join(QStringLiteral(", ")) + QStringLiteral(") FROM ") + quoteIdentifier(table) +
        QStringLiteral(" WHERE sync_status = 'clean'");
    if (!rows.matchesAll())
        sql += QStringLiteral(" AND (") + rows.sql() + QLatin1Char(')');
    sql += QStringLiteral(" ON CONFLICT (entity_type, entity_id) DO UPDATE SET pushed = excluded.base WHERE "
                          "sync_row_bases.base IS NOT excluded.base");
    std::vector<SqlValue> args{SqlValue(table)};
    args.insert(args.end(), rows.args().begin(), rows.args().end());
    tx.customStatement(sql, args);
}

// A deleted row's entry goes with it. Files made before bases were taken by the writes
// themselves also hold triggers that took them; those go.
void makeDeleteTriggers(DbTx& tx)
{
    for (const QString& name : syncTableOrder()) {
        for (const char* earlier : {"sync_row_base_edited_", "sync_row_base_replaced_"})
            tx.customStatement(QStringLiteral("DROP TRIGGER IF EXISTS ") + quoteIdentifier(QLatin1String(earlier) + name));
        if (!AppDatabase::tableNamed(name))
            continue;
        const QString deleted = quoteIdentifier(QStringLiteral("sync_row_base_deleted_") + name);
        tx.customStatement(QStringLiteral("DROP TRIGGER IF EXISTS ") + deleted);
        tx.customStatement(QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON %2 BEGIN DELETE FROM sync_row_bases WHERE "
                                          "entity_type = '%3' AND entity_id = OLD.id; END")
                               .arg(deleted, quoteIdentifier(name), name));
    }
}

constexpr std::size_t kBaseIdsPerStatement = 400;

} // namespace

// The table as made before it kept when pushes arrived: it gets the column, its entries kept.
void openRowBasesTable(DbTx& tx)
{
    QStringList columns;
    const LocalSyncTableCheck check = checkLocalSyncTable(tx, rowBasesForm(), &columns);
    if (check == LocalSyncTableCheck::otherColumns && columns == rowBasesForm().columns.mid(0, 4)) {
        LocalSyncTableForm earlier = rowBasesForm();
        earlier.columns = earlier.columns.mid(0, 4);
        earlier.types = earlier.types.mid(0, 4);
        if (checkLocalSyncTable(tx, earlier) == LocalSyncTableCheck::matches) {
            tx.customStatement(QStringLiteral("ALTER TABLE sync_row_bases ADD COLUMN arrived_at INTEGER"));
            return;
        }
    }
    openLocalSyncTable(tx, rowBasesForm());
}

void openSyncRowBases(DbTx& tx)
{
    openRowBasesTable(tx);
    makeDeleteTriggers(tx);
    tx.setBeforeRowsTurnDirty([](DbTx& tx, const TableInfo& table, const Where& rows) {
        if (isSyncedTable(table.name()))
            keepBases(tx, table.name(), table.columnNames(), rows);
    });
}

void checkSyncRowBases(DbTx& tx)
{
    openRowBasesTable(tx);
}

void keepSyncRowBasesBeforeDirtying(DbTx& tx, const QString& table, const Where& rows)
{
    const TableInfo* info = AppDatabase::tableNamed(table);
    if (!info)
        return;
    openRowBasesTable(tx);
    // The columns the file's table has by now: a file being upgraded gets the rest later.
    QSet<QString> present;
    for (const Row& column : tx.customSelect(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {SqlValue(table)}))
        present.insert(column.at(0).toText());
    QStringList columns;
    for (const QString& column : info->columnNames()) {
        if (present.contains(column))
            columns << column;
    }
    keepBases(tx, table, columns, rows);
}

void prepareSyncRowBases(DbTx& tx)
{
    tx.customStatement(rowBasesForm().create);
}

QHash<QString, StoredRowBase> readSyncRowBases(DbTx& tx, const QString& table, const std::vector<SqlValue>& ids)
{
    QHash<QString, StoredRowBase> found;
    for (std::size_t from = 0; from < ids.size(); from += kBaseIdsPerStatement) {
        const std::size_t count = std::min(kBaseIdsPerStatement, ids.size() - from);
        std::vector<SqlValue> args{SqlValue(table)};
        args.insert(args.end(), ids.begin() + std::ptrdiff_t(from), ids.begin() + std::ptrdiff_t(from + count));
        const QString sql =
            QStringLiteral("SELECT entity_id, base, pushed, arrived_at FROM sync_row_bases WHERE entity_type = ? AND "
                           "entity_id IN (?") +
            QStringLiteral(", ?").repeated(qsizetype(count) - 1) + QLatin1Char(')');
        for (const Row& row : tx.customSelect(sql, args)) {
            StoredRowBase entry;
            entry.base = tryParseJson(row.at(1).toText()).value_or(Json());
            if (!row.at(2).isNull())
                entry.pushed = tryParseJson(row.at(2).toText()).value_or(Json());
            if (!row.at(3).isNull())
                entry.arrivedAt = Instant::fromMicros(row.at(3).toInt());
            found.insert(row.at(0).toText(), std::move(entry));
        }
    }
    return found;
}

QSet<QString> syncRowBaseIds(DbTx& tx, const QString& table, const std::vector<SqlValue>& ids)
{
    QSet<QString> found;
    for (std::size_t from = 0; from < ids.size(); from += kBaseIdsPerStatement) {
        const std::size_t count = std::min(kBaseIdsPerStatement, ids.size() - from);
        std::vector<SqlValue> args{SqlValue(table)};
        args.insert(args.end(), ids.begin() + std::ptrdiff_t(from), ids.begin() + std::ptrdiff_t(from + count));
        const QString sql =
            QStringLiteral("SELECT entity_id FROM sync_row_bases WHERE entity_type = ? AND entity_id IN (?") +
            QStringLiteral(", ?").repeated(qsizetype(count) - 1) + QLatin1Char(')');
        for (const Row& row : tx.customSelect(sql, args))
            found.insert(row.at(0).toText());
    }
    return found;
}

void writeSyncRowBase(DbTx& tx, const QString& table, const QString& id, const Json& cells)
{
    tx.customStatement(QStringLiteral("INSERT OR REPLACE INTO sync_row_bases (entity_type, entity_id, base, pushed) "
                                      "VALUES (?, ?, ?, NULL)"),
        {SqlValue(table), SqlValue(id), SqlValue(QString::fromStdString(cells.dump()))});
}

void noteSyncRowBasePushed(DbTx& tx, const QString& table, const QString& id, const Json& cells)
{
    const auto stamp = cells.find("updated_at");
    tx.customStatement(QStringLiteral("UPDATE sync_row_bases SET pushed = ?3 WHERE entity_type = ?1 AND entity_id = ?2 "
                                      "AND (pushed IS NULL OR json_extract(pushed, '$.updated_at') IS NULL OR "
                                      "json_extract(pushed, '$.updated_at') <= ?4)"),
        {SqlValue(table), SqlValue(id), SqlValue(QString::fromStdString(cells.dump())),
            stamp != cells.end() && stamp->is_number_integer() ? SqlValue(qint64(stamp->get<std::int64_t>())) : SqlValue()});
}

void noteSyncRowBaseArrival(DbTx& tx, const QString& table, const QString& id, Instant arrivedBy)
{
    tx.customStatement(QStringLiteral("UPDATE sync_row_bases SET arrived_at = MAX(COALESCE(arrived_at, ?1), ?1) "
                                      "WHERE entity_type = ?2 AND entity_id = ?3"),
        {SqlValue(arrivedBy.micros()), SqlValue(table), SqlValue(id)});
}

void forgetSyncRowBases(DbTx& tx, const QString& table, const std::vector<SqlValue>& ids)
{
    for (std::size_t from = 0; from < ids.size(); from += kBaseIdsPerStatement) {
        const std::size_t count = std::min(kBaseIdsPerStatement, ids.size() - from);
        std::vector<SqlValue> args{SqlValue(table)};
        args.insert(args.end(), ids.begin() + std::ptrdiff_t(from), ids.begin() + std::ptrdiff_t(from + count));
        tx.customStatement(QStringLiteral("DELETE FROM sync_row_bases WHERE entity_type = ? AND entity_id IN (?") +
                QStringLiteral(", ?").repeated(qsizetype(count) - 1) + QLatin1Char(')'),
            args);
    }
}

bool hasSyncRowBases(DbTx& tx, const QString& table)
{
    return !tx.customSelect(QStringLiteral("SELECT 1 FROM sync_row_bases WHERE entity_type = ? LIMIT 1"), {SqlValue(table)})
                .empty();
}

std::int64_t syncRowBaseCount(DbTx& tx)
{
    const auto rows = tx.customSelect(QStringLiteral("SELECT COUNT(*) FROM sync_row_bases"));
    return rows.empty() ? 0 : rows.front().at(0).toInt();
}

} // namespace corvanta
