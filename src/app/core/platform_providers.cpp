/*
 * Both entries throw from their build function, so a read succeeds only in a container whose
 * overrides supply the pointer; setting one builds it first.
 */
#include "core/platform_providers.h"

namespace corvanta {

const Provider<PlatformPluginRegistry*> platformPluginsProvider(QStringLiteral("platformPluginsProvider"),
    [](Ref&) -> PlatformPluginRegistry* { throw StateError(QStringLiteral("Platform plugins are not set up.")); });

const Provider<MethodMessenger*> methodMessengerProvider(QStringLiteral("methodMessengerProvider"),
    [](Ref&) -> MethodMessenger* { throw StateError(QStringLiteral("The host messenger is not set up.")); });

} // namespace corvanta
