/*
 * Drives the sign-in screen and its gate inside a whole application frame, with a fake backend
 * answering requests and recorders catching messages and analytics. A test that needs stored
 * tokens or remembered form values puts them in place before start(), because the form is loaded
 * as the frame comes up; only then does it look up the screen. Input goes in as key presses and
 * mouse clicks, and results are read back from the widgets, the router, the preferences and the
 * requests the backend received. Two tests at the end paint the background widget alone and
 * compare its pixels.
 */
#include "support/recording_hosts.h"
#include "support/frame_fixture.h"

#include "l10n/locale_provider.h"
#include "support/auth_fixture.h"
#include "config/app_providers.h"
#include "account/auth_providers.h"
#include "account/views/auth_gate.h"
#include "account/views/auth_screen.h"
#include "frame/views/kestrum_shell_screen.h"
#include "account/auth_screen_controller.h"
#include "core/transient_message_host.h"
#include "ui/circular_progress_indicator.h"
#include "ui/kestrum_theme.h"
#include "account/views/password_field.h"
#include "account/views/password_reset_dialog.h"

#include <QDir>
#include <cmath>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

using namespace corvanta;
using namespace corvanta::testing;
using namespace std::chrono_literals;

namespace auth_screen_test {

// The answer to GET /auth/me. Its displayName is what the sign-in test later finds remembered in
// the preferences.
const Json kProfile{{"id", "u1"}, {"email", "me@example.com"}, {"displayName", "Me"}};

// The whole application frame with the real sign-in gate, the controller in front of the
// fake backend, preferences in memory and a recording message host.
class AuthScreenTest : public AuthFixture {
protected:
    // Whatever the first frame depends on, such as stored tokens, remembered form values or a held
    // backend answer, must be set before this call. It returns after the frame has settled, so a
    // test can look up the gate or the screen straight away.
    void start(const QString& location = QStringLiteral("/"), QStringList systemLanguages = {"en-US"})
    {
        // A local copy lets the factory below capture the session itself instead of this fixture,
        // whenever the container gets round to calling it.
        auto s = session;
        auto api = std::make_shared<BrellowApi>(backend.baseUrl(), plain, authClient, session);
        std::vector<Override> overrides{
            authControllerProvider.overrideWith([s, api](Ref&) {
                AuthController::Deps deps;
                deps.session = s;
                deps.api = api;
                return std::make_shared<AuthController>(std::move(deps));
            }),
            signInGateProvider.overrideWith(
                [](Ref& ref) -> std::shared_ptr<SignInGate> { return std::make_shared<AuthGate>(ref.container()); }),
            preferencesStoreProvider.overrideWithValue(prefs),
            messageHostProvider.overrideWithValue(messages),
            systemLanguagesProvider.overrideWithValue(systemLanguages),
        };
        frame = std::make_unique<FrameFixture>(QSize{1100, 820}, std::move(overrides));
        if (location != "/")
            frame->go(location);
        FrameFixture::settle();
    }

    // Takes the frame down while the message host and the backend it talks to still exist. It
    // replaces the base fixture's TearDown and does not call it.
    void TearDown() override { frame.reset(); }

    AuthGateView* gate() const { return frame->current<AuthGateView>(); }
    // Finds the screen in both places it can appear: as the content of the gate when a signed-out
    // user opens an ordinary page, or as the current page itself on /auth. The result is null
    // while the gate shows its loading screen or the shell, so tests assert on it before use.
    AuthScreen* screen() const
    {
        if (auto* g = gate())
            return qobject_cast<AuthScreen*>(g->content());
        return frame->current<AuthScreen>();
    }
    AuthController& controller() { return *frame->ref->read(authControllerProvider); }

    // Clearing first makes the text replace what was remembered instead of extending it. With an
    // empty text no key is sent, and the call simply empties the field.
    void type(QLineEdit* field, const QString& text)
    {
        field->clear();
        QTest::keyClicks(field, text);
    }
    // Goes through a real mouse event, so a disabled button ignores it as it would for a user.
    // Settling afterwards lets the immediate consequences show; an answer from the backend still
    // has to be waited for.
    static void click(QAbstractButton* button)
    {
        QTest::mouseClick(button, Qt::LeftButton);
        FrameFixture::settle();
    }

    std::shared_ptr<RecordingMessageHost> messages = std::make_shared<RecordingMessageHost>();
    std::unique_ptr<FrameFixture> frame;
};

TEST_F(AuthScreenTest, GateShowsLoadingThenThePageThenTheSignInScreenAfterSignOut)
{
    // A stored token makes the start try to restore the sign-in, which is what puts the gate into
    // its loading state.
    storeTokens("stored");
    // Held far longer than the start takes on a loaded machine, so the loading screen is there to see.
    backend.on("GET", "/auth/me", FakeResponse::json(200, kProfile).withHeaderDelay(5000ms));
    start();
    ASSERT_NE(gate(), nullptr);
    auto* loading = qobject_cast<AuthLoadingScreen*>(gate()->content());
    ASSERT_NE(loading, nullptr) << "loading while the stored sign-in is restored";
    auto* spinner = loading->findChild<CircularProgressIndicator*>();
    ASSERT_NE(spinner, nullptr);
    EXPECT_EQ(spinner->size(), QSize(24, 24));
    EXPECT_DOUBLE_EQ(spinner->strokeWidth(), 2.4);

    // The profile answer is held for 5 seconds, so this wait has to last longer than that before
    // the shell can replace the spinner.
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<KestrumShellScreen*>(gate()->content()) != nullptr; }));

    await(controller().signOut());
    FrameFixture::settle();
    AuthScreen* s = screen();
    ASSERT_NE(s, nullptr) << "signed out: the sign-in screen on every page";
    EXPECT_TRUE(s->isVisible());
    // Nothing remembered yet: the screen switched to sign-up as soon as the form was loaded.
    EXPECT_TRUE(s->controller()->isSignupMode());
    EXPECT_EQ(s->titleLabel()->text(), "Create your account");
}

TEST_F(AuthScreenTest, TypeAndSignInThroughTheGate)
{
    // The first argument is the display name and the second the e-mail. With an e-mail remembered
    // the screen opens in sign-in mode; without one it would switch to sign-up and the texts below
    // would differ.
    AuthFormPreferences(prefs).save("", "me@example.com");
    // Any gated page will do: the gate puts the sign-in screen in its place. The route does not
    // matter afterwards either, since a successful sign-in leads to "/" and not back to /queue.
    start("/queue");
    AuthScreen* s = screen();
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->controller()->isSignupMode()) << "an e-mail is remembered";
    EXPECT_EQ(s->emailField()->text(), "me@example.com");
    EXPECT_EQ(s->titleLabel()->text(), "Welcome back");
    EXPECT_EQ(s->subtitleLabel()->text(), "Sign in to continue.");
    EXPECT_EQ(s->primaryButton()->text(), "Sign in");
    EXPECT_FALSE(s->displayNameField()->isVisible());
    EXPECT_TRUE(s->adminNote()->isVisible());
    EXPECT_TRUE(s->forgotPasswordLink()->isVisible());
    EXPECT_LE(s->card()->width(), AuthScreen::kCardMaxWidth);
    // The view is counted as /auth although the router stands on /queue. The list is checked for
    // content first because back() on an empty vector is undefined.
    ASSERT_TRUE(waitUntil([&] { return !frame->analytics->screenViews.empty(); }));
    EXPECT_EQ(frame->analytics->screenViews.back().route, "/auth");

    // An empty password is answered on the screen, without a request.
    click(s->primaryButton());
    EXPECT_EQ(messages->texts(), QStringList{"Email and password are required"});

    // The 3 second delay keeps the request open long enough for the busy state to be inspected.
    // Both answers must be registered before the click, since the profile is fetched once the
    // login has succeeded.
    backend.on("POST", "/auth/login", tokenAnswer("a1", "r1").withHeaderDelay(3000ms));
    backend.on("GET", "/auth/me", FakeResponse::json(200, kProfile));
    type(s->emailField(), "  me@example.com ");
    type(s->passwordField(), "secret");
    click(s->primaryButton());

    // While busy: the actions wait, the eye button and the language menu do not.
    EXPECT_FALSE(s->primaryButton()->isEnabled());
    EXPECT_TRUE(s->primaryProgress()->isVisible());
    // The label gives way to the progress indicator, so an empty text here is part of the busy
    // state.
    EXPECT_EQ(s->primaryButton()->text(), "");
    EXPECT_FALSE(s->modeLink()->isEnabled());
    EXPECT_FALSE(s->forgotPasswordLink()->isEnabled());
    EXPECT_TRUE(s->passwordField()->toggleButton()->isEnabled());
    EXPECT_TRUE(s->languageMenu()->isEnabled());

    // Covers the rest of the held login, the profile request and the move to the start page. From
    // here on the gate holds the shell, and the screen pointer taken earlier is not used again.
    ASSERT_TRUE(waitUntil([&] { return frame->router().location() == "/"; }));
    FrameFixture::settle();
    ASSERT_NE(gate(), nullptr);
    EXPECT_NE(qobject_cast<KestrumShellScreen*>(gate()->content()), nullptr);
    EXPECT_EQ(backend.requestsTo("POST", "/auth/login").at(0).json(),
        (Json{{"email", "me@example.com"}, {"password", "secret"}}));
    // The form was saved with an empty name, so "Me" can only have come from the profile.
    EXPECT_EQ(prefs->getString("auth_form.display_name"), "Me");
    ASSERT_GE(frame->analytics->events.size(), 2u);
    EXPECT_EQ(frame->analytics->events.back().status, "succeeded");
}

TEST_F(AuthScreenTest, FailedSignInShowsTheStatesMessageAndKeepsTheFields)
{
    AuthFormPreferences(prefs).save("", "me@example.com");
    start("/auth");
    AuthScreen* s = screen();
    ASSERT_NE(s, nullptr);
    // The server's own detail, "Invalid credentials", differs on purpose from the text expected
    // below, which shows that the screen words the failure itself instead of passing the answer
    // through.
    backend.on("POST", "/auth/login", FakeResponse::json(401, Json{{"detail", "Invalid credentials"}}));
    type(s->passwordField(), "wrong");
    click(s->primaryButton());
    ASSERT_TRUE(waitUntil([&] { return !messages->messages.empty(); }));
    EXPECT_EQ(messages->texts(), QStringList{"Invalid email or password."});
    EXPECT_EQ(s->passwordField()->text(), "wrong");
    EXPECT_TRUE(s->primaryButton()->isEnabled());
    EXPECT_EQ(frame->router().location(), "/auth");
}

TEST_F(AuthScreenTest, ModeLinkEyeButtonAndSignUpRoute)
{
    AuthFormPreferences(prefs).save("Ann", "ann@example.com");
    // A remembered e-mail alone would open the screen in sign-in mode; the mode in the address
    // wins over it. The remembered values still fill the fields.
    start("/auth?mode=signup");
    AuthScreen* s = screen();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->controller()->isSignupMode());
    EXPECT_EQ(s->emailField()->text(), "ann@example.com");
    EXPECT_EQ(s->displayNameField()->text(), "Ann");
    EXPECT_TRUE(s->displayNameField()->isVisible());
    EXPECT_EQ(s->displayNameLabel()->text(), "Display name (optional)");
    EXPECT_FALSE(s->adminNote()->isVisible());
    EXPECT_FALSE(s->forgotPasswordLink()->isVisible());
    EXPECT_EQ(s->modeLink()->text(), "Already have an account? Sign in");

    // Switching the mode swaps title, link text and the visibility of the name field, the admin
    // note and the reset link together, on the same screen object.
    click(s->modeLink());
    EXPECT_FALSE(s->controller()->isSignupMode());
    EXPECT_EQ(s->titleLabel()->text(), "Welcome back");
    EXPECT_EQ(s->modeLink()->text(), "New here? Create account");
    EXPECT_FALSE(s->displayNameField()->isVisible());
    EXPECT_TRUE(s->forgotPasswordLink()->isVisible());

    // Typing a display name with runs of white space remembers it with single blanks.
    click(s->modeLink());
    // No button is pressed before the preference is read, so the name is stored while it is being
    // typed. The three blanks in "Ann   B." come back as one.
    type(s->displayNameField(), "Ann   B.");
    EXPECT_EQ(prefs->getString("auth_form.display_name"), "Ann B.");

    // The tooltip names what the next click will do, not the current state, so it changes together
    // with the echo mode.
    PasswordField* password = s->passwordField();
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(password->toggleButton()->toolTip(), "Show password");
    click(password->toggleButton());
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(password->toggleButton()->toolTip(), "Hide password");
}

// The expected wording of one language in sign-in mode. The constants below fill it by position,
// and as all fields have the same type, a changed field order would still compile and compare the
// wrong texts.
struct ScreenTexts {
    const char* title;
    const char* email;
    const char* password;
    const char* primary;
    const char* modeLink;
    const char* adminNote;
    const char* forgot;
    // Text on the language menu button, which names the current choice; the tooltip after it
    // belongs to the same button.
    const char* pill;
    const char* tooltip;
};

// Compares with EXPECT so that one run reports every text that is off. It does not settle first,
// which lets callers also check that a change of language is visible at once.
void expectTexts(AuthScreen* s, const ScreenTexts& t)
{
    EXPECT_EQ(s->titleLabel()->text(), QString::fromUtf8(t.title));
    EXPECT_EQ(s->emailLabel()->text(), QString::fromUtf8(t.email));
    EXPECT_EQ(s->passwordLabel()->text(), QString::fromUtf8(t.password));
    EXPECT_EQ(s->primaryButton()->text(), QString::fromUtf8(t.primary));
    EXPECT_EQ(s->modeLink()->text(), QString::fromUtf8(t.modeLink));
    EXPECT_EQ(s->adminNote()->text(), QString::fromUtf8(t.adminNote));
    EXPECT_EQ(s->forgotPasswordLink()->text(), QString::fromUtf8(t.forgot));
    EXPECT_EQ(s->languageMenu()->text(), QString::fromUtf8(t.pill));
    EXPECT_EQ(s->languageMenu()->toolTip(), QString::fromUtf8(t.tooltip));
}

const ScreenTexts kEnglishFollowingSystem{"Welcome back", "Email", "Password", "Sign in", "New here? Create account",
    "Admin-auth servers use existing admin credentials and may not support sign-up or password reset.",
    "Forgot password?", "System", "Language"};
const ScreenTexts kChineseChosen{"欢迎回来", "邮箱", "密码", "登录", "初次使用？创建账号",
    "使用管理员认证的服务器会沿用现有管理员凭据，可能不支持注册或重置密码。", "忘记密码？", "简体中文", "语言"};

TEST_F(AuthScreenTest, LanguageMenuSwitchesTheWholeScreenAtOnce)
{
    AuthFormPreferences(prefs).save("", "me@example.com");
    // Japanese is not among the offered languages, so following the system has to fall back to the
    // English texts.
    start("/auth", {"ja-JP"});
    AuthScreen* s = screen();
    ASSERT_NE(s, nullptr);
    expectTexts(s, kEnglishFollowingSystem);
    LanguageMenuButton* menu = s->languageMenu();
    EXPECT_FALSE(
        menu->systemEntry()->isChecked() || menu->englishEntry()->isChecked() || menu->chineseEntry()->isChecked())
        << "nothing is marked while the system is followed";

    menu->chineseEntry()->trigger();
    FrameFixture::settle();
    expectTexts(s, kChineseChosen);
    EXPECT_TRUE(menu->chineseEntry()->isChecked());
    EXPECT_EQ(menu->systemEntry()->text(), QString::fromUtf8("跟随系统"));
    EXPECT_EQ(menu->englishEntry()->text(), "English");
    // The menu works through the shared locale override. Choosing the system entry further down
    // clears it to nullopt again, which is different from choosing English.
    EXPECT_EQ(frame->ref->read(localeOverrideProvider), QLocale(QLocale::Chinese));

    menu->englishEntry()->trigger();
    // Checked right after the trigger, without settling: the texts must have changed by the time
    // the action returns.
    EXPECT_EQ(menu->text(), "English");
    EXPECT_TRUE(menu->englishEntry()->isChecked());
    menu->systemEntry()->trigger();
    expectTexts(s, kEnglishFollowingSystem);
    EXPECT_EQ(frame->ref->read(localeOverrideProvider), std::nullopt);

    // The messages of the screen itself follow the language too.
    menu->chineseEntry()->trigger();
    // Leaves the password empty, so the click is answered by the screen's own check, now in
    // Chinese, and no backend answer is needed.
    type(s->passwordField(), "");
    click(s->primaryButton());
    EXPECT_EQ(messages->texts().back(), QString::fromUtf8("邮箱和密码不能为空"));
}

TEST_F(AuthScreenTest, SystemLanguageChineseInAnyFormShowsSimplifiedChinese)
{
    AuthFormPreferences(prefs).save("", "me@example.com");
    // A traditional Chinese tag from Taiwan still selects the simplified texts, and does so ahead
    // of the second entry, en-US. The override stays unset, so the button shows the translated
    // word for following the system.
    start("/auth", {"zh-Hant-TW", "en-US"});
    AuthScreen* s = screen();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->titleLabel()->text(), QString::fromUtf8("欢迎回来"));
    EXPECT_EQ(s->languageMenu()->text(), QString::fromUtf8("跟随系统"));
}

TEST_F(AuthScreenTest, PasswordResetDialogFlow)
{
    // The leading blank is deliberate: both the introduction and the request below must show the
    // address without it.
    AuthFormPreferences(prefs).save("", " me@example.com");
    start("/auth");
    AuthScreen* s = screen();
    ASSERT_NE(s, nullptr);
    // The click returns while the dialog is up, so the dialog does not block its caller, and the
    // test can go on using the screen behind it.
    click(s->forgotPasswordLink());
    PasswordResetDialog* dialog = s->resetDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->width(), PasswordResetDialog::kWidth);
    EXPECT_EQ(dialog->windowTitle(), "Reset password");
    EXPECT_EQ(
        dialog->introduction()->text(), "Send a reset link to me@example.com, then enter the token you receive below.");
    EXPECT_EQ(dialog->sendResetEmailButton()->text(), "Send reset email");
    EXPECT_EQ(dialog->cancelButton()->text(), "Cancel");
    EXPECT_EQ(dialog->confirmButton()->text(), "Reset password");
    EXPECT_TRUE(dialog->newPasswordField()->isObscured());

    backend.on("POST", "/auth/forgot-password", FakeResponse::json(200, Json::object()));
    click(dialog->sendResetEmailButton());
    ASSERT_TRUE(waitUntil([&] { return !messages->messages.empty(); }));
    EXPECT_EQ(messages->texts(), QStringList{"If the email exists, reset instructions were sent."});
    EXPECT_EQ(backend.requestsTo("POST", "/auth/forgot-password").at(0).json(), (Json{{"email", "me@example.com"}}));

    // The dialog follows the language too.
    s->languageMenu()->chineseEntry()->trigger();
    // The same dialog object is read again without reopening it, so its texts must be replaced in
    // place.
    EXPECT_EQ(dialog->introduction()->text(),
        QString::fromUtf8("先向 me@example.com 发送重置链接，然后在下方输入你收到的令牌。"));
    EXPECT_EQ(dialog->confirmButton()->text(), QString::fromUtf8("重置密码"));
    s->languageMenu()->englishEntry()->trigger();

    // An empty token: the message, and the dialog closes all the same.
    type(dialog->newPasswordField(), "new-pw");
    // Closing may hide the dialog or also delete it. The guarded pointer turns null in the second
    // case, and the wait below tests that before it asks for visibility.
    QPointer<PasswordResetDialog> watched(dialog);
    click(dialog->confirmButton());
    ASSERT_TRUE(waitUntil([&] { return !watched || !watched->isVisible(); }));
    EXPECT_EQ(messages->texts().back(), "Reset token and new password are required");

    // Opening again starts empty; a finished reset confirms.
    click(s->forgotPasswordLink());
    // Fetched anew, because the earlier pointer may refer to a dialog that is gone.
    dialog = s->resetDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->tokenField()->text(), "");
    EXPECT_EQ(dialog->newPasswordField()->text(), "");
    backend.on("POST", "/auth/reset-password", FakeResponse::json(200, Json::object()));
    // The blanks around the token must not reach the server: the request is expected to carry
    // "tok".
    type(dialog->tokenField(), " tok ");
    type(dialog->newPasswordField(), "new-pw");
    watched = dialog;
    click(dialog->confirmButton());
    ASSERT_TRUE(waitUntil([&] { return !watched || !watched->isVisible(); }));
    EXPECT_EQ(messages->texts().back(), "Password reset complete. Sign in with your new password.");
    EXPECT_EQ(backend.requestsTo("POST", "/auth/reset-password").at(0).json(),
        (Json{{"token", "tok"}, {"password", "new-pw"}}));

    // Without an e-mail the dialog asks for one first.
    type(s->emailField(), "");
    // The address is read when the dialog is opened, so the field has to be emptied before this
    // click.
    click(s->forgotPasswordLink());
    dialog = s->resetDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->introduction()->text(),
        "Enter your email on the sign-in screen, then tap \"Send reset email\" to receive a token.");
    click(dialog->sendResetEmailButton());
    EXPECT_EQ(messages->texts().back(), "Enter your email first");
    click(dialog->cancelButton());
}

// Writes the sign-in screen in both languages to CORVANTA_SCREENSHOT_DIR when it is set.
TEST_F(AuthScreenTest, Screenshots)
{
    const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "CORVANTA_SCREENSHOT_DIR not set";
    AuthFormPreferences(prefs).save("", "me@example.com");
    start("/auth");
    AuthScreen* s = screen();
    ASSERT_NE(s, nullptr);
    type(s->passwordField(), "secret");
    const std::pair<std::optional<QLocale>, const char*> shots[] = {
        {QLocale(QLocale::English), "auth-en"}, {QLocale(QLocale::Chinese), "auth-zh"}};
    for (const auto& [locale, name] : shots) {
        frame->ref->set(localeOverrideProvider, locale);
        for (bool signUp : {false, true}) {
            // The link toggles, so it is clicked only when the mode differs from the wanted one.
            // Sign-in comes first in each round and sign-up second.
            if (s->controller()->isSignupMode() != signUp)
                click(s->modeLink());
            QTest::qWait(100);
            // Gives, for example, auth-en.png for sign-in and auth-en-signup.png for sign-up.
            const QString file = QDir(dir).filePath(QStringLiteral("%1%2.png").arg(name, signUp ? "-signup" : ""));
            ASSERT_TRUE(frame->window.grab().save(file)) << file.toStdString();
        }
        // The loop above ends in sign-up mode, where the reset link is hidden and could not be
        // clicked.
        if (s->controller()->isSignupMode())
            click(s->modeLink());
        click(s->forgotPasswordLink());
        QTest::qWait(100);
        ASSERT_NE(s->resetDialog(), nullptr);
        ASSERT_TRUE(s->resetDialog()->grab().save(QDir(dir).filePath(QStringLiteral("%1-reset.png").arg(name))));
        click(s->resetDialog()->cancelButton());
    }
}

TEST(AuthBackgroundTest, PaintsAtOnceThenThePhotoArrivesPreparedOnceForEverySize)
{
    AuthBackground background;
    background.resize(800, 500);
    background.show();
    // Grabbing paints the widget now, before the event loop has had a chance to deliver the photo;
    // this picture is the reference for the change checked below.
    const QImage before = background.grab().toImage();
    EXPECT_FALSE(background.hasImage()) << "the first frame does not wait for the photo";

    ASSERT_TRUE(waitUntil([&] { return background.photoSettled(); }));
    ASSERT_TRUE(background.hasImage());
    EXPECT_EQ(background.photo().size(), QSize(400, 250)) << "decoded at a quarter of its 1600x1000";
    EXPECT_NE(background.grab().toImage(), before) << "drawn once it has arrived";

    // The cache key identifies the pixel data, so an equal key after several sizes means the
    // prepared photo was reused. Each size is grabbed as well, because work put off until painting
    // would otherwise go unnoticed.
    const qint64 prepared = background.photo().cacheKey();
    for (const QSize size : {QSize(1300, 700), QSize(500, 900), QSize(800, 500)}) {
        background.resize(size);
        EXPECT_FALSE(background.grab().isNull());
    }
    EXPECT_EQ(background.photo().cacheKey(), prepared) << "a resize blurs nothing again";

    // Without a readable photo the gradient and the glows stand alone.
    AuthBackground missing(nullptr, QStringLiteral(":/assets/backgrounds/none.jpg"));
    missing.resize(300, 200);
    const QImage plain = missing.grab().toImage();
    // Settled means the attempt has ended, not that it succeeded: it also becomes true for a path
    // that yields no photo, and hasImage() tells the two apart.
    ASSERT_TRUE(waitUntil([&] { return missing.photoSettled(); }));
    EXPECT_FALSE(missing.hasImage());
    EXPECT_EQ(missing.grab().toImage(), plain);
}

// The glows as designed: a radial fade from 34% opacity at the centre through 12% at 55% of the
// radius to nothing at the rim, over the page colour, beyond two opposite corners.
TEST(AuthBackgroundTest, TheFirstFrameShowsBothGlowsFadingFromTheirCorners)
{
    AuthBackground background(nullptr, QStringLiteral(":/assets/backgrounds/none.jpg"));
    background.resize(800, 500);
    // Image pixels match widget positions only at a device pixel ratio of 1, which the coordinates
    // below rely on.
    const QImage frame = background.grab().toImage();
    // 800x500: radius max(320, 500 * 0.62) = 320; centres 70.4 beyond the corners.
    const QPointF violet(-70.4, -70.4);
    const QPointF green(870.4, 570.4);
    // One sampled pixel with the glow expected there. An invalid colour means that only the page
    // colour may show.
    struct Case {
        QPoint pixel;
        QPointF centre;
        QColor colour;
    };
    // The samples cover each part of the fade. (0, 0) lies about 100 from the violet centre, t =
    // 0.31, opacity about 0.21; (60, 90) has t = 0.65 and about 0.09; (200, 120) has t = 1.04,
    // just past the rim, so it must already show the bare page.
    const Case cases[] = {
        {{0, 0}, violet, QColor(0x8B, 0x5C, 0xF6)}, {{60, 90}, violet, QColor(0x8B, 0x5C, 0xF6)},
        {{200, 120}, violet, QColor(0x8B, 0x5C, 0xF6)}, {{799, 499}, green, QColor(0x32, 0xD5, 0x83)},
        {{700, 380}, green, QColor(0x32, 0xD5, 0x83)},
        {{400, 250}, violet, QColor()}, // beyond both rims: the page colour
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.pixel.x() << "," << c.pixel.y());
        // Half a pixel is added because a pixel is painted for its middle, not for its top left
        // corner.
        const QPointF d = QPointF(c.pixel) + QPointF(0.5, 0.5) - c.centre;
        const double t = std::hypot(d.x(), d.y()) / 320;
        double opacity = 0;
        // The two pieces meet at t = 0.55, where both give 0.12: 0.34 - 0.22 on the inside and
        // 0.12 * 0.45 / 0.45 on the outside.
        if (c.colour.isValid() && t < 1)
            opacity = t <= 0.55 ? 0.34 - 0.22 * t / 0.55 : 0.12 * (1 - t) / 0.45;
        const QColor page = KestrumColors::background;
        const QColor shown = frame.pixelColor(c.pixel);
        const auto expected = [&](int under, int over) { return under * (1 - opacity) + over * opacity; };
        // Allows 2.5 of 255 levels per channel, as the painted gradient is rounded to whole
        // levels.
        EXPECT_NEAR(shown.red(), expected(page.red(), c.colour.red()), 2.5);
        EXPECT_NEAR(shown.green(), expected(page.green(), c.colour.green()), 2.5);
        EXPECT_NEAR(shown.blue(), expected(page.blue(), c.colour.blue()), 2.5);
    }
}

} // namespace
