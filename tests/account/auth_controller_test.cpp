/*
 * Checks how AuthController restores a session, runs the account actions and words their failures,
 * against a fake backend and in-memory storage. A test sets the backend's routes, makes a
 * controller whose restore is awaited, runs an action and compares the resulting state, the
 * requests sent and the log lines. The controller and its API object share one session, so changes
 * made to that session by other callers can be seen in the controller's state too. Routes and
 * stored tokens must be in place before the controller is made, because its restore already uses
 * them.
 */
#include "support/auth_fixture.h"

#include "core/exception.h"
#include "account/auth_controller.h"
#include "frame/frame_log.h"

using namespace corvanta;
using namespace corvanta::testing;

namespace {

const Json kProfile{{"id", "u1"}, {"email", "me@example.com"}, {"displayName", "Me"}};

// The body of a refusal with its text under "detail". One restore case uses "message" instead, and
// the controller is expected to show that text as well.
Json detail(const char* text)
{
    return Json{{"detail", text}};
}

class AuthControllerTest : public AuthFixture {
protected:
    // Makes a controller over `s`, or over the fixture's session when none is given, and returns
    // it only after its restore has ended. What the restore should find, such as tokens, routes
    // and autoSignIn, has to be set before the call.
    std::unique_ptr<AuthController> makeController(std::shared_ptr<ApiAuthSession> s = nullptr)
    {
        AuthController::Deps deps;
        deps.session = s ? s : session;
        deps.api = std::make_shared<BrellowApi>(backend.baseUrl(), plain, authClientFor(deps.session), deps.session);
        // The closure reads both members when the controller calls it, not when it is made. With
        // configNotLoaded set it throws, as reading the configuration too early would.
        deps.autoSignIn = [this] {
            if (configNotLoaded)
                throw StateError(
                    QStringLiteral("AppRuntimeConfig not initialized. Call AppRuntimeConfig.load() first."));
            return autoSignIn;
        };
        deps.log = logs.sink();
        auto controller = std::make_unique<AuthController>(std::move(deps));
        // Emptied before the connection is made, so that the list starts with this controller's
        // changes. It still includes those of the restore, which is why tests that count states
        // clear it again.
        states.clear();
        QObject::connect(controller.get(), &AuthController::stateChanged,
            [this](const AuthState&, const AuthState& next) { states.push_back(next); });
        await(controller->restored());
        return controller;
    }

    std::shared_ptr<HttpClient> authClientFor(const std::shared_ptr<ApiAuthSession>& s)
    {
        // A session other than the fixture's needs a client of its own: the fixture's client works
        // with the fixture's session and would send the wrong tokens.
        return s == session ? std::static_pointer_cast<HttpClient>(authClient)
                            : std::make_shared<ApiAuthClient>(plain, s, backend.baseUrl());
    }

    // Signed in through the screen's path: tokens and credentials stored, profile held.
    std::unique_ptr<AuthController> signedIn()
    {
        // The routes come before the controller because a test may call this in a loop. From the
        // second pass on, the fixture's session can still hold tokens, and the restore then asks
        // for the profile itself.
        backend.on("POST", "/auth/login", tokenAnswer("a1", "r1"));
        backend.on("GET", "/auth/me", FakeResponse::json(200, kProfile));
        auto controller = makeController();
        EXPECT_TRUE(await(controller->signIn("me@example.com", "old-pw")));
        EXPECT_EQ(controller->state().status, AuthStatus::authenticated);
        // Drops the traces of signing in, so that at(0), the counts and the log lines in a test
        // begin with the action it examines. The routes stay set until a test replaces them.
        backend.clearRequests();
        states.clear();
        logs.lines.clear();
        return controller;
    }

    // A first start: nothing stored anywhere.
    std::shared_ptr<ApiAuthSession> freshSession()
    {
        return std::make_shared<ApiAuthSession>(backend.baseUrl(), plain, std::make_shared<MemorySecureStorage>(),
            std::make_shared<MemoryPreferencesStore>());
    }

    int accountRequests() const
    {
        int n = 0;
        // Each comparison adds 0 or 1. Only paths under /auth/ and /admin/ count, so other traffic
        // does not disturb a test that expects no account request.
        for (const auto& r : backend.requests())
            n += r.path.startsWith("/auth/") || r.path.startsWith("/admin/");
        return n;
    }

    AuthController::AutoSignIn autoSignIn;
    bool configNotLoaded = false;
    LogRecorder logs;
    std::vector<AuthState> states;
};

// ---- restore at start ----

TEST_F(AuthControllerTest, StoredAccessTokenRestoresWithOneProfileRequest)
{
    // No route for refresh or login is needed: a stored access token is used as it is, and the
    // profile request shows whether the backend takes it.
    storeTokens("stored-token", "stored-refresh");
    backend.on("GET", "/auth/me", FakeResponse::json(200, kProfile));
    auto controller = makeController();
    EXPECT_EQ(controller->state(), AuthState::make(AuthStatus::authenticated, kProfile));
    EXPECT_EQ(backend.count("GET", "/auth/me"), 1);
    EXPECT_EQ(backend.requestsTo("GET", "/auth/me").at(0).bearerToken(), "stored-token");
    EXPECT_EQ(accountRequests(), 1) << "no refresh and no login";
}

TEST_F(AuthControllerTest, RestoreWithoutStoredTokenRefreshesFirst)
{
    // Only the refresh token is stored, so the restore has to fetch an access token before it can
    // ask for the profile. The bearer "fresh" proves that the token from the refresh answer was
    // used.
    keychain->seed(kRefreshKey, "r0");
    backend.on("POST", "/auth/refresh", tokenAnswer("fresh", "r1"));
    backend.on("GET", "/auth/me", FakeResponse::json(200, kProfile));
    auto controller = makeController();
    EXPECT_EQ(controller->state().status, AuthStatus::authenticated);
    EXPECT_EQ(backend.requestsTo("GET", "/auth/me").at(0).bearerToken(), "fresh");
    EXPECT_EQ(backend.count("POST", "/auth/login"), 0);
}

struct AutoSignInCase {
    const char* name;
    const char* email;
    const char* password;
    bool signsIn;
};

TEST_F(AuthControllerTest, ConfiguredSignInOnlyWhenBothEmailAndPasswordAreSet)
{
    const AutoSignInCase cases[] = {
        {"nothing configured", "", "", false},
        {"e-mail without password", "dev@example.com", "", false},
        {"blank e-mail", "   ", "pw", false},
        {"both set", " dev@example.com ", "pw", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.clearRequests();
        backend.on("POST", "/auth/login", tokenAnswer("auto", "r"));
        backend.on("GET", "/auth/me", FakeResponse::json(200, kProfile));
        autoSignIn = {QString::fromUtf8(c.email), QString::fromUtf8(c.password)};
        // Each case gets empty storage. With a shared session, tokens left by one case could
        // restore the next without the configured sign-in.
        auto controller = makeController(freshSession());
        if (c.signsIn) {
            EXPECT_EQ(controller->state(), AuthState::make(AuthStatus::authenticated, kProfile));
            ASSERT_EQ(backend.count("POST", "/auth/login"), 1);
            EXPECT_EQ(backend.requestsTo("POST", "/auth/login")[0].json(),
                (Json{{"email", "dev@example.com"}, {"password", "pw"}}));
        } else {
            EXPECT_EQ(controller->state(), AuthState::make(AuthStatus::unauthenticated));
            EXPECT_EQ(accountRequests(), 0);
        }
    }
}

struct RestoreFailureCase {
    const char* name;
    FakeResponse me;
    std::optional<QString> message;
    // Whether the stored access token must be gone after the failed restore.
    bool sessionCleared;
};

TEST_F(AuthControllerTest, RestoreFailuresEndSignedOut)
{
    // Only the 401 says that the token itself is worthless, so only there is it removed, and
    // without a message. After a 500, a 403 or a dropped connection it stays stored, and a later
    // start can try it again.
    const RestoreFailureCase cases[] = {
        {"401 clears the session quietly", FakeResponse::json(401, detail("Invalid or expired token")), std::nullopt,
            true},
        {"500 shows the backend's message", FakeResponse::json(500, Json{{"message", "Database down"}}),
            "Database down", false},
        {"403 is a suspended account", FakeResponse::json(403, detail("Suspended")),
            "Account suspended. Contact support.", false},
        {"transport failure", FakeResponse::dropped(), "Session restore failed", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto keys = std::make_shared<MemorySecureStorage>();
        // No refresh token and no credentials are stored beside it, so a 401 leaves nothing to
        // renew the session with.
        await(keys->write(kAccessKey, "stale"));
        // A run of its own: its keychain and its preferences.
        auto s = std::make_shared<ApiAuthSession>(
            backend.baseUrl(), plain, keys, std::make_shared<MemoryPreferencesStore>());
        backend.on("GET", "/auth/me", c.me);
        auto controller = makeController(s);
        EXPECT_EQ(controller->state(), AuthState::make(AuthStatus::unauthenticated, std::nullopt, c.message));
        // Comparing with the expected flag checks both directions: the token must be gone in the
        // 401 case and must still be there in the others.
        EXPECT_EQ(keys->values().count(kAccessKey) == 0, c.sessionCleared);
    }
}

TEST_F(AuthControllerTest, ConfigurationNotLoadedFailsTheRestore)
{
    // Nothing is stored, so the restore gets as far as the configured sign-in, whose closure
    // throws a StateError. The user sees the general message and not the error's own text.
    configNotLoaded = true;
    auto controller = makeController();
    EXPECT_EQ(controller->state(),
        AuthState::make(AuthStatus::unauthenticated, std::nullopt, QStringLiteral("Session restore failed")));
}

// ---- actions that succeed ----

TEST_F(AuthControllerTest, SignInIsBusyThenSignedInWithTheProfile)
{
    auto controller = makeController();
    backend.on("POST", "/auth/login", tokenAnswer("a1", "r1"));
    backend.on("GET", "/auth/me", FakeResponse::json(200, kProfile));
    // Leaves exactly the changes of the sign-in: one to busy with the old status, one to the
    // result. A further announcement in between would fail the size check.
    states.clear();
    EXPECT_TRUE(await(controller->signIn(" me@example.com ", " pw ")));
    ASSERT_EQ(states.size(), 2u);
    EXPECT_TRUE(states[0].isBusy);
    EXPECT_EQ(states[0].status, AuthStatus::unauthenticated);
    EXPECT_EQ(states[1], AuthState::make(AuthStatus::authenticated, kProfile));
    // The e-mail is trimmed but the password is not, since spaces can belong to a password: " pw "
    // is sent with both of its spaces.
    EXPECT_EQ(backend.requestsTo("POST", "/auth/login").at(0).json(),
        (Json{{"email", "me@example.com"}, {"password", " pw "}}));
    EXPECT_EQ(backend.requestsTo("GET", "/auth/me").at(0).bearerToken(), "a1");
}

TEST_F(AuthControllerTest, SignUpSendsTheDisplayNameAndSignsIn)
{
    auto controller = makeController();
    backend.on("POST", "/auth/signup", tokenAnswer("s1", "r1"));
    backend.on("GET", "/auth/me", FakeResponse::json(200, kProfile));
    EXPECT_TRUE(await(controller->signUp("new@example.com", "pw", " Newbie ")));
    EXPECT_EQ(controller->state(), AuthState::make(AuthStatus::authenticated, kProfile));
    EXPECT_EQ(backend.requestsTo("POST", "/auth/signup").at(0).json(),
        (Json{{"email", "new@example.com"}, {"password", "pw"}, {"displayName", "Newbie"}}));
}

TEST_F(AuthControllerTest, PasswordResetStepsStaySignedOutWithoutMessage)
{
    // Neither step answers with tokens, so both succeed without signing anyone in. The reset token
    // is trimmed, " tok " becoming "tok", as it is likely to be pasted.
    auto controller = makeController();
    backend.on("POST", "/auth/forgot-password", FakeResponse::json(200, Json::object()));
    backend.on("POST", "/auth/reset-password", FakeResponse::json(200, Json::object()));
    EXPECT_TRUE(await(controller->forgotPassword("me@example.com")));
    EXPECT_EQ(controller->state(), AuthState::make(AuthStatus::unauthenticated));
    EXPECT_TRUE(await(controller->resetPassword(" tok ", "new-pw")));
    EXPECT_EQ(controller->state(), AuthState::make(AuthStatus::unauthenticated));
    EXPECT_EQ(backend.requestsTo("POST", "/auth/reset-password").at(0).json(),
        (Json{{"token", "tok"}, {"password", "new-pw"}}));
}

TEST_F(AuthControllerTest, ProfileChangesTakeTheAnswerAsTheNewProfile)
{
    auto controller = signedIn();
    const Json renamed{{"id", "u1"}, {"email", "me@example.com"}, {"displayName", "Renamed"}};
    // The answer replaces the whole profile without a further GET. The three PATCH requests of
    // this test pile up in the backend's list, so they are read with at(0), at(1) and at(2).
    backend.on("PATCH", "/auth/me", FakeResponse::json(200, renamed));
    EXPECT_TRUE(await(controller->updateProfile("  Renamed ")));
    EXPECT_EQ(controller->state(), AuthState::make(AuthStatus::authenticated, renamed));
    EXPECT_EQ(backend.requestsTo("PATCH", "/auth/me").at(0).json(), (Json{{"displayName", "Renamed"}}));

    // A blank name is sent as an empty text.
    EXPECT_TRUE(await(controller->updateProfile("   ")));
    EXPECT_EQ(backend.requestsTo("PATCH", "/auth/me").at(1).json(), (Json{{"displayName", ""}}));

    const Json moved{{"id", "u1"}, {"email", "new@example.com"}};
    // A second on() for the same route replaces its answer. This one has no displayName, and the
    // state must lose the old name too, which shows that the answer is not merged into the old
    // profile.
    backend.on("PATCH", "/auth/me", FakeResponse::json(200, moved));
    EXPECT_TRUE(await(controller->changeEmail(" new@example.com ", " pw ")));
    EXPECT_EQ(controller->state(), AuthState::make(AuthStatus::authenticated, moved));
    EXPECT_EQ(backend.requestsTo("PATCH", "/auth/me").at(2).json(),
        (Json{{"email", "new@example.com"}, {"currentPassword", " pw "}}));
    // The exact list also shows that the two updateProfile calls before it logged nothing.
    EXPECT_EQ(logs.messages(), QStringList{"auth.change_email.updated"});
    EXPECT_EQ(logs.lines.at(0).fields, (Json{{"status", "ok"}}));
}

TEST_F(AuthControllerTest, ChangePasswordUpdatesThenSignsInWithTheNewPassword)
{
    auto controller = signedIn();
    backend.on("PATCH", "/auth/me", FakeResponse::json(200, kProfile));
    backend.on("POST", "/auth/login", tokenAnswer("a2", "r2"));
    // The PATCH answers with kProfile and the later GET with "After". Finding "After" in the state
    // proves that the profile was loaded again following the new sign-in.
    const Json after{{"id", "u1"}, {"email", "me@example.com"}, {"displayName", "After"}};
    backend.on("GET", "/auth/me", FakeResponse::json(200, after));
    EXPECT_TRUE(await(controller->changePassword("old-pw", "new-pw")));
    EXPECT_EQ(controller->state(), AuthState::make(AuthStatus::authenticated, after));
    EXPECT_EQ(backend.requestsTo("PATCH", "/auth/me").at(0).json(),
        (Json{{"currentPassword", "old-pw"}, {"password", "new-pw"}}));
    // signedIn() cleared the requests, so at(0) is the sign-in made by changePassword. It uses the
    // profile's e-mail and the new password, which checks that the backend accepts the change.
    EXPECT_EQ(backend.requestsTo("POST", "/auth/login").at(0).json(),
        (Json{{"email", "me@example.com"}, {"password", "new-pw"}}));
    EXPECT_EQ(keychain->value(kPasswordKey), "new-pw") << "the new credentials are stored";
    EXPECT_EQ(logs.messages(), QStringList{"auth.change_password.updated"});
}

// ---- the mended fault: leaving forgets the stored credentials ----

TEST_F(AuthControllerTest, SignOutForgetsTokensAndCredentialsSoTheNextStartStaysSignedOut)
{
    // Signing out must forget everything on the device whether or not the backend can be told, so
    // both passes expect the same result.
    for (bool logoutFails : {false, true}) {
        SCOPED_TRACE(logoutFails ? "logout fails" : "logout answers");
        auto controller = signedIn();
        backend.on(
            "POST", "/auth/logout", logoutFails ? FakeResponse::dropped() : FakeResponse::json(200, Json::object()));
        await(controller->signOut());
        EXPECT_EQ(controller->state(), AuthState::make(AuthStatus::unauthenticated));
        EXPECT_EQ(backend.requestsTo("POST", "/auth/logout").at(0).json(), (Json{{"refresh", "r1"}}));
        EXPECT_TRUE(keychain->inner.values().empty()) << "no token, e-mail or password left";
        EXPECT_FALSE(session->hasCredentials());

        // The next start: nothing signs the user back in.
        backend.clearRequests();
        auto nextRun = makeController(makeSession(backend.baseUrl()));
        EXPECT_EQ(nextRun->state(), AuthState::make(AuthStatus::unauthenticated));
        // autoSignIn is left unset here, so a request could only come from a stored token or
        // stored credentials. None at all means that neither survived the sign-out.
        EXPECT_EQ(accountRequests(), 0);
    }
}

TEST_F(AuthControllerTest, DeleteAccountForgetsTheSessionAndCredentials)
{
    auto controller = signedIn();
    backend.on("DELETE", "/auth/me", FakeResponse::json(200, Json::object()));
    // Unlike an e-mail, a password of spaces counts as filled in and is sent unchanged. Only the
    // empty text is refused beforehand, as InvalidInputsAreRejectedWithoutARequest checks.
    EXPECT_TRUE(await(controller->deleteAccount("   "))) << "a password of spaces is sent";
    EXPECT_EQ(backend.requestsTo("DELETE", "/auth/me").at(0).json(), (Json{{"currentPassword", "   "}}));
    EXPECT_EQ(controller->state(), AuthState::make(AuthStatus::unauthenticated));
    EXPECT_TRUE(keychain->inner.values().empty());
    EXPECT_FALSE(session->hasCredentials());
    EXPECT_FALSE(session->hasSession());
}

// ---- following the session store ----

TEST_F(AuthControllerTest, FailedRefreshWhileSignedInSignsOutButReLoginKeepsWorking)
{
    // The first half goes PATCH with the stale a1, refused refresh, sign-in with the stored
    // credentials, then PATCH again with a2. The caller sees only the success.
    auto controller = signedIn();
    backend.setValidToken("a1");

    // The token went stale and the refresh is refused: the stored credentials sign in again.
    backend.setValidToken("a2");
    backend.on("POST", "/auth/refresh", FakeResponse::json(401, detail("Refresh token expired")));
    backend.on("POST", "/auth/login", tokenAnswer("a2", "r2"));
    const Json renamed{{"id", "u1"}, {"email", "me@example.com"}, {"displayName", "Still me"}};
    backend.on("PATCH", "/auth/me", FakeResponse::json(200, renamed));
    EXPECT_TRUE(await(controller->updateProfile("Still me")));
    EXPECT_EQ(controller->state(), AuthState::make(AuthStatus::authenticated, renamed));
    EXPECT_EQ(backend.requestsTo("POST", "/auth/login").at(0).json(),
        (Json{{"email", "me@example.com"}, {"password", "old-pw"}}));

    // Now the re-login is refused too, during a background call: the state follows the store.
    backend.setValidToken("a3");
    backend.on("POST", "/auth/login", FakeResponse::json(401, detail("Invalid credentials")));
    try {
        // A separate API object on the same session makes this call, so the controller learns of
        // the lost session only from the session itself. The exception belongs to this caller and
        // is expected.
        await(BrellowApi(backend.baseUrl(), plain, authClient, session).me());
    } catch (const ApiAuthException&) {}
    EXPECT_EQ(controller->state(), AuthState::make(AuthStatus::unauthenticated));
    EXPECT_TRUE(session->hasCredentials()) << "only leaving on purpose forgets the credentials";
}

TEST_F(AuthControllerTest, ProfileActionFailingAfterTheSessionWasClearedStaysSignedOut)
{
    auto controller = signedIn();
    backend.setValidToken("a1");
    // The held a1 is now stale, and the routes below refuse both the refresh and the sign-in, so
    // the session is cleared while updateProfile is still running.
    backend.setValidToken("other");
    backend.on("POST", "/auth/refresh", FakeResponse::json(401, detail("expired")));
    backend.on("POST", "/auth/login", FakeResponse::json(401, detail("Invalid credentials")));
    EXPECT_FALSE(await(controller->updateProfile("x")));
    // A failed profile action otherwise keeps the account, as the message table below checks. Here
    // the error handling must not put the signed-in state back after the session has gone.
    EXPECT_EQ(controller->state().status, AuthStatus::unauthenticated);
    EXPECT_EQ(controller->state().errorMessage, "Session expired. Please sign in again.");
}

// ---- every mapped message ----

enum class Act {
    signIn,
    signUp,
    forgot,
    reset,
    // From here on the actions need a signed-in account. The test tells them apart with >=, so a
    // new action has to be placed on the right side of this one.
    updateProfile,
    changeEmail,
    changePassword,
    // Also calls changePassword, but the update succeeds and the sign-in with the new password
    // that follows is refused.
    changePasswordVerify,
    deleteAccount
};

struct MessageCase {
    Act act;
    int status;
    const char* message;
};

TEST_F(AuthControllerTest, EveryMappedMessageByStatusAndAction)
{
    // Each refusal carries the text "Backend says no". Rows that expect it have no wording of
    // their own for that status and pass the backend's text on. The same status can differ by
    // action: 409 is "Email already exists. Try signing in." for a sign-up but passes through for
    // a password reset.
    const MessageCase cases[] = {
        {Act::signIn, 401, "Invalid email or password."},
        {Act::signIn, 403, "Account suspended. Contact support."},
        {Act::signIn, 500, "Backend says no"},
        {Act::signUp, 409, "Email already exists. Try signing in."},
        {Act::signUp, 404, "This server does not support self-serve sign-up. Use an existing admin account."},
        {Act::signUp, 405, "This server does not support self-serve sign-up. Use an existing admin account."},
        {Act::signUp, 401, "Session expired. Please sign in again."},
        {Act::signUp, 400, "Backend says no"},
        {Act::forgot, 404, "Password reset is not available on this server."},
        {Act::forgot, 405, "Password reset is not available on this server."},
        {Act::forgot, 403, "Account suspended. Contact support."},
        {Act::forgot, 400, "Backend says no"},
        {Act::reset, 400, "Invalid reset token or request payload."},
        {Act::reset, 404, "Password reset is not available on this server."},
        {Act::reset, 405, "Password reset is not available on this server."},
        {Act::reset, 401, "Session expired. Please sign in again."},
        {Act::reset, 409, "Backend says no"},
        {Act::updateProfile, 404, "Profile editing is not available on this server yet."},
        {Act::updateProfile, 405, "Profile editing is not available on this server yet."},
        {Act::updateProfile, 401, "Session expired. Please sign in again."},
        {Act::updateProfile, 400, "Backend says no"},
        {Act::updateProfile, 409, "Backend says no"},
        {Act::changeEmail, 401, "Current password is incorrect or session expired."},
        {Act::changeEmail, 403, "Account suspended. Contact support."},
        {Act::changeEmail, 409, "Email already in use."},
        {Act::changeEmail, 400, "Invalid email or current password required."},
        {Act::changeEmail, 404, "Email changes are not available on this server yet."},
        {Act::changeEmail, 405, "Email changes are not available on this server yet."},
        {Act::changePassword, 401, "Current password is incorrect or session expired."},
        {Act::changePassword, 400, "Invalid password update request."},
        {Act::changePassword, 404, "Password changes are not available on this server yet."},
        {Act::changePassword, 405, "Password changes are not available on this server yet."},
        {Act::changePassword, 409, "Backend says no"},
        {Act::changePasswordVerify, 401, "Password was not updated. Backend did not accept the new password yet."},
        {Act::changePasswordVerify, 403, "Account suspended. Contact support."},
        {Act::changePasswordVerify, 400, "Backend says no"},
        {Act::deleteAccount, 401, "Current password is incorrect or session expired."},
        {Act::deleteAccount, 403, "Account suspended. Contact support."},
        {Act::deleteAccount, 404, "Account deletion is not available on this server yet."},
        {Act::deleteAccount, 405, "Account deletion is not available on this server yet."},
        {Act::deleteAccount, 400, "Backend says no"},
        {Act::deleteAccount, 409, "Backend says no"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "action " << int(c.act) << ", status " << c.status);
        // Without this a route from the row before would still answer, for example a refusal of
        // /auth/login while this row wants to sign in first.
        backend.clearRoutes();
        const bool profileAction = c.act >= Act::updateProfile;
        // Profile actions start signed in on the fixture's session. The others get empty storage,
        // so that tokens from an earlier row cannot restore an account.
        auto controller = profileAction ? signedIn() : makeController(freshSession());
        const FakeResponse refusal = FakeResponse::json(c.status, detail("Backend says no"));
        bool ok = true;
        switch (c.act) {
        case Act::signIn:
            backend.on("POST", "/auth/login", refusal);
            ok = await(controller->signIn("me@example.com", "pw"));
            break;
        case Act::signUp:
            backend.on("POST", "/auth/signup", refusal);
            ok = await(controller->signUp("me@example.com", "pw", ""));
            break;
        case Act::forgot:
            backend.on("POST", "/auth/forgot-password", refusal);
            ok = await(controller->forgotPassword("me@example.com"));
            break;
        case Act::reset:
            backend.on("POST", "/auth/reset-password", refusal);
            ok = await(controller->resetPassword("tok", "pw"));
            break;
        case Act::updateProfile:
            backend.on("PATCH", "/auth/me", refusal);
            ok = await(controller->updateProfile("Me"));
            break;
        case Act::changeEmail:
            backend.on("PATCH", "/auth/me", refusal);
            ok = await(controller->changeEmail("other@example.com", "pw"));
            break;
        case Act::changePassword:
            backend.on("PATCH", "/auth/me", refusal);
            ok = await(controller->changePassword("old-pw", "new-pw"));
            break;
        case Act::changePasswordVerify:
            // The update has to succeed for the second step to run. The refusal then replaces the
            // login answer that signedIn() had set.
            backend.on("PATCH", "/auth/me", FakeResponse::json(200, kProfile));
            backend.on("POST", "/auth/login", refusal);
            ok = await(controller->changePassword("old-pw", "new-pw"));
            break;
        case Act::deleteAccount:
            backend.on("DELETE", "/auth/me", refusal);
            ok = await(controller->deleteAccount("pw"));
            break;
        }
        EXPECT_FALSE(ok);
        const AuthState& s = controller->state();
        EXPECT_EQ(s.errorMessage, QString::fromUtf8(c.message));
        EXPECT_FALSE(s.isBusy);
        // This holds for the 401 rows as well: a wrong current password must not throw the user
        // out of the account.
        if (profileAction) {
            EXPECT_EQ(s.status, AuthStatus::authenticated) << "a failed profile action keeps the account";
            EXPECT_EQ(s.profile, kProfile);
        } else {
            EXPECT_EQ(s.status, AuthStatus::unauthenticated);
            EXPECT_EQ(s.profile, std::nullopt);
        }
    }
}

TEST_F(AuthControllerTest, FailuresThatAreNotBackendAnswersGiveTheActionsFallback)
{
    {
        // A dropped connection gives neither a status nor a text from the backend, so each action
        // falls back to its own sentence. The blocks let each controller go before the next one is
        // made on the same session.
        auto controller = makeController();
        backend.on("POST", "/auth/login", FakeResponse::dropped());
        EXPECT_FALSE(await(controller->signIn("me@example.com", "pw")));
        EXPECT_EQ(controller->state().errorMessage, "Sign in failed");
    }
    {
        auto controller = signedIn();
        backend.on("PATCH", "/auth/me", FakeResponse::dropped());
        EXPECT_FALSE(await(controller->changePassword("old-pw", "new-pw")));
        EXPECT_EQ(controller->state().errorMessage, "Password update failed");
        // The name without "_failed" marks an error that was not a backend answer. A refusal with
        // a status is logged as "auth.change_password.update_failed" instead.
        EXPECT_EQ(logs.messages(), QStringList{"auth.change_password.update"});
        EXPECT_EQ(logs.lines.at(0).level, "ERROR");
    }
    {
        auto controller = signedIn();
        backend.on("PATCH", "/auth/me", FakeResponse::json(200, kProfile));
        backend.on("POST", "/auth/login", FakeResponse::dropped());
        EXPECT_FALSE(await(controller->changePassword("old-pw", "new-pw")));
        // The update itself was answered and only the check by signing in broke off, so the text
        // differs both from a failed update and from a refused check.
        EXPECT_EQ(controller->state().errorMessage,
            "Password was not updated. Backend may not support password changes yet.");
        EXPECT_EQ(logs.messages(), QStringList{"auth.change_password.verify"});
    }
    {
        auto controller = signedIn();
        backend.on("PATCH", "/auth/me", FakeResponse::dropped());
        EXPECT_FALSE(await(controller->changeEmail("other@example.com", "pw")));
        EXPECT_EQ(controller->state().errorMessage, "Email update failed");
        EXPECT_EQ(logs.messages(), QStringList{"auth.change_email"});
    }
}

TEST_F(AuthControllerTest, FailureLogLinesCarryStatusAndMessages)
{
    auto controller = signedIn();
    backend.on("PATCH", "/auth/me", FakeResponse::json(409, detail("Taken")));
    EXPECT_FALSE(await(controller->changeEmail("other@example.com", "pw")));
    ASSERT_EQ(logs.messages(), QStringList{"auth.change_email.failed"});
    // The log keeps the backend's own "Taken", while the user is shown "Email already in use." for
    // a 409. Changing the password logs both texts, the second one as user_message.
    EXPECT_EQ(logs.lines[0].fields, (Json{{"status_code", 409}, {"error_message", "Taken"}}));

    // Emptied between the steps so that lines[0] is the line of the next action.
    logs.lines.clear();
    backend.on("PATCH", "/auth/me", FakeResponse::json(400, detail("Weak password")));
    EXPECT_FALSE(await(controller->changePassword("old-pw", "new-pw")));
    ASSERT_EQ(logs.messages(), QStringList{"auth.change_password.update_failed"});
    EXPECT_EQ(logs.lines[0].fields,
        (Json{{"status_code", 400}, {"error_message", "Weak password"},
            {"user_message", "Invalid password update request."}}));

    logs.lines.clear();
    backend.on("PATCH", "/auth/me", FakeResponse::json(200, kProfile));
    backend.on("POST", "/auth/login", FakeResponse::json(401, detail("Invalid credentials")));
    EXPECT_FALSE(await(controller->changePassword("old-pw", "new-pw")));
    ASSERT_EQ(logs.messages(), QStringList{"auth.change_password.verify_failed"});
    // Status and text come from the refused sign-in, not from the PATCH, which was answered with
    // 200.
    EXPECT_EQ(logs.lines[0].fields,
        (Json{{"status_code", 401}, {"error_message", "Invalid credentials"},
            {"user_message", "Password was not updated. Backend did not accept the new password yet."}}));
}

TEST_F(AuthControllerTest, TwoWrongPasswordsInARowAnnounceTheMessageTwice)
{
    auto controller = makeController();
    backend.on("POST", "/auth/login", FakeResponse::json(401, detail("Invalid credentials")));
    states.clear();
    EXPECT_FALSE(await(controller->signIn("me@example.com", "wrong")));
    EXPECT_FALSE(await(controller->signIn("me@example.com", "wrong")));
    QStringList messages;
    for (const auto& s : states)
        messages << s.errorMessage.value_or("-");
    // Each attempt announces a busy state without a message, shown as "-", and then the error.
    // Dropping the message in between makes the same text a change again, so it can be shown a
    // second time.
    EXPECT_EQ(messages, (QStringList{"-", "Invalid email or password.", "-", "Invalid email or password."}));
}

// ---- validation before any request ----

struct ValidationCase {
    const char* name;
    std::function<Task<bool>(AuthController&)> call;
    const char* message;
    const char* logReason; // changePassword only
};

TEST_F(AuthControllerTest, InvalidInputsAreRejectedWithoutARequest)
{
    const ValidationCase cases[] = {
        {"blank new e-mail", [](AuthController& c) { return c.changeEmail("  ", "pw"); },
            "Email and current password are required.", nullptr},
        {"no current password", [](AuthController& c) { return c.changeEmail("x@example.com", ""); },
            "Email and current password are required.", nullptr},
        {"same e-mail in other letter case", [](AuthController& c) { return c.changeEmail("ME@Example.com", "pw"); },
            "Enter a different email address.", nullptr},
        {"missing password fields", [](AuthController& c) { return c.changePassword("", "new"); },
            "Current and new password are required.", "missing_fields"},
        {"same password", [](AuthController& c) { return c.changePassword("pw ", "pw "); },
            "New password must be different.", "same_password"},
        {"no password to delete", [](AuthController& c) { return c.deleteAccount(""); },
            "Current password is required.", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Signing in anew for each case empties the requests and log lines and gives a state
        // without the message of the case before.
        auto controller = signedIn();
        EXPECT_FALSE(await(c.call(*controller)));
        // A rejected input adds only its message: status and profile stay as they were.
        EXPECT_EQ(
            controller->state(), AuthState::make(AuthStatus::authenticated, kProfile, QString::fromUtf8(c.message)));
        // Counts every request and not only those to account paths, so no token refresh may happen
        // either.
        EXPECT_EQ(backend.requests().size(), 0u);
        if (c.logReason) {
            ASSERT_EQ(logs.messages(), QStringList{"auth.change_password.validation_failed"});
            EXPECT_EQ(logs.lines[0].fields, (Json{{"reason", c.logReason}, {"user_message", c.message}}));
        } else {
            EXPECT_TRUE(logs.lines.empty());
        }
    }
}

TEST_F(AuthControllerTest, ChangePasswordNeedsTheAccountEmail)
{
    backend.on("POST", "/auth/login", tokenAnswer("a1"));
    // The profile has no e-mail, although one was typed to sign in. changePassword takes the
    // address from the profile, because it has to sign in again afterwards, so it must stop before
    // the PATCH.
    backend.on("GET", "/auth/me", FakeResponse::json(200, Json{{"id", "u1"}}));
    auto controller = makeController();
    ASSERT_TRUE(await(controller->signIn("me@example.com", "pw")));
    // Cleared by hand because signedIn() cannot be used here: its profile has an e-mail. The log
    // is not cleared, hence back() for the newest line below.
    backend.clearRequests();
    EXPECT_FALSE(await(controller->changePassword("a", "b")));
    EXPECT_EQ(controller->state().errorMessage, "Missing account email. Sign in again and retry.");
    EXPECT_EQ(backend.requests().size(), 0u);
    EXPECT_EQ(logs.lines.back().fields,
        (Json{{"reason", "missing_email"}, {"user_message", "Missing account email. Sign in again and retry."}}));
}

} // namespace
