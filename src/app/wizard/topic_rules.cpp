#include "wizard/topic_rules.h"

#include "core/text.h"
#include "writing/polish_request.h"

namespace corvanta {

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
    return QStringLiteral("Auto-draft saved (%1 chars). Continue to Style or Publish.").arg(markdown.size());
}

QString autoDraftNewerTextKeptMessage()
{
    return newerTextKeptMessage(QStringLiteral("draft"));
}

} // namespace corvanta
