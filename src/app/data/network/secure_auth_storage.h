#pragma once

#include "core/task.h"
#include "platform/secure_storage.h"

#include <QString>
#include <memory>
#include <optional>

namespace corvanta {

// The session's entries in the keychain. Failures of the keychain pass through as
// SecureStorageException; the session guards every call.
class SecureAuthStorage {
public:
    static inline const QString kAccessTokenKey = QStringLiteral("api_auth.access_token");
    static inline const QString kRefreshTokenKey = QStringLiteral("api_auth.refresh_token");
    static inline const QString kEmailKey = QStringLiteral("api_auth.email");
    static inline const QString kPasswordKey = QStringLiteral("api_auth.password");
    // The keychain service all entries of the application live under.
    static inline const QString kKeychainService = QStringLiteral("com.corvanta.app");

    explicit SecureAuthStorage(std::shared_ptr<SecureStorage> storage) : storage_(std::move(storage)) {}

    Task<std::optional<QString>> read(const QString& key) { return storage_->read(key); }
    Task<void> write(const QString& key, const QString& value) { return storage_->write(key, value); }
    Task<void> remove(const QString& key) { return storage_->remove(key); }

private:
    std::shared_ptr<SecureStorage> storage_;
};

} // namespace corvanta
