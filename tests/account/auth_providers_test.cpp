/*
 * Checks how the account providers depend on one another when they are read from a
 * ProviderContainer. The first two tests use the process-wide logger and runtime configuration, so
 * they skip themselves when these are already set up. The later tests override the base URL, the
 * plain HTTP client and the storages, so requests go to a FakeBackend and saved values stay in
 * memory. From there they follow a sign-in from the API or the controller through the shared
 * session to the state and user id that other providers hand out.
 */
#include "logging/app_logger.h"
#include "config/app_providers.h"
#include "account/auth_providers.h"
#include "operations/analytics_service.h"
#include "account/auth_controller.h"
#include "support/async_helpers.h"
#include "support/fake_backend.h"
#include "support/recording_network_log.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

TEST(AuthProviders, PlainClientNeedsTheLoggerFirst)
{
    // The logger is global to the process, so the expected error can occur only while nothing has
    // initialised it. Skipping keeps the result independent of the order of tests.
    if (AppLogger::isInitialized())
        GTEST_SKIP() << "the logger of this test program is initialised";
    ProviderContainer container;
    try {
        container.read(rawHttpClientProvider);
        // Reached only when the read does not throw. ADD_FAILURE records the failure without
        // throwing, so the catch below cannot swallow it.
        ADD_FAILURE() << "expected a state error";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), "AppLogger is not initialized.");
    }
}

TEST(AuthProviders, PlainClientThenNeedsTheConfigurationAndTakesItsTimeout)
{
    // Both globals must be untouched: the test walks from "logger ready, configuration missing" to
    // "both ready".
    if (AppLogger::isInitialized() || AppRuntimeConfig::isLoaded())
        GTEST_SKIP() << "this test program has set up the frame already";
    // Declared before the reset guard and therefore destroyed after it, so the logger is reset
    // before its directory is removed.
    QTemporaryDir dir;
    AppRuntimeConfig config;
    config.logDirectory = dir.path();
    AppLogger::initialize(config);
    // A destructor does the clean-up, so the globals are reset on every way out of the test,
    // including an exception. Left set, they would make the tests that need them unset skip.
    struct Reset {
        ~Reset()
        {
            AppLogger::resetForTests();
            AppRuntimeConfig::resetForTests();
        }
    } reset;

    const QString notLoaded = QStringLiteral("AppRuntimeConfig not initialized. Call AppRuntimeConfig.load() first.");
    // With the logger ready, the plain client's error moves on to the configuration, and the base
    // URL gives the same one. readRaw takes the common base type, which lets one loop cover both
    // providers.
    for (const ProviderBase* entry :
        std::initializer_list<const ProviderBase*>{&rawHttpClientProvider, &apiBaseUrlProvider}) {
        // A new container for each provider, so nothing kept from the first failed read can affect
        // the second.
        ProviderContainer container;
        try {
            container.readRaw(*entry);
            ADD_FAILURE() << "expected a state error from " << entry->name().toStdString();
        } catch (const StateError& e) {
            EXPECT_EQ(e.message(), notLoaded);
        }
    }

    config.httpTimeoutSeconds = 42;
    config.apiBaseUrl = QStringLiteral("https://backend.example/brellow/");
    AppRuntimeConfig::setInstance(config);
    // Only the two storages are overridden. The plain client, the base URL and the API are built
    // by their real providers from the configuration just set.
    ProviderContainer container({
        secureStorageProvider.overrideWithValue(std::make_shared<MemorySecureStorage>()),
        preferencesStoreProvider.overrideWithValue(std::make_shared<MemoryPreferencesStore>()),
    });
    EXPECT_EQ(container.read(rawHttpClientProvider)->defaultTimeout(), std::chrono::seconds(42));
    EXPECT_EQ(container.read(apiBaseUrlProvider), "https://backend.example/brellow/") << "taken as configured";
    // The API drops the trailing slash: the configured ".../brellow/" becomes ".../brellow", while
    // apiBaseUrlProvider above returns it unchanged.
    EXPECT_EQ(container.read(brellowApiProvider)->requests().baseUrl(), "https://backend.example/brellow");
}

TEST(AuthProviders, OneSessionIsSharedByTheClientsAndTheApi)
{
    FakeBackend backend;
    auto keychain = std::make_shared<MemorySecureStorage>();
    // Kept in a variable so that its address can be compared with the client the API ends up
    // using.
    auto raw = std::make_shared<NetworkLoggingClient>(
        std::chrono::seconds(60), std::make_shared<RecordingNetworkLog>());
    ProviderContainer container({
        apiBaseUrlProvider.overrideWithValue(backend.baseUrl()),
        rawHttpClientProvider.overrideWithValue(raw),
        secureStorageProvider.overrideWithValue(keychain),
        preferencesStoreProvider.overrideWithValue(std::make_shared<MemoryPreferencesStore>()),
    });

    auto api = container.read(brellowApiProvider);
    auto session = container.read(apiAuthSessionProvider);
    // Addresses are compared, not contents. A second session with equal contents would pass a
    // value comparison, yet would not see a token stored later in the first.
    EXPECT_EQ(&api->requests().session(), session.get());
    EXPECT_EQ(&api->requests().authClient(), container.read(httpClientProvider).get());
    EXPECT_EQ(&api->requests().plainClient(), raw.get());
    EXPECT_EQ(session->baseUrl(), backend.baseUrl());

    // Signing in through the API makes the authorising client send the token.
    backend.on("POST", "/auth/login", FakeResponse::json(200, Json{{"access", "a1"}}));
    backend.on("GET", "/auth/me", FakeResponse::json(200, Json{{"id", "u1"}}));
    await(api->login("me@example.com", "pw"));
    EXPECT_EQ(await(api->me()), (Json{{"id", "u1"}}));
    // The token "a1" comes from the login answer's "access" field, so finding it on the next
    // request shows that login stored it where the authorising client reads it.
    EXPECT_EQ(backend.requestsTo("GET", "/auth/me").at(0).bearerToken(), "a1");
    EXPECT_EQ(keychain->values().at("api_auth.access_token"), "a1");
}

TEST(AuthProviders, SignInStateFollowsTheOneControllerAndItsConfiguration)
{
    FakeBackend backend;
    auto raw = std::make_shared<NetworkLoggingClient>(
        std::chrono::seconds(60), std::make_shared<RecordingNetworkLog>());
    // These credentials make the controller sign in by itself. The test never calls signIn, yet
    // expects a login request carrying exactly this e-mail and password.
    AppRuntimeConfig config;
    config.apiAuthEmail = QStringLiteral("dev@example.com");
    config.apiAuthPassword = QStringLiteral("pw");
    ProviderContainer container({
        appRuntimeConfigProvider.overrideWithValue(config),
        apiBaseUrlProvider.overrideWithValue(backend.baseUrl()),
        rawHttpClientProvider.overrideWithValue(raw),
        secureStorageProvider.overrideWithValue(std::make_shared<MemorySecureStorage>()),
        preferencesStoreProvider.overrideWithValue(std::make_shared<MemoryPreferencesStore>()),
    });
    // The delay holds back the login answer for 50 ms, so the sign-in does not finish at once and
    // the initializing state can be observed first.
    backend.on("POST", "/auth/login",
        FakeResponse::json(200, Json{{"access", "a1"}}).withHeaderDelay(std::chrono::milliseconds(50)));
    backend.on("GET", "/auth/me", FakeResponse::json(200, Json{{"id", "u1"}}));

    std::vector<std::pair<std::optional<AuthStatus>, AuthStatus>> changes;
    // The final true asks for a call with the current state right away. That call has no previous
    // state, which is why the first recorded pair is (none, initializing).
    auto sub = container.listen(
        authStateProvider,
        [&](const std::optional<AuthState>& previous, const AuthState& next) {
            changes.emplace_back(previous ? std::optional(previous->status) : std::nullopt, next.status);
        },
        true);
    auto controller = container.read(authControllerProvider);
    EXPECT_EQ(controller.get(), container.read(authControllerProvider).get());
    // The sign-in was started by the controller itself and leaves no task here to await, so the
    // state is polled until it arrives.
    ASSERT_TRUE(waitUntil([&] { return container.read(authStateProvider).status == AuthStatus::authenticated; }));
    EXPECT_EQ(container.read(authStateProvider), controller->state());
    EXPECT_EQ(backend.requestsTo("POST", "/auth/login").at(0).json(),
        (Json{{"email", "dev@example.com"}, {"password", "pw"}}));
    // An ASSERT, because front() and back() on an empty vector are undefined behaviour.
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.front(), std::make_pair(std::optional<AuthStatus>(), AuthStatus::initializing));
    EXPECT_EQ(changes.back(), std::make_pair(std::optional(AuthStatus::initializing), AuthStatus::authenticated));

    await(controller->signOut());
    EXPECT_EQ(container.read(authStateProvider), AuthState::make(AuthStatus::unauthenticated));
}

TEST(AuthProviders, AnalyticsUserIdIsTheSignedInProfilesId)
{
    FakeBackend backend;
    auto raw = std::make_shared<NetworkLoggingClient>(
        std::chrono::seconds(60), std::make_shared<RecordingNetworkLog>());
    ProviderContainer container({
        appRuntimeConfigProvider.overrideWithValue(AppRuntimeConfig{}),
        apiBaseUrlProvider.overrideWithValue(backend.baseUrl()),
        rawHttpClientProvider.overrideWithValue(raw),
        secureStorageProvider.overrideWithValue(std::make_shared<MemorySecureStorage>()),
        preferencesStoreProvider.overrideWithValue(std::make_shared<MemoryPreferencesStore>()),
    });
    // The reader is a function obtained once and called at three points. Its answer has to follow
    // the current sign-in state, not the state at the time it was read.
    const AnalyticsUserIdReader userId = container.read(analyticsUserIdReaderProvider);
    EXPECT_EQ(userId(), std::nullopt);
    EXPECT_FALSE(container.exists(authControllerProvider)) << "asking does not start the sign-in";

    auto controller = container.read(authControllerProvider);
    // Waits for the controller's start to finish, so that the signed-out answer below is a settled
    // one and the start cannot overlap the signIn that follows.
    await(controller->restored());
    EXPECT_EQ(userId(), std::nullopt) << "signed out";
    backend.on("POST", "/auth/login", FakeResponse::json(200, Json{{"access", "a1"}}));
    // The id has a space on both sides; the reader is expected to return it trimmed, so " u1 "
    // gives "u1".
    backend.on("GET", "/auth/me", FakeResponse::json(200, Json{{"id", " u1 "}, {"email", "me@example.com"}}));
    ASSERT_TRUE(await(controller->signIn("me@example.com", "pw")));
    EXPECT_EQ(userId(), "u1");
}

} // namespace
