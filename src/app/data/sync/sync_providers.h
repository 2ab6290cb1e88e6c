#pragma once

#include "core/registry.h"
#include "data/sync/sync_service.h"

#include <memory>

namespace corvanta {

class HeldRows;

// How the program writes pulled pages: applyPulledPage at the clock's time, keeping the rows
// that hold a value typed here (`held`) against a pulled delete.
PulledPageApplier pulledPageApplier(std::shared_ptr<const Clock> clock, std::shared_ptr<const HeldRows> held);

// The one sync engine: the database, the authorising client, the base URL and the
// preferences (for the cursor); pulled pages go through applyPulledPage.
extern const Provider<std::shared_ptr<SyncService>> syncServiceProvider;
// True while the first sync of an account runs (the root view sets it; the service never does).
extern const StateProvider<bool> initialSyncInProgressProvider;

} // namespace corvanta
