/*
 * Checks which requests carry the stored access token and what follows a 401. A 401 on a protected
 * backend path leads to one refresh, or a login when only credentials are stored, and then to one
 * resend with the new token; whatever that second try returns goes to the caller. Other origins
 * and public paths take no part in this. The tests store tokens first, then read the outcome from
 * the requests the fake backend recorded and from the keychain.
 */
#include "support/auth_fixture.h"

using namespace corvanta;
using namespace corvanta::testing;
using namespace std::chrono_literals;

namespace {

class ApiAuthClientTest : public AuthFixture {};

TEST_F(ApiAuthClientTest, BearerGoesOnlyToProtectedPathsOfTheBackend)
{
    storeTokens("tok");
    // With the check on, a path sent without a token could be answered 401 and start a login or
    // resend; the exact count of one request below relies on that not happening.
    backend.disableBearerCheck();
    backend.setDefaultHandler([](const RecordedRequest&) { return FakeResponse::json(200, Json::object()); });

    // Public paths match whole and case-sensitively: "/healthz" merely begins like "/health",
    // "/admin/login" merely ends like "/auth/login", and "/Auth/Login" differs in case, so all
    // three get the token.
    const std::pair<const char*, bool> cases[] = {
        {"/health", false},
        {"/status/health", false},
        {"/auth/login", false},
        {"/auth/signup", false},
        {"/auth/refresh", false},
        {"/auth/forgot-password", false},
        {"/auth/reset-password", false},
        {"/healthz", true},
        {"/health-check", true},
        {"/auth/logout", true},
        {"/auth/me", true},
        {"/admin/login", true},
        {"/posts", true},
        {"/Auth/Login", true},
    };
    for (const auto& [path, expectBearer] : cases) {
        // Forgets the previous path's request, so that seen[0] belongs to this one.
        backend.clearRequests();
        await(authClient->get(backend.url(path)));
        const auto seen = backend.requests();
        ASSERT_EQ(seen.size(), 1u) << path;
        EXPECT_EQ(seen[0].bearerToken().has_value(), expectBearer) << path;
        if (expectBearer) {
            EXPECT_EQ(seen[0].bearerToken(), "tok") << path;
        }
    }
}

TEST_F(ApiAuthClientTest, AnotherOriginGetsNoTokenAndItsUnauthorizedAnswerIsReturned)
{
    // A refresh token is stored, so a refresh would be possible; its absence below comes from the
    // origin, not from having nothing to send.
    storeTokens("tok", "r1");
    FakeBackend other;
    other.on("GET", "/image.png", FakeResponse::json(401, Json{{"detail", "no"}}));

    auto response = await(authClient->get(other.url("/image.png")));
    EXPECT_EQ(response.statusCode(), 401);
    EXPECT_FALSE(other.requests().at(0).header("authorization").has_value());
    EXPECT_EQ(other.requests().size(), 1u);
    EXPECT_EQ(backend.count("POST", "/auth/refresh"), 0);
}

TEST_F(ApiAuthClientTest, UnauthorizedAnswerOfAPublicRouteIsReturnedWithoutRefresh)
{
    storeTokens("tok", "r1");
    backend.on("POST", "/auth/forgot-password", FakeResponse::json(401, Json{{"detail", "nope"}}));
    auto response = await(authClient->post(backend.url("/auth/forgot-password"), {}, "{}"));
    EXPECT_EQ(response.statusCode(), 401);
    EXPECT_EQ(backend.count("POST", "/auth/refresh"), 0);
}

TEST_F(ApiAuthClientTest, RefreshesOnceAfterAnUnauthorizedAnswerAndResendsTheSameRequest)
{
    storeTokens("old", "r1");
    // Only "new" is accepted, so the first try with "old" gets a 401 and the resend succeeds.
    backend.setValidToken("new");
    backend.on("POST", "/auth/refresh", tokenAnswer("new", "r2"));
    // Echoes the body, so the caller's answer also shows that the resent request still had its
    // content.
    backend.on("PATCH", "/auth/me", [](const RecordedRequest& r) { return FakeResponse::json(200, r.json()); });

    auto response = await(authClient->patch(
        backend.url("/auth/me"), HttpHeaders{{"content-type", "application/json"}}, "{\"displayName\":\"Ann\"}"));
    EXPECT_EQ(response.statusCode(), 200);
    EXPECT_EQ(await(response.text()), "{\"displayName\":\"Ann\"}");

    const auto sent = backend.requestsTo("PATCH", "/auth/me");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].bearerToken(), "old");
    EXPECT_EQ(sent[1].bearerToken(), "new");
    EXPECT_EQ(sent[1].body, sent[0].body);
    EXPECT_EQ(sent[1].header("content-type"), "application/json");
    // The refresh spends r1, and the r2 it returns must replace it in the keychain, or the next
    // refresh would send the old one.
    EXPECT_EQ(backend.requestsTo("POST", "/auth/refresh").at(0).json(), (Json{{"refresh", "r1"}}));
    EXPECT_EQ(keychain->value(kAccessKey), "new");
    EXPECT_EQ(keychain->value(kRefreshKey), "r2");
}

TEST_F(ApiAuthClientTest, SecondUnauthorizedAnswerReachesTheCaller)
{
    storeTokens("old", "r1");
    // Neither "old" nor "new" is accepted, so the resend fails too. The counts, two GETs and one
    // refresh, show that the client does not loop.
    backend.setValidToken("something-else");
    backend.on("POST", "/auth/refresh", tokenAnswer("new", "r2"));

    auto response = await(authClient->get(backend.url("/posts")));
    EXPECT_EQ(response.statusCode(), 401);
    EXPECT_EQ(backend.count("GET", "/posts"), 2);
    EXPECT_EQ(backend.count("POST", "/auth/refresh"), 1);
}

TEST_F(ApiAuthClientTest, WithoutATokenTheRequestGoesBareAndOneReLoginIsTried)
{
    storeCredentials("me@example.com", "pw");
    backend.setValidToken("fresh");
    backend.on("POST", "/auth/login", tokenAnswer("fresh"));
    backend.on("GET", "/posts", FakeResponse::json(200, Json::array()));

    auto response = await(authClient->get(backend.url("/posts")));
    EXPECT_EQ(response.statusCode(), 200);
    const auto sent = backend.requestsTo("GET", "/posts");
    ASSERT_EQ(sent.size(), 2u);
    // With no token to send, the first request has no authorization header at all, rather than an
    // empty one.
    EXPECT_FALSE(sent[0].header("authorization").has_value());
    EXPECT_EQ(sent[1].bearerToken(), "fresh");
    EXPECT_EQ(backend.count("POST", "/auth/refresh"), 0);
}

TEST_F(ApiAuthClientTest, WithNothingStoredTheUnauthorizedAnswerIsReturnedAfterOneTry)
{
    backend.setValidToken("unknown");
    auto response = await(authClient->get(backend.url("/posts")));
    EXPECT_EQ(response.statusCode(), 401);
    // No new token could be had, so a resend would only repeat the same 401.
    EXPECT_EQ(backend.count("GET", "/posts"), 1);
    EXPECT_EQ(backend.count("POST", "/auth/refresh") + backend.count("POST", "/auth/login"), 0);
}

TEST_F(ApiAuthClientTest, FiveConcurrentUnauthorizedAnswersShareOneRefresh)
{
    storeTokens("old", "r1");
    // No client holds this token, so each first request with "old" is refused until the refresh
    // handler makes "new" the valid one.
    backend.setValidToken("old-but-revoked");
    backend.on("POST", "/auth/refresh", [this](const RecordedRequest&) {
        backend.setValidToken("new");
        // The delay keeps the refresh under way while the other 401s arrive, so those callers have
        // a running refresh to join.
        return tokenAnswer("new", "r2").withHeaderDelay(300ms);
    });
    backend.setDefaultHandler([](const RecordedRequest& r) {
        return FakeResponse::json(200, Json{{"path", toStd(r.path)}});
    });

    // All five are created before the first is awaited; awaiting them one by one would let later
    // requests start with "new" already stored.
    std::vector<Task<HttpResponse>> inFlight;
    for (int i = 0; i < 5; ++i)
        inFlight.push_back(authClient->get(backend.url(QStringLiteral("/items/%1").arg(i))));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(await(std::move(inFlight[i])).statusCode(), 200) << i;

    EXPECT_EQ(backend.count("POST", "/auth/refresh"), 1);
    for (int i = 0; i < 5; ++i) {
        const auto sent = backend.requestsTo("GET", QStringLiteral("/items/%1").arg(i));
        ASSERT_EQ(sent.size(), 2u) << i;
        EXPECT_EQ(sent[0].bearerToken(), "old");
        EXPECT_EQ(sent[1].bearerToken(), "new");
    }
    // The shared refresh changes the session once, so listeners hear of it once and not five
    // times.
    EXPECT_EQ(sessionEvents.count(), 1);
}

} // namespace
