#include "account/auth_providers.h"

#include "logging/app_logger.h"
#include "config/app_providers.h"
#include "data/db/account_database.h"
#include "data/sync/sync_providers.h"
#include "frame/frame_log.h"

#include <QPointer>

namespace corvanta {

const Provider<std::shared_ptr<AuthController>> authControllerProvider(
    QStringLiteral("authControllerProvider"), [](Ref& ref) {
        AuthController::Deps deps;
        deps.session = ref.watch(apiAuthSessionProvider);
        deps.api = ref.watch(brellowApiProvider);
        // Read when the restore needs it: a configuration that is not loaded fails the restore,
        // not the creation of the controller.
        QPointer<ProviderContainer> container(&ref.container());
        deps.autoSignIn = [container]() -> AuthController::AutoSignIn {
            if (!container)
                return {};
            const AppRuntimeConfig config = container->read(appRuntimeConfigProvider);
            return {config.apiAuthEmail, config.apiAuthPassword};
        };
        deps.log = appLoggerFrameLog();
        return std::make_shared<AuthController>(std::move(deps));
    });

const Provider<AuthState> authStateProvider(QStringLiteral("authStateProvider"), [](Ref& ref) {
    const auto controller = ref.watch(authControllerProvider);
    auto alive = ref.aliveToken();
    QPointer<ProviderContainer> container(&ref.container());
    const auto connection = QObject::connect(controller.get(), &AuthController::stateChanged, controller.get(),
        [alive, container](const AuthState&, const AuthState& next) {
            if (!*alive || !container)
                return;
            // The account's own database is in place before anything acts on its sign-in.
            if (const auto account = next.status == AuthStatus::authenticated ? next.profileText("id") : std::nullopt)
                openDatabaseOf(*container, *account);
            // A run of the account that left sends nothing more (see syncServiceProvider).
            if (next.status == AuthStatus::unauthenticated)
                container->invalidate(syncServiceProvider);
            container->setRaw(authStateProvider, std::any(next));
        });
    ref.onDispose([connection] { QObject::disconnect(connection); });
    return controller->state();
});

AuthStateChanges authStateChanges(ProviderContainer& ref)
{
    QPointer<ProviderContainer> container(&ref);
    return [container](AuthStateListener listener) {
        if (!container)
            return Subscription();
        return container->listen(authStateProvider, std::move(listener), false);
    };
}

} // namespace corvanta
