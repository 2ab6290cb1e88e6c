/*
 * Describes `publish_logs` and makes the partial row for a new log entry.
 */
#include "data/db/tables/publish_logs_table.h"

namespace corvanta {

const PublishLogsTable& TableTraits<PublishLog>::table()
{
    // variant_id and post_id are both nullable references, so an entry may name either, both or
    // neither. posted_at is nullable too, which allows an entry without a posting time.
    static const PublishLogsTable table(QStringLiteral("publish_logs"), QStringLiteral("PublishLog"),
        QStringLiteral("PublishLogsCompanion"),
        withStandardColumns({
            ColumnInfo::text(QStringLiteral("id")),
            ColumnInfo::text(QStringLiteral("variant_id")).nullable().references(QStringLiteral("variants")),
            ColumnInfo::text(QStringLiteral("post_id")).nullable().references(QStringLiteral("posts")),
            ColumnInfo::text(QStringLiteral("platform")),
            ColumnInfo::text(QStringLiteral("mode")),
            ColumnInfo::text(QStringLiteral("status")).defaultText(QStringLiteral("draft")),
            ColumnInfo::text(QStringLiteral("external_url")).nullable(),
            ColumnInfo::dateTime(QStringLiteral("posted_at")).nullable(),
        }));
    return table;
}

PublishLogsCompanion PublishLogsCompanion::insert(QString id, QString platform, QString mode)
{
    // platform and mode are asked for because their columns are neither nullable nor given a
    // default; status can stay absent, as its column defaults to "draft".
    PublishLogsCompanion row;
    row.id = std::move(id);
    row.platform = std::move(platform);
    row.mode = std::move(mode);
    return row;
}

} // namespace corvanta
