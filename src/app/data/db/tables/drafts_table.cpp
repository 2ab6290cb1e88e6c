/*
 * Supplies the column description of `drafts` and the smallest partial row for inserting a draft;
 * both follow the field order declared with Draft.
 */
#include "data/db/tables/drafts_table.h"

namespace corvanta {

const DraftsTable& TableTraits<Draft>::table()
{
    // A function-local static is initialised once, even with concurrent first calls. Twelve
    // columns are listed and three standard ones added, giving 15, the same number as the entries
    // in the traits' field tuples.
    static const DraftsTable table(QStringLiteral("drafts"), QStringLiteral("Draft"), QStringLiteral("DraftsCompanion"),
        withStandardColumns({
            ColumnInfo::text(QStringLiteral("id")),
            ColumnInfo::text(QStringLiteral("canonical_markdown")).defaultText(QString()),
            ColumnInfo::text(QStringLiteral("intent")).nullable(),
            ColumnInfo::real(QStringLiteral("tone")).nullable(),
            ColumnInfo::real(QStringLiteral("punchiness")).nullable(),
            ColumnInfo::text(QStringLiteral("emoji_level")).nullable(),
            ColumnInfo::real(QStringLiteral("confidence")).nullable(),
            ColumnInfo::text(QStringLiteral("audience")).nullable(),
            ColumnInfo::text(QStringLiteral("post_id")).nullable().references(QStringLiteral("posts")),
            ColumnInfo::text(QStringLiteral("content_type")).nullable(),
            ColumnInfo::text(QStringLiteral("polish_instruction")).nullable(),
            ColumnInfo::textList(QStringLiteral("polish_excluded_source_ids")),
        }));
    return table;
}

DraftsCompanion DraftsCompanion::insert(QString id)
{
    // Only the id is given; postId stays absent, and its column is nullable, so a draft can exist
    // without a post.
    DraftsCompanion row;
    row.id = std::move(id);
    return row;
}

} // namespace corvanta
