/*
 * Builds the shared description of `bundles` and the partial row for a new bundle.
 */
#include "data/db/tables/bundles_table.h"

namespace corvanta {

// The description is built on the first call and the same object is returned from then on. Column
// order must follow Bundle's field list, with the standard columns last.
const BundlesTable& TableTraits<Bundle>::table()
{
    static const BundlesTable table(QStringLiteral("bundles"), QStringLiteral("Bundle"),
        QStringLiteral("BundlesCompanion"),
        withStandardColumns({
            ColumnInfo::text(QStringLiteral("id")),
            ColumnInfo::text(QStringLiteral("name")),
            ColumnInfo::text(QStringLiteral("anchor_type")).defaultText(QStringLiteral("youtube")),
            ColumnInfo::text(QStringLiteral("anchor_ref")).nullable(),
            ColumnInfo::text(QStringLiteral("canonical_draft_id")).nullable(),
            ColumnInfo::text(QStringLiteral("post_id")).nullable(),
            ColumnInfo::textList(QStringLiteral("related_variant_ids")),
            ColumnInfo::text(QStringLiteral("notes")).nullable(),
        }));
    return table;
}

BundlesCompanion BundlesCompanion::insert(QString id, QString name)
{
    // anchorType stays absent here; its column declares the default "youtube".
    BundlesCompanion row;
    row.id = std::move(id);
    row.name = std::move(name);
    return row;
}

} // namespace corvanta
