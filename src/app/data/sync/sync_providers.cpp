#include "data/sync/sync_providers.h"

#include "config/app_providers.h"
#include "core/held_edits.h"
#include "core/user_notices.h"
#include "data/network/network_providers.h"
#include "data/db/account_database.h"
#include "data/db/database_providers.h"

namespace corvanta {

PulledPageApplier pulledPageApplier(std::shared_ptr<const Clock> clock, std::shared_ptr<const HeldRows> held)
{
    return [clock, held](DbTx& tx, const PulledPage& page, SyncRunState& state) {
        applyPulledPage(tx, page, state, *clock, held.get());
    };
}

namespace {

// The sync's requests for the account whose database the engine holds: once the engine is
// disposed (that account signed out, or another account's database opened), a run still in
// flight sends nothing more, so it never reaches the account signed in after it.
class AccountSyncClient final : public HttpClient {
public:
    explicit AccountSyncClient(std::shared_ptr<HttpClient> inner) : inner_(std::move(inner)) {}
    Task<HttpResponse> send(HttpRequest request) override
    {
        if (*left_)
            throw SyncException(QStringLiteral("Sync stopped: the account signed out."));
        co_return co_await inner_->send(std::move(request));
    }
    std::shared_ptr<bool> left() const { return left_; }

private:
    std::shared_ptr<HttpClient> inner_;
    std::shared_ptr<bool> left_ = std::make_shared<bool>(false);
};

} // namespace

const Provider<std::shared_ptr<SyncService>> syncServiceProvider(QStringLiteral("syncServiceProvider"), [](Ref& ref) {
    std::shared_ptr<Clock> clock = ref.watch(accountClockProvider);
    PulledPageApplier apply = pulledPageApplier(clock, ref.read(heldEditsProvider)->rows());
    auto client = std::make_shared<AccountSyncClient>(ref.watch(httpClientProvider));
    ref.onDispose([left = client->left()] { *left = true; });
    auto service = std::make_shared<SyncService>(ref.watch(apiBaseUrlProvider), std::move(client),
        ref.watch(appDatabaseProvider),
        accountPreferences(ref.watch(preferencesStoreProvider), ref.watch(accountDatabaseProvider)), std::move(apply),
        clock);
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
