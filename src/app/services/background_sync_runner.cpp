/*
 * Defines the defaults for background sync: a null runner, which readers must test for, and a
 * progress flag that starts false.
 */
#include "services/background_sync_runner.h"

namespace corvanta {

const Provider<std::shared_ptr<BackgroundSyncRunner>> backgroundSyncRunnerProvider(
    QStringLiteral("backgroundSyncRunnerProvider"), [](Ref&) { return std::shared_ptr<BackgroundSyncRunner>(); });

const StateProvider<bool> initialSyncInProgressProvider(
    QStringLiteral("initialSyncInProgressProvider"), [](Ref&) { return false; });

} // namespace corvanta
