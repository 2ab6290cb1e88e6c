#pragma once

#include "core/instant.h"

#include <atomic>
#include <cstdint>

namespace corvanta::testing {

// The one clock of both devices of a test: real time, moved on by kStepSeconds after every sync
// run of either device. A test does in milliseconds what users do seconds apart; without the step
// an edit made after reading the other device's push would fall within the seconds the sync rule
// cannot order, and be kept as a card.
class TwoDeviceClock final : public Clock {
public:
    // Further than the clocks of two devices may be apart.
    static constexpr std::int64_t kStepSeconds = 10;

    Instant now() const override { return systemClock()->now().plusSeconds(offset_.load()); }
    // A sync run ended.
    void step() { offset_ += kStepSeconds; }

private:
    // Read by the sync engine's worker threads too.
    std::atomic<std::int64_t> offset_{0};
};

} // namespace corvanta::testing
