/*
 * Builds the texts of the topic controls: project rows, tag hints and the messages about an
 * auto-draft. Each function works from its arguments alone and keeps no state; the one with real
 * branching turns a failed save into a reason the user can read.
 */
#include "wizard/topic_rules.h"

#include "core/text.h"
#include "data/db/database_exceptions.h"
#include "writing/polish_request.h"

#include <sqlite3.h>

namespace corvanta {

// Returns a copy of the project. An id that is not in the list gives the same empty result as no
// id, and projectRowTitle then shows "No project".
std::optional<Project> projectOfPost(const Post& post, const std::vector<Project>& projects)
{
    if (!post.projectId || post.projectId->isEmpty())
        return std::nullopt;
    for (const Project& p : projects)
        if (p.id == *post.projectId)
            return p;
    return std::nullopt;
}

QString projectRowTitle(const std::optional<Project>& project)
{
    return project ? project->name : QStringLiteral("No project");
}

QString projectRowSubtitle(std::size_t projectCount)
{
    return projectCount == 0 ? QStringLiteral("Create a project from the More tab")
                             : QStringLiteral("%1 available").arg(projectCount);
}

QString projectPickerSubtitle(const Project& project)
{
    // Trimmed before the test, so a description of spaces alone falls back to the status line.
    const QString description = trimText(project.description.value_or(QString()));
    return description.isEmpty() ? QStringLiteral("Project · ") + project.status : description;
}

QString copiedTagsMessage(const QStringList& tags)
{
    return QStringLiteral("Copied %1 tags").arg(tags.size());
}

QString tagsHint(bool hasTags)
{
    return hasTags ? QStringLiteral("Tap a tag to copy. Suggestions blend title, draft, and source context.")
                   : QStringLiteral("Add a title and we’ll suggest tags from it and your sources.");
}

QString autoDraftSavedMessage(const QString& markdown)
{
    // size() counts UTF-16 units, so a character outside the basic plane, such as most emoji,
    // counts as two.
    return QStringLiteral("Auto-draft saved (%1 chars). Continue to Style or Publish.").arg(markdown.size());
}

QString autoDraftNewerTextKeptMessage()
{
    return newerTextKeptMessage(QStringLiteral("draft"));
}

QString autoDraftReplaceTitle()
{
    return QStringLiteral("Replace the draft?");
}

QString autoDraftReplaceText()
{
    return QStringLiteral(
        "The auto-draft writes a new draft from the title and replaces the text the draft holds now.");
}

QString autoDraftHeldMessage(const QString& markdown, std::exception_ptr cause)
{
    // The general reason, kept when there is no cause, when the exception is of another type or
    // when its code is not listed below.
    QString why = QStringLiteral("the database file cannot be written");
    try {
        // An exception_ptr can only be examined by rethrowing it, and rethrowing a null one is
        // undefined, hence the test. The final catch keeps other exceptions from leaving this
        // function.
        if (cause)
            std::rethrow_exception(cause);
    } catch (const SqliteException& error) {
        switch (error.primaryCode()) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            why = QStringLiteral("the database file is busy, perhaps used by another program");
            break;
        case SQLITE_READONLY:
        case SQLITE_PERM:
            why = QStringLiteral("the database file is read-only");
            break;
        case SQLITE_FULL:
            why = QStringLiteral("the disk is full");
            break;
        default:
            break;
        }
    } catch (...) {}
    return QStringLiteral("Auto-draft (%1 chars) not saved yet: %2. It is kept and saved as soon as it can be.")
        .arg(markdown.size())
        .arg(why);
}

} // namespace corvanta
