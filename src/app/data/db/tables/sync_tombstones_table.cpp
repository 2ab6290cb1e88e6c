/*
 * Describes the `sync_tombstones` table and builds tombstones for deletes made by the user and by
 * the program, which differ in their id alone.
 */
#include "data/db/tables/sync_tombstones_table.h"

namespace corvanta {

const SyncTombstonesTable& TableTraits<SyncTombstone>::table()
{
    static const SyncTombstonesTable table(QStringLiteral("sync_tombstones"), QStringLiteral("SyncTombstone"),
        QStringLiteral("SyncTombstonesCompanion"),
        {
            ColumnInfo::text(QStringLiteral("id")),
            ColumnInfo::text(QStringLiteral("entity_type")),
            ColumnInfo::text(QStringLiteral("entity_id")),
            ColumnInfo::dateTime(QStringLiteral("created_at")).defaultCurrentSecond(),
        });
    return table;
}

SyncTombstonesCompanion SyncTombstonesCompanion::insert(
    QString id, QString entityType, QString entityId, std::optional<Instant> createdAt)
{
    SyncTombstonesCompanion row;
    row.id = std::move(id);
    row.entityType = std::move(entityType);
    row.entityId = std::move(entityId);
    // Without a time the field stays absent, leaving created_at to its default of the current
    // second.
    if (createdAt)
        row.createdAt = *createdAt;
    return row;
}

SyncTombstonesCompanion tombstoneFor(const QString& table, const QString& rowId, Instant deletedAt)
{
    // Row "p1" of "posts" gets the id "posts:p1"; table and row id are also stored separately, so
    // readers need not split the id.
    return SyncTombstonesCompanion::insert(table + QLatin1Char(':') + rowId, table, rowId, deletedAt);
}

QString automaticTombstoneId(const QString& table, const QString& rowId)
{
    // The suffix, as in "posts:p1#automatic", keeps this tombstone from overwriting the one
    // tombstoneFor makes for the same row.
    return table + QLatin1Char(':') + rowId + QStringLiteral("#automatic");
}

SyncTombstonesCompanion automaticTombstoneFor(const QString& table, const QString& rowId, Instant deletedAt)
{
    return SyncTombstonesCompanion::insert(automaticTombstoneId(table, rowId), table, rowId, deletedAt);
}

} // namespace corvanta
