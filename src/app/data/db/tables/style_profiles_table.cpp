/*
 * Describes the `style_profiles` table with its starting values and builds a partial row that
 * needs nothing but an id.
 */
#include "data/db/tables/style_profiles_table.h"

namespace corvanta {

const StyleProfilesTable& TableTraits<StyleProfile>::table()
{
    // The fifteen columns here and the three from withStandardColumns pair by position with the
    // record's eighteen fields. The static is built on the first call, so a mismatch shows up
    // there as std::logic_error and not at program start.
    static const StyleProfilesTable table(QStringLiteral("style_profiles"), QStringLiteral("StyleProfile"),
        QStringLiteral("StyleProfilesCompanion"),
        withStandardColumns({
            ColumnInfo::text(QStringLiteral("id")),
            ColumnInfo::text(QStringLiteral("voice_name")).defaultText(QStringLiteral("Tovin")),
            ColumnInfo::real(QStringLiteral("casual_formal")).defaultReal(0.6),
            ColumnInfo::real(QStringLiteral("punchiness")).defaultReal(0.7),
            ColumnInfo::text(QStringLiteral("emoji_level")).defaultText(QStringLiteral("light")),
            ColumnInfo::real(QStringLiteral("confidence")).defaultReal(0.7),
            ColumnInfo::textList(QStringLiteral("banned_phrases")),
            ColumnInfo::textList(QStringLiteral("personal_traits")),
            ColumnInfo::textList(QStringLiteral("voice_modes")),
            ColumnInfo::real(QStringLiteral("mode_strength")).defaultReal(0.4),
            ColumnInfo::textList(QStringLiteral("preferred_discourse_markers")),
            ColumnInfo::textList(QStringLiteral("avoided_discourse_markers")),
            ColumnInfo::textList(QStringLiteral("differentiation_points")),
            ColumnInfo::text(QStringLiteral("custom_prompt")).nullable(),
            ColumnInfo::textMap(QStringLiteral("surface_habits")),
        }));
    return table;
}

StyleProfilesCompanion StyleProfilesCompanion::insert(QString id)
{
    // Everything but the id stays absent, so a new profile takes the column defaults, for example
    // 0.6 for casual_formal and "light" for emoji_level.
    StyleProfilesCompanion row;
    row.id = std::move(id);
    return row;
}

} // namespace corvanta
