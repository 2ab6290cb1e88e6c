#pragma once

#include "core/instant.h"

#include <QString>

namespace corvanta {

// How long ago a thought was written, for the journal page: "just now" (under a minute,
// and for times in the future), "<m>m ago", "<h>h ago", "<d>d ago" (under a week), else the
// local date and time without the year ("Mar 5 · 09:07"). Units are whole, rounded toward zero.
QString journalTimeStamp(Instant time, Instant now);

// "<count> saved · the most recent N inform every polish pass."
QString journalSavedCountLine(int count);

// The thought as the delete confirmation shows it: longer than 120 UTF-16 units, its first
// 117 units and "…".
QString journalDeletePreview(const QString& text);

} // namespace corvanta
