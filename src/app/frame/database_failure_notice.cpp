#include "frame/database_failure_notice.h"

#include "core/transient_message_host.h"
#include "data/db/app_database.h"
#include "data/db/database_providers.h"

namespace corvanta {

namespace {
constexpr int kFailureMessageMs = 15000;

void show(const std::weak_ptr<TransientMessageHost>& host, const QString& text)
{
    if (auto target = host.lock()) {
        TransientMessage message;
        message.text = text;
        message.durationMs = kFailureMessageMs;
        message.showCloseIcon = true;
        target->show(message);
    }
}
} // namespace

void showDatabaseFailures(AppDatabase& database, std::weak_ptr<TransientMessageHost> host)
{
    if (const auto failure = database.storageFailure()) {
        show(host, *failure);
        return;
    }
    // The database emits at most once, so the connection shows at most one message.
    QObject::connect(
        &database, &AppDatabase::storageFailed, &database, [host](const QString& message) { show(host, message); });
}

void showDatabaseFailures(ProviderContainer& ref)
{
    std::shared_ptr<AppDatabase> database;
    try {
        database = ref.read(appDatabaseProvider);
    } catch (...) {
        return; // no documents folder plugin: nothing to watch
    }
    if (database)
        showDatabaseFailures(*database, ref.read(messageHostProvider));
}

} // namespace corvanta
