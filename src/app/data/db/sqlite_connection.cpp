/*
 * Runs SQL on one SQLite handle, returning cells as SqlValue and raising errors as
 * SqliteException. execute and query share a path: prepare finds or compiles the statement, a
 * StatementLease covers its use, bind sets the arguments, and stepping runs it to the end.
 * executeScript goes round the cache and takes several statements but no arguments. The handle is
 * opened without SQLite's own mutexes, so two threads must not use it at once.
 */
#include "data/db/sqlite_connection.h"

#include "data/db/database_exceptions.h"

#include <QStringEncoder>

#include <sqlite3.h>

namespace corvanta {

namespace {

constexpr int kMaxCachedStatements = 256;

// Puts a cached statement back in its initial state when the call that used it ends.
class StatementLease {
public:
    explicit StatementLease(sqlite3_stmt* stmt) : stmt_(stmt) {}
    // Runs on exceptions too. The reset ends the statement so it holds no lock on the file;
    // bindings survive a reset, so they are cleared separately to release large arguments.
    ~StatementLease()
    {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_;
};

SqlValue readCell(sqlite3_stmt* stmt, int i)
{
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
        return SqlValue(std::int64_t(sqlite3_column_int64(stmt, i)));
    case SQLITE_FLOAT:
        return SqlValue(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT: {
        // The text is fetched before its byte count, so the count is that of the UTF-8 form. Both
        // are copied at once, since SQLite's pointer lasts only until the next step.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        return SqlValue(QString::fromUtf8(text, sqlite3_column_bytes(stmt, i)));
    }
    case SQLITE_BLOB: {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, i));
        return SqlValue(QByteArray(data, sqlite3_column_bytes(stmt, i)));
    }
    default:
        return SqlValue();
    }
}

// SQLite calls this from inside a running write, once per changed row, so it must not use the
// connection itself. It records only the tables listed in the log.
void noteRowWrite(void* log, int, const char*, const char* table, sqlite3_int64 rowid)
{
    auto* writes = static_cast<RowWriteLog*>(log);
    if (writes->paused)
        return;
    const QString name = QString::fromUtf8(table);
    if (writes->tables.contains(name))
        writes->rowids[name].insert(std::int64_t(rowid));
}

} // namespace

std::unique_ptr<SqliteConnection> SqliteConnection::open(const QString& path)
{
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(
        path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which carries the detailed error and has to
        // be closed. Without one, only the return code is left to explain it.
        const int code = db ? sqlite3_extended_errcode(db) : rc;
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        throw SqliteException(code, message + QStringLiteral(" (") + path + QLatin1Char(')'));
    }
    sqlite3_extended_result_codes(db, 1);
    // Another process writing to the file, or a connection to it that is closing (folding its
    // write-ahead log back), holds the lock for a moment; wait for it instead of failing with
    // "database is locked".
    sqlite3_busy_timeout(db, 5000);
    return std::unique_ptr<SqliteConnection>(new SqliteConnection(db));
}

SqliteConnection::~SqliteConnection()
{
    sqlite3_update_hook(db_, nullptr, nullptr);
    // Statements go before the handle: sqlite3_close_v2 keeps a connection alive while any of its
    // statements is unfinalized.
    for (auto* stmt : std::as_const(cache_))
        sqlite3_finalize(stmt);
    sqlite3_close_v2(db_);
}

void SqliteConnection::fail(const QString& sql) const
{
    throw SqliteException(sqlite3_extended_errcode(db_), QString::fromUtf8(sqlite3_errmsg(db_)), sql);
}

// The cache key is the exact SQL text, so values belong in arguments; put into the text, each
// value would compile and cache a new statement.
sqlite3_stmt* SqliteConnection::prepare(const QString& sql)
{
    if (auto* cached = cache_.value(sql))
        return cached;
    // At 256 entries the whole cache is dropped, which ends every statement handed out before. A
    // caller must therefore not hold one across another prepare.
    if (cache_.size() >= kMaxCachedStatements) {
        for (auto* stmt : std::as_const(cache_))
            sqlite3_finalize(stmt);
        cache_.clear();
    }
    sqlite3_stmt* stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const char* tail = nullptr;
    if (sqlite3_prepare_v3(db_, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &stmt, &tail) !=
        SQLITE_OK)
        fail(sql);
    // SQLite reports success with no statement for text that is blank or just a comment.
    if (!stmt)
        throw SqliteException(SQLITE_MISUSE, QStringLiteral("Empty statement"), sql);
    // tail points behind the first statement. "SELECT 1; " passes, as only blanks remain, while
    // "SELECT 1; SELECT 2" is refused rather than half run.
    if (tail && *tail && QByteArray(tail).trimmed().size() > 0) {
        sqlite3_finalize(stmt);
        throw SqliteException(SQLITE_MISUSE, QStringLiteral("Only one statement can run with arguments"), sql);
    }
    // Cached only after the checks, so refused text is examined again next time.
    cache_.insert(sql, stmt);
    return stmt;
}

void SqliteConnection::bind(sqlite3_stmt* stmt, const std::vector<SqlValue>& args, const QString& sql)
{
    // SQLite would treat a parameter left unbound as NULL without complaint, so a wrong count is
    // stopped here.
    if (int(args.size()) != sqlite3_bind_parameter_count(stmt)) {
        throw SqliteException(SQLITE_RANGE,
            QStringLiteral("The statement takes %1 arguments, %2 were given")
                .arg(sqlite3_bind_parameter_count(stmt))
                .arg(args.size()),
            sql);
    }
    for (int i = 0; i < int(args.size()); ++i) {
        const SqlValue& v = args[std::size_t(i)];
        int rc = SQLITE_OK;
        switch (v.type()) {
        case SqlValue::Type::Null:
            rc = sqlite3_bind_null(stmt, i + 1);
            break;
        case SqlValue::Type::Integer:
            rc = sqlite3_bind_int64(stmt, i + 1, v.toInt());
            break;
        case SqlValue::Type::Real:
            rc = sqlite3_bind_double(stmt, i + 1, v.toDouble());
            break;
        case SqlValue::Type::Text: {
            const QString text = v.toText();
            // The file holds UTF-8: Qt's conversion is many times faster than SQLite's, which
            // shows on a large text. A text with a lone surrogate keeps SQLite's reading of it.
            // The encoder tells of a lone surrogate in the one pass that encodes the text: a
            // large text's first edit reads it once.
            QStringEncoder toUtf8(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
            if (const QByteArray utf8 = toUtf8.encode(text); !toUtf8.hasError()) {
                // SQLITE_TRANSIENT makes SQLite take its own copy; utf8 is gone before the
                // statement is stepped.
                rc = sqlite3_bind_text64(
                    stmt, i + 1, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
            } else {
                // The length is in bytes, two for each UTF-16 unit.
                rc = sqlite3_bind_text16(stmt, i + 1, text.utf16(), int(text.size() * 2), SQLITE_TRANSIENT);
            }
            break;
        }
        case SqlValue::Type::Blob: {
            const QByteArray blob = v.toBlob();
            // Qt gives a non-null pointer even for an empty array, so an empty blob stays a blob;
            // SQLite would store a null pointer as NULL.
            rc = sqlite3_bind_blob(stmt, i + 1, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
            break;
        }
        }
        if (rc != SQLITE_OK)
            fail(sql);
    }
}

int SqliteConnection::execute(const QString& sql, const std::vector<SqlValue>& args)
{
    StatementLease lease(prepare(sql));
    bind(lease.get(), args, sql);
    int rc;
    // Rows are stepped over and dropped, so a statement that returns some still runs to its end.
    while ((rc = sqlite3_step(lease.get())) == SQLITE_ROW) {}
    // fail() reads the connection's error while the lease is still alive, before its reset.
    if (rc != SQLITE_DONE)
        fail(sql);
    // SQLite counts the latest INSERT, UPDATE or DELETE, so after other statements this number
    // does not describe them.
    return sqlite3_changes(db_);
}

std::vector<Row> SqliteConnection::query(const QString& sql, const std::vector<SqlValue>& args)
{
    StatementLease lease(prepare(sql));
    sqlite3_stmt* stmt = lease.get();
    bind(stmt, args, sql);
    const int count = sqlite3_column_count(stmt);
    QStringList names;
    for (int i = 0; i < count; ++i)
        names.append(QString::fromUtf8(sqlite3_column_name(stmt, i)));
    // One shape serves all rows, so the names are stored and indexed once per result.
    auto shape = std::make_shared<const RowShape>(names);
    std::vector<Row> rows;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        std::vector<SqlValue> values;
        values.reserve(std::size_t(count));
        for (int i = 0; i < count; ++i)
            values.push_back(readCell(stmt, i));
        rows.emplace_back(shape, std::move(values));
    }
    // An error midway throws away the rows read so far; the caller gets the full result or an
    // exception.
    if (rc != SQLITE_DONE)
        fail(sql);
    return rows;
}

void SqliteConnection::executeScript(const QString& sql)
{
    char* error = nullptr;
    // Stops at the first failing statement. Those before it keep their effect unless an enclosing
    // transaction is rolled back.
    if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = error ? QString::fromUtf8(error) : QString::fromUtf8(sqlite3_errmsg(db_));
        // The message belongs to SQLite's allocator, so it is freed here, after being copied;
        // freeing null does nothing.
        sqlite3_free(error);
        throw SqliteException(sqlite3_extended_errcode(db_), message, sql);
    }
}

std::int64_t SqliteConnection::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(db_);
}

// Counts from the opening of the connection and includes changes made by triggers, so the
// difference between two readings shows what was written between them.
std::int64_t SqliteConnection::totalChanges() const
{
    return sqlite3_total_changes64(db_);
}

void SqliteConnection::setRowWriteLog(std::shared_ptr<RowWriteLog> log)
{
    // The hook holds a bare pointer that rowWrites_ keeps alive. It is switched before the old log
    // is released, so it does not point at a freed one; a null log removes the hook.
    sqlite3_update_hook(db_, log ? &noteRowWrite : nullptr, log.get());
    rowWrites_ = std::move(log);
}

bool SqliteConnection::inTransaction() const
{
    // Autocommit is off from a BEGIN or an outermost SAVEPOINT until that transaction ends.
    return sqlite3_get_autocommit(db_) == 0;
}

} // namespace corvanta
