#pragma once

#include "core/instant.h"

#include <atomic>
#include <cstdint>

namespace corvanta::testing {

// The one clock of both devices of a test: real time, moved on by kStepSeconds after every sync
// run of either device, so a sync comes a few seconds after the other device's, as when one
// user moves from one device to the other. No rule may depend on the step being larger.
class TwoDeviceClock final : public Clock {
public:
    // The pace of a user moving between devices.
    static constexpr std::int64_t kStepSeconds = 2;

    Instant now() const override { return systemClock()->now().plusSeconds(offset_.load()); }
    // A sync run ended.
    void step() { offset_ += kStepSeconds; }

private:
    // Read by the sync engine's worker threads too.
    std::atomic<std::int64_t> offset_{0};
};

} // namespace corvanta::testing
