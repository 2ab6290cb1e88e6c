#pragma once

#include "data/db/typed_table.h"

#include <optional>

namespace corvanta {

struct SyncConflictsCompanion;

// A pulled change that overwrote a local change not yet pushed, kept for review. A row of `sync_conflicts`, fields in column order.
struct SyncConflict {
    QString id;
    QString entityType;
    QString entityId;
    Json localPayload;
    Json remotePayload;
    Instant detectedAt;
    std::optional<Instant> resolvedAt;
    std::optional<QString> resolution;

    bool operator==(const SyncConflict&) const = default;
};

// A partial row of `sync_conflicts`: every field absent unless given.
struct SyncConflictsCompanion {
    Value<QString> id;
    Value<QString> entityType;
    Value<QString> entityId;
    Value<Json> localPayload;
    Value<Json> remotePayload;
    Value<Instant> detectedAt;
    Value<std::optional<Instant>> resolvedAt;
    Value<std::optional<QString>> resolution;
    Value<std::int64_t> rowid;

    bool operator==(const SyncConflictsCompanion&) const = default;
};

using SyncConflictsTable = TypedTable<SyncConflict>;

template <>
struct TableTraits<SyncConflict> {
    using Companion = SyncConflictsCompanion;
    static constexpr auto fields = std::tuple{&SyncConflict::id, &SyncConflict::entityType, &SyncConflict::entityId,
        &SyncConflict::localPayload, &SyncConflict::remotePayload, &SyncConflict::detectedAt, &SyncConflict::resolvedAt,
        &SyncConflict::resolution};
    static constexpr auto companionFields = std::tuple{&SyncConflictsCompanion::id, &SyncConflictsCompanion::entityType,
        &SyncConflictsCompanion::entityId, &SyncConflictsCompanion::localPayload,
        &SyncConflictsCompanion::remotePayload, &SyncConflictsCompanion::detectedAt,
        &SyncConflictsCompanion::resolvedAt, &SyncConflictsCompanion::resolution};
    static const SyncConflictsTable& table();
};

template <>
struct CompanionTraits<SyncConflictsCompanion> {
    using Record = SyncConflict;
};

// "conflict:<table>:<row id>": a row has at most one conflict record.
QString syncConflictId(const QString& table, const QString& rowId);

} // namespace corvanta
