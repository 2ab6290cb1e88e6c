/*
 * Drives the settings page's controller against a fake HTTP backend, with a real auth controller
 * signed in beneath it. SetUp signs in, clears the request record and then builds the page, so the
 * tests count the requests of their own actions. An action's effect is read from four places: the
 * card, the message host, the recorded routes and the auth state. The last test needs no backend
 * and checks how the account row and the settings card derive name, email and initial from a
 * profile.
 */
#include "account/auth_controller.h"
#include "account/auth_providers.h"
#include "core/transient_message_host.h"
#include "frame/account_pages_controller.h"
#include "support/auth_fixture.h"
#include "support/recording_hosts.h"

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

const Json kProfile{{"id", "u1"}, {"email", "me@example.com"}, {"displayName", "Me"}};

class SettingsControllerTest : public AuthFixture {
protected:
    void SetUp() override
    {
        // The sign-in below needs both answers: the token pair for the login and the profile for
        // the user.
        backend.on("POST", "/auth/login", tokenAnswer("a1", "r1"));
        backend.on("GET", "/auth/me", FakeResponse::json(200, kProfile));
        AuthController::Deps deps;
        deps.session = session;
        deps.api = std::make_shared<BrellowApi>(backend.baseUrl(), plain, authClient, session);
        deps.autoSignIn = [] { return AuthController::AutoSignIn{}; };
        deps.log = logs.sink();
        auth = std::make_shared<AuthController>(std::move(deps));
        await(auth->restored());
        // The password ends in a space on purpose, so trimming it anywhere on the way would change
        // what is sent.
        ASSERT_TRUE(await(auth->signIn("me@example.com", "old pw ")));
        backend.clearRequests();
        // The page looks up its auth controller and message host through these overrides, so the
        // container must be built before the page and outlive it.
        container = std::make_unique<ProviderContainer>(std::vector<Override>{
            authControllerProvider.overrideWithValue(auth),
            messageHostProvider.overrideWithValue(std::shared_ptr<TransientMessageHost>(messages)),
        });
        page = std::make_unique<SettingsController>(
            *container, SettingsController::Ports{[this](const QString& location) { locations << location; }});
    }

    LogRecorder logs;
    std::shared_ptr<AuthController> auth;
    std::unique_ptr<ProviderContainer> container;
    std::shared_ptr<RecordingMessageHost> messages = std::make_shared<RecordingMessageHost>();
    // Declared after the container so that it is destroyed before it: members go in reverse order,
    // and the page was built on a reference to the container.
    std::unique_ptr<SettingsController> page;
    QStringList locations;
};

TEST_F(SettingsControllerTest, EachActionReportsItsOutcome)
{
    const Json renamed{{"id", "u1"}, {"email", "me@example.com"}, {"displayName", "Ann Lee"}};
    backend.on("PATCH", "/auth/me", FakeResponse::json(200, renamed));
    await(page->updateDisplayName("Ann Lee"));
    EXPECT_EQ(page->card().nameLine, "Ann Lee") << "the card follows the stored profile";
    EXPECT_EQ(page->card().initial, "A");

    // Rejected by the controller before any request; the page shows only its own outcome.
    await(page->changePassword("old pw ", "old pw "));
    await(page->changeEmail("ME@example.com", "old pw "));
    await(page->deleteAccount(""));
    // The one PATCH is the rename above, so neither the password nor the email change reached the
    // backend.
    EXPECT_EQ(backend.requestsTo("PATCH", "/auth/me").size(), 1u);
    EXPECT_EQ(backend.count("DELETE", "/auth/me"), 0);

    backend.on("PATCH", "/auth/me", FakeResponse::json(400, Json{{"detail", "bad"}}));
    await(page->updateDisplayName("X"));

    // The texts follow the order of the five calls, so a missing or doubled message shows up as
    // well as a wrong one.
    EXPECT_EQ(messages->texts(),
        (QStringList{"Profile updated.", "Password change failed.", "Email change failed.", "Delete failed.",
            "Profile update failed."}));
    EXPECT_EQ(messages->failureTexts(),
        (QStringList{"Password change failed.", "Email change failed.", "Delete failed.", "Profile update failed."}))
        << "raised as failures";
    EXPECT_TRUE(locations.isEmpty());
    EXPECT_EQ(auth->state().status, AuthStatus::authenticated) << "still signed in";
}

TEST_F(SettingsControllerTest, PasswordsGoThroughAsTypedAndAreNeverLogged)
{
    backend.on("PATCH", "/auth/me", FakeResponse::json(200, kProfile));
    backend.on("POST", "/auth/login", tokenAnswer("a2", "r2"));
    await(page->changePassword("old pw ", " new secret "));
    // Index 0 is the first PATCH after SetUp cleared the record. The spaces around both passwords
    // must arrive unchanged.
    EXPECT_EQ(backend.requestsTo("PATCH", "/auth/me").at(0).json(),
        (Json{{"currentPassword", "old pw "}, {"password", " new secret "}}));
    EXPECT_EQ(messages->texts(), QStringList{"Password changed."});
    // Each line's fields are dumped to text and searched for a piece of the new password, so it is
    // found under whatever key it was logged.
    for (const auto& line : logs.lines)
        EXPECT_FALSE(QString::fromStdString(line.fields.dump()).contains("secret")) << line.message.toStdString();
}

TEST_F(SettingsControllerTest, DeletingOrSigningOutEndsOnTheSignInRoute)
{
    backend.on("DELETE", "/auth/me", FakeResponse::json(200, Json::object()));
    await(page->deleteAccount("old pw "));
    EXPECT_EQ(locations, QStringList{"/auth"});
    // A successful deletion raises no message; the change of route is its outcome.
    EXPECT_TRUE(messages->texts().isEmpty());
}

TEST_F(SettingsControllerTest, SigningOutWithTheBackendUnreachableStillLeaves)
{
    backend.on("POST", "/auth/logout", FakeResponse::dropped());
    await(page->signOut());
    EXPECT_EQ(locations, QStringList{"/auth"});
    EXPECT_EQ(auth->state().status, AuthStatus::unauthenticated);
}

TEST_F(SettingsControllerTest, TheCardIsDisabledWhileAnActionRuns)
{
    backend.on("PATCH", "/auth/me", FakeResponse::json(200, kProfile).withHeaderDelay(std::chrono::milliseconds(150)));
    // The task is held without awaiting it. The busy flag must be up as soon as the call returns,
    // while the delayed answer is still on its way.
    auto running = page->updateDisplayName("Me");
    EXPECT_TRUE(page->card().busy);
    await(std::move(running));
    EXPECT_FALSE(page->card().busy);
}

TEST_F(SettingsControllerTest, AClosedPageShowsNothing)
{
    backend.on("PATCH", "/auth/me", FakeResponse::json(200, kProfile).withHeaderDelay(std::chrono::milliseconds(100)));
    auto running = page->updateDisplayName("Me");
    // The page goes while its request is pending. The task is awaited afterwards, so the rest of
    // the action runs without the page and must stay silent.
    page.reset();
    await(std::move(running));
    EXPECT_TRUE(messages->texts().isEmpty());
}

TEST(AccountRows, NameEmailAndInitial)
{
    const struct {
        Json profile;
        const char* name;
        std::optional<QString> email;
        const char* initial;
    } cases[] = {
        {Json{{"email", "ann@example.com"}, {"displayName", "  "}}, "ann", QString("ann@example.com"), "A"},
        {Json::object(), "Account", std::nullopt, "A"},
        {Json{{"email", "b@x.io"}, {"displayName", " zoë "}}, "zoë", QString("b@x.io"), "Z"},
    };
    for (const auto& c : cases) {
        const AuthState state = AuthState::make(AuthStatus::authenticated, c.profile);
        const auto row = moreAccountRow(state);
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(row->name, QString::fromUtf8(c.name));
        EXPECT_EQ(row->email, c.email);
        EXPECT_EQ(row->initial, QString::fromUtf8(c.initial));
        const SettingsAccountCard card = settingsAccountCard(state);
        EXPECT_EQ(card.nameLine, QString::fromUtf8(c.name));
        EXPECT_EQ(card.email, c.email);
        EXPECT_EQ(card.initial, QString::fromUtf8(c.initial));
    }
}

} // namespace
