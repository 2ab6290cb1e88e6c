/*
 * Supplies one install id, read from the preferences or created and stored on first need. Callers
 * that arrive during the first read wait on the same task, so they cannot each create an id. After
 * that the cached value answers.
 */
#include "operations/install_id_source.h"

#include "core/text.h"
#include "platform/preferences_store.h"
#include "config/app_providers.h"
#include "operations/app_identifier.h"

namespace corvanta {

// A null clock falls back to the system clock; preferences must not be null, as readOrCreate uses
// it unchecked.
InstallIdSource::InstallIdSource(std::shared_ptr<PreferencesStore> preferences, std::shared_ptr<Clock> clock)
    : preferences_(std::move(preferences)), clock_(clock ? std::move(clock) : systemClock())
{}

Task<QString> InstallIdSource::installId()
{
    if (cached_)
        co_return QString(*cached_);
    // A failed run is not joined: the next caller starts a fresh one.
    if (!pending_.isPending())
        pending_ = SharedTask<QString>(readOrCreate());
    const SharedTask<QString> flight = pending_;
    QString id = co_await flight.wait();
    cached_ = id;
    co_return QString(id);
}

Task<QString> InstallIdSource::readOrCreate()
{
    // A stored value of only spaces counts as missing and is replaced.
    const QString stored = trimText(preferences_->getString(kPreferenceKey).value_or(QString()));
    if (!stored.isEmpty())
        co_return QString(stored);
    const QString created = newAppIdentifier(QStringLiteral("install"), *clock_);
    preferences_->setString(kPreferenceKey, created);
    co_return QString(created);
}

const Provider<std::shared_ptr<InstallIdSource>> installIdSourceProvider(QStringLiteral("installIdSourceProvider"),
    [](Ref& ref) { return std::make_shared<InstallIdSource>(ref.watch(preferencesStoreProvider)); });

} // namespace corvanta
