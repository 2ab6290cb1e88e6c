#pragma once

#include "data/db/row.h"
#include "data/db/sql_value.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace corvanta {

class DbTx;
class TableInfo;
class Where;

// The rows written through one connection in a few tables, by rowid: inserted, changed or
// deleted (also by a statement later rolled back) while the log is set on the connection and
// not paused.
struct RowWriteLog {
    explicit RowWriteLog(QSet<QString> watched) : tables(std::move(watched)) {}
    const QSet<QString> tables;
    QHash<QString, QSet<std::int64_t>> rowids;
    bool paused = false;
};

// One open SQLite connection with a cache of prepared statements. Not thread-safe: it
// belongs to the database worker. Failures throw SqliteException.
class SqliteConnection {
public:
    // Opens (creating when missing) the file at `path`.
    static std::unique_ptr<SqliteConnection> open(const QString& path);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // Runs one statement with bound arguments and returns the number of rows it changed.
    int execute(const QString& sql, const std::vector<SqlValue>& args = {});
    // Runs one statement with bound arguments and returns its rows.
    std::vector<Row> query(const QString& sql, const std::vector<SqlValue>& args = {});
    // Runs statements without arguments (BEGIN, COMMIT, ROLLBACK).
    void executeScript(const QString& sql);

    std::int64_t lastInsertRowId() const;
    bool inTransaction() const;
    // Rows this connection has inserted, changed or deleted since it opened.
    std::int64_t totalChanges() const;
    sqlite3* handle() const { return db_; }

    // What the typed layer runs before a write turns clean rows dirty (see DbTx); kept with the
    // connection, as a DbTx lasts one job.
    using RowsTurnDirtyHook = std::function<std::function<void(DbTx&)>(DbTx&, const TableInfo&, const Where&)>;
    void setRowsTurnDirtyHook(RowsTurnDirtyHook hook) { rowsTurnDirty_ = std::move(hook); }
    const RowsTurnDirtyHook& rowsTurnDirtyHook() const { return rowsTurnDirty_; }
    // Notes row writes in `log` from now on; null stops noting.
    void setRowWriteLog(std::shared_ptr<RowWriteLog> log);
    const std::shared_ptr<RowWriteLog>& rowWriteLog() const { return rowWrites_; }

private:
    explicit SqliteConnection(sqlite3* db) : db_(db) {}
    sqlite3_stmt* prepare(const QString& sql);
    void bind(sqlite3_stmt* stmt, const std::vector<SqlValue>& args, const QString& sql);
    [[noreturn]] void fail(const QString& sql) const;

    sqlite3* db_;
    QHash<QString, sqlite3_stmt*> cache_;
    RowsTurnDirtyHook rowsTurnDirty_;
    std::shared_ptr<RowWriteLog> rowWrites_;
};

} // namespace corvanta
