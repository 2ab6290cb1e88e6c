/*
 * Describes the `variants` table and builds the partial row for a new variant.
 */
#include "data/db/tables/variants_table.h"

namespace corvanta {

const VariantsTable& TableTraits<Variant>::table()
{
    // The last listed column is stored as "text" but its field is called "body": toColumns uses
    // "text" as the key, toJson uses "body". The draft id is not nullable, so each variant names a
    // draft.
    static const VariantsTable table(QStringLiteral("variants"), QStringLiteral("Variant"),
        QStringLiteral("VariantsCompanion"),
        withStandardColumns({
            ColumnInfo::text(QStringLiteral("id")),
            ColumnInfo::text(QStringLiteral("draft_id")).references(QStringLiteral("drafts")),
            ColumnInfo::text(QStringLiteral("platform")),
            ColumnInfo::text(QStringLiteral("text")).field(QStringLiteral("body")),
        }));
    return table;
}

VariantsCompanion VariantsCompanion::insert(QString id, QString draftId, QString platform, QString body)
{
    VariantsCompanion row;
    row.id = std::move(id);
    row.draftId = std::move(draftId);
    row.platform = std::move(platform);
    row.body = std::move(body);
    return row;
}

} // namespace corvanta
