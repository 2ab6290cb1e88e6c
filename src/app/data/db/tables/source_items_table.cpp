/*
 * Describes the `source_items` table and builds the partial row for a new item. Two record fields,
 * urlLeftOut and textsCut, have no column here and are missing from the `fields` tuple, so
 * TypedTable::map leaves them false and whoever reads a shortened list row has to set them.
 */
#include "data/db/tables/source_items_table.h"

namespace corvanta {

const SourceItemsTable& TableTraits<SourceItem>::table()
{
    // Seventeen columns here and three from withStandardColumns make the twenty that `fields`
    // lists. A column marked nullable needs a std::optional field at the same position, otherwise
    // construction throws std::logic_error.
    static const SourceItemsTable table(QStringLiteral("source_items"), QStringLiteral("SourceItem"),
        QStringLiteral("SourceItemsCompanion"),
        withStandardColumns({
            ColumnInfo::text(QStringLiteral("id")),
            ColumnInfo::text(QStringLiteral("type")),
            ColumnInfo::text(QStringLiteral("url")).nullable(),
            ColumnInfo::text(QStringLiteral("title")).nullable(),
            ColumnInfo::text(QStringLiteral("user_note")).nullable(),
            ColumnInfo::textList(QStringLiteral("tags")),
            ColumnInfo::text(QStringLiteral("category")).defaultText(QStringLiteral("standard")),
            ColumnInfo::text(QStringLiteral("bundle_id")).nullable(),
            ColumnInfo::text(QStringLiteral("project_id")).nullable().references(QStringLiteral("projects")),
            ColumnInfo::text(QStringLiteral("post_id")).nullable().references(QStringLiteral("posts")),
            ColumnInfo::text(QStringLiteral("extracted_url")).nullable(),
            ColumnInfo::text(QStringLiteral("extracted_title")).nullable(),
            ColumnInfo::text(QStringLiteral("extracted_summary")).nullable(),
            ColumnInfo::text(QStringLiteral("extracted_content")).nullable(),
            ColumnInfo::dateTime(QStringLiteral("extracted_at")).nullable(),
            ColumnInfo::text(QStringLiteral("extraction_status")).nullable(),
            ColumnInfo::text(QStringLiteral("extraction_error")).nullable(),
        }));
    return table;
}

SourceItemsCompanion SourceItemsCompanion::insert(QString id, QString type)
{
    // With category left absent, a new item falls to the column default "standard".
    SourceItemsCompanion row;
    row.id = std::move(id);
    row.type = std::move(type);
    return row;
}

} // namespace corvanta
