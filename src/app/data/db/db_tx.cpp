/*
 * Builds and runs the SQL for reading and writing rows of described tables. A write resolves the
 * partial row to column positions, checks it, takes the statement text from writeSql and binds the
 * values in column order; the names of written tables gather in written_. Two rules run through
 * the writes: a local edit's time stamp must not fall behind the row it overwrites, and rows about
 * to turn dirty are first shown to the connection's hook. writeSql and the methods that build
 * arguments must agree on the number and order of placeholders.
 */
#include "data/db/db_tx.h"

#include "core/exception.h"
#include "data/db/app_database.h"
#include "data/db/sqlite_connection.h"

#include <algorithm>
#include <bit>
#include <unordered_map>

namespace corvanta {

namespace {

// Three characters each are enough: n = 3 gives "?, ?, ?", and 0 gives the empty text.
QString placeholders(std::size_t n)
{
    QString out;
    out.reserve(int(n * 3));
    for (std::size_t i = 0; i < n; ++i)
        out += i ? QStringLiteral(", ?") : QStringLiteral("?");
    return out;
}

// A local edit's stamp over a row stamped `stamp`, for the arguments stampArgs gives: its own
// time, or, where the row's stamp is later, after it. A stamp never goes back, so its own push
// coming back cannot count as newer. Where the account's time was lately set back, a row
// stamped on the time before the step is written over on that time: stamped a second after it,
// another device that still reads that time would take the edit for one made before its push.
QString stampOverRow(const QString& stamp)
{
    // The four placeholders take, in order, the edit's time, the start of the step-back reach, the
    // time before the step and the edit's time again. With no step all four are equal: an edit at
    // 100 over a row stamped 105 gives max(106, 100) = 106, and over a row stamped 90 gives 100. A
    // NULL row stamp makes the comparison NULL, so the edit's time is used.
    return QStringLiteral("CASE WHEN ") + stamp + QStringLiteral(" > ? THEN max(") + stamp +
        QStringLiteral(" + 1, CASE WHEN ") + stamp + QStringLiteral(" >= ? THEN ? ELSE 0 END) ELSE ? END");
}

// Rows last stamped this long before a step back are written over as any row stamped ahead.
constexpr std::int64_t kStepBackReachSeconds = 600;

// Whether an insert-or-replace gives the id of the row it may replace.
bool namesItsRow(const TableInfo& table, std::uint64_t present)
{
    // Without the id there is no telling which row's stamp to compare with, so the stamp is then
    // written as given.
    const int id = table.columnIndex(QStringLiteral("id"));
    return id >= 0 && ((present >> id) & 1u);
}

} // namespace

// Does not return; a count of 0 gets its own message, and any other count is named in the text.
void DbTx::throwSingleRowError(std::size_t count)
{
    throw StateError(count == 0 ? QStringLiteral("Expected exactly one result, but found none.")
                                : QStringLiteral("Expected one result at most, but found %1.").arg(count));
}

std::vector<Row> DbTx::selectRows(const TableInfo& table, const Query& query)
{
    QString sql = QStringLiteral("SELECT *");
    if (!query.readsAllAsStored()) {
        // Once one column is read through an expression, all are listed, in table order. The alias
        // keeps the column's own name on the result, so rows can be read by the same names as with
        // SELECT *.
        QStringList columns;
        for (const auto& column : table.columns()) {
            const QString expression = query.readingOf(column.name());
            columns << (expression.isEmpty()
                    ? quoteIdentifier(column.name())
                    : QLatin1Char('(') + expression + QStringLiteral(") AS ") + quoteIdentifier(column.name()));
        }
        sql = QStringLiteral("SELECT ") + columns.join(QStringLiteral(", "));
    }
    sql += QStringLiteral(" FROM ") + quoteIdentifier(table.name());
    std::vector<SqlValue> args;
    query.appendTo(sql, args);
    return connection_.query(sql, args);
}

std::int64_t DbTx::countRows(const TableInfo& table, const Where& where)
{
    QString sql = QStringLiteral("SELECT COUNT(*) FROM ") + quoteIdentifier(table.name());
    std::vector<SqlValue> args;
    Query(where).appendTo(sql, args);
    // COUNT without GROUP BY gives exactly one row, even for an empty table, so front() has
    // something to return.
    return connection_.query(sql, args).front().at(0).toInt();
}

// The integrity check comes before any SQL, so a refused row reaches neither SQLite nor written_.
// upsertRow and updateRows keep the same order.
void DbTx::insertRow(const TableInfo& table, const ColumnValues& values, InsertMode mode)
{
    const ResolvedRow row = table.resolve(values);
    table.checkIntegrity(row, true, [&] { return table.describeColumnValues(values); });
    writeInsert(table, row, mode);
}

void DbTx::upsertRow(const TableInfo& table, const ColumnValues& values)
{
    const ResolvedRow row = table.resolve(values);
    table.checkIntegrity(row, true, [&] { return table.describeColumnValues(values); });
    writeUpsert(table, row);
}

int DbTx::updateRows(const TableInfo& table, const ColumnValues& values, const Where& where)
{
    const ResolvedRow row = table.resolve(values);
    table.checkIntegrity(row, false, [&] { return table.describeColumnValues(values); });
    return writeUpdate(table, row, where);
}

// A delete that matches nothing leaves the table unmarked. Deletes go straight to the connection,
// as they turn no row dirty.
int DbTx::deleteRows(const TableInfo& table, const Where& where)
{
    QString sql = QStringLiteral("DELETE FROM ") + quoteIdentifier(table.name());
    std::vector<SqlValue> args;
    Query(where).appendTo(sql, args);
    const int changed = connection_.execute(sql, args);
    if (changed > 0)
        written_.insert(table.name());
    return changed;
}

// The text depends only on the table, the kind and the set of present columns; values are bound,
// never written in. That makes the three a sufficient cache key. The returned reference may point
// at the thread's single uncached text, so it has to be used before the next call.
const QString& DbTx::writeSql(const TableInfo& table, WriteKind kind, std::uint64_t present)
{
    struct Key {
        const TableInfo* table;
        WriteKind kind;
        std::uint64_t present;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const
        {
            return qHashMulti(0, quintptr(k.table), int(k.kind), quint64(k.present));
        }
    };
    // One cache per thread, so no lock is needed.
    thread_local std::unordered_map<Key, QString, KeyHash> cache;
    thread_local QString uncached;
    // Only the schema's own descriptions live for the whole run; any other one could share
    // an address with a later, different description.
    const auto& schema = AppDatabase::allSchemaEntities();
    const bool cacheable = std::find(schema.begin(), schema.end(), &table) != schema.end();
    const Key key{&table, kind, present};
    if (cacheable) {
        if (auto it = cache.find(key); it != cache.end())
            return it->second;
    }

    // Bit i of the mask stands for column i: 0b101 lists columns 0 and 2, in the order in which
    // presentValues gives their values.
    QStringList columns;
    for (std::size_t i = 0; i < table.columns().size(); ++i) {
        if ((present >> i) & 1u)
            columns.append(quoteIdentifier(table.columns()[i].name()));
    }
    const QString name = quoteIdentifier(table.name());
    QString sql;
    switch (kind) {
    case WriteKind::Insert:
        sql = QStringLiteral("INSERT INTO ") + name;
        sql += columns.isEmpty() ? QStringLiteral(" DEFAULT VALUES")
                                 : QStringLiteral(" (") + columns.join(QStringLiteral(", ")) +
                QStringLiteral(") VALUES (") + placeholders(std::size_t(columns.size())) + QLatin1Char(')');
        break;
    case WriteKind::InsertOrReplace: {
        sql = QStringLiteral("INSERT OR REPLACE INTO ") + name;
        if (columns.isEmpty()) {
            sql += QStringLiteral(" DEFAULT VALUES");
            break;
        }
        // A local edit that replaces a row is stamped as an update of it would be.
        const std::optional<std::size_t> stamp =
            namesItsRow(table, present) ? editStampColumn(table, present) : std::nullopt;
        // The stamp's value looks up the row about to be replaced, while it still exists, and
        // applies the stamp rule to it. When no row has that id the subquery is NULL and COALESCE
        // falls to the given value. This takes six placeholders instead of one: four for the rule,
        // the id, and the value.
        QStringList values;
        for (std::size_t i = 0; i < table.columns().size(); ++i) {
            if (!((present >> i) & 1u))
                continue;
            // An empty `stamp` differs from every index, so without a local edit each column gets
            // a plain placeholder.
            if (i != stamp) {
                values.append(QStringLiteral("?"));
                continue;
            }
            const QString c = QStringLiteral("o.") + quoteIdentifier(table.columns()[i].name());
            values.append(QStringLiteral("COALESCE((SELECT ") + stampOverRow(c) + QStringLiteral(" FROM ") + name +
                QStringLiteral(" AS o WHERE o.\"id\" = ?), ?)"));
        }
        sql += QStringLiteral(" (") + columns.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
            values.join(QStringLiteral(", ")) + QLatin1Char(')');
        break;
    }
    case WriteKind::Upsert: {
        // The incoming row is "excluded" in SQLite's upsert.
        const QString excluded = quoteIdentifier(QStringLiteral("excluded")) + QLatin1Char('.');
        // Columns not given keep their values in an existing row, whereas INSERT OR REPLACE would
        // reset them to their defaults. The stamp rule is not applied here: updated_at is taken as
        // it comes. The conflict clause needs "id" to be the primary key or unique.
        QStringList assignments;
        for (const auto& c : columns)
            assignments.append(c + QStringLiteral(" = ") + excluded + c);
        sql = QStringLiteral("INSERT INTO ") + name + QStringLiteral(" (") + columns.join(QStringLiteral(", ")) +
            QStringLiteral(") VALUES (") + placeholders(std::size_t(columns.size())) +
            QStringLiteral(") ON CONFLICT (\"id\") DO UPDATE SET ") + assignments.join(QStringLiteral(", "));
        break;
    }
    case WriteKind::Update: {
        QStringList assignments;
        // On the right side of SET a column name means its value before the update, so the rule
        // needs no subquery here. The text ends after the SET list, because the condition varies
        // from call to call and is added by writeUpdate.
        const std::optional<std::size_t> stamp = editStampColumn(table, present);
        for (std::size_t i = 0; i < table.columns().size(); ++i) {
            if (!((present >> i) & 1u))
                continue;
            const QString c = quoteIdentifier(table.columns()[i].name());
            assignments.append(i == stamp ? c + QStringLiteral(" = ") + stampOverRow(c) : c + QStringLiteral(" = ?"));
        }
        sql = QStringLiteral("UPDATE ") + name + QStringLiteral(" SET ") + assignments.join(QStringLiteral(", "));
        break;
    }
    }
    if (!cacheable) {
        uncached = sql;
        return uncached;
    }
    // Growing an unordered_map does not move its elements, so references handed out earlier stay
    // valid.
    return cache.emplace(key, sql).first->second;
}

// Ascending column order is what ties these values to the placeholders of writeSql.
std::vector<SqlValue> DbTx::presentValues(const ResolvedRow& row)
{
    std::vector<SqlValue> args;
    args.reserve(std::size_t(std::popcount(row.present)));
    for (std::size_t i = 0; i < row.values.size(); ++i) {
        if (row.has(i))
            args.push_back(row.values[i]);
    }
    return args;
}

// The hook is kept on the connection, not in this object.
void DbTx::setBeforeRowsTurnDirty(RowsTurnDirtyHook hook)
{
    connection_.setRowsTurnDirtyHook(std::move(hook));
}

void DbTx::setRowWriteLog(std::shared_ptr<RowWriteLog> log)
{
    connection_.setRowWriteLog(std::move(log));
}

const std::shared_ptr<RowWriteLog>& DbTx::rowWriteLog() const
{
    return connection_.rowWriteLog();
}

std::optional<Where> DbTx::rowsTurningDirty(
    const TableInfo& table, WriteKind kind, const ResolvedRow& row, const Where* where) const
{
    // A plain insert makes a row or fails: it turns no existing row dirty.
    if (kind == WriteKind::Insert || !connection_.rowsTurnDirtyHook())
        return std::nullopt;
    const int status = table.columnIndex(QStringLiteral("sync_status"));
    if (status < 0)
        return std::nullopt;
    // A replace that leaves the status out writes the column's default, so that default counts
    // too; it is compared with its quotes because defaults are held as SQL literals. An update or
    // upsert that leaves the status out does not change it on an existing row.
    const bool dirty = row.has(std::size_t(status))
        ? row.values[std::size_t(status)].isText() && row.values[std::size_t(status)].toText() == QLatin1String("dirty")
        : kind == WriteKind::InsertOrReplace &&
            table.columns()[std::size_t(status)].defaultSql() == QLatin1String("'dirty'");
    if (!dirty)
        return std::nullopt;
    if (kind == WriteKind::Update)
        return where ? *where : Where();
    // An upsert or replace can be tied to an existing row only through its id; without one nothing
    // is reported.
    const int id = table.columnIndex(QStringLiteral("id"));
    if (id < 0 || !row.has(std::size_t(id)))
        return std::nullopt;
    return Where::eq(QStringLiteral("id"), row.values[std::size_t(id)]);
}

int DbTx::execute(
    const TableInfo& table, QString sql, const std::vector<SqlValue>& args, const std::optional<Where>& turningDirty)
{
    if (!turningDirty)
        return connection_.execute(sql, args);
    if (connection_.inTransaction()) {
        // The transaction keeps the hook's writes with the write. A savepoint would first copy
        // each page the write reuses to a temporary file (a 400 KB text is a hundred pages).
        // The hook writes after the write, so a write that fails leaves nothing of it.
        const std::function<void(DbTx&)> after = connection_.rowsTurnDirtyHook()(*this, table, *turningDirty);
        const int changed = connection_.execute(sql, args);
        if (after)
            after(*this);
        return changed;
    }
    // Without a transaction, the savepoint is the one commit of both.
    connection_.execute(QStringLiteral("SAVEPOINT rows_turn_dirty"));
    try {
        // The hook is called before the write, while the rows still hold their old content, and
        // may return a second step to run once the write has succeeded.
        const std::function<void(DbTx&)> after = connection_.rowsTurnDirtyHook()(*this, table, *turningDirty);
        const int changed = connection_.execute(sql, args);
        if (after)
            after(*this);
        connection_.execute(QStringLiteral("RELEASE rows_turn_dirty"));
        return changed;
    } catch (...) {
        // ROLLBACK TO undoes the work but leaves the savepoint open; only the RELEASE after it
        // removes it and ends the transaction it began. A failure here is swallowed, so the throw
        // below passes on the first error.
        try {
            connection_.execute(QStringLiteral("ROLLBACK TO rows_turn_dirty"));
            connection_.execute(QStringLiteral("RELEASE rows_turn_dirty"));
        } catch (...) {
            // The write's own error is the one the caller needs.
        }
        throw;
    }
}

void DbTx::writeInsert(const TableInfo& table, const ResolvedRow& row, InsertMode mode)
{
    const WriteKind kind = mode == InsertMode::InsertOrReplace ? WriteKind::InsertOrReplace : WriteKind::Insert;
    // There is one value per present column at first, so the stamp's place is the number of
    // present columns before it: with present = 0b1101 and the stamp in column 3, the lower bits
    // are 0b101, giving index 2.
    std::vector<SqlValue> args = presentValues(row);
    if (const auto stamp = kind == WriteKind::InsertOrReplace && namesItsRow(table, row.present)
            ? editStampColumn(table, row.present)
            : std::nullopt) {
        // The stamp's arguments, then the row's own id for what it replaces, then the value again.
        const auto at = args.begin() + std::popcount(row.present & ((std::uint64_t(1) << *stamp) - 1));
        // Copied before the erase below destroys the element; the one argument then gives way to
        // the six that writeSql expects.
        const SqlValue value = *at;
        std::vector<SqlValue> inserted = stampArgs(value);
        inserted.push_back(row.values[std::size_t(table.columnIndex(QStringLiteral("id")))]);
        inserted.push_back(value);
        args.insert(args.erase(at), inserted.begin(), inserted.end());
    }
    execute(table, writeSql(table, kind, row.present), args, rowsTurningDirty(table, kind, row));
    // Reached only when the write did not throw.
    written_.insert(table.name());
}

void DbTx::writeUpsert(const TableInfo& table, const ResolvedRow& row)
{
    execute(table, writeSql(table, WriteKind::Upsert, row.present), presentValues(row),
        rowsTurningDirty(table, WriteKind::Upsert, row));
    written_.insert(table.name());
}

// Gives the position of updated_at only when sync_status is written along with it. Both the SQL
// and the argument builders ask here with the same mask, which keeps their placeholder counts
// equal.
std::optional<std::size_t> DbTx::editStampColumn(const TableInfo& table, std::uint64_t present)
{
    // A local edit sets both; the sync engine's own status changes set the status alone.
    std::optional<std::size_t> stamp;
    bool status = false;
    for (std::size_t i = 0; i < table.columns().size(); ++i) {
        if (!((present >> i) & 1u))
            continue;
        if (table.columns()[i].name() == QLatin1String("updated_at"))
            stamp = i;
        else if (table.columns()[i].name() == QLatin1String("sync_status"))
            status = true;
    }
    return status ? stamp : std::nullopt;
}

int DbTx::writeUpdate(const TableInfo& table, const ResolvedRow& row, const Where& where)
{
    // With no columns the SET list would be empty, which is not valid SQL.
    if (!row.present)
        return 0;
    QString sql = writeSql(table, WriteKind::Update, row.present);
    std::vector<SqlValue> args;
    args.reserve(std::size_t(std::popcount(row.present)) + 1);
    const std::optional<std::size_t> stamp = editStampColumn(table, row.present);
    for (std::size_t i = 0; i < row.values.size(); ++i) {
        if (!row.has(i))
            continue;
        // A plain column takes one argument and the stamp four, matching the text from writeSql.
        if (i != stamp) {
            args.push_back(row.values[i]);
            continue;
        }
        for (SqlValue& value : stampArgs(row.values[i]))
            args.push_back(std::move(value));
    }
    // The condition's arguments must follow those of SET, as its placeholders come last in the
    // text.
    Query(where).appendTo(sql, args);
    const int changed = execute(table, sql, args, rowsTurningDirty(table, WriteKind::Update, row, &where));
    if (changed > 0)
        written_.insert(table.name());
    return changed;
}

std::vector<SqlValue> DbTx::stampArgs(const SqlValue& given) const
{
    const std::optional<std::int64_t> seconds = given.isNull() ? std::nullopt : given.toOptInt();
    // Equal arguments reduce the rule to "one second after a later row". A null stamp takes this
    // path too and is written as null.
    if (!seconds || stepBackSeconds_ <= 0)
        return {given, given, given, given};
    // With a step of 3600 and an edit at 10000, `before` is 13600 and the reach starts at 13000. A
    // row stamped 13200 gets max(13201, 13600) = 13600; one stamped 12000 lies outside the reach
    // and gets 12001.
    const std::int64_t before = *seconds + stepBackSeconds_;
    return {given, SqlValue(before - kStepBackReachSeconds), SqlValue(before), given};
}

std::vector<Row> DbTx::customSelect(const QString& sql, const std::vector<SqlValue>& args)
{
    return connection_.query(sql, args);
}

// The SQL is not examined, so the caller must name the tables it writes; they are marked even when
// no row changed. The dirty-row hook is not called for such statements.
int DbTx::customStatement(const QString& sql, const std::vector<SqlValue>& args, const QStringList& writesTo)
{
    const int changed = connection_.execute(sql, args);
    markTablesWritten(writesTo);
    return changed;
}

void DbTx::markTablesWritten(const QStringList& tables)
{
    for (const auto& t : tables)
        written_.insert(t);
}

// Two counters are needed: the change total covers this connection's own writes, while SQLite's
// data_version moves only when another connection commits. Marks are therefore comparable only
// when taken on the same connection.
DbTx::ChangeMark DbTx::changeMark()
{
    return ChangeMark{connection_.totalChanges(),
        connection_.query(QStringLiteral("PRAGMA data_version")).front().at(0).toInt()};
}

std::int64_t DbTx::lastInsertRowId() const
{
    return connection_.lastInsertRowId();
}

} // namespace corvanta
