#include "platform/secure_storage.h"

#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <qt6keychain/keychain.h>

namespace corvanta {

QCoro::Task<std::optional<QString>> MemorySecureStorage::read(QString key)
{
    if (failing_)
        throw SecureStorageException("secure storage unavailable");
    auto it = values_.find(key);
    co_return it == values_.end() ? std::nullopt : std::optional<QString>(it->second);
}

QCoro::Task<void> MemorySecureStorage::write(QString key, QString value)
{
    if (failing_)
        throw SecureStorageException("secure storage unavailable");
    values_[key] = value;
    co_return;
}

QCoro::Task<void> MemorySecureStorage::remove(QString key)
{
    if (failing_)
        throw SecureStorageException("secure storage unavailable");
    values_.erase(key);
    co_return;
}

KeychainSecureStorage::KeychainSecureStorage(QString service) : service_(std::move(service))
{}

namespace {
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

SecureStorageException failure(const char* operation, const QKeychain::Job& job)
{
    bool anyService = false;
    const QString services = keyringServicesOnSessionBus(&anyService);
    const bool unavailable = job.error() == QKeychain::NoBackendAvailable ||
        (job.error() == QKeychain::OtherError && !anyService);
    return SecureStorageException(
        keychainFailureText(operation, int(job.error()), job.errorString(), services), unavailable);
}
} // namespace

std::string keychainFailureText(
    const char* operation, int keychainError, const QString& errorString, const QString& keyringServices)
{
    const QString text = QStringLiteral("Keychain ") + QLatin1String(operation) + QStringLiteral(" failed: ") +
        errorString + QStringLiteral(" (QKeychain::") + QLatin1String(keychainErrorName(keychainError)) +
        QStringLiteral(", code ") + QString::number(keychainError) + QStringLiteral("); ") + keyringServices;
    return text.toStdString();
}

QString keyringServicesOnSessionBus(bool* anyAvailable)
{
    if (anyAvailable)
        *anyAvailable = false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return QStringLiteral("no D-Bus session bus: ") + bus.lastError().message();
    QDBusConnectionInterface* iface = bus.interface();
    if (!iface)
        return QStringLiteral("the D-Bus session bus does not answer");
    const QStringList activatable = iface->activatableServiceNames().value();
    QStringList parts;
    for (const char* name : {"org.freedesktop.secrets", "org.kde.kwalletd6", "org.kde.kwalletd5"}) {
        const QString service = QLatin1String(name);
        const bool running = iface->isServiceRegistered(service).value();
        const bool startable = activatable.contains(service);
        if ((running || startable) && anyAvailable)
            *anyAvailable = true;
        parts << service + (running ? QStringLiteral(" running") : startable ? QStringLiteral(" startable")
                                                                              : QStringLiteral(" absent"));
    }
    return QStringLiteral("session bus: ") + parts.join(QStringLiteral(", "));
}

QCoro::Task<std::optional<QString>> KeychainSecureStorage::read(QString key)
{
    std::unique_ptr<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(service_));
    job->setKey(key);
    co_await finish(job.get());
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw failure("read", *job);
    co_return job->textData();
}

QCoro::Task<void> KeychainSecureStorage::write(QString key, QString value)
{
    std::unique_ptr<QKeychain::WritePasswordJob> job(new QKeychain::WritePasswordJob(service_));
    job->setKey(key);
    job->setTextData(value);
    co_await finish(job.get());
    if (job->error() != QKeychain::NoError)
        throw failure("write", *job);
}

QCoro::Task<void> KeychainSecureStorage::remove(QString key)
{
    std::unique_ptr<QKeychain::DeletePasswordJob> job(new QKeychain::DeletePasswordJob(service_));
    job->setKey(key);
    co_await finish(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw failure("delete", *job);
}

} // namespace corvanta
