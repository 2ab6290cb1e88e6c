#pragma once

#include "core/instant.h"
#include "data/db/app_database.h"

#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

namespace corvanta {

// The home page's rules: which posts and queue items it shows and the texts it shows them with.

// The status, trimmed and lower-cased, is "active".
bool isActivePost(const Post& post);
// Nothing was ever written on the post: no title, no brief, no cover, no polish note, no draft
// with text or a polish note, no source attached to it.
bool isCompletelyEmptyPost(const Post& post, const std::vector<Draft>& drafts, const std::vector<SourceItem>& sources);
// The posts, in the given order, that are active and not completely empty (pointers into `posts`).
std::vector<const Post*> inProgressPosts(
    const std::vector<Post>& posts, const std::vector<Draft>& drafts, const std::vector<SourceItem>& sources);

// Two ARGB colours of a diagonal gradient; fixed per post id so a post keeps its colour.
std::pair<std::uint32_t, std::uint32_t> gradientForPost(const QString& postId);

// Not trimmed on purpose: a status with stray blanks is not pending.
bool isPendingScheduledStatus(const QString& status);
// Pending items due at or before `now`, earliest first (pointers into `items`).
std::vector<const ScheduledPost*> overdueScheduled(const std::vector<ScheduledPost>& items, Instant now);
// Pending items due after `now`, earliest first (pointers into `items`).
std::vector<const ScheduledPost*> upcomingScheduled(const std::vector<ScheduledPost>& items, Instant now);

QString overdueLabel(Instant scheduledFor, Instant now);
// Day words count local calendar dates, so a daylight-saving change cannot shift them.
QString formatStamp(Instant t, Instant now);

QString greetingTitle(int localHour);
// Empty when both counts are 0.
QString greetingLine(int draftCount, int scheduledCount);
QString conflictBannerText(int conflictCount);

QString draftRowTitle(const Post& post);
QString draftRowSubtitle(const Post& post);
QString archiveConfirmText(const Post& post);
// The letter tile of a platform key no badge knows.
QString platformLetter(const QString& platformKey);

} // namespace corvanta
