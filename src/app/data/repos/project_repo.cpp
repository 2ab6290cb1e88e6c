/*
 * Stores projects and keeps the rows that point at them consistent. Values are trimmed, timed and
 * stamped before the database job is queued, and the job works on its own copies. The two plain
 * updates share updateById, while page edits go through saveRowEdit, which compares them with the
 * values the page started from. Reads are live queries, except for the single lookup by id.
 */
#include "data/repos/project_repo.h"

#include "core/text.h"
#include "data/db/entity_id.h"
#include "data/repos/content_repo_support.h"
#include "data/repos/list_reads.h"

namespace corvanta {

using repo::idIs;
using repo::stamped;
using repo::trimmedOrNull;

// The database is only pointed to, not owned, so it must outlive this object.
ProjectRepo::ProjectRepo(AppDatabase& db, std::shared_ptr<const Clock> clock) : db_(&db), clock_(std::move(clock))
{}

Task<QString> ProjectRepo::createProject(QString name, QString description, std::optional<QString> styleProfileId)
{
    // One reading of the clock serves the id, the creation time and the stamp, so they agree.
    const Instant now = clock_->now();
    const QString id = generateEntityId(now);
    ProjectsCompanion row = ProjectsCompanion::insert(id, trimText(name));
    row.description = trimmedOrNull(description);
    row.styleProfileId = trimmedOrNull(styleProfileId);
    row.status = QStringLiteral("active");
    row.createdAt = now;
    row = stamped(row, now);
    return db_->run([row, id](DbTx& tx) {
        tx.insert(row);
        return id;
    });
}

LiveQuery<std::vector<Project>> ProjectRepo::watchProjects() const
{
    // Rows with the same `updated_at` are ordered by rowid, newest first, so their order does not
    // vary between reads.
    Query query = repo::cuttingListedTexts(
        Query().orderBy(QStringLiteral("updated_at"), Order::Desc).orderByRaw(QStringLiteral("rowid DESC")),
        {"name", "description"});
    return db_->watch<Project>(std::move(query)).map([](std::vector<Project> projects) {
        for (Project& project : projects) {
            // Called on its own line because `||` stops at the first true: in a single expression,
            // a cut description would leave the name unprocessed.
            const bool nameCut = repo::cutListedText(project.name);
            project.textsCut = repo::cutListedText(project.description) || nameCut;
        }
        return projects;
    });
}

LiveQuery<std::vector<Project>> ProjectRepo::watchProject(const QString& projectId) const
{
    return db_->watch<Project>(Query(idIs(projectId)));
}

Task<std::optional<Project>> ProjectRepo::getProjectById(const QString& projectId)
{
    return db_->selectSingleOrNull<Project>(Query(idIs(projectId)));
}

Task<void> ProjectRepo::updateProject(
    QString projectId, QString name, QString description, std::optional<QString> status)
{
    // Only the fields assigned here are written; a missing status stays unset and the row keeps
    // its own.
    ProjectsCompanion row;
    row.name = trimText(name);
    row.description = trimmedOrNull(description);
    if (status)
        row.status = *status;
    return updateById(std::move(projectId), row);
}

Task<void> ProjectRepo::updateProjectStyleProfile(QString projectId, std::optional<QString> styleProfileId)
{
    ProjectsCompanion row;
    row.styleProfileId = trimmedOrNull(styleProfileId);
    return updateById(std::move(projectId), row);
}

Task<void> ProjectRepo::deleteProject(QString projectId)
{
    const Instant now = clock_->now();
    PostsCompanion post;
    // An assigned but empty value writes NULL, whereas a field left unassigned would not be
    // touched.
    post.projectId = std::optional<QString>();
    SourceItemsCompanion item;
    item.projectId = std::optional<QString>();
    return db_->transaction([projectId, now, post = stamped(post, now), item = stamped(item, now)](DbTx& tx) {
        repo::writeTombstone(tx, QStringLiteral("projects"), projectId, now);
        const Where ofProject = Where::eq(QStringLiteral("project_id"), projectId);
        // Posts and source items outlive their project: they lose only the link to it.
        tx.update(post, ofProject);
        tx.update(item, ofProject);
        tx.deleteWhere<Project>(idIs(projectId));
        // Runs last, when the project's row is already gone.
        repo::closeConflictsOfDeletedRows(tx, now);
    });
}

Task<void> ProjectRepo::updateById(QString projectId, ProjectsCompanion row)
{
    row = stamped(row, clock_->now());
    return db_->run([projectId, row](DbTx& tx) { tx.update(row, idIs(projectId)); });
}

Task<repo::EditOutcome> ProjectRepo::saveEdit(QString id, ProjectsCompanion base, ProjectsCompanion edit)
{
    return repo::saveRowEdit(*db_, QStringLiteral("projects"), std::move(id), std::move(base), std::move(edit), clock_->now());
}

} // namespace corvanta
