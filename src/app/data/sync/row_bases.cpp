#include "data/sync/row_bases.h"

#include "data/db/app_database.h"
#include "data/db/column_info.h"
#include "data/sync/local_sync_tables.h"
#include "data/sync/sync_tables.h"
#include "data/sync/sync_value_meaning.h"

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

const ColumnInfo* columnNamed(const TableInfo& table, const QString& name)
{
    for (const ColumnInfo& column : table.columns()) {
        if (column.name() == name)
            return &column;
    }
    return nullptr;
}

// A value a base keeps as its digest: a text too large to keep a second copy of.
bool keptAsDigest(const ColumnInfo* column, const Json& value)
{
    return column && column->kind() == ColumnKind::Text && value.is_string() &&
        qint64(value.get_ref<const std::string&>().size()) > kBaseValueBytes;
}

// `cells` as an entry keeps them: large texts as digests.
Json compactCells(const QString& table, Json cells)
{
    const TableInfo* info = AppDatabase::tableNamed(table);
    if (!info || !cells.is_object())
        return cells;
    for (auto& [key, value] : cells.items()) {
        if (keptAsDigest(columnNamed(*info, QString::fromStdString(key)), value))
            value = syncValueDigest(key, value);
    }
    return cells;
}

// An entry's pushes are stored each as the cells it changed over the version before it, after
// the count of pushes folded away when there were any (a number, which an earlier program reads
// as no pushes at all rather than as a wrong one).
Json encodePushes(const std::optional<Json>& base, const std::vector<Json>& pushes, std::size_t folded)
{
    Json out = Json::array();
    if (folded > 0)
        out.push_back(folded);
    const Json none = Json::object();
    const Json* before = base && base->is_object() ? &*base : &none;
    for (const Json& version : pushes) {
        Json changed = Json::object();
        for (const auto& [key, value] : version.items()) {
            const auto was = before->find(key);
            if (was == before->end() || *was != value)
                changed[key] = value;
        }
        out.push_back(std::move(changed));
        before = &version;
    }
    return out;
}

std::vector<Json> decodePushes(const std::optional<Json>& base, const Json& stored, std::size_t& folded)
{
    std::vector<Json> out;
    folded = 0;
    // An entry of an earlier program held the latest push alone, whole.
    if (stored.is_object()) {
        out.push_back(stored);
        return out;
    }
    if (!stored.is_array())
        return out;
    Json version = base && base->is_object() ? *base : Json::object();
    for (const Json& changed : stored) {
        if (out.empty() && folded == 0 && changed.is_number_unsigned()) {
            folded = changed.get<std::size_t>();
            continue;
        }
        if (!changed.is_object())
            return {};
        for (const auto& [key, value] : changed.items())
            version[key] = value;
        out.push_back(version);
    }
    return out;
}

std::optional<std::int64_t> stampOf(const Json& cells)
{
    const auto stamp = cells.is_object() ? cells.find("updated_at") : cells.end();
    if (stamp == cells.end() || !stamp->is_number_integer())
        return std::nullopt;
    return stamp->get<std::int64_t>();
}

void storePushes(DbTx& tx, const QString& table, const QString& id, const StoredRowBase& entry)
{
    std::vector<Json> pushes = entry.pushes;
    std::size_t folded = entry.folded;
    while (pushes.size() > kMostBasePushes) {
        pushes.erase(pushes.begin());
        ++folded;
    }
    tx.customStatement(
        QStringLiteral("UPDATE sync_row_bases SET pushed = ? WHERE entity_type = ? AND entity_id = ?"),
        {pushes.empty() ? SqlValue()
                        : SqlValue(QString::fromStdString(encodePushes(entry.base, pushes, folded).dump())),
            SqlValue(table), SqlValue(id)});
}

// Keeps, for each clean row of `table` that `rows` picks, its cells (`columns`) as its base. An
// entry already kept stays: the row was pushed since (and was clean only because that push was
// accepted), and the version pushed joins it. An entry that knows no base stays as it is. Reads
// the rows now; what it returns writes their entries, also once they are no longer clean.
std::function<void(DbTx&)> basesToKeep(DbTx& tx, const QString& table, const QStringList& columns, const Where& rows)
{
    const TableInfo* info = AppDatabase::tableNamed(table);
    QStringList members;
    // Texts come beside the cells, as their bytes, each read once: a large one is only hashed,
    // never copied (SQLite here has no byte length that spares reading the value).
    QStringList texts;
    std::vector<std::string> textNames;
    for (const QString& column : columns) {
        const ColumnInfo* kind = info ? columnNamed(*info, column) : nullptr;
        const QString name = quoteIdentifier(column);
        if (kind && kind->kind() == ColumnKind::Text && column != QLatin1String("id")) {
            texts << QStringLiteral("CAST(%1 AS BLOB)").arg(name);
            textNames.push_back(column.toStdString());
        } else {
            members << QStringLiteral("'%1', %2").arg(column, name);
        }
    }
    QString sql = QStringLiteral("SELECT id, json_object(") + members.join(QStringLiteral(", ")) + QLatin1Char(')') +
        (texts.isEmpty() ? QString() : QStringLiteral(", ") + texts.join(QStringLiteral(", "))) +
        QStringLiteral(" FROM ") + quoteIdentifier(table) + QStringLiteral(" WHERE sync_status = 'clean'");
    if (!rows.matchesAll())
        sql += QStringLiteral(" AND (") + rows.sql() + QLatin1Char(')');
    const std::vector<Row> clean = tx.customSelect(sql, rows.args());
    if (clean.empty())
        return {};
    std::vector<SqlValue> ids;
    ids.reserve(clean.size());
    for (const Row& row : clean)
        ids.push_back(row.at(0));
    const QHash<QString, StoredRowBase> entries = readSyncRowBases(tx, table, ids);
    std::vector<std::pair<QString, Json>> fresh;
    std::vector<std::pair<QString, StoredRowBase>> grown;
    for (const Row& row : clean) {
        const QString id = row.at(0).toText();
        Json others = tryParseJson(row.at(1).toText()).value_or(Json::object());
        // The cells in the columns' order, as entries are compared and written.
        Json cells = Json::object();
        std::size_t nextText = 0;
        for (const QString& column : columns) {
            const std::string key = column.toStdString();
            if (nextText < textNames.size() && textNames[nextText] == key) {
                const SqlValue& value = row.at(2 + int(nextText++));
                if (value.isNull()) {
                    cells[key] = nullptr;
                    continue;
                }
                const QByteArray bytes = value.toBlob();
                const std::string_view view(bytes.constData(), std::size_t(bytes.size()));
                cells[key] = qint64(view.size()) > kBaseValueBytes ? syncTextDigest(key, view) : Json(std::string(view));
            } else if (const auto found = others.find(key); found != others.end()) {
                cells[key] = std::move(*found);
            }
        }
        const auto entry = entries.constFind(id);
        if (entry == entries.constEnd()) {
            fresh.emplace_back(id, std::move(cells));
            continue;
        }
        if (!entry->base)
            continue;
        const Json& latest = entry->pushes.empty() ? *entry->base : entry->pushes.back();
        if (latest == cells)
            continue;
        StoredRowBase longer = *entry;
        longer.pushes.push_back(std::move(cells));
        grown.emplace_back(id, std::move(longer));
    }
    if (fresh.empty() && grown.empty())
        return {};
    return [table, fresh = std::move(fresh), grown = std::move(grown)](DbTx& tx) {
        for (const auto& [id, cells] : fresh) {
            tx.customStatement(
                QStringLiteral("INSERT INTO sync_row_bases (entity_type, entity_id, base) VALUES (?, ?, ?)"),
                {SqlValue(table), SqlValue(id), SqlValue(QString::fromStdString(cells.dump()))});
        }
        for (const auto& [id, entry] : grown)
            storePushes(tx, table, id, entry);
    };
}

void keepBases(DbTx& tx, const QString& table, const QStringList& columns, const Where& rows)
{
    if (const auto write = basesToKeep(tx, table, columns, rows))
        write(tx);
}

// The rows of every synced table that hold no edit of their own get an entry that knows no base:
// what they had in common with the account was lost with the entries.
void markRowsWithoutBase(DbTx& tx)
{
    for (const QString& name : syncTableOrder()) {
        if (!AppDatabase::tableNamed(name))
            continue;
        tx.customStatement(QStringLiteral("INSERT OR IGNORE INTO sync_row_bases (entity_type, entity_id, base) "
                                          "SELECT ?, id, 'null' FROM %1 WHERE sync_status = 'clean'")
                               .arg(quoteIdentifier(name)),
            {SqlValue(name)});
    }
}

// Whether the file held entries before: the triggers that take them along with their rows are
// made with the table, and stay when only the table is dropped.
bool fileHadRowBases(DbTx& tx)
{
    return !tx.customSelect(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND name LIKE "
                                           "'sync_row_base_deleted_%' LIMIT 1"))
                .empty();
}

// A deleted row's entry goes with it. Files made before bases were taken by the writes
// themselves also hold triggers that took them; those go.
void makeDeleteTriggers(DbTx& tx)
{
    QHash<QString, QString> triggers;
    for (const Row& row : tx.customSelect(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'trigger'")))
        triggers.insert(row.at(0).toText(), row.at(1).toText());
    // One trigger already as made is left alone.
    for (const QString& name : syncTableOrder()) {
        for (const char* earlier : {"sync_row_base_edited_", "sync_row_base_replaced_"}) {
            const QString trigger = QLatin1String(earlier) + name;
            if (triggers.contains(trigger))
                tx.customStatement(QStringLiteral("DROP TRIGGER IF EXISTS ") + quoteIdentifier(trigger));
        }
        if (!AppDatabase::tableNamed(name))
            continue;
        const QString trigger = QStringLiteral("sync_row_base_deleted_") + name;
        const QString deleted = quoteIdentifier(trigger);
        const QString create =
            QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON %2 BEGIN DELETE FROM sync_row_bases WHERE "
                           "entity_type = '%3' AND entity_id = OLD.id; END")
                .arg(deleted, quoteIdentifier(name), name);
        if (triggers.value(trigger) == create)
            continue;
        tx.customStatement(QStringLiteral("DROP TRIGGER IF EXISTS ") + deleted);
        tx.customStatement(create);
    }
}

constexpr std::size_t kBaseIdsPerStatement = 400;

} // namespace

// The table as made before it kept when pushes arrived: it gets the column, its entries kept. A
// table lost (dropped, or of another form) is made anew with its rows' bases unknown.
void openRowBasesTable(DbTx& tx)
{
    QStringList columns;
    const LocalSyncTableCheck check = checkLocalSyncTable(tx, rowBasesForm(), &columns);
    if (check == LocalSyncTableCheck::matches)
        return;
    if (check == LocalSyncTableCheck::otherColumns && columns == rowBasesForm().columns.mid(0, 4)) {
        LocalSyncTableForm earlier = rowBasesForm();
        earlier.columns = earlier.columns.mid(0, 4);
        earlier.types = earlier.types.mid(0, 4);
        if (checkLocalSyncTable(tx, earlier) == LocalSyncTableCheck::matches) {
            tx.customStatement(QStringLiteral("ALTER TABLE sync_row_bases ADD COLUMN arrived_at INTEGER"));
            return;
        }
    }
    const bool lost = check != LocalSyncTableCheck::missing || fileHadRowBases(tx);
    openLocalSyncTable(tx, rowBasesForm());
    if (lost)
        markRowsWithoutBase(tx);
}

void openSyncRowBases(DbTx& tx)
{
    // Run at every open, outside a transaction: what a new or older file needs made is one
    // commit, not a synced commit per statement.
    tx.customStatement(QStringLiteral("SAVEPOINT sync_row_bases_open"));
    try {
        openRowBasesTable(tx);
        makeDeleteTriggers(tx);
    } catch (...) {
        tx.customStatement(QStringLiteral("ROLLBACK TO sync_row_bases_open"));
        tx.customStatement(QStringLiteral("RELEASE sync_row_bases_open"));
        throw;
    }
    tx.customStatement(QStringLiteral("RELEASE sync_row_bases_open"));
    tx.setBeforeRowsTurnDirty([](DbTx& tx, const TableInfo& table, const Where& rows) -> std::function<void(DbTx&)> {
        if (!isSyncedTable(table.name()))
            return {};
        return basesToKeep(tx, table.name(), table.columnNames(), rows);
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
            if (auto base = tryParseJson(row.at(1).toText()); base && base->is_object())
                entry.base = std::move(*base);
            if (entry.base && !row.at(2).isNull())
                entry.pushes =
                    decodePushes(entry.base, tryParseJson(row.at(2).toText()).value_or(Json()), entry.folded);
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
        {SqlValue(table), SqlValue(id), SqlValue(QString::fromStdString(compactCells(table, cells).dump()))});
}

void noteSyncRowBasePushed(DbTx& tx, const QString& table, const QString& id, const Json& cells)
{
    const QHash<QString, StoredRowBase> found = readSyncRowBases(tx, table, {SqlValue(id)});
    const auto entry = found.constFind(id);
    if (entry == found.constEnd() || !entry->base)
        return;
    StoredRowBase grown = *entry;
    Json version = compactCells(table, cells);
    const std::optional<std::int64_t> stamp = stampOf(version);
    auto at = grown.pushes.end();
    if (stamp) {
        at = std::find_if(grown.pushes.begin(), grown.pushes.end(), [&](const Json& pushed) {
            const auto other = stampOf(pushed);
            return other && *other >= *stamp;
        });
    }
    if (at != grown.pushes.end() && stampOf(*at) == stamp) {
        if (*at == version)
            return;
        *at = std::move(version);
    } else {
        grown.pushes.insert(at, std::move(version));
    }
    storePushes(tx, table, id, grown);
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
