/*
 * Supplies the rules for a source's scope, category and type: it derives a level from an item's
 * ids, builds and checks assignments, and picks labels, titles and dropdown defaults. The
 * functions work on their arguments alone and share no changing state. slug() underlies the
 * normalizing of types and categories, and the label functions for both normalize their input
 * first, so they accept raw spellings such as " Private ".
 */
#include "sources/source_scope_vocabulary.h"

#include <algorithm>

namespace corvanta {

namespace {

// Whitespace alone counts as blank here, whereas validateScopeSelection() only rejects absent and
// empty ids.
bool blankScopeText(const std::optional<QString>& text)
{
    return !text || text->trimmed().isEmpty();
}

// Trim, lower-case, every run of other characters than a-z and 0-9 to one "_", one "_" off
// each end.
QString slug(const QString& text)
{
    const QString lower = text.trimmed().toLower();
    QString out;
    out.reserve(lower.size());
    // Set by a run of dropped characters and written out only before the next kept one. A run thus
    // becomes a single "_" and a trailing run leaves nothing: "PDF -- Excerpt!" gives
    // "pdf_excerpt".
    bool pendingUnderscore = false;
    for (const QChar c : lower) {
        // Only ASCII letters and digits pass, so an accented letter acts as a separator: "Café
        // Menu" gives "caf_menu". Text without any ASCII letter or digit gives an empty string.
        const bool keep =
            (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        if (keep) {
            if (pendingUnderscore)
                out.append(QLatin1Char('_'));
            pendingUnderscore = false;
            out.append(c);
        } else {
            pendingUnderscore = true;
        }
    }
    // A leading run was appended as "_" before the first kept character; drop it.
    if (!lower.isEmpty() && !out.isEmpty() && out.startsWith(QLatin1Char('_')))
        out.remove(0, 1);
    return out;
}

} // namespace

QString sourceScopeLevelLabel(SourceScopeLevel level)
{
    switch (level) {
    case SourceScopeLevel::global:
        return QStringLiteral("Global");
    case SourceScopeLevel::project:
        return QStringLiteral("Project");
    case SourceScopeLevel::post:
        return QStringLiteral("Post");
    }
    // Each enumerator returns above; this is for a value outside the enum.
    return QString();
}

SourceScopeLevel sourceScopeForItem(const SourceItem& item)
{
    // The post is tested first, so an item that carries both ids has post scope.
    if (!blankScopeText(item.postId))
        return SourceScopeLevel::post;
    if (!blankScopeText(item.projectId))
        return SourceScopeLevel::project;
    return SourceScopeLevel::global;
}

SourceScopeAssignment sourceAssignmentForScope(SourceScopeLevel level, const std::optional<Post>& post,
    const std::optional<Project>& project, const std::optional<QString>& postId,
    const std::optional<QString>& projectId)
{
    // The id of the row that was found wins. Without a row the given id is used, so an assignment
    // survives when its project is not in the loaded list.
    const std::optional<QString> chosenProject = project ? std::optional<QString>(project->id) : projectId;
    switch (level) {
    case SourceScopeLevel::post:
        return {SourceScopeLevel::post, chosenProject, post ? std::optional<QString>(post->id) : postId};
    case SourceScopeLevel::project:
        // A post id passed in at this level is dropped on purpose, since the assignment covers the
        // whole project.
        return {SourceScopeLevel::project, chosenProject, std::nullopt};
    case SourceScopeLevel::global:
        break;
    }
    return SourceScopeAssignment::global();
}

QString sourceScopeDescription(
    SourceScopeLevel level, const std::optional<Post>& post, const std::optional<Project>& project)
{
    switch (level) {
    case SourceScopeLevel::global:
        return QStringLiteral("Reusable across every project and post");
    case SourceScopeLevel::project:
        return project ? QStringLiteral("Shared across posts in ") + project->name
                       : QStringLiteral("Select a project to use project scope");
    case SourceScopeLevel::post:
        return post ? QStringLiteral("Attached to ") + post->title : QStringLiteral("Select a post to use post scope");
    }
    return QString();
}

QString normalizeSourceType(const QString& type)
{
    return slug(type);
}

QString normalizeSourceCategory(const QString& category)
{
    // Whatever does not reduce to "private" becomes "standard", an empty or unknown word included.
    return slug(category) == QLatin1String("private") ? QStringLiteral("private") : QStringLiteral("standard");
}

QString sourceCategoryLabel(const QString& category)
{
    return normalizeSourceCategory(category) == QLatin1String("private") ? QStringLiteral("Private")
                                                                         : QStringLiteral("Standard");
}

QString sourceCategoryDescription(const QString& category)
{
    return normalizeSourceCategory(category) == QLatin1String("private")
        ? QStringLiteral("Local to this user; not synced or shared")
        : QStringLiteral("Syncs with the account source library");
}

QStringList sourceCategories()
{
    return {QStringLiteral("standard"), QStringLiteral("private")};
}

QString sourceTypeLabel(const QString& type)
{
    const QString key = normalizeSourceType(type);
    static const QList<std::pair<QString, QString>> labels{
        {QStringLiteral("url"), QStringLiteral("URL")},
        {QStringLiteral("note"), QStringLiteral("Note")},
        {QStringLiteral("snippet"), QStringLiteral("Snippet")},
        {QStringLiteral("image"), QStringLiteral("Image")},
        {QStringLiteral("video"), QStringLiteral("Video")},
        {QStringLiteral("audio"), QStringLiteral("Audio")},
        {QStringLiteral("file"), QStringLiteral("File")},
    };
    for (const auto& [k, label] : labels) {
        if (k == key)
            return label;
    }
    // An unknown type is shown as its own key with spaces, so "PDF_Excerpt" reads "pdf excerpt"; a
    // type that normalizes to nothing gives an empty label.
    QString spaced = key;
    spaced.replace(QLatin1Char('_'), QLatin1Char(' '));
    return spaced;
}

QString sourceItemTitle(const SourceItem& item)
{
    if (!blankScopeText(item.title))
        return item.title->trimmed();
    if (item.userNote) {
        // The note is split before it is trimmed, so a note that begins with a line break has a
        // blank first line and the url is tried next, even if later lines hold text.
        const QString firstLine = item.userNote->section(QLatin1Char('\n'), 0, 0).trimmed();
        if (!firstLine.isEmpty())
            return firstLine;
    }
    if (!blankScopeText(item.url))
        return item.url->trimmed();
    return sourceTypeLabel(item.type);
}

std::vector<Post> dialogPostsForProject(const std::vector<Post>& posts, const std::optional<QString>& projectId)
{
    std::vector<Post> out;
    for (const Post& post : posts) {
        // Without a project id every post is offered; otherwise only posts of exactly that project
        // remain.
        if (!projectId || projectId->isEmpty() || post.projectId == projectId)
            out.push_back(post);
    }
    // Being stable, the sort keeps the given order for titles that differ only in case.
    // SourceScopeSection passes this list to coercePostId(), which falls back to its first entry,
    // so the order also decides the default post.
    std::stable_sort(
        out.begin(), out.end(), [](const Post& a, const Post& b) { return a.title.toLower() < b.title.toLower(); });
    return out;
}

std::optional<QString> dialogProjectIdForPost(const std::optional<QString>& postId, const std::vector<Post>& posts)
{
    if (!postId)
        return std::nullopt;
    for (const Post& post : posts) {
        if (post.id == *postId)
            return post.projectId;
    }
    return std::nullopt;
}

std::optional<QString> coercePostId(const std::vector<Post>& posts, const std::optional<QString>& postId)
{
    // Keeps the id only if it is in the list. With posts p1 and p2, p2 stays p2, while p9 or no id
    // becomes p1.
    if (postId) {
        for (const Post& post : posts) {
            if (post.id == *postId)
                return postId;
        }
    }
    if (!posts.empty())
        return posts.front().id;
    return std::nullopt;
}

std::optional<QString> firstProjectId(const std::vector<Project>& projects)
{
    if (projects.empty())
        return std::nullopt;
    return projects.front().id;
}

std::optional<QString> validateScopeSelection(
    const std::optional<QString>& postId, const std::optional<QString>& projectId, SourceScopeLevel level)
{
    // The project is checked before the post, so when both are missing at post level the message
    // asks for the project, which also narrows the post choices.
    if (level != SourceScopeLevel::global && (!projectId || projectId->isEmpty()))
        return QStringLiteral("Select a project");
    if (level == SourceScopeLevel::post && (!postId || postId->isEmpty()))
        return QStringLiteral("Select a post");
    return std::nullopt;
}

} // namespace corvanta
