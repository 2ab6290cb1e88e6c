/*
 * Describes the `sync_conflicts` table and derives the id of a conflict record from the row it
 * concerns.
 */
#include "data/db/tables/sync_conflicts_table.h"

namespace corvanta {

const SyncConflictsTable& TableTraits<SyncConflict>::table()
{
    // The column list is passed without withStandardColumns, as the record has no createdAt,
    // updatedAt or syncStatus; its eight fields match these eight columns.
    static const SyncConflictsTable table(QStringLiteral("sync_conflicts"), QStringLiteral("SyncConflict"),
        QStringLiteral("SyncConflictsCompanion"),
        {
            ColumnInfo::text(QStringLiteral("id")),
            ColumnInfo::text(QStringLiteral("entity_type")),
            ColumnInfo::text(QStringLiteral("entity_id")),
            ColumnInfo::textMap(QStringLiteral("local_payload")),
            ColumnInfo::textMap(QStringLiteral("remote_payload")),
            ColumnInfo::dateTime(QStringLiteral("detected_at")).defaultCurrentSecond(),
            ColumnInfo::dateTime(QStringLiteral("resolved_at")).nullable(),
            ColumnInfo::text(QStringLiteral("resolution")).nullable(),
        });
    return table;
}

QString syncConflictId(const QString& table, const QString& rowId)
{
    // Table "posts" and row "p1" give "conflict:posts:p1"; the same row yields the same id each
    // time.
    return QStringLiteral("conflict:") + table + QLatin1Char(':') + rowId;
}

} // namespace corvanta
