#pragma once

#include "support/fake_backend.h"
#include "support/fake_sync_store.h"
#include "support/second_device.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace corvanta::testing {

// A device's wall clock: its clock that never steps, plus the steps it was set by.
class SteppedClock final : public Clock {
public:
    explicit SteppedClock(std::shared_ptr<const Clock> steady) : steady_(std::move(steady)) {}
    Instant now() const override { return steady_->now().plusSeconds(steps_.load()); }
    // Set by a time service or the user: the wall clock alone moves.
    void step(std::int64_t seconds) { steps_ += seconds; }

private:
    std::shared_ptr<const Clock> steady_;
    std::atomic<std::int64_t> steps_{0};
};

// Two devices on one account and one fake backend, each on a clock of its own that the test
// moves on (both start at the same instant); moving clockA or clockB on is time passing on that
// device, and wallA / wallB step its wall clock alone. By default the backend dates no answer,
// so each device's account time is its own clock.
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
    }

    FakeBackend backend;
    FakeSyncStore store{backend};
    std::shared_ptr<ManualClock> backendClock = std::make_shared<ManualClock>(kStart);
    std::shared_ptr<ManualClock> clockA = std::make_shared<ManualClock>(kStart);
    std::shared_ptr<ManualClock> clockB = std::make_shared<ManualClock>(kStart);
    std::shared_ptr<SteppedClock> wallA = std::make_shared<SteppedClock>(clockA);
    std::shared_ptr<SteppedClock> wallB = std::make_shared<SteppedClock>(clockB);
    SecondDevice a{backend, wallA, clockA};
    SecondDevice b{backend, wallB, clockB};
};

} // namespace corvanta::testing
