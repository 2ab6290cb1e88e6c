/*
 * Exercises the account calls of an HTTP API class against a scripted backend and checks what is
 * sent, what comes back and what lands in the keychain. The fixture tests script an answer for a
 * method and path, await the call and then read the recorded requests, so the scripting has to
 * come before the call. The API object shares its clients and session with the fixture, which lets
 * a test put tokens in place first or see what a login stored. Helpers for error texts, token
 * pairs and profile payloads are checked directly on literal input.
 */
#include "support/auth_fixture.h"

#include "data/network/http_exceptions.h"
#include "data/network/url_paths.h"

using namespace corvanta;
using namespace corvanta::testing;
using namespace std::chrono_literals;

namespace {

class BrellowApiTest : public AuthFixture {
protected:
    // The base fixture is constructed first, so the backend already has its address when this
    // initialiser reads it.
    BrellowApi api{backend.baseUrl(), plain, authClient, session};
};

TEST_F(BrellowApiTest, BaseUrlLosesTrailingSlashesAndKeepsItsPath)
{
    // The base URL ends in "/brellow", so with the slashes kept the request would go to
    // "/brellow///auth/forgot-password".
    BrellowApi slashed(backend.baseUrl() + "//", plain, authClient, session);
    EXPECT_EQ(slashed.requests().baseUrl(), backend.baseUrl());
    backend.on("POST", "/auth/forgot-password", FakeResponse::json(200, Json::object()));
    await(slashed.forgotPassword("  me@example.com "));
    const auto sent = backend.requestsTo("POST", "/auth/forgot-password");
    ASSERT_EQ(sent.size(), 1u);
    // Routes are scripted without the base path, while the recorded target includes it.
    EXPECT_EQ(sent[0].target, "/brellow/auth/forgot-password");
    EXPECT_EQ(sent[0].json(), (Json{{"email", "me@example.com"}}));
    EXPECT_EQ(sent[0].header("content-type"), "application/json; charset=utf-8");
}

TEST_F(BrellowApiTest, LoginStoresCredentialsBeforeTokensAndAnnouncesTheSession)
{
    backend.on("POST", "/auth/login", tokenAnswer("a1", "r1"));
    // The email is trimmed but the password is sent and stored as typed, because its blanks may
    // belong to it.
    const auto pair = await(api.login(" me@example.com ", " pw "));
    EXPECT_EQ(pair, (AuthSession{"a1", "r1"}));
    EXPECT_EQ(backend.requestsTo("POST", "/auth/login").at(0).json(),
        (Json{{"email", "me@example.com"}, {"password", " pw "}}));
    // The whole list is compared, so an extra recorded operation fails the test just as a wrong
    // order does.
    EXPECT_EQ(keychain->operations,
        (QStringList{"write " + kEmailKey, "write " + kPasswordKey, "write " + kAccessKey, "write " + kRefreshKey}));
    EXPECT_EQ(keychain->value(kEmailKey), "me@example.com");
    EXPECT_EQ(keychain->value(kPasswordKey), " pw ");
    EXPECT_TRUE(session->hasSession());
    // Storing two tokens still announces the session once.
    EXPECT_EQ(sessionEvents.count(), 1);
}

TEST_F(BrellowApiTest, LoginFallsBackToTheAdminRouteOnlyOn404Or405)
{
    for (int status : {404, 405, 401, 500}) {
        SCOPED_TRACE(status);
        // The loop reuses one backend. Without this, the 401 round would count the two admin
        // logins left by the 404 and 405 rounds, and at(0) would read a request from an earlier
        // round.
        backend.clearRequests();
        backend.on("POST", "/auth/login", FakeResponse::json(status, Json{{"detail", "Invalid credentials"}}));
        backend.on("POST", "/admin/login", FakeResponse::json(200, Json{{"token", "admin-token"}}));
        const bool fallsBack = status == 404 || status == 405;
        if (fallsBack) {
            EXPECT_EQ(await(api.login("root@example.com", "pw")).accessToken, "admin-token");
            // The fallback resends the same body, compared byte for byte.
            EXPECT_EQ(backend.requestsTo("POST", "/admin/login").at(0).body,
                backend.requestsTo("POST", "/auth/login").at(0).body);
        } else {
            try {
                await(api.login("root@example.com", "pw"));
                // Keeps a call that returns normally from passing unnoticed. The try block is used
                // because the caught exception's status and message are checked as well.
                ADD_FAILURE() << "expected ApiAuthException";
            } catch (const ApiAuthException& e) {
                EXPECT_EQ(e.statusCode(), status);
                EXPECT_EQ(e.message(), "Invalid credentials");
            }
            EXPECT_EQ(backend.count("POST", "/admin/login"), 0);
        }
    }
}

TEST_F(BrellowApiTest, TokenPayloadsThatSignInAndThatDoNot)
{
    backend.on("POST", "/auth/login", FakeResponse::json(200, Json{{"token", "t1"}}));
    EXPECT_EQ(await(api.login("me@example.com", "pw")).accessToken, "t1");

    // The second login starts from a new session, and the operation log is emptied because the
    // first login has already written to the keychain.
    auto fresh = makeSession(backend.baseUrl());
    keychain->operations.clear();
    BrellowApi other(backend.baseUrl(), plain, authClient, fresh);
    // An "access" value that is present but not text is not replaced by "token", so "t2" is
    // ignored and the login fails although the status is 200.
    backend.on("POST", "/auth/login", FakeResponse::json(200, Json{{"access", 42}, {"token", "t2"}}));
    try {
        await(other.login("me@example.com", "pw"));
        ADD_FAILURE() << "expected ApiAuthException";
    } catch (const ApiAuthException& e) {
        EXPECT_EQ(e.statusCode(), 200);
        EXPECT_EQ(e.toString(), "ApiAuthException(200, Login succeeded but token payload was invalid)");
    }
    EXPECT_TRUE(keychain->operations.isEmpty()) << "nothing is stored";

    // A refresh token alone does not sign in. The error keeps the real status, 201 here, and names
    // signup instead of login.
    backend.on("POST", "/auth/signup", FakeResponse::json(201, Json{{"refresh", "r"}}));
    try {
        await(other.signup("me@example.com", "pw"));
        ADD_FAILURE() << "expected ApiAuthException";
    } catch (const ApiAuthException& e) {
        EXPECT_EQ(e.statusCode(), 201);
        EXPECT_EQ(e.message(), "Signup succeeded but token payload was invalid");
    }
}

TEST_F(BrellowApiTest, SignupSendsTheDisplayNameOnlyWhenNotBlank)
{
    backend.on("POST", "/auth/signup", tokenAnswer("a1"));
    // Three blanks trim to nothing, so the key is left out altogether. The exact comparison below
    // would also reject an empty "displayName".
    await(api.signup(" new@example.com ", "pw", "   "));
    await(api.signup("new@example.com", "pw", " Ann "));
    const auto sent = backend.requestsTo("POST", "/auth/signup");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].json(), (Json{{"email", "new@example.com"}, {"password", "pw"}}));
    EXPECT_EQ(sent[1].json(), (Json{{"email", "new@example.com"}, {"password", "pw"}, {"displayName", "Ann"}}));
}

TEST(BrellowApiErrors, ExtractErrorMessage)
{
    // The first key that is present and not null decides alone: an empty or non-text "message"
    // gives the fallback even when "error" or "detail" holds usable text, while a null "message"
    // lets "error" speak.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"message": "  Bad input  "})", "Bad input"},
        {R"({"message": "", "error": "Other"})", "Fallback"},
        {R"({"message": null, "error": "Other"})", "Other"},
        {R"({"detail": "Only detail"})", "Only detail"},
        {R"({"message": 12, "detail": "x"})", "Fallback"},
        {R"({"error": {"code": 1}})", "Fallback"},
        {R"({})", "Fallback"},
        {R"(not json)", "Fallback"},
        {R"(["message"])", "Fallback"},
        {"", "Fallback"},
    };
    // Text that is not JSON, and an empty body, must pass through decoding without an exception
    // for the fallback to be reached.
    for (const auto& [body, expected] : cases)
        EXPECT_EQ(extractErrorMessage(decodeAnswerJson(body), "Fallback"), expected) << body;
    EXPECT_EQ(ApiAuthException(401, "Invalid credentials").toString(), "ApiAuthException(401, Invalid credentials)");
}

TEST_F(BrellowApiTest, FailedAnswersBecomeApiAuthExceptions)
{
    // An HTML error page has no message to extract, so the call's own fallback text is expected
    // along with the status.
    backend.on("POST", "/auth/reset-password", FakeResponse::text(500, "<html>oops</html>", "text/html"));
    try {
        await(api.resetPassword(" tok ", " new pw "));
        ADD_FAILURE() << "expected ApiAuthException";
    } catch (const ApiAuthException& e) {
        EXPECT_EQ(e.statusCode(), 500);
        EXPECT_EQ(e.message(), "Failed to reset password");
    }
    EXPECT_EQ(backend.requestsTo("POST", "/auth/reset-password").at(0).json(),
        (Json{{"token", "tok"}, {"password", " new pw "}}));

    // Bytes that are not UTF-8 in a JSON answer fail the call.
    backend.on("POST", "/auth/forgot-password", FakeResponse::text(400, "{\"message\":\"\xff\"}", "application/json"));
    // The 400 status does not turn this into an ApiAuthException: the decoding error comes through
    // instead, unlike plain non-JSON text, which only leads to the fallback message.
    EXPECT_THROW(await(api.forgotPassword("me@example.com")), FormatException);
}

TEST(AuthSessionJson, ReadsTheTokenPair)
{
    struct Case {
        const char* body;
        AuthSession expected;
    };
    // A missing or null "access" gives way to "token", but a number there yields an empty access
    // token without looking at "token". Missing values become empty strings.
    const Case cases[] = {
        {R"({"access": "a", "refresh": "r"})", {"a", "r"}},
        {R"({"token": "t"})", {"t", ""}},
        {R"({"access": null, "token": "t"})", {"t", ""}},
        {R"({"access": 5, "token": "t"})", {"", ""}},
        {R"({"refresh": null})", {"", ""}},
        {R"({})", {"", ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AuthSession::fromJson(Json::parse(c.body)), c.expected) << c.body;
    // A refresh token of the wrong kind throws, whereas an access token of the wrong kind is read
    // as empty.
    EXPECT_THROW(AuthSession::fromJson(Json::parse(R"({"access": "a", "refresh": 7})")), FormatException);
}

TEST(ProfilePayload, AdminShapeIsRewrittenAndOrdinaryShapeKept)
{
    // A "token" that is text, not a map, leaves the payload untouched.
    const Json ordinary{{"id", "u1"}, {"email", "me@example.com"}, {"token", "not-a-map"}};
    EXPECT_EQ(normalizeProfilePayload(ordinary), ordinary);

    const Json admin = Json::parse(R"({"authenticated": true,
        "token": {"email": "t@example.com", "name": "Token Name", "expires_at": "2030-01-01T00:00:00Z"},
        "admin": {"email": "root@example.com", "created_at": "2024-01-01T00:00:00Z"}})");
    // Comparing the dumped text checks key order too. The admin's email wins over the token's, and
    // the name comes from the token because the admin map has none.
    EXPECT_EQ(normalizeProfilePayload(admin).dump(),
        R"({"email":"root@example.com","displayName":"Token Name","name":"Token Name","authMode":"admin",)"
        R"("tokenExpiresAt":"2030-01-01T00:00:00Z","createdAt":"2024-01-01T00:00:00Z","authenticated":true})");

    // An empty token map is enough for the admin shape. Missing names become "Admin", missing
    // dates become null, and "yes" counts as false because it is not the boolean true.
    const Json bare = Json::parse(R"({"authenticated": "yes", "token": {}})");
    EXPECT_EQ(normalizeProfilePayload(bare).dump(),
        R"({"email":"","displayName":"Admin","name":"Admin","authMode":"admin",)"
        R"("tokenExpiresAt":null,"createdAt":null,"authenticated":false})");
}

TEST_F(BrellowApiTest, ProfileRoutesGoThroughTheAuthorisingClient)
{
    storeTokens("a1", "r1");
    // A 405 on the ordinary profile route sends the read on to the admin route, with the same
    // bearer token.
    backend.on("GET", "/auth/me", FakeResponse::json(405, Json::object()));
    backend.on("GET", "/admin/me", FakeResponse::json(200, Json{{"authenticated", true}, {"token", Json::object()}}));
    EXPECT_EQ(await(api.me())["authMode"], "admin");
    EXPECT_EQ(backend.requestsTo("GET", "/admin/me").at(0).bearerToken(), "a1");

    // A stale token is refreshed once and the PATCH resent.
    backend.setValidToken("a2");
    // The PATCH first goes out with "a1" and is refused, the refresh yields "a2", and the second
    // PATCH succeeds, which makes the count of 2 below.
    backend.on("POST", "/auth/refresh", tokenAnswer("a2", "r2"));
    // Echoing the request body shows that the resent PATCH still carries its JSON.
    backend.on("PATCH", "/auth/me", [](const RecordedRequest& r) { return FakeResponse::json(200, r.json()); });
    EXPECT_EQ(await(api.updateMe(Json{{"displayName", "Ann"}})), (Json{{"displayName", "Ann"}}));
    EXPECT_EQ(backend.count("PATCH", "/auth/me"), 2);

    backend.on("DELETE", "/auth/me", FakeResponse::json(403, Json{{"message", "Wrong password"}}));
    try {
        await(api.deleteMe(" pw "));
        ADD_FAILURE() << "expected ApiAuthException";
    } catch (const ApiAuthException& e) {
        EXPECT_EQ(e.statusCode(), 403);
        EXPECT_EQ(e.message(), "Wrong password");
    }
    // The DELETE carries a JSON body, and the password in it keeps its blanks.
    EXPECT_EQ(backend.requestsTo("DELETE", "/auth/me").at(0).json(), (Json{{"currentPassword", " pw "}}));
}

TEST_F(BrellowApiTest, LogoutPostsTheRefreshTokenOnlyWhenThereIsOne)
{
    // With no tokens stored, logout has nothing to post and the backend must see no request at
    // all.
    await(session->init());
    await(api.logout());
    EXPECT_TRUE(backend.requests().empty());

    await(session->setSession(AuthSession{"a1", "r1"}));
    backend.on("POST", "/auth/logout", FakeResponse::json(500, Json::object()));
    EXPECT_NO_THROW(await(api.logout())) << "the answer is not examined";
    const auto sent = backend.requestsTo("POST", "/auth/logout");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json(), (Json{{"refresh", "r1"}}));
    // The refresh token travels in the body only; no access token is attached, although the
    // session holds "a1".
    EXPECT_FALSE(sent[0].header("authorization").has_value());
}

TEST_F(BrellowApiTest, QueryValuesArriveAsTheyWere)
{
    backend.setDefaultHandler([](const RecordedRequest&) { return FakeResponse::json(200, Json::object()); });
    QUrlQuery query;
    query.addQueryItem("since", "2024-03-05T14:07:09+00:00");
    // Left unescaped, "&" would end the value, "=" could be taken for a separator and "%" would
    // start an escape.
    query.addQueryItem("q", "a&b=c d%");
    await(plain->get(api.requests().url("/sync/changes", query)));
    const auto sent = backend.requests().at(0);
    EXPECT_EQ(sent.queryValue("since"), "2024-03-05T14:07:09+00:00");
    EXPECT_EQ(sent.queryValue("q"), "a&b=c d%");
    // A bare plus is read as a space by form decoding, so the raw query must hold "%2B". The colon
    // may be sent escaped or not.
    EXPECT_TRUE(sent.query.contains("%2B00%3A00") || sent.query.contains("%2B00:00")) << sent.query.toStdString();
}

TEST_F(BrellowApiTest, IdsInAPathAreOneEncodedSegment)
{
    // The percent sign is escaped as well, so text that already looks encoded decodes back to
    // itself.
    EXPECT_EQ(encodePathSegment("a/b c?d#e%f"), "a%2Fb%20c%3Fd%23e%25f");
    EXPECT_EQ(encodePathSegment("1712345678901234-deadbeef"), "1712345678901234-deadbeef");

    backend.setDefaultHandler([](const RecordedRequest&) { return FakeResponse::json(200, Json::object()); });
    // Unencoded, "../" would climb out of "/drafts" and "?" would start a query. Building the URL
    // must also not encode a second time, which would show as "%252F" in the target.
    await(plain->get(api.requests().url("/drafts/" + encodePathSegment("../x?y") + "/variants")));
    const auto sent = backend.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, "/brellow/drafts/..%2Fx%3Fy/variants");
    EXPECT_TRUE(sent[0].query.isEmpty());
}

} // namespace
