/*
 * Describes the `scheduled_posts` table and builds the partial row for a new queue entry.
 * TypedTable pairs these columns with the header's field tuples by position, so both orders must
 * agree.
 */
#include "data/db/tables/scheduled_posts_table.h"

namespace corvanta {

const ScheduledPostsTable& TableTraits<ScheduledPost>::table()
{
    // Built on the first call. The eight columns here and the three from withStandardColumns must
    // match the record's eleven fields, or the constructor throws.
    static const ScheduledPostsTable table(QStringLiteral("scheduled_posts"), QStringLiteral("ScheduledPost"),
        QStringLiteral("ScheduledPostsCompanion"),
        withStandardColumns({
            ColumnInfo::text(QStringLiteral("id")),
            ColumnInfo::text(QStringLiteral("variant_id")).nullable().references(QStringLiteral("variants")),
            ColumnInfo::text(QStringLiteral("post_id")).nullable().references(QStringLiteral("posts")),
            ColumnInfo::text(QStringLiteral("platform")),
            ColumnInfo::text(QStringLiteral("content")),
            ColumnInfo::dateTime(QStringLiteral("scheduled_for")),
            ColumnInfo::text(QStringLiteral("status")).defaultText(QStringLiteral("queued")),
            ColumnInfo::text(QStringLiteral("external_url")).nullable(),
        }));
    return table;
}

ScheduledPostsCompanion ScheduledPostsCompanion::insert(
    QString id, QString platform, QString content, Instant scheduledFor)
{
    ScheduledPostsCompanion row;
    // Status stays absent here, which leaves it to the column default "queued".
    row.id = std::move(id);
    row.platform = std::move(platform);
    row.content = std::move(content);
    row.scheduledFor = scheduledFor;
    return row;
}

} // namespace corvanta
