#pragma once

#include "data/db/column_values.h"
#include "data/db/row.h"
#include "data/db/typed_table.h"
#include "data/db/where.h"

#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvanta {

class SqliteConnection;
struct RowWriteLog;

enum class InsertMode {
    Insert, // a row with an existing id fails with SQLite's constraint error
    InsertOrReplace, // replaces the whole row; absent columns get their defaults
};

// The statements of one database job, run synchronously on the database worker. A DbTx is
// handed to the function given to AppDatabase::transaction() / run() and must not be kept
// beyond it. Every write remembers the table it touched; when the job has committed, the
// live queries over those tables run again (once per job).
class DbTx {
public:
    // `stepBackSeconds`: how far the account's time was lately set back (see stampArgs).
    explicit DbTx(SqliteConnection& connection, std::int64_t stepBackSeconds = 0)
        : connection_(connection), stepBackSeconds_(stepBackSeconds)
    {
    }
    DbTx(const DbTx&) = delete;
    DbTx& operator=(const DbTx&) = delete;

    // --- Typed statements -------------------------------------------------------------

    template <TableRecord R>
    std::vector<R> select(const Query& query = {})
    {
        const auto& table = TableTraits<R>::table();
        return table.mapAll(selectRows(table, query));
    }

    // Exactly one row; throws StateError for none or more than one.
    template <TableRecord R>
    R selectSingle(const Query& query)
    {
        auto rows = select<R>(query);
        if (rows.size() != 1)
            throwSingleRowError(rows.size());
        return std::move(rows.front());
    }

    // One row or none; throws StateError for more than one.
    template <TableRecord R>
    std::optional<R> selectSingleOrNull(const Query& query)
    {
        auto rows = select<R>(query);
        if (rows.size() > 1)
            throwSingleRowError(rows.size());
        if (rows.empty())
            return std::nullopt;
        return std::move(rows.front());
    }

    template <TableRecord R>
    std::int64_t count(const Where& where = {})
    {
        return countRows(TableTraits<R>::table(), where);
    }

    template <TableCompanion C>
    void insert(const C& row, InsertMode mode = InsertMode::Insert)
    {
        const auto& table = TableTraits<RecordOf<C>>::table();
        const ResolvedRow values = toResolvedRow(row);
        table.checkIntegrity(values, true, [&] { return toText(row); });
        writeInsert(table, values, mode);
    }

    template <TableCompanion C>
    void insertOrReplace(const C& row)
    {
        insert(row, InsertMode::InsertOrReplace);
    }

    // Inserts the row; when a row with the same id exists, sets only the present fields.
    template <TableCompanion C>
    void upsert(const C& row)
    {
        const auto& table = TableTraits<RecordOf<C>>::table();
        const ResolvedRow values = toResolvedRow(row);
        table.checkIntegrity(values, true, [&] { return toText(row); });
        writeUpsert(table, values);
    }

    // Sets the present fields on every row matching `where` (every row for an empty
    // condition). Returns the number of rows changed.
    template <TableCompanion C>
    int update(const C& row, const Where& where)
    {
        const auto& table = TableTraits<RecordOf<C>>::table();
        const ResolvedRow values = toResolvedRow(row);
        table.checkIntegrity(values, false, [&] { return toText(row); });
        return writeUpdate(table, values, where);
    }

    // Deletes the rows matching `where` (every row for an empty condition).
    template <TableRecord R>
    int deleteWhere(const Where& where)
    {
        return deleteRows(TableTraits<R>::table(), where);
    }

    // --- The same statements by table description and column name ----------------------
    // For code that handles every table alike (the sync engine). Column names must be
    // columns of the table; values are stored values (lists and maps as JSON text,
    // date-times as seconds, Booleans as 1 or 0).

    std::vector<Row> selectRows(const TableInfo& table, const Query& query = {});
    std::int64_t countRows(const TableInfo& table, const Where& where = {});
    void insertRow(const TableInfo& table, const ColumnValues& values, InsertMode mode = InsertMode::Insert);
    void upsertRow(const TableInfo& table, const ColumnValues& values);
    int updateRows(const TableInfo& table, const ColumnValues& values, const Where& where);
    int deleteRows(const TableInfo& table, const Where& where);

    // --- Custom SQL ---------------------------------------------------------------------

    std::vector<Row> customSelect(const QString& sql, const std::vector<SqlValue>& args = {});
    // Runs one statement and returns the rows it changed. Wakes no live query unless the
    // tables it writes are named in `writesTo` (schema upgrades and the date repair name none).
    int customStatement(const QString& sql, const std::vector<SqlValue>& args = {}, const QStringList& writesTo = {});
    // Counts tables as written by this job, for writes made some other way.
    void markTablesWritten(const QStringList& tables);

    std::int64_t lastInsertRowId() const;
    const QSet<QString>& writtenTables() const { return written_; }

    // --- Rows turning dirty ---------------------------------------------------------------
    // From now on, for as long as the connection is open, `hook` runs just before every typed
    // write that turns rows from "clean" to "dirty" (a local edit): an update or upsert that
    // sets the sync status to "dirty", and an insert-or-replace that sets it so or leaves it to
    // its default. It gets the table and a condition picking the rows the write may turn dirty
    // (the update's condition, or the row's id), and reads what it needs; what it returns writes
    // what goes with the write, just after it, and stays only with the write. Writes that leave
    // the status alone or set it "clean" (a pulled row) run nothing more.
    using RowsTurnDirtyHook = std::function<std::function<void(DbTx&)>(DbTx&, const TableInfo&, const Where&)>;
    void setBeforeRowsTurnDirty(RowsTurnDirtyHook hook);

    // From now on, for as long as the connection is open, the rows written through it in the
    // log's tables are noted there (see RowWriteLog); null stops noting.
    void setRowWriteLog(std::shared_ptr<RowWriteLog> log);
    const std::shared_ptr<RowWriteLog>& rowWriteLog() const;

    // Where the file stands: moves with every row this connection inserts, changes or deletes,
    // and with every commit made through another connection. Two equal marks mean no row
    // changed between them.
    struct ChangeMark {
        std::int64_t ownChanges = 0;
        std::int64_t otherCommits = 0;
        bool operator==(const ChangeMark&) const = default;
    };
    ChangeMark changeMark();

private:
    [[noreturn]] static void throwSingleRowError(std::size_t count);
    enum class WriteKind { Insert, InsertOrReplace, Upsert, Update };
    // The statement text for a table, a kind of write and the set of present columns; built
    // once per worker thread and then reused.
    static const QString& writeSql(const TableInfo& table, WriteKind kind, std::uint64_t present);
    static std::vector<SqlValue> presentValues(const ResolvedRow& row);
    // The stamp column of an update that is a local edit (it sets the stamp and the sync
    // status), none for any other update.
    static std::optional<std::size_t> editStampColumn(const TableInfo& table, std::uint64_t present);
    // The rows the write may turn dirty, when something runs before that (see
    // setBeforeRowsTurnDirty); none for every other write.
    std::optional<Where> rowsTurningDirty(
        const TableInfo& table, WriteKind kind, const ResolvedRow& row, const Where* where = nullptr) const;
    // Runs the write, after the hook for `turningDirty` when given.
    int execute(const TableInfo& table, QString sql, const std::vector<SqlValue>& args,
        const std::optional<Where>& turningDirty);
    void writeInsert(const TableInfo& table, const ResolvedRow& row, InsertMode mode);
    void writeUpsert(const TableInfo& table, const ResolvedRow& row);
    int writeUpdate(const TableInfo& table, const ResolvedRow& row, const Where& where);

    SqliteConnection& connection_;
    std::int64_t stepBackSeconds_ = 0;
    // The arguments of an edit's stamp `given` in stampOverRow's order.
    std::vector<SqlValue> stampArgs(const SqlValue& given) const;
    QSet<QString> written_;
};

} // namespace corvanta
