/*
 * Wires the network layer as providers, each building its object from the others it watches. One
 * plain client carries the session's traffic and, wrapped first for clock measurement and then for
 * authorisation, the backend calls.
 */
#include "data/network/network_providers.h"

#include "config/app_providers.h"
#include "data/network/account_time.h"
#include "logging/app_logger.h"

namespace corvanta {

const Provider<QString> apiBaseUrlProvider(
    QStringLiteral("apiBaseUrlProvider"), [](Ref& ref) { return ref.watch(appRuntimeConfigProvider).apiBaseUrl; });

const Provider<std::shared_ptr<NetworkLoggingClient>> rawHttpClientProvider(
    QStringLiteral("rawHttpClientProvider"), [](Ref& ref) {
        AppLogger::instance(); // the logger is checked before the configuration
        const auto& config = ref.watch(appRuntimeConfigProvider);
        auto client = std::make_shared<NetworkLoggingClient>(std::chrono::seconds(config.httpTimeoutSeconds));
        // The callback holds its own shared pointer, so the client still exists when disposal
        // closes it, even if its other owners are gone.
        ref.onDispose([client] { client->close(); });
        return client;
    });

const Provider<std::shared_ptr<ApiAuthSession>> apiAuthSessionProvider(
    QStringLiteral("apiAuthSessionProvider"), [](Ref& ref) {
        // The session takes the plain client because the authorising one is itself built from this
        // session; watching that here would make a cycle.
        return std::make_shared<ApiAuthSession>(ref.watch(apiBaseUrlProvider), ref.watch(rawHttpClientProvider),
            ref.watch(secureStorageProvider), ref.watch(preferencesStoreProvider));
    });

const Provider<std::shared_ptr<ApiAuthClient>> httpClientProvider(QStringLiteral("httpClientProvider"), [](Ref& ref) {
    // Every answer of the backend tells this device how far its clock is from the account's.
    auto timed = std::make_shared<AccountTimeClient>(
        ref.watch(rawHttpClientProvider), ref.watch(accountClockProvider), ref.watch(apiBaseUrlProvider));
    // Authorisation is the outer layer, so what it sends passes the clock measurement before
    // reaching the plain client.
    return std::make_shared<ApiAuthClient>(
        std::move(timed), ref.watch(apiAuthSessionProvider), ref.watch(apiBaseUrlProvider));
});

const Provider<std::shared_ptr<BrellowApi>> brellowApiProvider(QStringLiteral("brellowApiProvider"), [](Ref& ref) {
    return std::make_shared<BrellowApi>(ref.watch(apiBaseUrlProvider), ref.watch(rawHttpClientProvider),
        ref.watch(httpClientProvider), ref.watch(apiAuthSessionProvider));
});

} // namespace corvanta
