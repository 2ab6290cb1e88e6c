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

} // namespace corvanta
