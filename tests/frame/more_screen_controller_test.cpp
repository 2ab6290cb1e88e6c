/*
 * Checks that the account row of the page mirrors the sign-in state held in the provider registry.
 * A test replaces that state by hand, and the page's change signal is counted to show which
 * replacements alter the row.
 */
#include "account/auth_providers.h"
#include "frame/more_screen_controller.h"

#include <gtest/gtest.h>

#include <memory>

using namespace corvanta;

namespace {

// The sign-in state reaches the page through the registry, as in the application.
class MoreScreenControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registry = std::make_unique<ProviderContainer>(std::vector<Override>{authStateProvider.overrideWithValue(
            AuthState::make(AuthStatus::authenticated, Json{{"email", "ann@example.com"}}))});
        page = std::make_unique<MoreScreenController>(*registry);
        // Connected after the page is built, so the state read at construction is not counted.
        QObject::connect(page.get(), &MoreScreenController::accountRowChanged, &probe, [this] { ++changes; });
    }
    void TearDown() override
    {
        // The page was given a reference to the registry and has to go first.
        page.reset();
        registry.reset();
    }

    // A state as if the sign-in controller had just reached it.
    void deliver(const AuthState& state) { registry->setRaw(authStateProvider, std::any(state)); }

    std::unique_ptr<ProviderContainer> registry;
    std::unique_ptr<MoreScreenController> page;
    QObject probe;
    int changes = 0;
};

TEST_F(MoreScreenControllerTest, TheAccountRowFollowsTheSignInState)
{
    ASSERT_TRUE(page->accountRow().has_value()) << "the state at hand shows at once";
    // Without a display name, the part of the address before the @ is shown.
    EXPECT_EQ(page->accountRow()->name, "ann");
    EXPECT_EQ(page->accountRow()->email, QString("ann@example.com"));

    const Json renamed{{"email", "ann@example.com"}, {"displayName", "Ann Lee"}};
    deliver(AuthState::make(AuthStatus::authenticated, renamed));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(page->accountRow()->name, "Ann Lee");
    EXPECT_EQ(page->accountRow()->initial, "A");

    // A busy flag or a failed action leaves the row as it is.
    deliver(AuthState::make(AuthStatus::authenticated, renamed).copyWith(true));
    deliver(AuthState::make(AuthStatus::authenticated, renamed, QString("Profile update failed.")));
    // Still 1: the signal follows the row's contents, not each new state.
    EXPECT_EQ(changes, 1);

    deliver(AuthState::make(AuthStatus::unauthenticated));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(page->accountRow()->name, "Account");
    // Signing out removes the address and puts a neutral name in its place.
    EXPECT_EQ(page->accountRow()->email, std::nullopt);
}

TEST_F(MoreScreenControllerTest, AClosedPageFollowsNothing)
{
    // Destroyed ahead of the deliveries; both would change the row of a live page.
    page.reset();
    deliver(AuthState::make(AuthStatus::authenticated, Json{{"displayName", "Bo"}}));
    deliver(AuthState::make(AuthStatus::unauthenticated));
    EXPECT_EQ(changes, 0);
}

} // namespace
