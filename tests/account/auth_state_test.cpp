/*
 * Pins down how account state is derived from a JSON profile, what a copy of that state carries
 * over, and how the remembered form fields are cleaned. The state tests build values through make
 * and read them back or compare them whole. The preferences test shares one store with the object
 * under test, so it can check raw keys and plant a value behind its back.
 */
#include "account/auth_state.h"
#include "account/auth_form_preferences.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// One table row: profile is the input, and email, displayName and admin are the expected results.
// A nullopt profile means none at all, unlike a profile that lacks a member.
struct DerivedCase {
    const char* name;
    std::optional<Json> profile;
    const char* email;
    const char* displayName;
    bool admin;
};

TEST(AuthState, DerivedValuesFromTheProfile)
{
    // The display name falls back in steps: trimmed displayName, then the e-mail's part before the
    // @, then "Account". So "root", which has no @, gives "Account" and not "root".
    const DerivedCase cases[] = {
        {"no profile", std::nullopt, "", "Account", false},
        {"full profile, trimmed", Json{{"email", " me@example.com "}, {"displayName", " Me "}}, "me@example.com", "Me",
            false},
        {"blank name falls back to the e-mail's local part",
            Json{{"email", "ann.lee@example.com"}, {"displayName", "  "}}, "ann.lee@example.com", "ann.lee", false},
        {"e-mail without @", Json{{"email", "root"}}, "root", "Account", false},
        {"non-text members count as missing", Json{{"email", 42}, {"displayName", nullptr}}, "", "Account", false},
        {"admin profile", Json{{"email", "root@example.com"}, {"displayName", "Admin"}, {"authMode", "admin"}},
            "root@example.com", "Admin", true},
        {"admin only in exactly that case", Json{{"authMode", "Admin"}}, "", "Account", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AuthState s = AuthState::make(AuthStatus::authenticated, c.profile);
        EXPECT_EQ(s.emailAddress(), QString::fromUtf8(c.email));
        EXPECT_EQ(s.displayName(), QString::fromUtf8(c.displayName));
        EXPECT_EQ(s.usesAdminAuth(), c.admin);
    }
    EXPECT_EQ(AuthState::make(AuthStatus::authenticated, Json{{"id", " u1 "}}).profileText("id"), "u1");
    // A number is not converted to text: 7 gives nullopt, not "7".
    EXPECT_EQ(AuthState::make(AuthStatus::authenticated, Json{{"id", 7}}).profileText("id"), std::nullopt);
}

TEST(AuthState, StartsInitialisingAndCopiesNeverCarryTheOldMessage)
{
    EXPECT_EQ(AuthState(), AuthState::make(AuthStatus::initializing));
    // The order of the enumerators is part of the contract, so reordering them fails here.
    EXPECT_LT(AuthStatus::initializing, AuthStatus::authenticated);
    EXPECT_LT(AuthStatus::authenticated, AuthStatus::unauthenticated);

    const Json profile{{"email", "me@example.com"}};
    const AuthState failed = AuthState::make(AuthStatus::authenticated, profile, QStringLiteral("Boom"));
    const AuthState busy = failed.copyWith(true);
    EXPECT_TRUE(busy.isBusy);
    EXPECT_EQ(busy.status, AuthStatus::authenticated);
    EXPECT_EQ(busy.profile, profile);
    EXPECT_EQ(busy.errorMessage, std::nullopt) << "not given means none";

    const AuthState moved = failed.copyWith(false, AuthStatus::unauthenticated, QStringLiteral("New"));
    // The profile survives even the move to unauthenticated; copyWith does not clear it.
    EXPECT_EQ(moved, AuthState::make(AuthStatus::unauthenticated, profile, QStringLiteral("New")));
    // The last argument clears the message and wins over one given in the same call.
    EXPECT_EQ(failed.copyWith(false, std::nullopt, QStringLiteral("Ignored"), true).errorMessage, std::nullopt);
}

TEST(AuthFormPreferences, SavesNormalisedAndLoadsWhatWasSaved)
{
    auto store = std::make_shared<MemoryPreferencesStore>();
    AuthFormPreferences prefs(store);
    EXPECT_EQ(prefs.load(), (AuthFormPreferenceSnapshot{"", ""}));
    // Loading from an empty store must not write defaults into it.
    EXPECT_FALSE(store->contains("auth_form.remember_me"));

    prefs.save(QStringLiteral("  Ann \n\t  Lee\u3000 "), QStringLiteral(" ann@example.com "));
    EXPECT_EQ(store->getBool("auth_form.remember_me"), true);
    EXPECT_EQ(store->getString("auth_form.email"), "ann@example.com");
    // Inner runs of spaces, newlines and tabs become one space, and the trailing U+3000 is trimmed
    // too.
    EXPECT_EQ(store->getString("auth_form.display_name"), "Ann Lee");
    EXPECT_EQ(prefs.load(), (AuthFormPreferenceSnapshot{"ann@example.com", "Ann Lee"}));

    // Values written by hand (or an older version) are normalised on the way in too.
    store->setString("auth_form.display_name", "  Bo   Chen ");
    EXPECT_EQ(prefs.load().rememberedDisplayName, "Bo Chen");
}

} // namespace
