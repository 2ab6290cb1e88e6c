#pragma once

#include "data/db/typed_table.h"

#include <optional>

namespace corvanta {

struct ProjectsCompanion;

// A project groups posts and their source items. A row of `projects`, fields in column order.
struct Project {
    QString id;
    QString name;
    std::optional<QString> description;
    std::optional<QString> styleProfileId;
    QString status;
    Instant createdAt;
    Instant updatedAt;
    QString syncStatus;
    // Not a column: true in a list row whose long texts were cut (repo::kListedTextLength);
    // whoever edits the project reads it whole.
    bool textsCut = false;

    bool operator==(const Project&) const = default;
};

// A partial row of `projects`: every field absent unless given.
struct ProjectsCompanion {
    Value<QString> id;
    Value<QString> name;
    Value<std::optional<QString>> description;
    Value<std::optional<QString>> styleProfileId;
    Value<QString> status;
    Value<Instant> createdAt;
    Value<Instant> updatedAt;
    Value<QString> syncStatus;
    Value<std::int64_t> rowid;

    // The insert form: the required fields (`id`, `name`); everything else absent until set.
    static ProjectsCompanion insert(QString id, QString name);

    bool operator==(const ProjectsCompanion&) const = default;
};

using ProjectsTable = TypedTable<Project>;

template <>
struct TableTraits<Project> {
    using Companion = ProjectsCompanion;
    static constexpr auto fields = std::tuple{&Project::id, &Project::name, &Project::description,
        &Project::styleProfileId, &Project::status, &Project::createdAt, &Project::updatedAt, &Project::syncStatus};
    static constexpr auto companionFields = std::tuple{&ProjectsCompanion::id, &ProjectsCompanion::name,
        &ProjectsCompanion::description, &ProjectsCompanion::styleProfileId, &ProjectsCompanion::status,
        &ProjectsCompanion::createdAt, &ProjectsCompanion::updatedAt, &ProjectsCompanion::syncStatus};
    static const ProjectsTable& table();
};

template <>
struct CompanionTraits<ProjectsCompanion> {
    using Record = Project;
};

} // namespace corvanta
