#include "data/sync/sync_providers.h"

#include "config/app_providers.h"
#include "core/user_notices.h"
#include "data/network/network_providers.h"
#include "data/db/database_providers.h"

namespace corvanta {

const Provider<std::shared_ptr<SyncService>> syncServiceProvider(QStringLiteral("syncServiceProvider"), [](Ref& ref) {
    std::shared_ptr<Clock> clock = ref.watch(clockProvider);
    PulledPageApplier apply = [clock](DbTx& tx, const PulledPage& page, SyncRunState& state) {
        applyPulledPage(tx, page, state, *clock);
    };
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
