#pragma once

// Several accounts on one fake backend: each signs in with its own e-mail and password, gets a
// token of its own, is answered its own profile (its "id") and syncs with a store of its own.
// Requests are told apart by their token; one without a known token is answered 401.

#include "support/fake_backend.h"
#include "support/fake_sync_store.h"

#include <QString>

#include <map>
#include <memory>
#include <mutex>

namespace corvanta::testing {

class FakeAccounts {
public:
    explicit FakeAccounts(FakeBackend& backend);

    // Adds the account `id` ("<id>@example.com", password "secret-<id>") with an empty store.
    FakeSyncStore& add(const QString& id);
    FakeSyncStore& store(const QString& id);
    static QString email(const QString& id) { return id + QStringLiteral("@example.com"); }
    static QString password(const QString& id) { return QStringLiteral("secret-") + id; }

private:
    // The account of the request's token; empty when it carries none known.
    QString accountOf(const RecordedRequest& request) const;

    FakeBackend& backend_;
    mutable std::mutex mutex_;
    std::map<QString, std::unique_ptr<FakeSyncStore>> stores_;
};

inline QString fakeAccountToken(const QString& id)
{
    return QStringLiteral("token-") + id;
}

inline FakeResponse fakeAccountRefusal()
{
    return FakeResponse::json(401, Json{{"detail", "Invalid or expired token"}});
}

inline FakeAccounts::FakeAccounts(FakeBackend& backend) : backend_(backend)
{
    backend_.on(QStringLiteral("POST"), QStringLiteral("/auth/login"), [this](const RecordedRequest& r) {
        const Json body = r.json();
        std::lock_guard lock(mutex_);
        for (const auto& [id, store] : stores_)
            if (body.value("email", std::string()) == email(id).toStdString() &&
                body.value("password", std::string()) == password(id).toStdString())
                return FakeResponse::json(200, Json{{"access", fakeAccountToken(id).toStdString()}});
        return FakeResponse::json(401, Json{{"detail", "Invalid credentials"}});
    });
    backend_.on(QStringLiteral("GET"), QStringLiteral("/auth/me"), [this](const RecordedRequest& r) {
        const QString id = accountOf(r);
        if (id.isEmpty())
            return fakeAccountRefusal();
        return FakeResponse::json(200, Json{{"id", id.toStdString()}, {"email", email(id).toStdString()}});
    });
}

inline FakeSyncStore& FakeAccounts::add(const QString& id)
{
    // A store scripts the sync routes for itself; they are scripted again to reach the store of
    // the request's account.
    auto store = std::make_unique<FakeSyncStore>(backend_);
    FakeSyncStore& added = *store;
    {
        std::lock_guard lock(mutex_);
        stores_[id] = std::move(store);
    }
    backend_.on(QStringLiteral("POST"), QStringLiteral("/sync/push"), [this](const RecordedRequest& r) {
        const QString id = accountOf(r);
        return id.isEmpty() ? fakeAccountRefusal() : this->store(id).handlePush(r);
    });
    backend_.on(QStringLiteral("GET"), QStringLiteral("/sync/changes"), [this](const RecordedRequest& r) {
        const QString id = accountOf(r);
        return id.isEmpty() ? fakeAccountRefusal() : this->store(id).handleChanges(r);
    });
    return added;
}

inline FakeSyncStore& FakeAccounts::store(const QString& id)
{
    std::lock_guard lock(mutex_);
    return *stores_.at(id);
}

inline QString FakeAccounts::accountOf(const RecordedRequest& request) const
{
    const auto token = request.bearerToken();
    std::lock_guard lock(mutex_);
    for (const auto& [id, store] : stores_)
        if (token && *token == fakeAccountToken(id))
            return id;
    return {};
}

} // namespace corvanta::testing
