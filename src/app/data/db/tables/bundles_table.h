#pragma once

#include "data/db/typed_table.h"

#include <optional>

namespace corvanta {

struct BundlesCompanion;

// Variants published together around one anchor piece of content. A row of `bundles`, fields in column order.
struct Bundle {
    QString id;
    QString name;
    QString anchorType;
    std::optional<QString> anchorRef;
    std::optional<QString> canonicalDraftId;
    std::optional<QString> postId;
    QStringList relatedVariantIds;
    std::optional<QString> notes;
    Instant createdAt;
    Instant updatedAt;
    QString syncStatus;

    bool operator==(const Bundle&) const = default;
};

// A partial row of `bundles`: every field absent unless given.
struct BundlesCompanion {
    Value<QString> id;
    Value<QString> name;
    Value<QString> anchorType;
    Value<std::optional<QString>> anchorRef;
    Value<std::optional<QString>> canonicalDraftId;
    Value<std::optional<QString>> postId;
    Value<QStringList> relatedVariantIds;
    Value<std::optional<QString>> notes;
    Value<Instant> createdAt;
    Value<Instant> updatedAt;
    Value<QString> syncStatus;
    Value<std::int64_t> rowid;

    // The insert form: the required fields (`id`, `name`); everything else absent until set.
    static BundlesCompanion insert(QString id, QString name);

    bool operator==(const BundlesCompanion&) const = default;
};

using BundlesTable = TypedTable<Bundle>;

template <>
struct TableTraits<Bundle> {
    using Companion = BundlesCompanion;
    static constexpr auto fields = std::tuple{&Bundle::id, &Bundle::name, &Bundle::anchorType, &Bundle::anchorRef,
        &Bundle::canonicalDraftId, &Bundle::postId, &Bundle::relatedVariantIds, &Bundle::notes, &Bundle::createdAt,
        &Bundle::updatedAt, &Bundle::syncStatus};
    static constexpr auto companionFields = std::tuple{&BundlesCompanion::id, &BundlesCompanion::name,
        &BundlesCompanion::anchorType, &BundlesCompanion::anchorRef, &BundlesCompanion::canonicalDraftId,
        &BundlesCompanion::postId, &BundlesCompanion::relatedVariantIds, &BundlesCompanion::notes,
        &BundlesCompanion::createdAt, &BundlesCompanion::updatedAt, &BundlesCompanion::syncStatus};
    static const BundlesTable& table();
};

template <>
struct CompanionTraits<BundlesCompanion> {
    using Record = Bundle;
};

} // namespace corvanta
