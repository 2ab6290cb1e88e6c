#pragma once

#include "data/db/app_database.h"
#include "data/repos/row_edit.h"

#include <memory>
#include <optional>

namespace corvanta {

// Creates, lists, edits and deletes projects. Every write stamps `updated_at` with the
// clock's time and marks the row "dirty"; an update of an unknown id changes nothing.
class ProjectRepo {
public:
    explicit ProjectRepo(AppDatabase& db, std::shared_ptr<const Clock> clock = systemClock());

    // Inserts an "active" project (name trimmed, description and profile id trimmed or NULL)
    // and returns its new id. An empty name is stored as given: the dialogs refuse it.
    Task<QString> createProject(
        QString name, QString description, std::optional<QString> styleProfileId = std::nullopt);
    // Every project, archived ones too, most recently changed first. A list: long texts are
    // cut (Project::textsCut).
    LiveQuery<std::vector<Project>> watchProjects() const;
    // The project with exactly this id, whole: one row, or none.
    LiveQuery<std::vector<Project>> watchProject(const QString& projectId) const;
    Task<std::optional<Project>> getProjectById(const QString& projectId);
    // Name trimmed, description trimmed or NULL, status as given (kept when missing); the
    // style profile is not touched.
    Task<void> updateProject(
        QString projectId, QString name, QString description, std::optional<QString> status = std::nullopt);
    Task<void> updateProjectStyleProfile(QString projectId, std::optional<QString> styleProfileId);
    // In one transaction with one time stamp: the tombstone "projects:<id>" (also for an
    // unknown id), the project's posts and source items unassigned and marked "dirty", the
    // row deleted.
    Task<void> deleteProject(QString projectId);

    // Saves what a page's user changed: the fields of `edit` that differ from `base` (the
    // values the page loaded or last saved), over whatever the row holds now; see row_edit.h.
    Task<repo::EditOutcome> saveEdit(QString id, ProjectsCompanion base, ProjectsCompanion edit);

private:
    Task<void> updateById(QString projectId, ProjectsCompanion row);

    AppDatabase* db_;
    std::shared_ptr<const Clock> clock_;
};

} // namespace corvanta
