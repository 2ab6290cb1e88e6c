/*
 * Declares a draft in two shapes, a complete record and a partial row, and ties both to one table
 * description. TableTraits leads from the record to its partial row, member lists and table, while
 * CompanionTraits leads back from the partial row to the record. A new column has to be added to
 * both structs, both member lists and the table description at the same position.
 */
#pragma once

#include "data/db/typed_table.h"

#include <optional>

namespace corvanta {

struct DraftsCompanion;

// The canonical Markdown text of a post with the settings it was written with. A row of `drafts`, fields in column order.
struct Draft {
    QString id;
    QString canonicalMarkdown;
    std::optional<QString> intent;
    std::optional<double> tone;
    std::optional<double> punchiness;
    std::optional<QString> emojiLevel;
    std::optional<double> confidence;
    std::optional<QString> audience;
    std::optional<QString> postId;
    std::optional<QString> contentType;
    std::optional<QString> polishInstruction;
    QStringList polishExcludedSourceIds;
    Instant createdAt;
    Instant updatedAt;
    QString syncStatus;

    bool operator==(const Draft&) const = default;
};

// A partial row of `drafts`: every field absent unless given.
struct DraftsCompanion {
    Value<QString> id;
    Value<QString> canonicalMarkdown;
    // Two layers keep two cases apart: an absent Value means the column was not given, while a
    // present Value holding an empty optional means null.
    Value<std::optional<QString>> intent;
    Value<std::optional<double>> tone;
    Value<std::optional<double>> punchiness;
    Value<std::optional<QString>> emojiLevel;
    Value<std::optional<double>> confidence;
    Value<std::optional<QString>> audience;
    Value<std::optional<QString>> postId;
    Value<std::optional<QString>> contentType;
    Value<std::optional<QString>> polishInstruction;
    Value<QStringList> polishExcludedSourceIds;
    Value<Instant> createdAt;
    Value<Instant> updatedAt;
    Value<QString> syncStatus;
    Value<std::int64_t> rowid;

    // The insert form: the required fields (`id`); everything else absent until set.
    static DraftsCompanion insert(QString id);

    bool operator==(const DraftsCompanion&) const = default;
};

using DraftsTable = TypedTable<Draft>;

// Must be visible before any code that would instantiate TableTraits<Draft>.
template <>
struct TableTraits<Draft> {
    using Companion = DraftsCompanion;
    // Order carries the meaning: entry 8 is postId, as post_id is column 8 counting from zero.
    // Swapping tone and punchiness would still compile, since both have the same type.
    static constexpr auto fields = std::tuple{&Draft::id, &Draft::canonicalMarkdown, &Draft::intent, &Draft::tone,
        &Draft::punchiness, &Draft::emojiLevel, &Draft::confidence, &Draft::audience, &Draft::postId,
        &Draft::contentType, &Draft::polishInstruction, &Draft::polishExcludedSourceIds, &Draft::createdAt,
        &Draft::updatedAt, &Draft::syncStatus};
    // Same order as `fields`, entry by entry; rowid is left out because it is not one of the
    // described columns.
    static constexpr auto companionFields = std::tuple{&DraftsCompanion::id, &DraftsCompanion::canonicalMarkdown,
        &DraftsCompanion::intent, &DraftsCompanion::tone, &DraftsCompanion::punchiness, &DraftsCompanion::emojiLevel,
        &DraftsCompanion::confidence, &DraftsCompanion::audience, &DraftsCompanion::postId,
        &DraftsCompanion::contentType, &DraftsCompanion::polishInstruction, &DraftsCompanion::polishExcludedSourceIds,
        &DraftsCompanion::createdAt, &DraftsCompanion::updatedAt, &DraftsCompanion::syncStatus};
    static const DraftsTable& table();
};

template <>
struct CompanionTraits<DraftsCompanion> {
    using Record = Draft;
};

} // namespace corvanta
