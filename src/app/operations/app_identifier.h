#pragma once

#include "core/instant.h"

#include <QString>
#include <cstdint>

namespace corvanta {

// "<prefix>_<microseconds since the epoch>_<random number below 2^32>", both numbers in
// lower-case hexadecimal without leading zeros ("install_61f0c2a8e4b21_9c3e01f").
QString newAppIdentifier(const QString& prefix, Instant now, std::uint32_t random);
QString newAppIdentifier(const QString& prefix, const Clock& clock);

} // namespace corvanta
