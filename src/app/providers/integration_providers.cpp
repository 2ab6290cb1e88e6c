/*
 * Provides the integration statuses as a future value, loaded through the authenticated HTTP
 * client from the API base URL.
 */
#include "providers/integration_providers.h"

#include "providers/auth_providers.h"

namespace corvanta {

const FutureProvider<std::vector<IntegrationStatusItem>> integrationsProvider(
    QStringLiteral("integrationsProvider"), [](Ref& ref) {
        return loadIntegrationStatuses(ref.watch(httpClientProvider), ref.watch(apiBaseUrlProvider));
    });

} // namespace corvanta
