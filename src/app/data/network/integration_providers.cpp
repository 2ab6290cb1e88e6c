#include "data/network/integration_providers.h"

#include "data/network/network_providers.h"

namespace corvanta {

const FutureProvider<std::vector<IntegrationStatusItem>> integrationsProvider(QStringLiteral("integrationsProvider"),
    [](Ref& ref) { return loadIntegrationStatuses(ref.watch(httpClientProvider), ref.watch(apiBaseUrlProvider)); });

} // namespace corvanta
