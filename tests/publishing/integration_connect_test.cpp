/*
 * Checks the step that connects a publishing platform by OAuth, and the choice of what an
 * integration tile shows at its end. Connecting asks the backend for an authorization address,
 * hands it to the link opener, has the integrations load again and records analytics events; a
 * failure ends in one message for the user. The fixture wires a real provider container to a fake
 * backend and a recording link opener, so the tests read the outcome from opened links, messages
 * and received requests.
 */
#include "publishing/integration_connect.h"

#include "core/platform_providers.h"
#include "data/network/integration_providers.h"
#include "data/network/network_providers.h"
#include "operations/analytics_service.h"
#include "operations/install_id_source.h"
#include "platform/app_info.h"
#include "support/auth_fixture.h"
#include "support/platform_fakes.h"

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// The capabilities of a platform that could publish directly once OAuth is done. There is no
// oauth_configured entry, which the tile test below relies on.
IntegrationStatusItem needsOAuth(const QString& platform, bool connected = false)
{
    return {platform, connected, Json{{"direct_publish_flag", true}, {"oauth_required", true}, {"media", true}}};
}

class IntegrationConnectTest : public AuthFixture {
protected:
    IntegrationConnectTest()
    {
        storeTokens("a1");
        // Analytics posts need an answer here because connectEvents() reads the events back from
        // the requests the backend received.
        backend.on("POST", "/analytics/events", FakeResponse::json(202, Json::object()));
        backend.on("GET", "/integrations", FakeResponse::json(200, Json{{"integrations", Json::array()}}));
        plugins.add<LinkOpener>(linkOpener);
        AnalyticsService::Deps deps;
        deps.api = api;
        deps.installIds = std::make_shared<InstallIdSource>(prefs);
        // The return type must be spelled out: a plain lambda would return a copy, and the
        // reference handed on would then point to a temporary.
        deps.appInfo = [this]() -> const AppInfo& { return appInfo; };
        ref = std::make_unique<ProviderContainer>(std::vector<Override>{
            platformPluginsProvider.overrideWithValue(&plugins),
            brellowApiProvider.overrideWithValue(api),
            apiBaseUrlProvider.overrideWithValue(backend.baseUrl()),
            httpClientProvider.overrideWithValue(authClient),
            analyticsServiceProvider.overrideWithValue(std::make_shared<AnalyticsService>(std::move(deps))),
        });
    }

    QStringList connect(const IntegrationStatusItem& item)
    {
        // Collects the messages of one attempt; an empty list means the user was told nothing,
        // which is how success looks.
        QStringList messages;
        await(connectIntegration(*ref, item, QStringLiteral("/settings"), [&](QString m) { messages << m; }));
        return messages;
    }

    std::vector<Json> connectEvents() const
    {
        std::vector<Json> out;
        for (const auto& r : backend.requestsTo("POST", "/analytics/events")) {
            // Looks only at the first event of each request and skips events of other names.
            const Json e = r.json()["events"][0];
            if (e["name"] == "integration_connect")
                out.push_back(e);
        }
        return out;
    }

    // Built from base class members, which exist before this class's own members, and ready when
    // the constructor body uses it.
    std::shared_ptr<BrellowApi> api = std::make_shared<BrellowApi>(backend.baseUrl(), plain, authClient, session);
    FixedAppInfo appInfo{"Corvanta", "1.0.0", "1"};
    PlatformPluginRegistry plugins;
    std::shared_ptr<RecordingLinkOpener> linkOpener = std::make_shared<RecordingLinkOpener>();
    // Declared last, so the container is destroyed first, while the plugin registry it points to
    // still exists.
    std::unique_ptr<ProviderContainer> ref;
};

} // namespace

TEST_F(IntegrationConnectTest, OpensTheAddressReloadsAndRecords)
{
    backend.on("GET", "/oauth/linkedin/authorize-url",
        FakeResponse::json(200, Json{{"url", "https://www.linkedin.com/oauth/v2/authorization?x=1"}}));
    // Waits for the first load to finish, so that its request is part of loadsBefore and cannot
    // pass for the reload.
    ASSERT_TRUE(waitUntil([&] { return ref->read(integrationsProvider).hasValue(); }));
    const int loadsBefore = backend.count("GET", "/integrations");

    // The padded, mixed-case name must reach the address and the events as "linkedin"; the answer
    // above is registered for that path only.
    EXPECT_TRUE(connect(needsOAuth(QStringLiteral(" LinkedIn "))).isEmpty());
    ASSERT_EQ(linkOpener->opened.size(), 1);
    EXPECT_EQ(linkOpener->opened[0].host(), "www.linkedin.com");
    (void)ref->read(integrationsProvider);
    // The read above asks the provider for its value again. Counting requests proves a new load,
    // where the value alone could still be the old one.
    ASSERT_TRUE(waitUntil([&] { return backend.count("GET", "/integrations") > loadsBefore; }))
        << "the integrations load again";

    const auto events = connectEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["status"], "requested");
    EXPECT_EQ(events[1]["status"], "succeeded");
    EXPECT_EQ(events[0]["route"], "/settings");
    EXPECT_EQ(events[0]["platform"], "linkedin");
    // Compared as text, so the order of the properties counts as well as their values.
    EXPECT_EQ(events[0]["properties"].dump(),
        R"({"usage_area":"publish","readiness_state":"direct_flagged_needs_oauth","connected":false})");
}

TEST_F(IntegrationConnectTest, FailuresEndInAMessage)
{
    // 404 and 405 both mean the server lacks the endpoint and share a message, 409 means missing
    // credentials, and 500 passes on the server's detail. The last three answers succeed but carry
    // a blank address, one that is not http, and one without a host.
    const struct {
        const char* name;
        FakeResponse answer;
        const char* message;
    } cases[] = {
        {"404", FakeResponse::json(404, Json{{"detail", "nope"}}),
            "OAuth endpoint unavailable for linkedin. Check the API server version."},
        {"405", FakeResponse::json(405, Json{{"detail", "nope"}}),
            "OAuth endpoint unavailable for linkedin. Check the API server version."},
        {"409", FakeResponse::json(409, Json{{"detail", "no creds"}}),
            "linkedin OAuth credentials missing on the server."},
        {"500", FakeResponse::json(500, Json{{"detail", "Boom"}}), "Unable to start OAuth for linkedin: Boom"},
        {"no url", FakeResponse::json(200, Json{{"url", " "}}),
            "Unable to start OAuth for linkedin: OAuth setup returned no URL"},
        {"not http", FakeResponse::json(200, Json{{"url", "file:///etc/passwd"}}), "Unable to open OAuth for linkedin"},
        {"no host", FakeResponse::json(200, Json{{"url", "https:///path"}}), "Unable to open OAuth for linkedin"},
    };
    for (const auto& c : cases) {
        // Registers the case's answer for the same path, so it must come before the connect call
        // that uses it.
        backend.on("GET", "/oauth/linkedin/authorize-url", c.answer);
        EXPECT_EQ(connect(needsOAuth(QStringLiteral("linkedin"))), QStringList{QString::fromUtf8(c.message)}) << c.name;
    }
    EXPECT_TRUE(linkOpener->opened.isEmpty()) << "nothing unsafe reaches the link opener";

    backend.on("GET", "/oauth/x/authorize-url", FakeResponse::json(200, Json{{"url", "https://x.com/auth"}}));
    // The address is valid this time, but the link opener reports that it could not open it. The
    // user sees the same message as for a refused address.
    linkOpener->answer = false;
    EXPECT_EQ(connect(needsOAuth(QStringLiteral("x"))), QStringList{"Unable to open OAuth for x"});
    EXPECT_EQ(connectEvents().back()["status"], "failed");

    // Last: a refused token ends the session for the requests after it.
    backend.on("GET", "/oauth/linkedin/authorize-url", FakeResponse::json(401, Json{{"detail", "expired"}}));
    EXPECT_EQ(
        connect(needsOAuth(QStringLiteral("linkedin"))), QStringList{"Sign in again to connect OAuth for linkedin."});
}

// The flags decide the trailing part only while the platform is not connected: the same flags give
// a button at first and just the icon once connected.
TEST(IntegrationTileTrailingTest, TrailingPartFollowsStateAndConnection)
{
    const struct {
        const char* name;
        IntegrationStatusItem item;
        IntegrationTileTrailing trailing;
    } cases[] = {
        {"needs oauth", needsOAuth("linkedin"), IntegrationTileTrailing::connectButton},
        {"connected", needsOAuth("linkedin", true), IntegrationTileTrailing::iconOnly},
        {"review", {"x", false, Json{{"direct_publish_flag", true}, {"app_review_required", true}}},
            IntegrationTileTrailing::reviewRequired},
        {"setup missing",
            {"x", false, Json{{"direct_publish_flag", true}, {"oauth_required", true}, {"oauth_configured", false}}},
            IntegrationTileTrailing::setupMissing},
        {"assisted", {"x", false, Json::object()}, IntegrationTileTrailing::iconOnly},
    };
    for (const auto& c : cases)
        EXPECT_EQ(integrationTileTrailing(c.item), c.trailing) << c.name;
}
