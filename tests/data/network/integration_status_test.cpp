/*
 * Checks how the list of platform connections is built, first as a plain merge of backend rows
 * over built-in defaults and then as a provider that loads it over HTTP. The merge tests pass JSON
 * straight in and compare order, flags and capabilities. The loading tests put a signed-in client
 * and a base URL into a container, read the provider and wait until it is no longer loading. An
 * answer without a list yields the defaults, while an error status, an unreadable body or an
 * unreachable host yields an error.
 */
#include "data/network/api_auth_client.h"
#include "data/network/http_exceptions.h"
#include "data/network/integration_status.h"
#include "data/network/network_logging_client.h"
#include "account/auth_providers.h"
#include "data/network/integration_providers.h"
#include "support/async_helpers.h"
#include "support/fake_backend.h"
#include "support/recording_network_log.h"

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

QStringList platformsOf(const std::vector<IntegrationStatusItem>& items)
{
    QStringList out;
    for (const auto& item : items)
        out << item.platform;
    return out;
}

// The order of the defaults, which the merged list keeps. The tests below index into it, so moving
// an entry changes what they check.
const QStringList kDefaultOrder{
    "x", "linkedin", "reddit", "facebook", "instagram", "xiaohongshu", "youtube", "substack", "medium"};

TEST(IntegrationMerge, DefaultsStandForAnEmptyList)
{
    const auto merged = mergeIntegrationStatusRows(Json::array());
    EXPECT_EQ(platformsOf(merged), kDefaultOrder);
    EXPECT_EQ(merged, defaultIntegrationStatuses());
    for (const auto& item : merged)
        EXPECT_FALSE(item.connected) << item.platform.toStdString();
    // Compared as text, so the order of the keys counts too. The entries checked here are x,
    // instagram, youtube and medium, whose default capabilities differ.
    EXPECT_EQ(merged[0].capabilities.dump(),
        R"({"direct_publish":false,"direct_publish_flag":true,"oauth_required":true,"oauth_configured":false,"media":false})");
    EXPECT_EQ(merged[4].capabilities.dump(),
        R"({"direct_publish":false,"direct_publish_flag":true,"oauth_required":true,"oauth_configured":false,)"
        R"("app_review_required":true,"media":true})");
    EXPECT_EQ(merged[6].capabilities.dump(),
        R"({"direct_publish":false,"direct_publish_flag":true,"oauth_required":true,"oauth_configured":false,)"
        R"("upload":true,"metadata":true})");
    EXPECT_EQ(merged[8].capabilities.dump(), R"({"direct_publish":false,"article":true})");
}

TEST(IntegrationMerge, BackendRowsOverlayTheirDefaultAndTheRestFollowByKey)
{
    // Rows are matched by trimmed, lower-case platform name, so " X " meets the default "x". The
    // bare string is skipped, and the remaining rows cover unknown, missing, blank and repeated
    // platforms.
    const Json rows = Json::parse(R"([
        {"platform": " X ", "connected": true, "capabilities": {"direct_publish": true, "threads_api": true}},
        "not a row",
        {"platform": "threads", "connected": "yes"},
        {"platform": "bluesky", "connected": true, "capabilities": null},
        {"connected": true, "capabilities": {"first": true}},
        {"platform": "   ", "capabilities": {"second": true}},
        {"platform": "medium", "connected": false, "capabilities": {"article": false}},
        {"platform": "Medium", "connected": true}
    ])");
    const auto merged = mergeIntegrationStatusRows(rows);
    // Rows with a default take its place and show their own trimmed spelling. The others follow
    // sorted by key, so "bluesky" comes before "threads" although it was sent later.
    EXPECT_EQ(platformsOf(merged),
        (QStringList{"X", "linkedin", "reddit", "facebook", "instagram", "xiaohongshu", "youtube", "substack", "Medium",
            "bluesky", "threads", "unknown"}));

    // The row's platform text and flag, the default's capabilities overlaid by the row's.
    EXPECT_TRUE(merged[0].connected);
    // "direct_publish" changes value but keeps its position, the untouched defaults remain, and
    // the new "threads_api" is added at the end.
    EXPECT_EQ(merged[0].capabilities.dump(),
        R"({"direct_publish":true,"direct_publish_flag":true,"oauth_required":true,"oauth_configured":false,)"
        R"("media":false,"threads_api":true})");
    // The later "Medium" row replaced the earlier one.
    EXPECT_TRUE(merged[8].connected);
    // The earlier row's "article": false is gone with that row. The later one has no capabilities,
    // so the default's true stands.
    EXPECT_EQ(merged[8].capabilities.dump(), R"({"direct_publish":false,"article":true})");
    EXPECT_TRUE(merged[9].connected);
    // Null capabilities on a platform without a default leave an empty object.
    EXPECT_EQ(merged[9].capabilities, Json::object());
    EXPECT_FALSE(merged[10].connected) << "only exactly true connects";
    // Rows without a platform collect under "unknown", the last one winning.
    EXPECT_EQ(merged[11].capabilities.dump(), R"({"second":true})");
    // The first row without a platform was connected, but the last one has no flag, so nothing of
    // the earlier row carries over.
    EXPECT_FALSE(merged[11].connected);
}

TEST(IntegrationMerge, RowsOfTheWrongKindFailTheRead)
{
    // A platform or capabilities value of the wrong kind rejects the whole list, unlike an entry
    // that is not an object, which is skipped. Null counts as missing and is accepted.
    EXPECT_THROW(mergeIntegrationStatusRows(Json::parse(R"([{"platform": 5}])")), FormatException);
    EXPECT_THROW(
        mergeIntegrationStatusRows(Json::parse(R"([{"platform": "x", "capabilities": []}])")), FormatException);
    EXPECT_NO_THROW(mergeIntegrationStatusRows(Json::parse(R"([{"platform": null, "capabilities": null}])")));
}

// Loads the provider through the same kind of client the application uses for authorised calls,
// with storage held in memory.
class IntegrationsLoad : public ::testing::Test {
protected:
    // The authorising client over `plain`, signed in with "a1".
    std::unique_ptr<ProviderContainer> containerFor(const QString& baseUrl)
    {
        auto keychain = std::make_shared<MemorySecureStorage>();
        // The token is written before the session is created, so the session finds it in storage
        // and the request goes out as "Bearer a1".
        await(keychain->write("api_auth.access_token", "a1"));
        auto session =
            std::make_shared<ApiAuthSession>(baseUrl, plain, keychain, std::make_shared<MemoryPreferencesStore>());
        auto client = std::make_shared<ApiAuthClient>(plain, session, baseUrl);
        // The provider under test is not overridden, only the address and client it depends on, so
        // its real loading and merging code runs.
        return std::make_unique<ProviderContainer>(std::vector<Override>{
            apiBaseUrlProvider.overrideWithValue(baseUrl),
            httpClientProvider.overrideWithValue(client),
        });
    }

    // Reads the provider and waits for it to settle.
    AsyncValue<std::vector<IntegrationStatusItem>> load(ProviderContainer& container)
    {
        // The first read starts the load. The wait then repeats the read until the state is a
        // value or an error, and the last read returns that state.
        container.read(integrationsProvider);
        waitUntil([&] { return !container.read(integrationsProvider).isLoading(); });
        return container.read(integrationsProvider);
    }

    FakeBackend backend;
    std::shared_ptr<NetworkLoggingClient> plain = std::make_shared<NetworkLoggingClient>(
        std::chrono::seconds(60), std::make_shared<RecordingNetworkLog>());
};

TEST_F(IntegrationsLoad, MergesTheAnswerAndReloadsWhenInvalidated)
{
    backend.on("GET", "/integrations",
        FakeResponse::json(200,
            Json::parse(
                R"({"integrations": [{"platform": "bluesky", "connected": true}, {"platform": "reddit", "connected": true}]})")));
    // The extra slash must not reach the request, whose target is checked below.
    auto container = containerFor(backend.baseUrl() + "/");
    auto value = load(*container);
    ASSERT_TRUE(value.hasValue()) << value.errorText().toStdString();
    // "bluesky" has no default and goes last, while "reddit" turns on its default entry at index
    // 2.
    EXPECT_EQ(platformsOf(*value.valueOrNull()).last(), "bluesky");
    EXPECT_TRUE(value.valueOrNull()->at(2).connected);
    EXPECT_EQ(backend.requests().at(0).target, "/brellow/integrations");
    EXPECT_EQ(backend.requests().at(0).bearerToken(), "a1");

    // Without a list the defaults stand in.
    for (const char* body : {R"({})", R"({"integrations": {"x": true}})", R"({"integrations": null})"}) {
        backend.on("GET", "/integrations", FakeResponse::text(200, body, "application/json"));
        // Without invalidating, the container would hand back the value it already holds and the
        // new script would not be asked for. One first load and three reloads make the count of 4
        // below.
        container->invalidate(integrationsProvider);
        value = load(*container);
        ASSERT_TRUE(value.hasValue()) << body;
        EXPECT_EQ(*value.valueOrNull(), defaultIntegrationStatuses()) << body;
    }
    EXPECT_EQ(backend.count("GET", "/integrations"), 4);
}

TEST_F(IntegrationsLoad, FailureTexts)
{
    auto container = containerFor(backend.baseUrl());
    backend.on("GET", "/integrations", FakeResponse::json(503, Json{{"detail", "Maintenance"}}));
    auto value = load(*container);
    // The text carries the status only; the "Maintenance" detail from the body does not appear in
    // it.
    EXPECT_EQ(value.errorText(), "Exception: Failed loading integrations: 503");
    EXPECT_FALSE(value.hasValue()) << "no fallback to the defaults on failure";

    // A top-level array or text that is not JSON is an error, whereas an object without a usable
    // list gives the defaults.
    for (const char* body : {"[1, 2]", "not json"}) {
        backend.on("GET", "/integrations", FakeResponse::text(200, body, "application/json"));
        container->invalidate(integrationsProvider);
        value = load(*container);
        ASSERT_TRUE(value.hasError()) << body;
        // The stored exception is thrown again so that its type can be checked, not just its text.
        EXPECT_THROW(std::rethrow_exception(value.errorPtr()), FormatException) << body;
    }

    // Nothing listens on this port, so the connection itself fails. The message names the host
    // without its port or path.
    auto unreachable = containerFor(QStringLiteral("http://127.0.0.1:%1/brellow").arg(closedLoopbackPort()));
    value = load(*unreachable);
    EXPECT_EQ(value.errorText(),
        QString::fromUtf8("Can\u2019t reach 127.0.0.1. Check your network or VPN, then retry. "
                          "Technical details are in app logs."));
    // With an empty host the message speaks of "the API server" instead.
    EXPECT_EQ(IntegrationLoadException(QString()).toString(),
        QString::fromUtf8("Can\u2019t reach the API server. Check your network or VPN, then retry. "
                          "Technical details are in app logs."));
}

TEST_F(IntegrationsLoad, ATimeOutNamesTheHostToo)
{
    // Replaced before containerFor runs, because the session and the authorising client take their
    // pointer to the plain client there. A later change would leave them with the 60 s one.
    plain =
        std::make_shared<NetworkLoggingClient>(std::chrono::milliseconds(200), std::make_shared<RecordingNetworkLog>());
    // The hour's delay is far beyond the 200 ms limit, so neither attempt can be answered in time.
    backend.on("GET", "/integrations",
        FakeResponse::json(200, Json::object()).withHeaderDelay(std::chrono::hours(1)));
    auto container = containerFor(backend.baseUrl());
    const auto value = load(*container);
    ASSERT_TRUE(value.hasError());
    // A time-out is reported as the same exception type that carries the "Can't reach" text, not
    // as a bare transport error.
    EXPECT_THROW(std::rethrow_exception(value.errorPtr()), IntegrationLoadException);
    EXPECT_EQ(backend.count("GET", "/integrations"), 2) << "after the plain client's one retry";
}

} // namespace
