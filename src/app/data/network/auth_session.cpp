/*
 * Reads the token pair out of a decoded answer, treating a null field like an absent one; a field
 * that is not there leaves its text empty instead of failing.
 */
#include "data/network/auth_session.h"

#include "data/network/http_exceptions.h"

namespace corvanta {

namespace {
const Json* present(const Json& payload, const char* key)
{
    if (!payload.is_object())
        return nullptr;
    auto it = payload.find(key);
    return (it == payload.end() || it->is_null()) ? nullptr : &*it;
}
} // namespace

AuthSession AuthSession::fromJson(const Json& payload)
{
    AuthSession session;
    const Json* access = present(payload, "access");
    // The fallback looks at presence, not at kind: {"access": null, "token": "t1"} gives "t1",
    // while {"access": 5, "token": "t1"} gives an empty access token.
    if (!access)
        access = present(payload, "token");
    if (access && access->is_string())
        session.accessToken = fromStd(access->get<std::string>());
    if (const Json* refresh = present(payload, "refresh")) {
        if (!refresh->is_string())
            throw FormatException(QStringLiteral("\"refresh\" in the token answer is not a text"));
        session.refreshToken = fromStd(refresh->get<std::string>());
    }
    return session;
}

} // namespace corvanta
