#pragma once

#include "core/instant.h"

#include <QString>

#include <cstdint>

namespace corvanta {

// A new row id: the time in microseconds since the Unix epoch, "-", and a random 32-bit
// number as 8 lower-case hex digits. The random numbers come from one general-purpose
// generator of the process, seeded once at first use (not a secure generator).
QString generateEntityId();
QString generateEntityId(Instant now);
// The id for a given time and random number (zero-padded to 8 digits).
QString formatEntityId(std::int64_t micros, std::uint32_t random);

} // namespace corvanta
