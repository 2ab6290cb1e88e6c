#pragma once

#include "core/instant.h"

#include <QString>
#include <optional>

namespace corvanta {

// Reads an ISO-8601 date-time the lenient way synced rows need: a calendar date (separators
// optional, a signed year of four to six digits allowed), optionally "T" or a blank and a time
// of hours with optional minutes, seconds and a fraction after "." or ",", optionally "Z"/"z"
// or an offset of hours with optional minutes (colon optional). Nothing may come before or
// after. A text without a zone is local time of this device. Fields beyond their range carry
// over (month 13 is January of the next year); fraction digits beyond microseconds are
// dropped. Nothing for anything else, or for an instant beyond the representable range.
std::optional<Instant> parseLenientDateTime(const QString& text);

} // namespace corvanta
