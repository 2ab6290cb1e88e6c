#pragma once

#include "core/instant.h"
#include "core/task.h"
#include "data/db/app_database.h"
#include "data/db/db_tx.h"
#include "data/db/where.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Write rules the content repositories share: the optional-text rule, the stamp of a local
// change, tombstones and the links that deleting variants or drafts must clear by hand.
namespace corvanta::repo {

inline const QString kDirty = QStringLiteral("dirty");

// Trimmed; NULL when nothing is left (or nothing was given).
std::optional<QString> trimmedOrNull(const QString& text);
std::optional<QString> trimmedOrNull(const std::optional<QString>& text);
// Trimmed, empty entries dropped, each entry once at its first position.
QStringList trimmedUniqueIds(const QStringList& ids);
// `values` followed by the entries of `extra`, each text once at its first position.
QStringList orderedUnion(const QStringList& values, const QStringList& extra);

std::vector<SqlValue> sqlValues(const QStringList& texts);

// Calls `fn` with the ids as bound values, in chunks that keep every IN (...) well under
// SQLite's limit of bound arguments.
template <typename F>
void forEachIdChunk(const QStringList& ids, F&& fn)
{
    constexpr qsizetype chunk = 500;
    for (qsizetype start = 0; start < ids.size(); start += chunk)
        fn(sqlValues(ids.mid(start, chunk)));
}

// Every local change stamps `updated_at` and marks the row for the next push.
template <typename Companion>
Companion stamped(Companion row, Instant now)
{
    row.updatedAt = now;
    row.syncStatus = kDirty;
    return row;
}

inline Where idIs(const QString& id)
{
    return Where::eq(QStringLiteral("id"), id);
}

// Rows whose `column` holds something else: a write of the value a row already holds matches
// nothing, so it neither stamps the row nor costs a push.
inline Where differsFrom(const QString& column, SqlValue value)
{
    return Where::raw(column + QStringLiteral(" IS NOT ?"), {std::move(value)});
}

// Upserts the tombstone "<table>:<id>"; deleting a row again moves its time forward.
void writeTombstone(DbTx& tx, const QString& table, const QString& rowId, Instant now);

// Closes the open sync conflicts of the rows this transaction deleted: a conflict ends with its
// row, and keeping either version afterwards brings nothing back.
void closeConflictsOfDeletedRows(DbTx& tx, Instant now);

// The post of a variant's draft, trimmed; none when the variant, its draft or the draft's
// post is missing or blank.
std::optional<QString> postOfVariant(DbTx& tx, const QString& variantId);

// Publish logs and queue entries of deleted variants stay, with their variant link cleared.
void unlinkDeletedVariants(DbTx& tx, const QStringList& variantIds, Instant now);
// Drops deleted variant ids from every bundle's list and, when a draft is deleted, clears it
// as canonical draft. Only bundles that change are written.
void pruneBundles(DbTx& tx, const QSet<QString>& variantIds, const std::optional<QString>& deletedDraftId, Instant now);

// Tasks that complete at once, for calls that have nothing to do.
Task<void> nothingToDo();
template <typename T>
Task<T> ready(T value)
{
    co_return value;
}

} // namespace corvanta::repo
