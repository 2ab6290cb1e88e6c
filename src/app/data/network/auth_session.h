#pragma once

#include "core/json.h"

#include <QString>

namespace corvanta {

// The token pair of a sign-in, sign-up or refresh answer; empty texts where the answer had none.
struct AuthSession {
    QString accessToken;
    QString refreshToken;

    // "access" (or "token" when "access" is absent or null), taken only when it is a text;
    // "refresh" when present and not null, which must then be a text (FormatException otherwise).
    static AuthSession fromJson(const Json& payload);

    bool operator==(const AuthSession&) const = default;
};

} // namespace corvanta
