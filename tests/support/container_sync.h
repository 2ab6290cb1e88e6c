#pragma once

#include "config/app_providers.h"
#include "core/registry.h"
#include "data/db/database_providers.h"
#include "data/network/account_time.h"
#include "data/network/network_logging_client.h"
#include "data/sync/sync_pull_apply.h"
#include "data/sync/sync_service.h"
#include "platform/preferences_store.h"
#include "support/async_helpers.h"
#include "support/fake_backend.h"
#include "support/recording_network_log.h"
#include "support/two_device_clock.h"

#include <chrono>
#include <memory>

namespace corvanta::testing {

// The sync engine of the device a test's container stands for: over the container's database
// and preferences, against the fake backend that a SecondDevice shares. Pulled rows reach the
// container's live lists as a background sync's would.
class ContainerSync {
public:
    // In the container's account time, as its repositories stamp rows, learned from the backend's
    // answers as the program learns it.
    ContainerSync(FakeBackend& backend, ProviderContainer& ref, std::shared_ptr<PreferencesStore> preferences)
        : service(newService(backend, ref, std::move(preferences)))
    {}
    // The container's clock is the one both devices share, which each run of this one moves on.
    ContainerSync(FakeBackend& backend, ProviderContainer& ref, std::shared_ptr<PreferencesStore> preferences,
        std::shared_ptr<TwoDeviceClock> clock)
        : ContainerSync(backend, ref, std::move(preferences))
    {
        sharedClock_ = std::move(clock);
    }

    // One whole run: pulls the other device's changes, then pushes this one's.
    SyncSummary sync()
    {
        SyncSummary summary = await(service->syncNow());
        if (sharedClock_)
            sharedClock_->step();
        return summary;
    }

    std::unique_ptr<SyncService> service;

private:
    static std::unique_ptr<SyncService> newService(
        FakeBackend& backend, ProviderContainer& ref, std::shared_ptr<PreferencesStore> preferences)
    {
        std::shared_ptr<AccountClock> clock = ref.read(accountClockProvider);
        return std::make_unique<SyncService>(
            backend.baseUrl(),
            std::make_shared<AccountTimeClient>(std::make_shared<NetworkLoggingClient>(
                                                    std::chrono::seconds(20), std::make_shared<RecordingNetworkLog>()),
                clock, backend.baseUrl()),
            ref.read(appDatabaseProvider), std::move(preferences),
            [clock](
                DbTx& tx, const PulledPage& page, SyncRunState& state) { applyPulledPage(tx, page, state, *clock); },
            clock);
    }

    std::shared_ptr<TwoDeviceClock> sharedClock_;
};

} // namespace corvanta::testing
