#include "data/db/db_tx.h"

#include "core/exception.h"
#include "data/db/sqlite_connection.h"

namespace corvanta {

namespace {

QString placeholders(std::size_t n)
{
    QString out;
    out.reserve(int(n * 3));
    for (std::size_t i = 0; i < n; ++i)
        out += i ? QStringLiteral(", ?") : QStringLiteral("?");
    return out;
}

} // namespace

void DbTx::throwSingleRowError(std::size_t count)
{
    throw StateError(count == 0 ? QStringLiteral("Expected exactly one result, but found none.")
                                : QStringLiteral("Expected one result at most, but found %1.").arg(count));
}

void DbTx::requireColumns(const TableInfo& table, const ColumnValues& values) const
{
    for (const auto& [column, value] : values.entries()) {
        if (!table.column(column))
            throw StateError(QStringLiteral("Table %1 has no column \"%2\"").arg(table.name(), column));
    }
}

std::vector<Row> DbTx::selectRows(const TableInfo& table, const Query& query)
{
    QString sql = QStringLiteral("SELECT * FROM ") + quoteIdentifier(table.name());
    std::vector<SqlValue> args;
    query.appendTo(sql, args);
    return connection_.query(sql, args);
}

std::int64_t DbTx::countRows(const TableInfo& table, const Where& where)
{
    QString sql = QStringLiteral("SELECT COUNT(*) FROM ") + quoteIdentifier(table.name());
    std::vector<SqlValue> args;
    Query(where).appendTo(sql, args);
    return connection_.query(sql, args).front().at(0).toInt();
}

void DbTx::insertRow(const TableInfo& table, const ColumnValues& values, InsertMode mode)
{
    requireColumns(table, values);
    table.checkIntegrity(values, true, [&] { return table.describeColumnValues(values); });
    writeInsert(table, values, mode);
}

void DbTx::upsertRow(const TableInfo& table, const ColumnValues& values)
{
    requireColumns(table, values);
    table.checkIntegrity(values, true, [&] { return table.describeColumnValues(values); });
    writeUpsert(table, values);
}

int DbTx::updateRows(const TableInfo& table, const ColumnValues& values, const Where& where)
{
    requireColumns(table, values);
    table.checkIntegrity(values, false, [&] { return table.describeColumnValues(values); });
    return writeUpdate(table, values, where);
}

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

void DbTx::writeInsert(const TableInfo& table, const ColumnValues& values, InsertMode mode)
{
    QString sql = mode == InsertMode::InsertOrReplace ? QStringLiteral("INSERT OR REPLACE INTO ") : QStringLiteral("INSERT INTO ");
    sql += quoteIdentifier(table.name());
    std::vector<SqlValue> args;
    if (values.empty()) {
        sql += QStringLiteral(" DEFAULT VALUES");
    } else {
        QStringList columns;
        args.reserve(values.size());
        for (const auto& [column, value] : values.entries()) {
            columns.append(quoteIdentifier(column));
            args.push_back(value);
        }
        sql += QStringLiteral(" (") + columns.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") + placeholders(values.size()) + QLatin1Char(')');
    }
    connection_.execute(sql, args);
    written_.insert(table.name());
}

void DbTx::writeUpsert(const TableInfo& table, const ColumnValues& values)
{
    QStringList columns;
    QStringList assignments;
    std::vector<SqlValue> args;
    args.reserve(values.size());
    for (const auto& [column, value] : values.entries()) {
        const QString quoted = quoteIdentifier(column);
        columns.append(quoted);
        assignments.append(quoted + QStringLiteral(" = \"excluded\".") + quoted);
        args.push_back(value);
    }
    const QString sql = QStringLiteral("INSERT INTO ") + quoteIdentifier(table.name()) + QStringLiteral(" (") + columns.join(QStringLiteral(", "))
        + QStringLiteral(") VALUES (") + placeholders(values.size()) + QStringLiteral(") ON CONFLICT (\"id\") DO UPDATE SET ")
        + assignments.join(QStringLiteral(", "));
    connection_.execute(sql, args);
    written_.insert(table.name());
}

int DbTx::writeUpdate(const TableInfo& table, const ColumnValues& values, const Where& where)
{
    if (values.empty())
        return 0;
    QStringList assignments;
    std::vector<SqlValue> args;
    for (const auto& [column, value] : values.entries()) {
        assignments.append(quoteIdentifier(column) + QStringLiteral(" = ?"));
        args.push_back(value);
    }
    QString sql = QStringLiteral("UPDATE ") + quoteIdentifier(table.name()) + QStringLiteral(" SET ") + assignments.join(QStringLiteral(", "));
    Query(where).appendTo(sql, args);
    const int changed = connection_.execute(sql, args);
    if (changed > 0)
        written_.insert(table.name());
    return changed;
}

std::vector<Row> DbTx::customSelect(const QString& sql, const std::vector<SqlValue>& args)
{
    return connection_.query(sql, args);
}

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

std::int64_t DbTx::lastInsertRowId() const
{
    return connection_.lastInsertRowId();
}

} // namespace corvanta
