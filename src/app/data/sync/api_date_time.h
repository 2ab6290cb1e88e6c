#pragma once

#include "core/instant.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvanta {

// Instants the system represents lie within 100,000,000 days of the epoch either way.
inline constexpr std::int64_t kMaxRepresentableEpochMillis = 8'640'000'000'000'000;

bool isRepresentableEpochMillis(std::int64_t millis);
// The instant at that millisecond count, or nothing beyond the representable range.
std::optional<Instant> instantFromEpochMillis(std::int64_t millis);

// Brings a date-time stored at too fine a scale back to its real date: while its UTC year is
// after 3000 and |milliseconds since the epoch| >= 10^14, the millisecond count is divided by
// 1000 (remainder dropped). A value at microsecond scale read as milliseconds takes one step.
Instant normalizeApiDateTimeValue(Instant value);
// The same for a millisecond count, such as a legacy cell after its unit was read: nothing
// when the count lies beyond the representable range, so the caller can leave it as it was.
std::optional<Instant> normalizeApiDateTimeMillis(std::int64_t millis);

// The wire form of a date-time: normalised, then "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC, with three
// more digits of microseconds only when they are not zero. Years outside 0..9999 are written
// in the expanded form, a sign and six digits.
QString formatApiDateTime(Instant value);
// The instant of a text in exactly the wire form with milliseconds, "YYYY-MM-DDTHH:MM:SS.mmmZ",
// naming a real date and time; nothing for any other text. Every row synced carries its dates
// in this form, which is read here without the general readers' machinery.
std::optional<Instant> readWireDateTime(std::string_view text);
std::optional<QString> formatApiNullableDateTime(const std::optional<Instant>& value);

} // namespace corvanta
