#include "data/sync/sync_providers.h"

#include "config/app_providers.h"
#include "core/held_edits.h"
#include "core/user_notices.h"
#include "data/network/network_providers.h"
#include "data/db/database_providers.h"

namespace corvanta {

PulledPageApplier pulledPageApplier(std::shared_ptr<const Clock> clock, std::shared_ptr<const HeldRows> held)
{
    return [clock, held](DbTx& tx, const PulledPage& page, SyncRunState& state) {
        applyPulledPage(tx, page, state, *clock, held.get());
    };
}

const Provider<std::shared_ptr<SyncService>> syncServiceProvider(QStringLiteral("syncServiceProvider"), [](Ref& ref) {
    std::shared_ptr<Clock> clock = ref.watch(accountClockProvider);
    PulledPageApplier apply = pulledPageApplier(clock, ref.read(heldEditsProvider)->rows());
    auto service = std::make_shared<SyncService>(ref.watch(apiBaseUrlProvider), ref.watch(httpClientProvider),
        ref.watch(appDatabaseProvider), ref.watch(preferencesStoreProvider), std::move(apply), clock);
    std::weak_ptr<UserNotices> notices = ref.read(userNoticesProvider);
    service->setUserNotice([notices](const QString& text) {
        if (auto target = notices.lock())
            target->post(text);
    });
    return service;
});

const StateProvider<bool> initialSyncInProgressProvider(
    QStringLiteral("initialSyncInProgressProvider"), [](Ref&) { return false; });

} // namespace corvanta
