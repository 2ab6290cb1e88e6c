#pragma once

#include <QCoroTask>
#include <QFuture>
#include <QString>
#include <functional>
#include <map>
#include <optional>

class QDBusConnection;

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

// Whether a keyring service answers on the desktop's bus, and what the bus offers (or why there
// is none) for the log.
struct KeyringAvailability {
    bool available = false;
    QString description;
};

// Asks `bus` which keyring services it has and pings the first one that is running or can be
// started. Blocks for up to a few seconds per service when the bus stalls: never call it on the
// user-interface thread.
KeyringAvailability probeKeyring(const QDBusConnection& bus);
// The same on the session bus.
KeyringAvailability probeSessionBusKeyring();

class MemorySecureStorage final : public SecureStorage {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
    // For tests: what is stored right now.
    const std::map<QString, QString>& values() const { return values_; }
    // `keyringUnavailable`: fail as a desktop without a keyring service does, else as a keyring
    // that refuses.
    void setFailing(bool failing, bool keyringUnavailable = true)
    {
        failing_ = failing;
        keyringUnavailable_ = keyringUnavailable;
    }

private:
    void throwIfFailing() const;

    std::map<QString, QString> values_;
    bool failing_ = false;
    bool keyringUnavailable_ = true;
};

// The platform keychain through QtKeychain (Secret Service on Linux, Keychain on macOS).
// Whether a keyring answers is found out once, on a worker thread, before the first job; without
// one every operation fails at once as unavailable and the keyring is not asked again.
class KeychainSecureStorage final : public SecureStorage {
public:
    using Probe = std::function<KeyringAvailability()>;

    // `probe` defaults to probeSessionBusKeyring.
    explicit KeychainSecureStorage(QString service, Probe probe = {});
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    // The probe's answer; the first call starts it, later ones share it.
    QCoro::Task<KeyringAvailability> keyring(const char* operation);

    QString service_;
    Probe probe_;
    QFuture<KeyringAvailability> probed_;
    bool probeStarted_ = false;
    // QtKeychain said it has no backend: treated like a missing keyring from then on.
    bool noBackend_ = false;
};

} // namespace corvanta
