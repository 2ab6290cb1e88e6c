#pragma once

#include "core/instant.h"
#include "data/sync/sync_conflict_resolver.h"

#include <QString>

namespace corvanta {

// The card title of a conflict's entity type: "Post", "Draft", "Version", "Project", "Source",
// "Scheduled post", "Publish log", "Voice profile", "Bundle" for their table keys (singular
// forms too, any case); any other type exactly as stored.
QString syncConflictEntityTypeLabel(const QString& entityType);

// What happened to the row, in words: deleted on one side, or changed on both, and how the
// card came about (a pull over an edit of this device, a page's save over another device's
// change, an edit kept from the last session).
QString syncConflictChangeText(const SyncConflictCard& card);

// The heading of each side of a card: where its text comes from, and whether the row holds it.
QString syncConflictMineLabel(const SyncConflictCard& card);
QString syncConflictTheirsLabel(const SyncConflictCard& card);

// A short preview of what each side holds in the disputed fields, from the first place the two
// differ (so two long texts that differ at their end never read alike); "Deleted" for a delete.
QString syncConflictMinePreview(const SyncConflictCard& card);
QString syncConflictTheirsPreview(const SyncConflictCard& card);
// What the row holds now when it holds neither side (a later choice or another version wrote
// it): a button writes over it. Empty when the row holds one of the sides, or is gone.
QString syncConflictRowNowPreview(const SyncConflictCard& card);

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
