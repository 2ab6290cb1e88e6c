#pragma once

#include "core/json.h"

#include <QString>
#include <optional>

namespace corvanta {

// In this order: the gate treats everything below `authenticated` as "not yet known".
enum class AuthStatus { initializing, authenticated, unauthenticated };

// The one sign-in state of the application. Immutable; every change is a new value.
struct AuthState {
    AuthStatus status = AuthStatus::initializing;
    bool isBusy = false;
    // The account's profile as the backend last returned it.
    std::optional<Json> profile;
    // The user message of the last failed action.
    std::optional<QString> errorMessage;

    // A fresh state holding only what is given.
    static AuthState make(AuthStatus status, std::optional<Json> profile = std::nullopt,
        std::optional<QString> errorMessage = std::nullopt);

    // Keeps the profile, takes the given busy flag, the given status or the old one, and the
    // given message: an old message is never carried forward.
    AuthState copyWith(bool isBusy, std::optional<AuthStatus> status = std::nullopt,
        std::optional<QString> errorMessage = std::nullopt, bool clearError = false) const;

    // The profile's "email", trimmed, when it is a non-blank text; else "".
    QString emailAddress() const;
    // The profile's "displayName" (trimmed, non-blank), else the part of the e-mail before its
    // first "@", else "Account".
    QString displayName() const;
    // True only for a profile whose "authMode" is exactly "admin".
    bool usesAdminAuth() const;
    // A profile text member, trimmed, when it is a non-blank text ("id" is the analytics user id).
    std::optional<QString> profileText(const char* key) const;

    bool operator==(const AuthState&) const = default;
};

const char* authStatusName(AuthStatus status);

} // namespace corvanta
