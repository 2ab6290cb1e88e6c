/*
 * Holds the description of `posts` and the starting partial row for a new post. The column list
 * decides which values may be null and which have defaults, and its order matches the member lists
 * in TableTraits<Post>.
 */
#include "data/db/tables/posts_table.h"

namespace corvanta {

const PostsTable& TableTraits<Post>::table()
{
    // Lists 21 columns and gains three standard ones, 24 in all, within the 64 that TableInfo
    // accepts. Post's coverImageDataLeftOut and textsCut have no column here and must stay out of
    // the member lists too. The override columns for tone, punchiness, emoji level, confidence and
    // mode strength are nullable, so a post can leave each of them unset.
    static const PostsTable table(QStringLiteral("posts"), QStringLiteral("Post"), QStringLiteral("PostsCompanion"),
        withStandardColumns({
            ColumnInfo::text(QStringLiteral("id")),
            ColumnInfo::text(QStringLiteral("project_id")).nullable().references(QStringLiteral("projects")),
            ColumnInfo::text(QStringLiteral("title")),
            ColumnInfo::text(QStringLiteral("content_type")).defaultText(QStringLiteral("general_post")),
            ColumnInfo::text(QStringLiteral("goal")).nullable(),
            ColumnInfo::text(QStringLiteral("audience")).nullable(),
            ColumnInfo::text(QStringLiteral("style_profile_id"))
                .nullable()
                .references(QStringLiteral("style_profiles")),
            ColumnInfo::real(QStringLiteral("tone_override")).nullable(),
            ColumnInfo::real(QStringLiteral("punchiness_override")).nullable(),
            ColumnInfo::text(QStringLiteral("emoji_level_override")).nullable(),
            ColumnInfo::real(QStringLiteral("confidence_override")).nullable(),
            ColumnInfo::text(QStringLiteral("cover_image_url")).nullable(),
            ColumnInfo::text(QStringLiteral("cover_image_data_uri")).nullable(),
            ColumnInfo::text(QStringLiteral("cover_image_prompt")).nullable(),
            ColumnInfo::real(QStringLiteral("humanize_strictness")).defaultReal(0.7),
            ColumnInfo::text(QStringLiteral("draft_template_type")).nullable(),
            ColumnInfo::text(QStringLiteral("polish_instruction")).nullable(),
            ColumnInfo::boolean(QStringLiteral("voice_modes_override_enabled")).defaultBool(false),
            ColumnInfo::textList(QStringLiteral("voice_modes_override")),
            ColumnInfo::real(QStringLiteral("mode_strength_override")).nullable(),
            ColumnInfo::text(QStringLiteral("status")).defaultText(QStringLiteral("active")),
        }));
    return table;
}

PostsCompanion PostsCompanion::insert(QString id, QString title)
{
    // contentType, humanizeStrictness and status are left absent; their columns declare the
    // defaults "general_post", 0.7 and "active".
    PostsCompanion row;
    row.id = std::move(id);
    row.title = std::move(title);
    return row;
}

} // namespace corvanta
