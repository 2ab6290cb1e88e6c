/*
 * Turns an SQLite result code into one plain sentence, and has an answer for every code, since
 * unlisted ones fall to a general message.
 */
#include "data/db/database_exceptions.h"

#include <sqlite3.h>

namespace corvanta {

std::optional<QString> SqliteException::plainCause(const QString&) const
{
    // The extended code is reduced first: SQLITE_CONSTRAINT_UNIQUE is 2067, and 2067 & 0xff is 19,
    // SQLITE_CONSTRAINT, so each case covers its extended forms too.
    switch (primaryCode()) {
    case SQLITE_FULL:
        return QStringLiteral("The disk is full.");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("The local database is busy. Try again.");
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
        return QStringLiteral("The local database file cannot be written.");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral("The local database file is damaged.");
    case SQLITE_IOERR:
        return QStringLiteral("The local database file could not be read or written.");
    case SQLITE_CONSTRAINT:
        return QStringLiteral("The change does not fit the data already stored.");
    default:
        return QStringLiteral("The local database reported an error.");
    }
}

} // namespace corvanta
