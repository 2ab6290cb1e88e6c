#include "frame/database_failure_notice.h"

#include "core/transient_message_host.h"
#include "data/db/app_database.h"
#include "data/db/database_providers.h"

namespace corvanta {

void showLongNotice(const std::weak_ptr<TransientMessageHost>& host, const QString& text)
{
    if (auto target = host.lock()) {
        TransientMessage message;
        message.text = text;
        message.durationMs = 15000;
        message.showCloseIcon = true;
        message.tone = MessageTone::failure;
        target->show(message);
    }
}

void showDatabaseFailures(AppDatabase& database, std::weak_ptr<TransientMessageHost> host)
{
    if (const auto failure = database.storageFailure()) {
        showLongNotice(host, *failure);
        return;
    }
    // The database emits at most once, so the connection shows at most one message.
    QObject::connect(
        &database, &AppDatabase::storageFailed, &database, [host](const QString& message) { showLongNotice(host, message); });
}

namespace {

// Follows the run's database: each account's, once it is opened at a sign-in, is watched too.
const Provider<bool> databaseFailuresShownProvider(QStringLiteral("databaseFailuresShownProvider"), [](Ref& ref) {
    std::shared_ptr<AppDatabase> database;
    try {
        database = ref.watch(appDatabaseProvider);
    } catch (...) {
        return false; // no documents folder plugin: nothing to watch
    }
    if (database)
        showDatabaseFailures(*database, ref.read(messageHostProvider));
    return true;
});

} // namespace

void showDatabaseFailures(ProviderContainer& ref)
{
    (void)ref.read(databaseFailuresShownProvider);
}

} // namespace corvanta
