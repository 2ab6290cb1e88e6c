#pragma once

#include "data/db/typed_table.h"

#include <optional>

namespace corvanta {

struct SourceItemsCompanion;

// One piece of collected material: a link, a text or note, an image. A row of `source_items`, fields in column order.
struct SourceItem {
    QString id;
    QString type;
    std::optional<QString> url;
    std::optional<QString> title;
    std::optional<QString> userNote;
    QStringList tags;
    QString category;
    std::optional<QString> bundleId;
    std::optional<QString> projectId;
    std::optional<QString> postId;
    std::optional<QString> extractedUrl;
    std::optional<QString> extractedTitle;
    std::optional<QString> extractedSummary;
    std::optional<QString> extractedContent;
    std::optional<Instant> extractedAt;
    std::optional<QString> extractionStatus;
    std::optional<QString> extractionError;
    Instant createdAt;
    Instant updatedAt;
    QString syncStatus;
    // Not a column: true in a row read for a list, which leaves image data out. The item's
    // url is then an inline image and reads empty; whoever shows it reads the item.
    bool urlLeftOut = false;
    // Not a column: true in a list row whose long texts were cut (repo::kListedTextLength);
    // whoever edits, copies or sends the item reads it whole.
    bool textsCut = false;

    bool operator==(const SourceItem&) const = default;
};

// A partial row of `source_items`: every field absent unless given.
struct SourceItemsCompanion {
    Value<QString> id;
    Value<QString> type;
    Value<std::optional<QString>> url;
    Value<std::optional<QString>> title;
    Value<std::optional<QString>> userNote;
    Value<QStringList> tags;
    Value<QString> category;
    Value<std::optional<QString>> bundleId;
    Value<std::optional<QString>> projectId;
    Value<std::optional<QString>> postId;
    Value<std::optional<QString>> extractedUrl;
    Value<std::optional<QString>> extractedTitle;
    Value<std::optional<QString>> extractedSummary;
    Value<std::optional<QString>> extractedContent;
    Value<std::optional<Instant>> extractedAt;
    Value<std::optional<QString>> extractionStatus;
    Value<std::optional<QString>> extractionError;
    Value<Instant> createdAt;
    Value<Instant> updatedAt;
    Value<QString> syncStatus;
    Value<std::int64_t> rowid;

    // The insert form: the required fields (`id`, `type`); everything else absent until set.
    static SourceItemsCompanion insert(QString id, QString type);

    bool operator==(const SourceItemsCompanion&) const = default;
};

using SourceItemsTable = TypedTable<SourceItem>;

template <>
struct TableTraits<SourceItem> {
    using Companion = SourceItemsCompanion;
    static constexpr auto fields = std::tuple{&SourceItem::id, &SourceItem::type, &SourceItem::url, &SourceItem::title,
        &SourceItem::userNote, &SourceItem::tags, &SourceItem::category, &SourceItem::bundleId, &SourceItem::projectId,
        &SourceItem::postId, &SourceItem::extractedUrl, &SourceItem::extractedTitle, &SourceItem::extractedSummary,
        &SourceItem::extractedContent, &SourceItem::extractedAt, &SourceItem::extractionStatus,
        &SourceItem::extractionError, &SourceItem::createdAt, &SourceItem::updatedAt, &SourceItem::syncStatus};
    static constexpr auto companionFields = std::tuple{&SourceItemsCompanion::id, &SourceItemsCompanion::type,
        &SourceItemsCompanion::url, &SourceItemsCompanion::title, &SourceItemsCompanion::userNote,
        &SourceItemsCompanion::tags, &SourceItemsCompanion::category, &SourceItemsCompanion::bundleId,
        &SourceItemsCompanion::projectId, &SourceItemsCompanion::postId, &SourceItemsCompanion::extractedUrl,
        &SourceItemsCompanion::extractedTitle, &SourceItemsCompanion::extractedSummary,
        &SourceItemsCompanion::extractedContent, &SourceItemsCompanion::extractedAt,
        &SourceItemsCompanion::extractionStatus, &SourceItemsCompanion::extractionError,
        &SourceItemsCompanion::createdAt, &SourceItemsCompanion::updatedAt, &SourceItemsCompanion::syncStatus};
    static const SourceItemsTable& table();
};

template <>
struct CompanionTraits<SourceItemsCompanion> {
    using Record = SourceItem;
};

} // namespace corvanta
