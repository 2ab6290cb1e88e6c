#pragma once

#include "core/instant.h"

#include <QString>
#include <optional>

namespace corvanta {

// Reads an ISO-8601 date or date-time ("2025-03-14", "2025-03-14T09:26:53.589793Z",
// "20250314 092653+01:00", ...) down to the microsecond; further fraction digits are dropped.
// A text without a zone designator is local time. Nothing for anything else, including
// impossible dates and times.
std::optional<Instant> parseIsoDateTime(const QString& text);

// Reads a date-time as the toolkit's ISO-8601 reader does, after trimming blanks (backend
// answers, stored snooze and review times); nothing when unreadable. A text without a zone is
// local time.
std::optional<Instant> parseIsoInstant(const QString& text);

} // namespace corvanta
