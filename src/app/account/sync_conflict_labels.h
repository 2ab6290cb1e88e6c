#pragma once

#include "core/instant.h"

#include <QString>

namespace corvanta {

// The card title of a conflict's entity type: "Post", "Draft", "Version", "Project", "Source",
// "Scheduled post", "Publish log", "Voice profile", "Bundle" for their table keys (singular
// forms too, any case); any other type exactly as stored.
QString syncConflictEntityTypeLabel(const QString& entityType);

// What the other device did to the row, in words: its version is a delete, or this device's is.
QString syncConflictChangeText(bool deletedElsewhere, bool deletedHere);

// How long ago, in local time: "just now" under a minute (or in the future), "5m ago",
// "3h ago", "2d ago" under a week, else the month and day ("Mar 5").
QString syncConflictRelativeTime(Instant detectedAt, Instant now);

// "1 open conflict", "3 open conflicts".
QString openSyncConflictsSummary(qsizetype count);

// The bulk confirmation: "Resolve all 3 with mine?" and its explanation.
QString bulkResolveTitle(qsizetype count, bool keepLocal);
QString bulkResolveText(bool keepLocal);
// "Resolved 3." or "Resolved 2 · last error: <error>".
QString bulkResolveOutcome(int resolved, const QString& lastError, bool anyFailed);

} // namespace corvanta
