/*
 * Declares the scope levels, the dialogs' result types and the functions both share to move
 * between stored ids and what the user sees. sourceScopeForItem() reads a level from an item's
 * ids, and sourceAssignmentForScope() turns a level and the choices back into ids. Completeness is
 * a separate question, answered by validateScopeSelection().
 */
#pragma once

#include "data/db/tables/posts_table.h"
#include "data/db/tables/projects_table.h"
#include "data/db/tables/source_items_table.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace corvanta {

// Where a source belongs; declared in display order.
enum class SourceScopeLevel { global, project, post };

QString sourceScopeLevelLabel(SourceScopeLevel level);

// sourceAssignmentForScope() fills no id at global level, only the project at project level, and
// project and post at post level. The struct itself does not enforce this.
struct SourceScopeAssignment {
    SourceScopeLevel level = SourceScopeLevel::global;
    std::optional<QString> projectId;
    std::optional<QString> postId;

    static SourceScopeAssignment global() { return {}; }
    bool operator==(const SourceScopeAssignment&) const = default;
};

// The answer of the assign-scope dialog.
struct SourceAssignmentFormData {
    QString category;
    SourceScopeAssignment assignment;
    bool operator==(const SourceAssignmentFormData&) const = default;
};

// The answer of the add-source dialog.
struct SourceFormData {
    QString type;
    QString category;
    QString title;
    QString url;
    QString text;
    QStringList tags;
    SourceScopeAssignment assignment;
    bool operator==(const SourceFormData&) const = default;
};

SourceScopeLevel sourceScopeForItem(const SourceItem& item);
// Checks nothing: if neither a row nor an id is given, the result has no id for that level, so
// validate the selection first.
SourceScopeAssignment sourceAssignmentForScope(SourceScopeLevel level, const std::optional<Post>& post,
    const std::optional<Project>& project, const std::optional<QString>& postId,
    const std::optional<QString>& projectId);
QString sourceScopeDescription(
    SourceScopeLevel level, const std::optional<Post>& post, const std::optional<Project>& project);

// Lower-case words joined by "_": "  PDF Excerpt! " -> "pdf_excerpt"; punctuation only -> "".
QString normalizeSourceType(const QString& type);
// Yields only "standard" or "private", so the result can be compared directly.
QString normalizeSourceCategory(const QString& category);
QString sourceCategoryLabel(const QString& category);
QString sourceCategoryDescription(const QString& category);
QStringList sourceCategories();
QString sourceTypeLabel(const QString& type);
QString sourceItemTitle(const SourceItem& item);

// The lookups the scope dropdowns use.
template <typename Row>
std::optional<Row> dialogProjectById(const std::vector<Row>& rows, const std::optional<QString>& id)
{
    // Serves any row type with an id member, posts as well as projects. The row is returned as a
    // copy, so it does not depend on the list's lifetime.
    if (!id || id->isEmpty())
        return std::nullopt;
    for (const Row& row : rows) {
        if (row.id == *id)
            return row;
    }
    return std::nullopt;
}
std::vector<Post> dialogPostsForProject(const std::vector<Post>& posts, const std::optional<QString>& projectId);
std::optional<QString> dialogProjectIdForPost(const std::optional<QString>& postId, const std::vector<Post>& posts);
// Expects the list already narrowed by dialogPostsForProject(); given all posts, it would accept
// one from another project.
std::optional<QString> coercePostId(const std::vector<Post>& posts, const std::optional<QString>& postId);
std::optional<QString> firstProjectId(const std::vector<Project>& projects);

// The message to show when the scope cannot be saved, else none.
std::optional<QString> validateScopeSelection(
    const std::optional<QString>& postId, const std::optional<QString>& projectId, SourceScopeLevel level);

} // namespace corvanta
