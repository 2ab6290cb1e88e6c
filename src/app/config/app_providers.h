#pragma once

#include "config/app_runtime_config.h"
#include "core/account_clock.h"
#include "core/instant.h"
#include "core/registry.h"
#include "platform/preferences_store.h"
#include "platform/secure_storage.h"

#include <memory>

namespace corvanta {

// The process-wide settings; fails with the configuration's state error before load().
extern const Provider<AppRuntimeConfig> appRuntimeConfigProvider;
// The preferences store (QSettings); tests override it with a MemoryPreferencesStore.
extern const Provider<std::shared_ptr<PreferencesStore>> preferencesStoreProvider;
// The keychain; tests override it with a MemorySecureStorage.
extern const Provider<std::shared_ptr<SecureStorage>> secureStorageProvider;
// This device's own clock; tests of two devices give each its own.
extern const Provider<std::shared_ptr<Clock>> clockProvider;
// This device's clock that never steps and counts sleep (bootClock()); a test that moves
// clockProvider on moves this one with it, and sets clockProvider alone to step the wall clock.
extern const Provider<std::shared_ptr<Clock>> steadyClockProvider;
// The account's time (see AccountClock), following steadyClockProvider between the backend's
// answers: what synced rows are stamped by and sync runs weigh stamps with. The offset is kept
// in the preferences across starts.
extern const Provider<std::shared_ptr<AccountClock>> accountClockProvider;

} // namespace corvanta
