#pragma once

#include "core/instant.h"
#include "core/pill_tone.h"
#include "data/db/app_database.h"

#include <QString>
#include <optional>
#include <vector>

namespace corvanta {

// The panes of the projects workspace, in the order the selector shows them.
enum class ProjectPane { overview, posts, settings };

QString projectPaneLabel(ProjectPane pane);

// "Couldn’t load projects: " and the error: the failure text of every part of the workspace.
QString projectsLoadErrorText(const QString& error);

// Upper-cases the first character only ("archived" → "Archived", "ACTIVE" stays).
QString capitalizeFirst(const QString& text);
// "Mar 5, 2025" in local time, no time of day.
QString formatProjectDate(Instant instant);

// The status pill of a project: success for "active" in any letter case, else muted.
PillTone projectStatusTone(const QString& status);
// The trimmed description, or "No description yet." when there is none.
QString projectDescriptionText(const std::optional<QString>& description);

struct ProjectMetrics {
    int posts = 0;
    int active = 0;
    int withCover = 0;
    // Distinct stored texts after trimming; "coding_guide" and "Coding_Guide" are two.
    int contentTypes = 0;

    bool operator==(const ProjectMetrics&) const = default;
};

ProjectMetrics computeProjectMetrics(const std::vector<Post>& posts);

// Metric tiles: four to a row from 560 pixels of width, else two; 8 pixels apart.
int metricTilesPerRow(int availableWidth);
double metricTileWidth(int availableWidth);
// The header's picker and buttons share one row from 620 pixels of width.
bool workspaceHeaderSharesRow(int availableWidth);

// A post belongs to no project when its project id is missing or only blanks.
bool isUnassignedPost(const Post& post);
std::vector<Post> unassignedPosts(const std::vector<Post>& all);
// The second line of a post row: content type label, " · ", the capitalised status.
QString postRowSubtitle(const Post& post);

// One entry of a style profile picker; no id is the "use the default" entry.
struct StyleProfileChoice {
    std::optional<QString> id;
    QString label;

    bool operator==(const StyleProfileChoice&) const = default;
};

// The default entry first, then one entry per profile in the given order, labelled with the
// trimmed voice name or, without one, the id.
std::vector<StyleProfileChoice> styleProfileChoices(
    const std::vector<StyleProfile>& profiles, const QString& defaultLabel);
// The stored id when it names a listed profile; else none (the default entry). The stored
// id itself is left as it is.
std::optional<QString> shownStyleProfileChoice(
    const std::optional<QString>& storedId, const std::vector<StyleProfile>& profiles);

// The label of the post override picker.
QString postOverridePickerLabel(const std::optional<Post>& activePost);

} // namespace corvanta
