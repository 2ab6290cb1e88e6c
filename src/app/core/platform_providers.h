#pragma once

#include "core/exception.h"
#include "core/registry.h"
#include "platform/platform_plugin_registry.h"

#include <memory>

namespace corvanta {

class MethodMessenger;

// The host's plugin registry and channel messenger; set at start-up (tests override them).
// Reading either before it was set fails with a state error.
extern const Provider<PlatformPluginRegistry*> platformPluginsProvider;
extern const Provider<MethodMessenger*> methodMessengerProvider;

// The registered implementation of a port; a state error when the host registered none.
template <typename Port>
Port& requirePlatformPlugin(ProviderContainer& ref)
{
    Port* plugin = ref.read(platformPluginsProvider)->template find<Port>();
    if (!plugin)
        throw StateError(QStringLiteral("Platform plugin \"%1\" is not registered.")
                             .arg(QString::fromLatin1(PluginName<Port>::value)));
    return *plugin;
}

} // namespace corvanta
