#pragma once

#include "core/registry.h"
#include "platform/preferences_store.h"
#include "platform/standard_directories.h"
#include "config/app_providers.h"
#include "data/db/database_providers.h"
#include "support/async_helpers.h"
#include "support/test_printing.h"
#include "support/two_device_clock.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>


namespace corvanta::testing {

// A fresh container per test over a real database file in a temporary folder and
// in-memory preferences.
class DataContainerTest : public ::testing::Test {
protected:
    // Before any member goes: observers and repositories of the test may be in use until then.
    void TearDown() override { container.reset(); }

    void start(std::vector<Override> extra = {}, ProviderObserver* observer = nullptr)
    {
        std::vector<Override> overrides = {
            standardDirectoriesProvider.overrideWithValue(std::shared_ptr<StandardDirectories>(
                std::make_shared<FixedStandardDirectories>(dir.path(), QDir::tempPath()))),
            preferencesStoreProvider.overrideWithValue(std::shared_ptr<PreferencesStore>(prefs)),
            clockProvider.overrideWithValue(ownClock ? ownClock : std::shared_ptr<Clock>(devicesClock)),
            steadyClockProvider.overrideWithValue(
                ownSteadyClock ? ownSteadyClock : ownClock ? ownClock : std::shared_ptr<Clock>(devicesClock)),
        };
        for (auto& o : extra)
            overrides.push_back(std::move(o));
        container = std::make_unique<ProviderContainer>(std::move(overrides), observer);
    }

    ProviderContainer& ref() { return *container; }

    // Waits until a live entry holds data that satisfies `accept`, and returns that data.
    template <typename T>
    T waitForData(
        const StreamProvider<T>& entry, const std::function<bool(const T&)>& accept = [](const T&) { return true; })
    {
        // Listened to while waiting: an entry that lets go of an unwatched value would
        // otherwise start over between two reads.
        Subscription keep = container->listen(entry, [](const auto&, const auto&) {}, false);
        const bool arrived = waitUntil([&] {
            const auto value = container->read(entry);
            return value.hasValue() && accept(*value.valueOrNull());
        });
        EXPECT_TRUE(arrived) << "waiting for " << entry.name().toStdString();
        const auto value = container->read(entry);
        if (!value.hasValue())
            throw std::runtime_error("no data arrived");
        return *value.valueOrNull();
    }

    QTemporaryDir dir;
    std::shared_ptr<MemoryPreferencesStore> prefs = std::make_shared<MemoryPreferencesStore>();
    // The container's clock: real time until a second device's test moves it on at each sync.
    std::shared_ptr<TwoDeviceClock> devicesClock = std::make_shared<TwoDeviceClock>();
    // When set before start(), the container's clock instead (a device's own, off the backend's).
    std::shared_ptr<Clock> ownClock;
    // When set before start(), the container's clock that never steps; else the clock above.
    std::shared_ptr<Clock> ownSteadyClock;
    std::unique_ptr<ProviderContainer> container;
};

} // namespace corvanta::testing
