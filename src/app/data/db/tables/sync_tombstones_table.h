#pragma once

#include "data/db/typed_table.h"

#include <optional>

namespace corvanta {

struct SyncTombstonesCompanion;

// A row deleted locally (or a source item made private) that the next push deletes on the backend. A row of `sync_tombstones`, fields in column order.
struct SyncTombstone {
    QString id;
    QString entityType;
    QString entityId;
    Instant createdAt;

    bool operator==(const SyncTombstone&) const = default;
};

// A partial row of `sync_tombstones`: every field absent unless given.
struct SyncTombstonesCompanion {
    Value<QString> id;
    Value<QString> entityType;
    Value<QString> entityId;
    Value<Instant> createdAt;
    Value<std::int64_t> rowid;

    // The insert form: the required fields (`id`, `entityType`, `entityId`); everything else absent until set.
    static SyncTombstonesCompanion insert(
        QString id, QString entityType, QString entityId, std::optional<Instant> createdAt = std::nullopt);

    bool operator==(const SyncTombstonesCompanion&) const = default;
};

using SyncTombstonesTable = TypedTable<SyncTombstone>;

template <>
struct TableTraits<SyncTombstone> {
    using Companion = SyncTombstonesCompanion;
    static constexpr auto fields =
        std::tuple{&SyncTombstone::id, &SyncTombstone::entityType, &SyncTombstone::entityId, &SyncTombstone::createdAt};
    static constexpr auto companionFields = std::tuple{&SyncTombstonesCompanion::id,
        &SyncTombstonesCompanion::entityType, &SyncTombstonesCompanion::entityId, &SyncTombstonesCompanion::createdAt};
    static const SyncTombstonesTable& table();
};

template <>
struct CompanionTraits<SyncTombstonesCompanion> {
    using Record = SyncTombstone;
};

// The tombstone of a deleted row: id "<table>:<row id>", written with an upsert so that
// deleting the same row again leaves one tombstone with the later time.
SyncTombstonesCompanion tombstoneFor(const QString& table, const QString& rowId, Instant deletedAt);

// The tombstone of a row the program deleted by itself, not its user. It has an id of its own
// ("<table>:<row id>#automatic"): such a delete was decided from this device's copy, so an edit
// another device made that arrives before it is pushed wins over it.
SyncTombstonesCompanion automaticTombstoneFor(const QString& table, const QString& rowId, Instant deletedAt);
QString automaticTombstoneId(const QString& table, const QString& rowId);

} // namespace corvanta
