#pragma once

#include "core/registry.h"
#include "data/network/integration_status.h"

#include <vector>

namespace corvanta {

// The account's integration statuses, loaded from the backend on first read; pages reload
// them by invalidating the entry and show its error's text when the load fails.
extern const FutureProvider<std::vector<IntegrationStatusItem>> integrationsProvider;

} // namespace corvanta
