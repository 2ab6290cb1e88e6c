#pragma once

#include "data/db/typed_table.h"

#include <optional>

namespace corvanta {

struct PublishLogsCompanion;

// One outcome of publishing a variant, or of one humanize run. A row of `publish_logs`, fields in column order.
struct PublishLog {
    QString id;
    std::optional<QString> variantId;
    std::optional<QString> postId;
    QString platform;
    QString mode;
    QString status;
    std::optional<QString> externalUrl;
    std::optional<Instant> postedAt;
    Instant createdAt;
    Instant updatedAt;
    QString syncStatus;

    bool operator==(const PublishLog&) const = default;
};

// A partial row of `publish_logs`: every field absent unless given.
struct PublishLogsCompanion {
    Value<QString> id;
    Value<std::optional<QString>> variantId;
    Value<std::optional<QString>> postId;
    Value<QString> platform;
    Value<QString> mode;
    Value<QString> status;
    Value<std::optional<QString>> externalUrl;
    Value<std::optional<Instant>> postedAt;
    Value<Instant> createdAt;
    Value<Instant> updatedAt;
    Value<QString> syncStatus;
    Value<std::int64_t> rowid;

    // The insert form: the required fields (`id`, `platform`, `mode`); everything else absent until set.
    static PublishLogsCompanion insert(QString id, QString platform, QString mode);

    bool operator==(const PublishLogsCompanion&) const = default;
};

using PublishLogsTable = TypedTable<PublishLog>;

template <>
struct TableTraits<PublishLog> {
    using Companion = PublishLogsCompanion;
    static constexpr auto fields = std::tuple{&PublishLog::id, &PublishLog::variantId, &PublishLog::postId,
        &PublishLog::platform, &PublishLog::mode, &PublishLog::status, &PublishLog::externalUrl, &PublishLog::postedAt,
        &PublishLog::createdAt, &PublishLog::updatedAt, &PublishLog::syncStatus};
    static constexpr auto companionFields = std::tuple{&PublishLogsCompanion::id, &PublishLogsCompanion::variantId,
        &PublishLogsCompanion::postId, &PublishLogsCompanion::platform, &PublishLogsCompanion::mode,
        &PublishLogsCompanion::status, &PublishLogsCompanion::externalUrl, &PublishLogsCompanion::postedAt,
        &PublishLogsCompanion::createdAt, &PublishLogsCompanion::updatedAt, &PublishLogsCompanion::syncStatus};
    static const PublishLogsTable& table();
};

template <>
struct CompanionTraits<PublishLogsCompanion> {
    using Record = PublishLog;
};

} // namespace corvanta
