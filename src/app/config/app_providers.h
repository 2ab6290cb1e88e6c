#pragma once

#include "config/app_runtime_config.h"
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
// The clock rows are stamped by and sync runs read; tests of two devices give both one clock.
extern const Provider<std::shared_ptr<Clock>> clockProvider;

} // namespace corvanta
