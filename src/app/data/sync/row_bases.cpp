#include "data/sync/row_bases.h"

#include "data/db/app_database.h"
#include "data/db/column_info.h"
#include "data/sync/local_sync_tables.h"
#include "data/sync/sync_tables.h"

#include <QStringList>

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

// json_object(...) of every column of `table` in the row named by `alias` (OLD, or the table).
QString cellsObject(const TableInfo& table, const QString& alias)
{
    QStringList members;
    for (const ColumnInfo& column : table.columns())
        members << QStringLiteral("'%1', %2.%3").arg(column.name(), alias, quoteIdentifier(column.name()));
    return QStringLiteral("json_object(") + members.join(QStringLiteral(", ")) + QLatin1Char(')');
}

void makeTriggers(DbTx& tx)
{
    for (const QString& name : syncTableOrder()) {
        const TableInfo* table = AppDatabase::tableNamed(name);
        if (!table)
            continue;
        const QString quoted = quoteIdentifier(name);
        const QString edited = quoteIdentifier(QStringLiteral("sync_row_base_edited_") + name);
        const QString replaced = quoteIdentifier(QStringLiteral("sync_row_base_replaced_") + name);
        const QString deleted = quoteIdentifier(QStringLiteral("sync_row_base_deleted_") + name);
        for (const QString& trigger : {edited, replaced, deleted})
            tx.customStatement(QStringLiteral("DROP TRIGGER IF EXISTS ") + trigger);
        // A base already kept stays: the row was pushed since (and was clean only because that
        // push was accepted), and the version pushed joins it. The same base taken twice by
        // one statement (an upsert runs both triggers) leaves nothing pushed.
        const QString keep = QStringLiteral(
            " ON CONFLICT (entity_type, entity_id) DO UPDATE SET pushed = excluded.base WHERE sync_row_bases.base IS NOT "
            "excluded.base");
        tx.customStatement(QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE ON %2 WHEN OLD.sync_status = 'clean' AND "
                                          "NEW.sync_status = 'dirty' BEGIN INSERT INTO sync_row_bases (entity_type, "
                                          "entity_id, base) VALUES ('%3', OLD.id, %4)%5; END")
                               .arg(edited, quoted, name, cellsObject(*table, QStringLiteral("OLD")), keep));
        // A row written over whole (INSERT OR REPLACE) by a local edit.
        tx.customStatement(QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT ON %2 WHEN NEW.sync_status = 'dirty' BEGIN "
                                          "INSERT INTO sync_row_bases (entity_type, entity_id, base) SELECT '%3', id, %4 "
                                          "FROM %2 WHERE id = NEW.id AND sync_status = 'clean'%5; END")
                               .arg(replaced, quoted, name, cellsObject(*table, quoted), keep));
        tx.customStatement(QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON %2 BEGIN DELETE FROM sync_row_bases WHERE "
                                          "entity_type = '%3' AND entity_id = OLD.id; END")
                               .arg(deleted, quoted, name));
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
    makeTriggers(tx);
}

void checkSyncRowBases(DbTx& tx)
{
    openRowBasesTable(tx);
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
