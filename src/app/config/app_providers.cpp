/*
 * Defines the providers for configuration, storage and clocks. Each lambda runs when its provider
 * is read, not when the program starts.
 */
#include "config/app_providers.h"

#include "data/network/secure_auth_storage.h"

namespace corvanta {

const Provider<AppRuntimeConfig> appRuntimeConfigProvider(
    QStringLiteral("appRuntimeConfigProvider"), [](Ref&) { return AppRuntimeConfig::instance(); });

// Offered as the interface, so readers don't depend on the settings-based store behind it.
const Provider<std::shared_ptr<PreferencesStore>> preferencesStoreProvider(QStringLiteral("preferencesStoreProvider"),
    [](Ref&) -> std::shared_ptr<PreferencesStore> { return std::make_shared<SettingsPreferencesStore>(); });

const Provider<std::shared_ptr<SecureStorage>> secureStorageProvider(
    QStringLiteral("secureStorageProvider"), [](Ref&) -> std::shared_ptr<SecureStorage> {
        return std::make_shared<KeychainSecureStorage>(SecureAuthStorage::kKeychainService);
    });

// The system's clock; the provider below gives the boot clock under the same type, so a mix-up of
// the two still compiles.
const Provider<std::shared_ptr<Clock>> clockProvider(
    QStringLiteral("clockProvider"), [](Ref&) { return systemClock(); });

const Provider<std::shared_ptr<Clock>> steadyClockProvider(
    QStringLiteral("steadyClockProvider"), [](Ref&) { return bootClock(); });

// Built from both clocks and the preferences store, taken through their providers, so a
// replacement of one of those reaches this clock too.
const Provider<std::shared_ptr<AccountClock>> accountClockProvider(
    QStringLiteral("accountClockProvider"), [](Ref& ref) {
        return keptAccountClock(
            ref.watch(clockProvider), ref.watch(steadyClockProvider), ref.watch(preferencesStoreProvider));
    });

} // namespace corvanta
