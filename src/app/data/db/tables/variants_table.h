#pragma once

#include "data/db/typed_table.h"

#include <optional>

namespace corvanta {

struct VariantsCompanion;

// The text of one draft for one platform. A row of `variants`, fields in column order.
struct Variant {
    QString id;
    QString draftId;
    QString platform;
    QString body;
    Instant createdAt;
    Instant updatedAt;
    QString syncStatus;

    bool operator==(const Variant&) const = default;
};

// A partial row of `variants`: every field absent unless given.
struct VariantsCompanion {
    Value<QString> id;
    Value<QString> draftId;
    Value<QString> platform;
    Value<QString> body;
    Value<Instant> createdAt;
    Value<Instant> updatedAt;
    Value<QString> syncStatus;
    Value<std::int64_t> rowid;

    // The insert form: the required fields (`id`, `draftId`, `platform`, `body`); everything else absent until set.
    static VariantsCompanion insert(QString id, QString draftId, QString platform, QString body);

    bool operator==(const VariantsCompanion&) const = default;
};

using VariantsTable = TypedTable<Variant>;

template <>
struct TableTraits<Variant> {
    using Companion = VariantsCompanion;
    static constexpr auto fields = std::tuple{&Variant::id, &Variant::draftId, &Variant::platform, &Variant::body,
        &Variant::createdAt, &Variant::updatedAt, &Variant::syncStatus};
    static constexpr auto companionFields = std::tuple{&VariantsCompanion::id, &VariantsCompanion::draftId,
        &VariantsCompanion::platform, &VariantsCompanion::body, &VariantsCompanion::createdAt,
        &VariantsCompanion::updatedAt, &VariantsCompanion::syncStatus};
    static const VariantsTable& table();
};

template <>
struct CompanionTraits<VariantsCompanion> {
    using Record = Variant;
};

} // namespace corvanta
