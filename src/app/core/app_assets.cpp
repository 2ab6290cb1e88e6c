/*
 * Registers two Qt resource sets, once per process, whichever thread asks first.
 */
#include "core/app_assets.h"

#include <QtGlobal>
#include <mutex>

// Kept outside the namespace, because Q_INIT_RESOURCE cannot be used inside one.
static void registerAssets()
{
    Q_INIT_RESOURCE(assets);
    Q_INIT_RESOURCE(build_overrides);
}

namespace corvanta {

void ensureAppAssetsRegistered()
{
    static std::once_flag once;
    std::call_once(once, registerAssets);
}

} // namespace corvanta
