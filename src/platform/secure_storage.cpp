/*
 * Stores secrets by key, either in an in-memory map that can be told to fail or in the platform
 * keychain through QtKeychain. Each keychain operation first awaits one shared probe result, then
 * runs a single job and turns a failed one into a SecureStorageException. The default probe
 * outside macOS makes blocking D-Bus calls, so it runs on a worker thread while the coroutine
 * waits. Once the probe finds no keyring, or a job reports no backend, later operations throw
 * before a job is made.
 */
#include "platform/secure_storage.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QtConcurrent/QtConcurrentRun>
#include <qt6keychain/keychain.h>

namespace corvanta {

// Each operation calls this before it touches the map, so a failing store neither answers nor
// changes anything.
void MemorySecureStorage::throwIfFailing() const
{
    if (failing_)
        throw SecureStorageException(
            keyringUnavailable_ ? "secure storage unavailable" : "secure storage refused", keyringUnavailable_);
}

QCoro::Task<std::optional<QString>> MemorySecureStorage::read(QString key)
{
    throwIfFailing();
    auto it = values_.find(key);
    co_return it == values_.end() ? std::nullopt : std::optional<QString>(it->second);
}

QCoro::Task<void> MemorySecureStorage::write(QString key, QString value)
{
    throwIfFailing();
    values_[key] = value;
    co_return;
}

QCoro::Task<void> MemorySecureStorage::remove(QString key)
{
    throwIfFailing();
    // Erasing a key that is not there does nothing, so removing twice succeeds, as it does with
    // the keychain.
    values_.erase(key);
    co_return;
}

KeychainSecureStorage::KeychainSecureStorage(QString service, Probe probe)
    : service_(std::move(service)), probe_(std::move(probe))
{
    // An empty std::function tests false, so leaving out the argument selects the platform's
    // default probe. macOS needs no bus, so its probe answers available at once.
    if (!probe_) {
#ifdef Q_OS_MACOS
        probe_ = [] { return KeyringAvailability{true, QStringLiteral("the macOS Keychain")}; };
#else
        probe_ = &probeSessionBusKeyring;
#endif
    }
}

namespace {
// Runs `job` to its end. The callers own the job through a unique_ptr and read its error and text
// afterwards, so QtKeychain must not delete it itself; that has to be switched off before the
// start.
QCoro::Task<void> finish(QKeychain::Job* job)
{
    job->setAutoDelete(false);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}

const char* keychainErrorName(int error)
{
    switch (error) {
    case QKeychain::NoError:
        return "NoError";
    case QKeychain::EntryNotFound:
        return "EntryNotFound";
    case QKeychain::CouldNotDeleteEntry:
        return "CouldNotDeleteEntry";
    case QKeychain::AccessDeniedByUser:
        return "AccessDeniedByUser";
    case QKeychain::AccessDenied:
        return "AccessDenied";
    case QKeychain::NoBackendAvailable:
        return "NoBackendAvailable";
    case QKeychain::NotImplemented:
        return "NotImplemented";
    default:
        return "OtherError";
    }
}

// Builds the exception for a finished job. Only NoBackendAvailable marks the keyring as
// unavailable; AccessDenied, for example, gives an exception whose keyringUnavailable() is false.
SecureStorageException failure(const char* operation, const QKeychain::Job& job, const KeyringAvailability& keyring)
{
    return SecureStorageException(
        keychainFailureText(operation, int(job.error()), job.errorString(), keyring.description),
        job.error() == QKeychain::NoBackendAvailable);
}

// How long one question to the bus may take; a stalled bus makes the keyring count as absent.
constexpr int kBusCallTimeoutMs = 5000;

QDBusMessage askBus(const QDBusConnection& bus, const QString& method, const QVariantList& arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"), method);
    call.setArguments(arguments);
    // Blocks the calling thread. A timeout comes back as an error message, so callers test the
    // type for ReplyMessage.
    return bus.call(call, QDBus::Block, kBusCallTimeoutMs);
}

// Whether `service` answers a ping; one that can be started is started by it.
bool answers(const QDBusConnection& bus, const QString& service)
{
    const QDBusMessage ping = QDBusMessage::createMethodCall(
        service, QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    return bus.call(ping, QDBus::Block, kBusCallTimeoutMs).type() == QDBusMessage::ReplyMessage;
}
} // namespace

std::string keychainFailureText(
    const char* operation, int keychainError, const QString& errorString, const QString& keyringServices)
{
    // With operation "read", error AccessDenied and text "Denied" this begins "Keychain read
    // failed: Denied (QKeychain::AccessDenied, code ", followed by the number and the bus
    // description.
    const QString text = QStringLiteral("Keychain ") + QLatin1String(operation) + QStringLiteral(" failed: ") +
        errorString + QStringLiteral(" (QKeychain::") + QLatin1String(keychainErrorName(keychainError)) +
        QStringLiteral(", code ") + QString::number(keychainError) + QStringLiteral("); ") + keyringServices;
    return text.toStdString();
}

KeyringAvailability probeKeyring(const QDBusConnection& bus)
{
    if (!bus.isConnected())
        return {false, QStringLiteral("no D-Bus session bus: ") + bus.lastError().message()};
    const QDBusMessage names = askBus(bus, QStringLiteral("ListActivatableNames"));
    if (names.type() != QDBusMessage::ReplyMessage)
        return {false, QStringLiteral("the D-Bus session bus does not answer: ") + names.errorMessage()};
    // value(0) of an empty argument list is an invalid variant, which turns into an empty list:
    // then nothing counts as startable.
    const QStringList activatable = names.arguments().value(0).toStringList();
    KeyringAvailability keyring;
    QStringList parts;
    // The order is the order of the pings: a later service is pinged only when no earlier one
    // answered.
    for (const char* name : {"org.freedesktop.secrets", "org.kde.kwalletd6", "org.kde.kwalletd5"}) {
        const QString service = QLatin1String(name);
        const QDBusMessage owned = askBus(bus, QStringLiteral("NameHasOwner"), {service});
        if (owned.type() != QDBusMessage::ReplyMessage)
            return {false, QStringLiteral("the D-Bus session bus does not answer: ") + owned.errorMessage()};
        const bool running = owned.arguments().value(0).toBool();
        const bool startable = activatable.contains(service);
        QString state = running ? QStringLiteral(" running")
            : startable         ? QStringLiteral(" startable")
                                : QStringLiteral(" absent");
        // One keyring that answers is enough; the others are only named.
        if ((running || startable) && !keyring.available) {
            keyring.available = answers(bus, service);
            if (!keyring.available)
                state += QStringLiteral(" but not answering");
        }
        parts << service + state;
    }
    keyring.description = QStringLiteral("session bus: ") + parts.join(QStringLiteral(", "));
    return keyring;
}

KeyringAvailability probeSessionBusKeyring()
{
    return probeKeyring(QDBusConnection::sessionBus());
}

QCoro::Task<KeyringAvailability> KeychainSecureStorage::keyring(const char* operation)
{
    // The flag is set before the worker starts and no co_await lies between, so operations begun
    // while the probe runs await the same future.
    if (!probeStarted_) {
        probeStarted_ = true;
        probed_ = QtConcurrent::run(probe_);
    }
    const KeyringAvailability keyring = co_await probed_;
    // The exception's default argument marks this as an unavailable keyring.
    if (!keyring.available || noBackend_)
        throw SecureStorageException(QStringLiteral("Keychain %1 not attempted: no keyring service answers; %2")
                                         .arg(QLatin1String(operation), keyring.description)
                                         .toStdString());
    co_return keyring;
}

QCoro::Task<std::optional<QString>> KeychainSecureStorage::read(QString key)
{
    const KeyringAvailability ring = co_await keyring("read");
    std::unique_ptr<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(service_));
    job->setKey(key);
    co_await finish(job.get());
    // A missing entry is an answer, not a failure.
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError) {
        // Once set, the flag stays set, so the next call to keyring() throws although the probe
        // found a service.
        noBackend_ = noBackend_ || job->error() == QKeychain::NoBackendAvailable;
        throw failure("read", *job, ring);
    }
    co_return job->textData();
}

QCoro::Task<void> KeychainSecureStorage::write(QString key, QString value)
{
    const KeyringAvailability ring = co_await keyring("write");
    std::unique_ptr<QKeychain::WritePasswordJob> job(new QKeychain::WritePasswordJob(service_));
    job->setKey(key);
    job->setTextData(value);
    co_await finish(job.get());
    if (job->error() != QKeychain::NoError) {
        noBackend_ = noBackend_ || job->error() == QKeychain::NoBackendAvailable;
        throw failure("write", *job, ring);
    }
}

QCoro::Task<void> KeychainSecureStorage::remove(QString key)
{
    const KeyringAvailability ring = co_await keyring("delete");
    std::unique_ptr<QKeychain::DeletePasswordJob> job(new QKeychain::DeletePasswordJob(service_));
    job->setKey(key);
    co_await finish(job.get());
    // A key that is already gone counts as removed.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        noBackend_ = noBackend_ || job->error() == QKeychain::NoBackendAvailable;
        throw failure("delete", *job, ring);
    }
}

} // namespace corvanta
