#pragma once

#include <QCoroTask>
#include <QString>
#include <map>
#include <optional>

namespace corvanta {

// Secrets by key (the system keychain). Reads answer nullopt for a missing key; failures
// of the store itself throw SecureStorageException.
class SecureStorage {
public:
    virtual ~SecureStorage() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;
};

class SecureStorageException : public std::runtime_error {
public:
    // `keyringUnavailable`: no keyring service answered (none runs, or no session bus), as
    // opposed to one that refused or failed.
    explicit SecureStorageException(const std::string& message, bool keyringUnavailable = true)
        : std::runtime_error(message), keyringUnavailable_(keyringUnavailable)
    {}
    bool keyringUnavailable() const { return keyringUnavailable_; }

private:
    bool keyringUnavailable_;
};

// The text of a failed keychain job for the log. QtKeychain often says no more than "Unknown
// error" (a desktop without a Secret Service or KWallet gets exactly that), so the error's kind
// (QKeychain::Error as a number) and what the session bus offers go with it.
std::string keychainFailureText(const char* operation, int keychainError, const QString& errorString,
    const QString& keyringServices);
// Which keyring services the D-Bus session bus has, or why there is no bus.
QString keyringServicesOnSessionBus(bool* anyAvailable = nullptr);

class MemorySecureStorage final : public SecureStorage {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
    // For tests: what is stored right now.
    const std::map<QString, QString>& values() const { return values_; }
    void setFailing(bool failing) { failing_ = failing; }

private:
    std::map<QString, QString> values_;
    bool failing_ = false;
};

// The platform keychain through QtKeychain (Secret Service on Linux, Keychain on macOS).
class KeychainSecureStorage final : public SecureStorage {
public:
    explicit KeychainSecureStorage(QString service);
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    QString service_;
};

} // namespace corvanta
