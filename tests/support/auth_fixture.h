/*
 * Puts a scripted local backend, an in-memory keychain and the session and client under test
 * together for authentication tests. A test seeds the keychain with tokens or credentials, scripts
 * the backend's answers, then drives the session or the client, which are handed the same logging
 * HTTP client and base URL. Seeding goes around the recorder, so the read count and the operation
 * list hold just what came through the storage interface.
 */
#pragma once

#include "data/network/api_auth_client.h"
#include "data/network/api_auth_session.h"
#include "data/network/brellow_api.h"
#include "data/network/network_logging_client.h"
#include "support/async_helpers.h"
#include "support/fake_backend.h"
#include "support/recording_network_log.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace corvanta::testing {

// The keychain in memory, counting reads and recording the order of writes and deletes.
class RecordingSecureStorage final : public SecureStorage {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        // Not a coroutine itself: the count rises when the call is made, before the returned task
        // is awaited, and a lookup of a missing key counts too.
        ++reads;
        return inner.read(key);
    }
    QCoro::Task<void> write(QString key, QString value) override
    {
        operations << QStringLiteral("write ") + key;
        return inner.write(key, value);
    }
    QCoro::Task<void> remove(QString key) override
    {
        operations << QStringLiteral("delete ") + key;
        return inner.remove(key);
    }
    std::optional<QString> value(const QString& key) const
    {
        auto it = inner.values().find(key);
        return it == inner.values().end() ? std::nullopt : std::optional<QString>(it->second);
    }
    // Writes to the inner store directly, so set-up leaves no entry in operations, and waits until
    // the write has ended.
    void seed(const QString& key, const QString& value) { await(inner.write(key, value)); }

    MemorySecureStorage inner;
    int reads = 0;
    QStringList operations;
};

inline const QString kAccessKey = QStringLiteral("api_auth.access_token");
inline const QString kRefreshKey = QStringLiteral("api_auth.refresh_token");
inline const QString kEmailKey = QStringLiteral("api_auth.email");
inline const QString kPasswordKey = QStringLiteral("api_auth.password");

// A fake backend with the whole client stack in front of it.
class AuthFixture : public ::testing::Test {
protected:
    std::shared_ptr<ApiAuthSession> makeSession(const QString& baseUrl)
    {
        return std::make_shared<ApiAuthSession>(baseUrl, plain, keychain, prefs);
    }

    // Tokens in the keychain as a previous run left them; the backend accepts the access token.
    void storeTokens(const QString& access, const QString& refresh = {})
    {
        keychain->seed(kAccessKey, access);
        // An empty refresh token writes nothing, so one seeded earlier stays in place.
        if (!refresh.isEmpty())
            keychain->seed(kRefreshKey, refresh);
        backend.setValidToken(access);
    }
    void storeCredentials(const QString& email, const QString& password)
    {
        keychain->seed(kEmailKey, email);
        keychain->seed(kPasswordKey, password);
    }
    static FakeResponse tokenAnswer(const QString& access, const QString& refresh = {})
    {
        Json body{{"access", toStd(access)}};
        if (!refresh.isEmpty())
            body["refresh"] = toStd(refresh);
        return FakeResponse::json(200, body);
    }

    // The order of these members matters: later ones are built from earlier ones (the session
    // needs the backend's port, the client needs the session), and they are destroyed in reverse,
    // so the backend is the last to go.
    FakeBackend backend;
    std::shared_ptr<RecordingNetworkLog> log = std::make_shared<RecordingNetworkLog>();
    std::shared_ptr<NetworkLoggingClient> plain =
        std::make_shared<NetworkLoggingClient>(std::chrono::seconds(60), log);
    std::shared_ptr<RecordingSecureStorage> keychain = std::make_shared<RecordingSecureStorage>();
    std::shared_ptr<MemoryPreferencesStore> prefs = std::make_shared<MemoryPreferencesStore>();
    std::shared_ptr<ApiAuthSession> session = makeSession(backend.baseUrl());
    std::shared_ptr<ApiAuthClient> authClient = std::make_shared<ApiAuthClient>(plain, session, backend.baseUrl());
    QSignalSpy sessionEvents{session.get(), &ApiAuthSession::sessionChanged};
};

} // namespace corvanta::testing
