#include "support/auth_fixture.h"

#include "logging/app_logger.h"

#include <QCoroTimer>
#include <QFile>
#include <QTemporaryDir>

using namespace corvanta;
using namespace corvanta::testing;
using namespace std::chrono_literals;

namespace {

class ApiAuthSessionTest : public AuthFixture {
protected:
    void seedLegacy(const QString& access, const QString& refresh, const QString& email, const QString& password)
    {
        const std::pair<QString, QString> values[] = {
            {kAccessKey, access}, {kRefreshKey, refresh}, {kEmailKey, email}, {kPasswordKey, password}};
        for (const auto& [key, value] : values) {
            if (!value.isNull())
                prefs->setString(key, value);
        }
    }
    bool legacyKeysGone() const
    {
        return !prefs->contains(kAccessKey) && !prefs->contains(kRefreshKey) && !prefs->contains(kEmailKey) &&
            !prefs->contains(kPasswordKey);
    }
    QList<bool> events() const
    {
        QList<bool> out;
        for (const auto& args : sessionEvents)
            out << args.at(0).toBool();
        return out;
    }
};

TEST_F(ApiAuthSessionTest, UpgradeMovesLegacyPreferencesIntoTheKeychainAndStaysSignedIn)
{
    seedLegacy("a1", "r1", " me@example.com ", " pw ");
    await(session->init());

    EXPECT_TRUE(session->hasSession());
    EXPECT_EQ(await(session->ensureAccessToken()), "a1");
    EXPECT_EQ(keychain->value(kAccessKey), "a1");
    EXPECT_EQ(keychain->value(kRefreshKey), "r1");
    EXPECT_EQ(keychain->value(kEmailKey), " me@example.com ") << "written as it was stored";
    EXPECT_EQ(keychain->value(kPasswordKey), " pw ");
    EXPECT_TRUE(legacyKeysGone());

    // The moved credentials work for a re-login: e-mail trimmed, password as typed.
    backend.on("POST", "/auth/refresh", FakeResponse::json(401, Json::object()));
    backend.on("POST", "/auth/login", tokenAnswer("a2"));
    EXPECT_EQ(await(session->refreshOrLogin()), "a2");
    EXPECT_EQ(backend.requestsTo("POST", "/auth/login").at(0).json(),
        (Json{{"email", "me@example.com"}, {"password", " pw "}}));
}

TEST_F(ApiAuthSessionTest, KeychainValuesWinButLegacyKeysAreRemovedAtEveryLoad)
{
    keychain->seed(kEmailKey, "kept@example.com");
    seedLegacy("legacy-access", "legacy-refresh", "old@example.com", "secret");
    await(session->init());

    EXPECT_FALSE(session->hasSession());
    EXPECT_FALSE(keychain->value(kAccessKey).has_value());
    EXPECT_EQ(keychain->value(kEmailKey), "kept@example.com");
    EXPECT_TRUE(legacyKeysGone()) << "tokens and a password must not stay in the clear";
}

TEST_F(ApiAuthSessionTest, LegacyEmailAloneIsMovedWithoutTokens)
{
    seedLegacy({}, {}, "me@example.com", {});
    await(session->init());
    EXPECT_EQ(keychain->value(kEmailKey), "me@example.com");
    EXPECT_FALSE(keychain->value(kAccessKey).has_value());
    EXPECT_FALSE(session->hasSession());
    EXPECT_EQ(await(session->ensureAccessToken()), std::nullopt);
    EXPECT_TRUE(legacyKeysGone());
}

TEST_F(ApiAuthSessionTest, KeychainIsReadOnceAndHasSessionWaitsForTheLoad)
{
    storeTokens("a1");
    EXPECT_FALSE(session->hasSession()) << "memory only, before the load";
    await(session->init());
    await(session->init());
    EXPECT_EQ(await(session->ensureAccessToken()), "a1");
    EXPECT_EQ(await(session->ensureAccessToken()), "a1");
    EXPECT_EQ(keychain->reads, 4);
    EXPECT_TRUE(session->hasSession());
}

// A keychain whose every read takes a moment, counting how many are under way at once.
class SlowSecureStorage final : public SecureStorage {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        mostAtOnce = std::max(mostAtOnce, ++underWay);
        co_await QCoro::sleepFor(5ms);
        --underWay;
        co_return co_await inner.read(key);
    }
    QCoro::Task<void> write(QString key, QString value) override { return inner.write(key, value); }
    QCoro::Task<void> remove(QString key) override { return inner.remove(key); }

    MemorySecureStorage inner;
    int underWay = 0;
    int mostAtOnce = 0;
};

TEST_F(ApiAuthSessionTest, TheFourKeychainReadsAreUnderWayTogether)
{
    auto slow = std::make_shared<SlowSecureStorage>();
    const std::pair<QString, QString> stored[] = {
        {kAccessKey, "a1"}, {kRefreshKey, "r1"}, {kEmailKey, " me@example.com "}, {kPasswordKey, "pw"}};
    for (const auto& [key, value] : stored)
        await(slow->inner.write(key, value));
    auto loaded = std::make_shared<ApiAuthSession>(backend.baseUrl(), plain, slow, prefs);

    await(loaded->init());
    EXPECT_EQ(slow->mostAtOnce, 4);
    // Each value lands where it belongs.
    EXPECT_EQ(loaded->accessToken(), "a1");
    EXPECT_EQ(loaded->refreshToken(), "r1");
    EXPECT_TRUE(loaded->hasCredentials());
}

TEST_F(ApiAuthSessionTest, BrokenKeychainLoadsAsSignedOutWithoutFailing)
{
    storeTokens("a1");
    keychain->inner.setFailing(true);
    EXPECT_NO_THROW(await(session->init()));
    EXPECT_FALSE(session->hasSession());
    EXPECT_NO_THROW(await(session->setSession(AuthSession{"a2", "r2"})));
    EXPECT_TRUE(session->hasSession()) << "the session works for this run";
}

// A log file of the test's own, ended with it.
class TestLog {
public:
    TestLog()
    {
        AppRuntimeConfig config;
        config.logDirectory = dir_.path();
        AppLogger::initialize(config);
    }
    ~TestLog() { AppLogger::resetForTests(); }
    QString text()
    {
        AppLogger::instance().flush();
        QFile file(AppLogger::instance().filePath());
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }

private:
    QTemporaryDir dir_;
};

TEST_F(ApiAuthSessionTest, FailedKeychainWritesAndDeletesAreLoggedWithoutTheSecret)
{
    TestLog appLog;
    // A stored refresh token: its deletes are attempted (a key known to be absent is not deleted).
    keychain->seed(kRefreshKey, "r-secret-0");
    await(session->init());
    // A keyring that is there but refuses: every failure has its line.
    keychain->inner.setFailing(true, false);

    await(session->setCredentials("me@example.com", "pw-secret-1"));
    await(session->setSession(AuthSession{"tok-secret-2", ""}));
    await(session->clearSession());

    const QString text = appLog.text();
    const QStringList errors = text.split('\n').filter(R"("source":"auth.secure_storage")");
    // email, password, access token written; refresh token, access token, refresh token deleted
    ASSERT_EQ(errors.size(), 6) << text.toStdString();
    EXPECT_TRUE(errors[1].contains(R"("operation":"write","key":"api_auth.password")")) << errors[1].toStdString();
    EXPECT_TRUE(errors[3].contains(R"("operation":"delete","key":"api_auth.refresh_token")"));
    for (const QString& line : errors)
        EXPECT_TRUE(line.contains("secure storage refused")) << line.toStdString();
    EXPECT_FALSE(text.contains("secret-0"));
    EXPECT_FALSE(text.contains("secret-1"));
    EXPECT_FALSE(text.contains("secret-2"));
    EXPECT_FALSE(text.contains("me@example.com"));
}

// Without a keyring a start reads four keys and deletes two, and a sign-in writes four: the
// log says once that there is no keyring.
TEST_F(ApiAuthSessionTest, AMissingKeyringIsLoggedOncePerRun)
{
    TestLog appLog;
    keychain->inner.setFailing(true);

    await(session->init());
    EXPECT_EQ(await(session->refreshOrLogin()), std::nullopt);
    await(session->setCredentials("me@example.com", "pw"));
    await(session->setSession(AuthSession{"a1", "r1"}));
    EXPECT_EQ(keychain->reads, 4);
    EXPECT_EQ(keychain->operations.size(), 6) << keychain->operations.join(", ").toStdString();

    const QString text = appLog.text();
    const QStringList errors = text.split('\n').filter(R"("source":"auth.secure_storage")");
    ASSERT_EQ(errors.size(), 1) << text.toStdString();
    EXPECT_TRUE(errors[0].contains(R"("operation":"read")")) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains("secure storage unavailable")) << errors[0].toStdString();
}

// A desktop without a keyring service: every write fails. The session works for this run, is
// reported once as not kept, and nothing goes into the preferences instead.
TEST_F(ApiAuthSessionTest, AKeychainThatKeepsNothingIsReportedOnceAndNothingIsStoredElsewhere)
{
    await(session->init());
    EXPECT_EQ(session->takeStorageFailure(), std::nullopt) << "nothing failed yet";
    keychain->inner.setFailing(true);

    // What a sign-in stores.
    await(session->setCredentials("me@example.com", "pw"));
    await(session->setSession(AuthSession{"a1", "r1"}));
    EXPECT_TRUE(session->hasSession());
    EXPECT_EQ(session->takeStorageFailure(), std::optional<bool>(true)) << "no keyring service answered";
    EXPECT_EQ(session->takeStorageFailure(), std::nullopt) << "once";
    await(session->setSession(AuthSession{"a2", "r2"}));
    EXPECT_EQ(session->takeStorageFailure(), std::nullopt) << "once per run";

    EXPECT_EQ(prefs->keys(), QStringList{ApiAuthSession::kKeychainInUseKey}) << "no token or password in a plain file";
    EXPECT_TRUE(keychain->inner.values().empty());
}

TEST_F(ApiAuthSessionTest, SetSessionAndClearSessionKeepTheKeychainInStep)
{
    await(session->init());
    await(session->setSession(AuthSession{"a1", "r1"}));
    EXPECT_EQ(keychain->value(kRefreshKey), "r1");

    // An answer without a refresh token deletes the stored one.
    await(session->setSession(AuthSession{"a2", ""}));
    EXPECT_EQ(keychain->value(kAccessKey), "a2");
    EXPECT_FALSE(keychain->value(kRefreshKey).has_value());
    EXPECT_EQ(session->refreshToken(), std::nullopt);

    // An empty access token is a sign-out.
    prefs->setString(kPasswordKey, "legacy");
    await(session->setSession(AuthSession{"", "r9"}));
    EXPECT_FALSE(session->hasSession());
    EXPECT_FALSE(keychain->value(kAccessKey).has_value());
    EXPECT_TRUE(legacyKeysGone());
    EXPECT_EQ(events(), (QList<bool>{true, true, false}));
}

TEST_F(ApiAuthSessionTest, NothingIsDeletedFromTheKeychainThatIsKnownNotToBeThere)
{
    // A first start: nothing stored, so the restore ends signed out without a keychain call.
    await(session->init());
    EXPECT_EQ(await(session->refreshOrLogin()), std::nullopt);
    await(session->clearSession());
    EXPECT_EQ(keychain->operations, QStringList{});
    EXPECT_EQ(events(), (QList<bool>{false, false}));

    // Written, then deleted once; a second sign-out has nothing left to delete.
    await(session->setSession(AuthSession{"a1", ""}));
    await(session->clearSession());
    await(session->clearSession());
    EXPECT_EQ(keychain->operations, (QStringList{"write " + kAccessKey, "delete " + kAccessKey}));
    EXPECT_FALSE(keychain->value(kAccessKey).has_value());

    // A key that could not be read may be there: it is deleted. (A first start of this
    // version: nothing recorded in the preferences yet.)
    auto other = std::make_shared<ApiAuthSession>(
        backend.baseUrl(), plain, keychain, std::make_shared<MemoryPreferencesStore>());
    keychain->seed(kRefreshKey, "r-old");
    keychain->inner.setFailing(true);
    await(other->init());
    keychain->inner.setFailing(false);
    keychain->operations.clear();
    await(other->clearSession());
    EXPECT_EQ(keychain->operations, (QStringList{"delete " + kAccessKey, "delete " + kRefreshKey}));
    EXPECT_FALSE(keychain->value(kRefreshKey).has_value());
}

// Each start is a new session over the same keychain and preferences, as in the next run.
TEST_F(ApiAuthSessionTest, AStartWithNothingStoredAsksNoKeychain)
{
    const auto flag = [&] { return prefs->getBool(ApiAuthSession::kKeychainInUseKey); };
    const auto nextStart = [&] {
        keychain->reads = 0;
        keychain->operations.clear();
        auto next = makeSession(backend.baseUrl());
        await(next->init());
        return next;
    };

    // The first start of this version reads the keychain; its answer "nothing" is recorded.
    await(session->init());
    EXPECT_EQ(keychain->reads, 4);
    EXPECT_EQ(flag(), false);

    // So the next start makes no keychain call at all, signing out included.
    auto second = nextStart();
    EXPECT_FALSE(second->hasSession());
    EXPECT_EQ(await(second->refreshOrLogin()), std::nullopt);
    await(second->clearSession());
    await(second->clearCredentials());
    EXPECT_EQ(keychain->reads, 0);
    EXPECT_EQ(keychain->operations, QStringList{});

    // A sign-in is recorded before anything reaches the keychain; the next start restores it.
    await(second->setCredentials("me@example.com", "pw"));
    await(second->setSession(AuthSession{"a1", "r1"}));
    EXPECT_EQ(flag(), true);
    auto third = nextStart();
    EXPECT_EQ(keychain->reads, 4);
    EXPECT_EQ(third->accessToken(), "a1");
    EXPECT_TRUE(third->hasCredentials());

    // Signing out with the credentials forgotten empties the keychain: nothing to read again.
    await(third->clearSession());
    EXPECT_EQ(flag(), true) << "the credentials are still stored";
    await(third->clearCredentials());
    EXPECT_EQ(flag(), false);
    nextStart();
    EXPECT_EQ(keychain->reads, 0);

    // Legacy preferences found at such a start still move into the keychain.
    seedLegacy("a2", {}, {}, {});
    auto upgraded = nextStart();
    EXPECT_EQ(upgraded->accessToken(), "a2");
    EXPECT_EQ(keychain->value(kAccessKey), "a2");
    EXPECT_EQ(flag(), true);
}

TEST_F(ApiAuthSessionTest, AKeychainThatCouldNotBeReadIsReadAgainAtTheNextStart)
{
    // Entries of an earlier version that this start cannot read may still be there.
    storeTokens("a1");
    keychain->inner.setFailing(true);
    await(session->init());
    EXPECT_FALSE(session->hasSession());
    EXPECT_FALSE(prefs->contains(ApiAuthSession::kKeychainInUseKey));

    keychain->inner.setFailing(false);
    keychain->reads = 0;
    auto next = makeSession(backend.baseUrl());
    await(next->init());
    EXPECT_EQ(keychain->reads, 4);
    EXPECT_EQ(next->accessToken(), "a1");
    EXPECT_EQ(prefs->getBool(ApiAuthSession::kKeychainInUseKey), true);

    // A stored value the keychain lost is noticed, and the start after that asks nothing.
    await(keychain->inner.remove(kAccessKey));
    next = makeSession(backend.baseUrl());
    await(next->init());
    EXPECT_EQ(prefs->getBool(ApiAuthSession::kKeychainInUseKey), false);
}

TEST_F(ApiAuthSessionTest, SignOutKeepsCredentialsSoALaterRefreshSignsInAgain)
{
    await(session->init());
    await(session->setCredentials(" me@example.com ", "pw"));
    await(session->setSession(AuthSession{"a1", "r1"}));
    await(session->clearSession());
    EXPECT_EQ(keychain->value(kEmailKey), "me@example.com");
    EXPECT_EQ(keychain->value(kPasswordKey), "pw");

    backend.on("POST", "/auth/login", tokenAnswer("a2", "r2"));
    EXPECT_EQ(await(session->refreshOrLogin()), "a2");
    EXPECT_EQ(backend.count("POST", "/auth/refresh"), 0) << "no refresh token after sign-out";
    EXPECT_EQ(events(), (QList<bool>{true, false, true}));
}

// What refresh-or-login ends in, for each answer of "/auth/refresh" and "/auth/login".
TEST_F(ApiAuthSessionTest, RefreshOrLoginOutcomes)
{
    struct Case {
        const char* name;
        std::optional<FakeResponse> refresh; // nullopt: no refresh token stored
        std::optional<FakeResponse> login; // nullopt: no credentials stored
        std::optional<QString> token;
        bool cleared;
    };
    const auto unreachable = FakeResponse::dropped();
    const auto refused = FakeResponse::json(401, Json{{"detail", "expired"}});
    const auto noToken = FakeResponse::json(200, Json{{"ok", true}});
    const auto serverError = FakeResponse::json(503, Json::object());
    const Case cases[] = {
        {"refresh works", tokenAnswer("n1", "r2"), tokenAnswer("l1"), "n1", false},
        {"refresh answer without a token falls back to login", noToken, tokenAnswer("l1"), "l1", false},
        {"refused refresh, no credentials: signed out", refused, std::nullopt, std::nullopt, true},
        {"refused refresh, refused login: signed out", refused, refused, std::nullopt, true},
        {"login answer without a token: signed out", refused, noToken, std::nullopt, true},
        {"nothing stored: signed out", std::nullopt, std::nullopt, std::nullopt, true},
        {"unreachable refresh, no credentials: kept", unreachable, std::nullopt, std::nullopt, false},
        {"unreachable refresh and login: kept", unreachable, unreachable, std::nullopt, false},
        {"refused refresh, unreachable login: kept", refused, unreachable, std::nullopt, false},
        {"failing server: kept", serverError, serverError, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBackend server;
        // Each case is a run of its own: its keychain and its preferences.
        keychain = std::make_shared<RecordingSecureStorage>();
        prefs = std::make_shared<MemoryPreferencesStore>();
        keychain->seed(kAccessKey, "old");
        if (c.refresh) {
            keychain->seed(kRefreshKey, "r1");
            server.on("POST", "/auth/refresh", *c.refresh);
        }
        if (c.login) {
            keychain->seed(kEmailKey, "me@example.com");
            keychain->seed(kPasswordKey, "pw");
            server.on("POST", "/auth/login", *c.login);
        }
        auto subject = makeSession(server.baseUrl());
        QSignalSpy spy(subject.get(), &ApiAuthSession::sessionChanged);

        EXPECT_EQ(await(subject->refreshOrLogin()), c.token);
        if (c.cleared) {
            EXPECT_FALSE(subject->hasSession());
            EXPECT_FALSE(keychain->value(kAccessKey).has_value());
            ASSERT_EQ(spy.count(), 1);
            EXPECT_FALSE(spy.at(0).at(0).toBool());
        } else if (c.token) {
            EXPECT_EQ(keychain->value(kAccessKey), *c.token);
            ASSERT_EQ(spy.count(), 1);
            EXPECT_TRUE(spy.at(0).at(0).toBool());
        } else {
            EXPECT_EQ(subject->accessToken(), "old");
            EXPECT_EQ(keychain->value(kAccessKey), "old");
            EXPECT_EQ(spy.count(), 0);
        }
    }
}

// Lowers the time-out of refresh requests only, so the login after it has all the time it needs.
class ShortRefreshClient final : public HttpClient {
public:
    explicit ShortRefreshClient(std::shared_ptr<HttpClient> inner) : inner_(std::move(inner)) {}
    Task<HttpResponse> send(HttpRequest request) override
    {
        if (request.url.path().endsWith(QLatin1String("/auth/refresh")))
            request.headers.set(QStringLiteral("x-brellow-timeout-seconds"), QStringLiteral("1"));
        return inner_->send(std::move(request));
    }

private:
    std::shared_ptr<HttpClient> inner_;
};

TEST_F(ApiAuthSessionTest, RefreshThatTimesOutFallsBackToLogin)
{
    session = std::make_shared<ApiAuthSession>(
        backend.baseUrl(), std::make_shared<ShortRefreshClient>(plain), keychain, prefs);
    storeTokens("old", "r1");
    storeCredentials("me@example.com", "pw");
    backend.on("POST", "/auth/refresh", tokenAnswer("late").withHeaderDelay(std::chrono::hours(1)));
    backend.on("POST", "/auth/login", tokenAnswer("l1"));
    EXPECT_EQ(await(session->refreshOrLogin()), "l1");
}

TEST_F(ApiAuthSessionTest, ConcurrentCallersShareOneFlow)
{
    storeTokens("old", "r1");
    backend.on("POST", "/auth/refresh", tokenAnswer("n1", "r2").withHeaderDelay(200ms));
    std::vector<Task<std::optional<QString>>> callers;
    for (int i = 0; i < 5; ++i)
        callers.push_back(session->refreshOrLogin());
    for (auto& c : callers)
        EXPECT_EQ(await(std::move(c)), "n1");
    EXPECT_EQ(backend.count("POST", "/auth/refresh"), 1);

    // A flow that has ended is not reused.
    backend.on("POST", "/auth/refresh", tokenAnswer("n2", "r3"));
    EXPECT_EQ(await(session->refreshOrLogin()), "n2");
    EXPECT_EQ(backend.requestsTo("POST", "/auth/refresh").at(1).json(), (Json{{"refresh", "r2"}}));
}

} // namespace
