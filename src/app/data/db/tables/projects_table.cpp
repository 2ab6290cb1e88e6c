/*
 * Provides the single description of `projects` and the partial row that starts a new project.
 */
#include "data/db/tables/projects_table.h"

namespace corvanta {

const ProjectsTable& TableTraits<Project>::table()
{
    // Built once on first use and kept until the program exits, so references to it can be held.
    // style_profile_id is nullable, so a project needs no style profile.
    static const ProjectsTable table(QStringLiteral("projects"), QStringLiteral("Project"),
        QStringLiteral("ProjectsCompanion"),
        withStandardColumns({
            ColumnInfo::text(QStringLiteral("id")),
            ColumnInfo::text(QStringLiteral("name")),
            ColumnInfo::text(QStringLiteral("description")).nullable(),
            ColumnInfo::text(QStringLiteral("style_profile_id"))
                .nullable()
                .references(QStringLiteral("style_profiles")),
            ColumnInfo::text(QStringLiteral("status")).defaultText(QStringLiteral("active")),
        }));
    return table;
}

ProjectsCompanion ProjectsCompanion::insert(QString id, QString name)
{
    ProjectsCompanion row;
    row.id = std::move(id);
    row.name = std::move(name);
    return row;
}

} // namespace corvanta
