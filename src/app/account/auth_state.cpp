/*
 * Builds sign-in state values and reads texts out of the profile JSON, where a missing profile, a
 * profile that is no object and a member of the wrong type all count as "no value". The e-mail and
 * display name both go through profileText() and so share its trimming and blank check.
 */
#include "account/auth_state.h"

#include "core/text.h"

namespace corvanta {

AuthState AuthState::make(AuthStatus status, std::optional<Json> profile, std::optional<QString> errorMessage)
{
    AuthState s;
    s.status = status;
    s.profile = std::move(profile);
    s.errorMessage = std::move(errorMessage);
    return s;
}

AuthState AuthState::copyWith(
    bool busy, std::optional<AuthStatus> newStatus, std::optional<QString> message, bool clearError) const
{
    AuthState s;
    s.status = newStatus.value_or(status);
    s.isBusy = busy;
    s.profile = profile;
    // clearError wins over a message passed with it; without a message the new state has no error
    // either way.
    if (!clearError)
        s.errorMessage = std::move(message);
    return s;
}

std::optional<QString> AuthState::profileText(const char* key) const
{
    if (!profile || !profile->is_object())
        return std::nullopt;
    auto it = profile->find(key);
    // The type is checked before the text is fetched, so an "id" of 42 gives no value and is not
    // converted to "42".
    if (it == profile->end() || !it->is_string())
        return std::nullopt;
    const QString text = trimText(fromStd(it->get<std::string>()));
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

QString AuthState::emailAddress() const
{
    return profileText("email").value_or(QString());
}

QString AuthState::displayName() const
{
    if (auto name = profileText("displayName"))
        return *name;
    const QString email = emailAddress();
    // "ada@home" gives "ada"; a text without "@" falls through to "Account".
    const auto at = email.indexOf(QLatin1Char('@'));
    if (at >= 0)
        return email.left(at);
    return QStringLiteral("Account");
}

bool AuthState::usesAdminAuth() const
{
    if (!profile || !profile->is_object())
        return false;
    auto it = profile->find("authMode");
    // Compared untrimmed and case-sensitively, unlike the texts from profileText(): "Admin" or
    // "admin " is not a match.
    return it != profile->end() && it->is_string() && it->get<std::string>() == "admin";
}

const char* authStatusName(AuthStatus status)
{
    switch (status) {
    case AuthStatus::initializing:
        return "initializing";
    case AuthStatus::authenticated:
        return "authenticated";
    case AuthStatus::unauthenticated:
        return "unauthenticated";
    }
    // Reached only by a value outside the enumeration. Without a default label, compilers can warn
    // when a new status lacks its case.
    return "?";
}

} // namespace corvanta
