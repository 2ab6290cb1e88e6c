#pragma once

#include "data/db/tables/posts_table.h"
#include "data/db/tables/projects_table.h"

#include <QString>
#include <QStringList>
#include <exception>
#include <optional>
#include <vector>

namespace corvanta {

// The post's project in the list; none without an id or when the list lacks it.
std::optional<Project> projectOfPost(const Post& post, const std::vector<Project>& projects);
QString projectRowTitle(const std::optional<Project>& project);
// "3 available", or how to get a first project.
QString projectRowSubtitle(std::size_t projectCount);
// The picker's second line of a project: its description, else "Project · <status>".
QString projectPickerSubtitle(const Project& project);

// "Copied 3 tags" (plural also for one).
QString copiedTagsMessage(const QStringList& tags);
QString tagsHint(bool hasTags);
// "Auto-draft saved (<n> chars). Continue to Style or Publish."
QString autoDraftSavedMessage(const QString& markdown);
// The draft took another text while the auto-draft was written (typed elsewhere, or pulled
// from another device): that text stays. Worded as the compose page's polish says it.
QString autoDraftNewerTextKeptMessage();
// The question before the auto-draft replaces a draft that holds text.
QString autoDraftReplaceTitle();
QString autoDraftReplaceText();
// The auto-draft's text is held, not stored yet, because the database took no write (`cause`):
// it is written once the database takes it.
QString autoDraftHeldMessage(const QString& markdown, std::exception_ptr cause);

} // namespace corvanta
