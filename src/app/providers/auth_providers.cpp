/*
 * Wires up sign-in as a chain of providers, where each builds its object from the ones it watches.
 * The runtime configuration gives the base URL and the raw HTTP client; the session is built on
 * these, then the authenticated client, the API and the controller. The last provider turns the
 * controller's state signal into a value that others can watch.
 */
#include "providers/auth_providers.h"

#include "logging/app_logger.h"
#include "providers/app_providers.h"
#include "services/frame_log.h"

#include <QPointer>

namespace corvanta {

const Provider<QString> apiBaseUrlProvider(
    QStringLiteral("apiBaseUrlProvider"), [](Ref& ref) { return ref.watch(appRuntimeConfigProvider).apiBaseUrl; });

const Provider<std::shared_ptr<NetworkLoggingClient>> rawHttpClientProvider(
    QStringLiteral("rawHttpClientProvider"), [](Ref& ref) {
        AppLogger::instance(); // the logger is checked before the configuration
        const auto& config = ref.watch(appRuntimeConfigProvider);
        auto client = std::make_shared<NetworkLoggingClient>(std::chrono::seconds(config.httpTimeoutSeconds));
        // The session, the authenticated client and the API share this client, so dropping one
        // reference would not end it; it is closed explicitly on disposal.
        ref.onDispose([client] { client->close(); });
        return client;
    });

// Takes the raw client because httpClientProvider itself watches this session; using that one here
// would make the two depend on each other.
const Provider<std::shared_ptr<ApiAuthSession>> apiAuthSessionProvider(
    QStringLiteral("apiAuthSessionProvider"), [](Ref& ref) {
        return std::make_shared<ApiAuthSession>(ref.watch(apiBaseUrlProvider), ref.watch(rawHttpClientProvider),
            ref.watch(secureStorageProvider), ref.watch(preferencesStoreProvider));
    });

const Provider<std::shared_ptr<ApiAuthClient>> httpClientProvider(QStringLiteral("httpClientProvider"), [](Ref& ref) {
    return std::make_shared<ApiAuthClient>(
        ref.watch(rawHttpClientProvider), ref.watch(apiAuthSessionProvider), ref.watch(apiBaseUrlProvider));
});

const Provider<std::shared_ptr<BrellowApi>> brellowApiProvider(QStringLiteral("brellowApiProvider"), [](Ref& ref) {
    return std::make_shared<BrellowApi>(ref.watch(apiBaseUrlProvider), ref.watch(rawHttpClientProvider),
        ref.watch(httpClientProvider), ref.watch(apiAuthSessionProvider));
});

const Provider<std::shared_ptr<AuthController>> authControllerProvider(
    QStringLiteral("authControllerProvider"), [](Ref& ref) {
        AuthController::Deps deps;
        deps.session = ref.watch(apiAuthSessionProvider);
        deps.api = ref.watch(brellowApiProvider);
        // Read when the restore needs it: a configuration that is not loaded fails the restore,
        // not the creation of the controller.
        QPointer<ProviderContainer> container(&ref.container());
        // The container is held weakly, so a call after it is gone returns empty credentials
        // instead of reaching into a deleted object.
        deps.autoSignIn = [container]() -> AuthController::AutoSignIn {
            if (!container)
                return {};
            const AppRuntimeConfig config = container->read(appRuntimeConfigProvider);
            return {config.apiAuthEmail, config.apiAuthPassword};
        };
        deps.log = appLoggerFrameLog();
        return std::make_shared<AuthController>(std::move(deps));
    });

// Starts with the controller's present state; after that, each stateChanged overwrites the
// provider's value through setRaw(). The value goes in as std::any, so it has to be an AuthState,
// the type this provider holds.
const Provider<AuthState> authStateProvider(QStringLiteral("authStateProvider"), [](Ref& ref) {
    const auto controller = ref.watch(authControllerProvider);
    auto alive = ref.aliveToken();
    QPointer<ProviderContainer> container(&ref.container());
    const auto connection = QObject::connect(controller.get(), &AuthController::stateChanged, controller.get(),
        [alive, container](const AuthState&, const AuthState& next) {
            // Both checks are needed: the provider may have been disposed while the container
            // lives on, or the container itself may be gone.
            if (*alive && container)
                container->setRaw(authStateProvider, std::any(next));
        });
    // Without this, the handler would stay connected for as long as the controller lives.
    ref.onDispose([connection] { QObject::disconnect(connection); });
    return controller->state();
});

} // namespace corvanta
