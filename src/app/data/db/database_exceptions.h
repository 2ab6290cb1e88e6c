#pragma once

#include "core/exception.h"

namespace corvanta {

// An error SQLite reported for a statement (constraint failures, I/O, a file that is not a
// database, ...). `code` is SQLite's extended result code.
class SqliteException : public AppException {
public:
    SqliteException(int code, QString message, QString sql = {})
        : AppException(std::move(message)), code_(code), sql_(std::move(sql))
    {}
    int code() const { return code_; }
    // The first byte of the extended code: SQLITE_CONSTRAINT, SQLITE_IOERR, ...
    int primaryCode() const { return code_ & 0xff; }
    const QString& sql() const { return sql_; }
    QString toString() const override { return QStringLiteral("SqliteException(%1): %2").arg(code_).arg(message()); }
    std::optional<QString> plainCause(const QString& peer) const override;

private:
    int code_;
    QString sql_;
};

// A partial row refused by a table description's integrity check; nothing was written.
class InvalidDataException : public AppException {
public:
    using AppException::AppException;
    QString toString() const override { return QStringLiteral("InvalidDataException: ") + message(); }
};

} // namespace corvanta
