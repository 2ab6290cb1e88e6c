#include "platform/secure_storage.h"

#include <QCoroSignal>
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
} // namespace

QCoro::Task<std::optional<QString>> KeychainSecureStorage::read(QString key)
{
    std::unique_ptr<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(service_));
    job->setKey(key);
    co_await finish(job.get());
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw SecureStorageException(job->errorString().toStdString());
    co_return job->textData();
}

QCoro::Task<void> KeychainSecureStorage::write(QString key, QString value)
{
    std::unique_ptr<QKeychain::WritePasswordJob> job(new QKeychain::WritePasswordJob(service_));
    job->setKey(key);
    job->setTextData(value);
    co_await finish(job.get());
    if (job->error() != QKeychain::NoError)
        throw SecureStorageException(job->errorString().toStdString());
}

QCoro::Task<void> KeychainSecureStorage::remove(QString key)
{
    std::unique_ptr<QKeychain::DeletePasswordJob> job(new QKeychain::DeletePasswordJob(service_));
    job->setKey(key);
    co_await finish(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw SecureStorageException(job->errorString().toStdString());
}

} // namespace corvanta
