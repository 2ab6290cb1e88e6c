#pragma once

#include "support/fake_backend.h"
#include "support/fake_sync_store.h"
#include "support/second_device.h"

#include <memory>

namespace corvanta::testing {

// Two devices on one account and one fake backend, each on a clock of its own that the test
// moves on (both start at the same instant).
struct DevicesOnManualClocks {
    FakeBackend backend;
    FakeSyncStore store{backend};
    std::shared_ptr<ManualClock> clockA = std::make_shared<ManualClock>(Instant::fromSeconds(1'800'000'000));
    std::shared_ptr<ManualClock> clockB = std::make_shared<ManualClock>(Instant::fromSeconds(1'800'000'000));
    SecondDevice a{backend, clockA};
    SecondDevice b{backend, clockB};
};

} // namespace corvanta::testing
