/*
 * Checks what the sign-in screen shows and does. The first tests call the functions that turn
 * language, mode and flags into view texts and switches, with no controller involved. The others
 * use a fixture that puts an AuthScreenController in front of a real AuthController and a fake
 * backend. Sign-in states reach the screen through the registry's authStateProvider, while its
 * effects are collected in lists of messages, failures, locations and analytics events. Tests
 * therefore fill in fields, register backend answers, await an action and then compare those
 * lists.
 */
#include "support/recording_hosts.h"
#include "support/auth_fixture.h"

#include "operations/analytics_sink.h"
#include "account/auth_controller.h"
#include "account/auth_providers.h"
#include "account/auth_screen_controller.h"

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// The address of the result is kept in the case table and in the fixture's l10n pointer, so
// lookupAppLocalizations must return an object that outlives the call.
const AppLocalizations& en()
{
    return lookupAppLocalizations(QLocale(QLocale::English));
}

const AppLocalizations& zh()
{
    return lookupAppLocalizations(QLocale(QLocale::Chinese));
}

// One row for a language and mode. The texts are UTF-8 bytes and go through QString::fromUtf8
// before comparison, which the Chinese rows need.
struct ViewCase {
    const AppLocalizations* l10n;
    bool signUp;
    const char* title;
    const char* subtitle;
    const char* primary;
    const char* modeLink;
};

TEST(AuthScreenView, ModeTextsInBothLanguages)
{
    const ViewCase cases[] = {
        {&en(), false, "Welcome back", "Sign in to continue.", "Sign in", "New here? Create account"},
        {&en(), true, "Create your account", "Sign up to start syncing and publishing.", "Sign up",
            "Already have an account? Sign in"},
        {&zh(), false, "欢迎回来", "登录以继续。", "登录", "初次使用？创建账号"},
        {&zh(), true, "创建账号", "注册后即可开始同步和发布。", "注册", "已有账号？去登录"},
    };
    for (const auto& c : cases) {
        // Names the row in any failure message, for example "zh sign-up", since all rows share the
        // same checks.
        SCOPED_TRACE(
            ::testing::Message() << c.l10n->languageCode().toStdString() << (c.signUp ? " sign-up" : " sign-in"));
        // The last two arguments say whether the password is hidden and whether a sign-in is
        // running.
        const AuthScreenView v = describeAuthScreen(*c.l10n, c.signUp, true, false);
        EXPECT_EQ(v.title, QString::fromUtf8(c.title));
        EXPECT_EQ(v.subtitle, QString::fromUtf8(c.subtitle));
        EXPECT_EQ(v.primaryLabel, QString::fromUtf8(c.primary));
        EXPECT_EQ(v.modeLinkLabel, QString::fromUtf8(c.modeLink));
        // The mode alone decides these three: sign-up shows the display name, sign-in shows the
        // admin note and the forgotten-password link.
        EXPECT_EQ(v.showDisplayName, c.signUp);
        EXPECT_EQ(v.showAdminNote, !c.signUp);
        EXPECT_EQ(v.showForgotPassword, !c.signUp);
        EXPECT_EQ(v.emailLabel, c.l10n->authEmail());
        EXPECT_EQ(v.displayNameLabel, c.l10n->authDisplayNameOptional());
    }
    // The tooltip names what a click would do, not the present state: a hidden password offers
    // "Show password", a visible one "Hide password".
    EXPECT_EQ(describeAuthScreen(en(), false, true, false).passwordToggleTooltip, "Show password");
    EXPECT_EQ(describeAuthScreen(en(), false, false, false).passwordToggleTooltip, "Hide password");
    EXPECT_EQ(describeAuthScreen(zh(), false, false, false).passwordToggleTooltip, QString::fromUtf8("隐藏密码"));
}

TEST(AuthScreenView, BusyDisablesTheActionsButNotTheRest)
{
    const AuthScreenView idle = describeAuthScreen(en(), false, true, false);
    EXPECT_TRUE(idle.primaryEnabled && idle.modeLinkEnabled && idle.forgotPasswordEnabled);
    EXPECT_FALSE(idle.primaryShowsProgress);
    const AuthScreenView busy = describeAuthScreen(en(), false, true, true);
    // The flags are joined with "or", so a single action left enabled while busy fails the check.
    EXPECT_FALSE(busy.primaryEnabled || busy.modeLinkEnabled || busy.forgotPasswordEnabled);
    EXPECT_TRUE(busy.primaryShowsProgress);
    EXPECT_EQ(busy.primaryLabel, "Sign in") << "kept for the button's accessible name";
}

TEST(PasswordResetDialogView, IntroductionUsesTheTrimmedEmailOrAsksForOne)
{
    EXPECT_EQ(describePasswordResetDialog(en(), "  me@example.com ", true, false).introduction,
        "Send a reset link to me@example.com, then enter the token you receive below.");
    // An address of only spaces and a tab is empty after trimming, so the text asks for an e-mail
    // instead of naming one.
    EXPECT_EQ(describePasswordResetDialog(en(), " \t ", true, false).introduction,
        "Enter your email on the sign-in screen, then tap \"Send reset email\" to receive a token.");
    EXPECT_EQ(describePasswordResetDialog(zh(), "me@example.com", true, false).introduction,
        QString::fromUtf8("先向 me@example.com 发送重置链接，然后在下方输入你收到的令牌。"));
    // The false makes the new password visible, hence the "hide" tooltip; the final true means
    // busy, hence the disabled actions.
    const auto v = describePasswordResetDialog(zh(), "", false, true);
    EXPECT_EQ(v.title, QString::fromUtf8("重置密码"));
    EXPECT_EQ(v.confirmLabel, QString::fromUtf8("重置密码"));
    EXPECT_EQ(v.cancelLabel, QString::fromUtf8("取消"));
    EXPECT_EQ(v.newPasswordToggleTooltip, QString::fromUtf8("隐藏密码"));
    EXPECT_FALSE(v.actionsEnabled);
}

// The screen's rules with a real sign-in controller in front of the fake backend, its state
// reaching the screen's controller through the registry as in the application.
class AuthScreenControllerTest : public AuthFixture {
protected:
    void SetUp() override
    {
        AuthController::Deps deps;
        deps.session = session;
        deps.api = std::make_shared<BrellowApi>(backend.baseUrl(), plain, authClient, session);
        auth = std::make_shared<AuthController>(std::move(deps));
        // The controller's start must be over before a screen listens. Otherwise a late state from
        // it could add messages or change signals that a test counts.
        await(auth->restored());
        // The override hands the registry this same controller, so the states seen by a screen and
        // the sign-ins it starts belong to one object.
        registry = std::make_unique<ProviderContainer>(
            std::vector<Override>{authControllerProvider.overrideWithValue(auth)});
    }
    // Before the controller the registry holds goes.
    void TearDown() override { registry.reset(); }

    // Builds a screen with its remembered form already restored, so a test must store preferences
    // before calling this. The callbacks capture the fixture, which therefore has to outlive the
    // screen.
    std::unique_ptr<AuthScreenController> screen(bool startInSignUp = false)
    {
        AuthScreenController::Deps deps;
        deps.auth = auth;
        deps.preferences = std::make_shared<AuthFormPreferences>(prefs);
        deps.analytics = analytics;
        // Looks up the pointer at each call, so a test can change the language of an open screen
        // by assigning l10n.
        deps.l10n = [this]() -> const AppLocalizations& { return *l10n; };
        deps.showMessage = [this](const QString& text) { messages << text; };
        // A failure goes into both lists: messages holds all that the user was told, in order, and
        // failures the part raised as errors.
        deps.showFailure = [this](const QString& text) {
            messages << text;
            failures << text;
        };
        deps.navigate = [this](const QString& location) { locations << location; };
        deps.authStateChanges = authStateChanges(*registry);
        auto c = std::make_unique<AuthScreenController>(std::move(deps), startInSignUp);
        // Restoring may change the mode passed in: with nothing remembered, a screen started with
        // false ends up in sign-up mode.
        c->restoreRememberedForm();
        return c;
    }

    void remember(const QString& email, const QString& displayName)
    {
        // save takes the display name first and the e-mail second, the reverse of this helper's
        // parameters. Both are strings, so the compiler would not notice a swap.
        AuthFormPreferences(prefs).save(displayName, email);
    }

    // A state as if the sign-in controller had just reached it.
    void deliver(const AuthState& state) { registry->setRaw(authStateProvider, std::any(state)); }

    std::shared_ptr<AuthController> auth;
    std::unique_ptr<ProviderContainer> registry;
    std::shared_ptr<RecordingAnalyticsSink> analytics = std::make_shared<RecordingAnalyticsSink>();
    // Points at the language the screens answer in. Tests reassign it in the middle of a run to
    // check that texts are not fixed when a screen is built.
    const AppLocalizations* l10n = &en();
    QStringList messages;
    // The messages raised as failures.
    QStringList failures;
    QStringList locations;
};

TEST_F(AuthScreenControllerTest, RememberedFormDecidesTheStartingMode)
{
    {
        SCOPED_TRACE("first start: nothing remembered");
        auto c = screen(false);
        // Sign-in was asked for, but without a remembered e-mail the user is taken to be new and
        // gets the sign-up form.
        EXPECT_TRUE(c->isSignupMode());
        EXPECT_EQ(c->email(), "");
    }
    remember("ann@example.com", "Ann");
    {
        SCOPED_TRACE("remembered e-mail");
        auto c = screen(false);
        EXPECT_FALSE(c->isSignupMode());
        EXPECT_EQ(c->email(), "ann@example.com");
        EXPECT_EQ(c->displayName(), "Ann");
    }
    {
        SCOPED_TRACE("sign-up asked for, e-mail remembered");
        // An explicit request for sign-up wins over the remembered e-mail, which is still filled
        // in.
        auto c = screen(true);
        EXPECT_TRUE(c->isSignupMode());
        EXPECT_EQ(c->email(), "ann@example.com");
    }
}

TEST_F(AuthScreenControllerTest, TypingRemembersTheEmailAndDisplayNameAtOnce)
{
    auto c = screen();
    c->setEmail(" bo@example.com ");
    EXPECT_EQ(prefs->getString("auth_form.email"), "bo@example.com");
    // Inner runs of whitespace, line breaks included, shrink to one space and the ends are
    // trimmed: " Bo \n   Chen " is stored as "Bo Chen".
    c->setDisplayName(" Bo \n   Chen ");
    EXPECT_EQ(prefs->getString("auth_form.display_name"), "Bo Chen");
    EXPECT_EQ(prefs->getBool("auth_form.remember_me"), true);
    c->setPassword("secret");
    // Compares the full list of keys under the prefix after a password was set, so an extra entry
    // under any name would fail the check.
    EXPECT_EQ(
        prefs->keys("auth_form."), (QStringList{"auth_form.display_name", "auth_form.email", "auth_form.remember_me"}))
        << "the password is never remembered";
}

TEST_F(AuthScreenControllerTest, EmptyEmailOrPasswordIsAnsweredWithoutARequest)
{
    auto c = screen();
    // Spaces alone count as an empty e-mail, even though a password is present.
    c->setEmail("   ");
    c->setPassword("pw");
    await(c->submitPrimary());
    c->setEmail("me@example.com");
    c->setPassword("");
    // Switched between two submits on the same screen: the first refusal is in English, the second
    // in Chinese.
    l10n = &zh();
    await(c->submitPrimary());
    EXPECT_EQ(messages, (QStringList{"Email and password are required", QString::fromUtf8("邮箱和密码不能为空")}));
    EXPECT_TRUE(backend.requests().empty());
    // The refusal comes before the "requested" event, so an incomplete form leaves no trace in the
    // analytics.
    EXPECT_TRUE(analytics->events.empty());
}

TEST_F(AuthScreenControllerTest, SignInSendsTrimmedEmailRecordsAnalyticsAndGoesHome)
{
    // The remembered e-mail puts the screen in sign-in mode, and the name is there to be replaced
    // by the profile's.
    remember("me@example.com", "Typed name");
    auto c = screen();
    c->setEmail("  me@example.com  ");
    // A password of two spaces is valid input. It must neither count as empty nor be trimmed, so
    // the request below carries both spaces.
    c->setPassword("  ");
    backend.on("POST", "/auth/login", tokenAnswer("a1", "r1"));
    backend.on(
        "GET", "/auth/me", FakeResponse::json(200, Json{{"email", "me@example.com"}, {"displayName", "From profile"}}));
    await(c->submitPrimary());

    EXPECT_EQ(backend.requestsTo("POST", "/auth/login").at(0).json(),
        (Json{{"email", "me@example.com"}, {"password", "  "}}));
    EXPECT_EQ(locations, QStringList{"/"});
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(prefs->getString("auth_form.display_name"), "From profile") << "after a sign-in the profile's name";
    using E = RecordingAnalyticsSink::Event;
    // The whole list is compared, which fixes the order, "requested" before "succeeded", and rules
    // out further events.
    EXPECT_EQ(analytics->events,
        (std::vector<E>{{"auth_sign_in", "/auth", "requested", Json{{"mode", "signin"}}},
            {"auth_sign_in", "/auth", "succeeded", Json{{"mode", "signin"}}}}));
}

// Without a keyring service the sign-in works but is not kept: the user hears so once, after
// signing in, in the screen's language; a later sign-in of the same run says nothing more.
TEST_F(AuthScreenControllerTest, ASignInTheKeychainCannotKeepIsToldOnce)
{
    remember("me@example.com", "");
    // Makes the keychain fail, so the tokens of the sign-in below cannot be stored there.
    keychain->inner.setFailing(true);
    backend.on("POST", "/auth/login", tokenAnswer("a1", "r1"));
    backend.on("GET", "/auth/me", FakeResponse::json(200, Json{{"email", "me@example.com"}}));
    l10n = &zh();
    {
        auto c = screen();
        c->setEmail("me@example.com");
        c->setPassword("pw");
        await(c->submitPrimary());
    }
    // The failed storing does not stop the sign-in: the screen still goes home and the user gets a
    // notice as well.
    EXPECT_EQ(locations, QStringList{"/"});
    EXPECT_EQ(messages, QStringList{zh().authSignInNotRemembered(true)});
    EXPECT_TRUE(en().authSignInNotRemembered(true).contains("no keyring service answered"));
    EXPECT_TRUE(en().authSignInNotRemembered(true).contains("Secret Service keyring (GNOME Keyring, KWallet)"));

    await(auth->signOut());
    // The first screen was destroyed at the end of its block, so the knowledge that the notice was
    // given has to live outside the screen.
    auto again = screen();
    again->setEmail("me@example.com");
    again->setPassword("pw");
    await(again->submitPrimary());
    EXPECT_EQ(messages.size(), 1) << "once per run";
    // The tokens must not end up in the ordinary preferences as a substitute for the keychain.
    EXPECT_TRUE(prefs->keys("api_auth.").filter("token").isEmpty());
}

TEST_F(AuthScreenControllerTest, SignUpRemembersTheTypedDisplayName)
{
    auto c = screen();
    // Nothing is remembered, so the screen opens in sign-up mode. In sign-in mode the submit would
    // go to another address than the one answered below.
    ASSERT_TRUE(c->isSignupMode());
    c->setEmail("new@example.com");
    c->setPassword("pw");
    c->setDisplayName("  New   Person ");
    backend.on("POST", "/auth/signup", tokenAnswer("s1"));
    // The profile carries no display name, so the typed one stays remembered.
    backend.on("GET", "/auth/me", FakeResponse::json(200, Json{{"email", "new@example.com"}}));
    await(c->submitPrimary());
    // value() with a default gives an empty string if the field is absent, so a missing name shows
    // up as a failed comparison and not as an exception.
    EXPECT_EQ(backend.requestsTo("POST", "/auth/signup").at(0).json().value("displayName", ""), "New   Person")
        << "sent trimmed, remembered normalised";
    EXPECT_EQ(prefs->getString("auth_form.display_name"), "New Person");
    EXPECT_EQ(locations, QStringList{"/"});
    EXPECT_EQ(analytics->events.back(),
        (RecordingAnalyticsSink::Event{"auth_sign_up", "/auth", "succeeded", Json{{"mode", "signup"}}}));
}

TEST_F(AuthScreenControllerTest, EachFailureMessageIsShownOnceAndFailureIsRecorded)
{
    // Fills in the e-mail and selects sign-in mode, so only the password has to be set.
    remember("me@example.com", "");
    auto c = screen();
    c->setPassword("wrong");
    backend.on("POST", "/auth/login", FakeResponse::json(401, Json{{"detail", "Invalid credentials"}}));
    await(c->submitPrimary());
    await(c->submitPrimary());
    // Two attempts give exactly two messages. A failure reaches the screen as a state and as the
    // outcome of the submit; showing both would give four.
    EXPECT_EQ(messages, (QStringList{"Invalid email or password.", "Invalid email or password."}));
    EXPECT_TRUE(locations.isEmpty());
    EXPECT_EQ(analytics->events.back().status, "failed");
    EXPECT_EQ(c->email(), "me@example.com") << "the fields keep their texts";
    EXPECT_EQ(c->password(), "wrong");

    // After switching the screen to Chinese the same failure speaks Chinese.
    l10n = &zh();
    // Clears messages but not failures, so the last check sees the failures of all three attempts.
    messages.clear();
    await(c->submitPrimary());
    EXPECT_EQ(messages, QStringList{QString::fromUtf8("邮箱或密码错误。")});
    EXPECT_EQ(failures, (QStringList{"Invalid email or password.", "Invalid email or password.",
                            QString::fromUtf8("邮箱或密码错误。")}))
        << "raised as failures, in any language";
}

TEST_F(AuthScreenControllerTest, ArrivingStatesNavigateOnlyOnBecomingSignedInAndShowEachNewFailureOnce)
{
    auto c = screen();
    // Created after the screen has restored its form, so the count covers just the states
    // delivered below.
    QSignalSpy changed(c.get(), &AuthScreenController::changed);
    const AuthState out = AuthState::make(AuthStatus::unauthenticated);
    const AuthState in = AuthState::make(AuthStatus::authenticated, Json::object());
    const AuthState failed = AuthState::make(AuthStatus::unauthenticated, std::nullopt, QStringLiteral("Nope"));
    const AuthState cleared = AuthState::make(AuthStatus::unauthenticated, std::nullopt, QString());
    // The steps in turn: "in" navigates, its changed copy does not because the user was signed in
    // already, "out" and "in" navigate a second time. Then "failed" shows "Nope", "cleared" shows
    // nothing, and the last "failed" shows "Nope" again. Seven states give two locations, two
    // messages and seven change signals.
    for (const AuthState& state : {in, in.copyWith(true), out, in, failed, cleared, failed})
        deliver(state);
    EXPECT_EQ(locations, (QStringList{"/", "/"}));
    EXPECT_EQ(messages, (QStringList{"Nope", "Nope"})) << "again after a state without a message";
    EXPECT_EQ(changed.count(), 7) << "each arriving state redraws";

    c.reset();
    // The last state was signed out, so a screen still listening would take this one as a new
    // sign-in and add a third location.
    deliver(in);
    EXPECT_EQ(locations.size(), 2) << "a closed screen follows nothing";
}

TEST_F(AuthScreenControllerTest, TheBusyLookFollowsTheSignInWhileItRuns)
{
    remember("me@example.com", "");
    auto c = screen();
    c->setPassword("pw");
    std::vector<bool> progress;
    // Reads the view inside the signal, as a window redrawing itself would, so the list holds the
    // busy look at each change.
    QObject::connect(c.get(), &AuthScreenController::changed, [&] { progress.push_back(c->view().primaryShowsProgress); });
    backend.on("POST", "/auth/login", FakeResponse::json(401, Json{{"detail", "Invalid credentials"}}));
    await(c->submitPrimary());
    ASSERT_FALSE(progress.empty());
    // The busy look must already be in place at the first signal, otherwise the button could be
    // pressed again while the request runs.
    EXPECT_TRUE(progress.front()) << "busy as the request goes out";
    EXPECT_FALSE(progress.back()) << "idle once it has failed";
    EXPECT_FALSE(c->view().primaryShowsProgress);
}

TEST_F(AuthScreenControllerTest, ResetEmailNeedsAnEmailAndConfirmsOnSuccess)
{
    auto c = screen();
    // The e-mail field is still empty, so the request is answered with a hint.
    await(c->requestResetEmail());
    EXPECT_EQ(messages, QStringList{"Enter your email first"});

    messages.clear();
    c->setEmail(" me@example.com ");
    backend.on("POST", "/auth/forgot-password", FakeResponse::json(200, Json::object()));
    await(c->requestResetEmail());
    EXPECT_EQ(backend.requestsTo("POST", "/auth/forgot-password").at(0).json(), (Json{{"email", "me@example.com"}}));
    EXPECT_EQ(messages, QStringList{"If the email exists, reset instructions were sent."});

    messages.clear();
    // The same address now answers 404, which must give a single message and no confirmation
    // beside it.
    backend.on("POST", "/auth/forgot-password", FakeResponse::json(404, Json{{"detail", "Not Found"}}));
    await(c->requestResetEmail());
    EXPECT_EQ(messages, QStringList{"Password reset is not available on this server."})
        << "only the state's message, through the listener";
}

TEST_F(AuthScreenControllerTest, PasswordResetNeedsBothFieldsAndClearsThemWhenDone)
{
    auto c = screen();
    c->setResetToken("tok");
    // Has to discard the token typed before and hide the new password again.
    c->prepareResetDialog();
    EXPECT_EQ(c->resetToken(), "") << "each opening starts empty";
    EXPECT_TRUE(c->obscureNewPassword());

    // A token of only spaces counts as missing, although the new password is filled in.
    c->setResetToken("   ");
    c->setNewPassword("new-pw");
    await(c->submitPasswordReset());
    EXPECT_EQ(messages, QStringList{"Reset token and new password are required"});
    EXPECT_TRUE(backend.requests().empty());

    messages.clear();
    // Only the token is set again: the refused submit kept "new-pw", which is then sent. The token
    // goes out trimmed, " tok " as "tok".
    c->setResetToken(" tok ");
    backend.on("POST", "/auth/reset-password", FakeResponse::json(200, Json::object()));
    await(c->submitPasswordReset());
    EXPECT_EQ(backend.requestsTo("POST", "/auth/reset-password").at(0).json(),
        (Json{{"token", "tok"}, {"password", "new-pw"}}));
    EXPECT_EQ(messages, QStringList{"Password reset complete. Sign in with your new password."});
    // Both fields are emptied after success, so neither the used token nor the new password stays
    // in the controller.
    EXPECT_EQ(c->resetToken(), "");
    EXPECT_EQ(c->newPassword(), "");
}

} // namespace
