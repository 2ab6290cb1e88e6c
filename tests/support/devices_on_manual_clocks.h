#pragma once

#include "support/fake_backend.h"
#include "support/fake_sync_store.h"
#include "support/second_device.h"

#include <cstdint>
#include <memory>

namespace corvanta::testing {

// Two devices on one account and one fake backend, each on a clock of its own that the test
// moves on (both start at the same instant), and a clock of its own that never steps (its boot
// clock). pass() moves all of them on; setting clockA or clockB alone steps that device's wall
// clock, as a time service or its user does. By default the backend dates no answer, so each
// device's account time is its own clock.
struct DevicesOnManualClocks {
    static constexpr Instant kStart = Instant::fromSeconds(1'800'000'000);

    DevicesOnManualClocks() = default;
    // The backend on a clock of its own that dates its answers, and each device's clock set
    // `skewA` / `skewB` seconds ahead of it (behind when negative). Move time on with pass().
    DevicesOnManualClocks(std::int64_t skewA, std::int64_t skewB)
    {
        clockA->set(kStart.plusSeconds(skewA));
        clockB->set(kStart.plusSeconds(skewB));
        backend.setClock(backendClock);
    }

    // Time passes alike for the backend and both devices.
    void pass(std::int64_t seconds)
    {
        backendClock->advanceSeconds(seconds);
        clockA->advanceSeconds(seconds);
        clockB->advanceSeconds(seconds);
        steadyA->advanceSeconds(seconds);
        steadyB->advanceSeconds(seconds);
    }

    FakeBackend backend;
    FakeSyncStore store{backend};
    std::shared_ptr<ManualClock> backendClock = std::make_shared<ManualClock>(kStart);
    std::shared_ptr<ManualClock> clockA = std::make_shared<ManualClock>(kStart);
    std::shared_ptr<ManualClock> clockB = std::make_shared<ManualClock>(kStart);
    // Since each device booted: nothing to do with the time of day.
    std::shared_ptr<ManualClock> steadyA = std::make_shared<ManualClock>(Instant::fromSeconds(4'000));
    std::shared_ptr<ManualClock> steadyB = std::make_shared<ManualClock>(Instant::fromSeconds(90'000));
    SecondDevice a{backend, clockA, steadyA};
    SecondDevice b{backend, clockB, steadyB};
};

} // namespace corvanta::testing
