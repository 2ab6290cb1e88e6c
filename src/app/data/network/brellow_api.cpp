/*
 * Sends the account requests and turns their answers into token pairs or profile JSON. Apart from
 * logout, each call checks the status with throwIfFailed before it uses the payload. Login and
 * signup share one coroutine, which hands credentials and tokens to the session only after a
 * usable answer. The other calls here leave the stored session as it is, so clearing it after a
 * logout or an account deletion is up to the caller.
 */
#include "data/network/brellow_api.h"

#include "core/text.h"
#include "data/network/http_exceptions.h"
#include "data/network/url_paths.h"

namespace corvanta {

namespace {
const QString kJsonContentType = QStringLiteral("application/json; charset=utf-8");

const Json* presentValue(const Json& map, const char* key)
{
    if (!map.is_object())
        return nullptr;
    auto it = map.find(key);
    return (it == map.end() || it->is_null()) ? nullptr : &*it;
}

// A present, non-null field that must be a text.
std::optional<QString> textField(const Json& map, const char* key)
{
    const Json* v = presentValue(map, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        throw FormatException(QStringLiteral("\"%1\" in the profile answer is not a text").arg(QLatin1String(key)));
    return fromStd(v->get<std::string>());
}

// A one-field JSON object. Bodies are built outside the coroutines: g++ 12 rejects braced
// JSON with string literals inside one.
Json field(const char* key, const QString& value)
{
    Json out = Json::object();
    out[key] = toStd(value);
    return out;
}

Json resetBody(const QString& token, const QString& password)
{
    Json out = field("token", token);
    out["password"] = toStd(password);
    return out;
}

// Unlike presentValue, this copies the value whatever its kind and turns an absent key into JSON
// null, so the output key is there either way.
Json valueOrNull(const Json& map, const char* key)
{
    if (!map.is_object())
        return nullptr;
    auto it = map.find(key);
    return it == map.end() ? Json(nullptr) : *it;
}
} // namespace

BrellowApi::BrellowApi(const QString& baseUrl, std::shared_ptr<HttpClient> plainClient,
    std::shared_ptr<HttpClient> authClient, std::shared_ptr<ApiAuthSession> session)
    : requests_(baseUrl, std::move(plainClient), std::move(authClient), std::move(session))
{}

Json normalizeProfilePayload(const Json& payload)
{
    const Json* tokenValue = presentValue(payload, "token");
    // Only a "token" that is an object marks the admin shape; a payload with a text token, or with
    // none, goes back unchanged.
    if (!tokenValue || !tokenValue->is_object())
        return payload;
    const Json& token = *tokenValue;
    const Json* adminValue = presentValue(payload, "admin");
    // A missing or malformed "admin" becomes an empty object, so the lookups below need no check
    // of their own and fall through to the token map.
    const Json admin = (adminValue && adminValue->is_object()) ? *adminValue : Json::object();

    // The admin map wins over the token map, and the fallback comes last: with {"email": "a"} in
    // admin and {"name": "Root"} in token, the email is "a" and the name "Root". An empty text
    // counts as found and stops the search; a value of another kind throws FormatException.
    auto firstText = [&](const char* key, const QString& fallback) {
        if (auto v = textField(admin, key))
            return *v;
        return textField(token, key).value_or(fallback);
    };
    const QString email = firstText("email", QString());
    const QString name = firstText("name", QStringLiteral("Admin"));
    const Json* authenticated = presentValue(payload, "authenticated");

    Json out = Json::object();
    out["email"] = toStd(email);
    out["displayName"] = toStd(name);
    out["name"] = toStd(name);
    out["authMode"] = "admin";
    out["tokenExpiresAt"] = valueOrNull(token, "expires_at");
    out["createdAt"] = valueOrNull(admin, "created_at");
    // Only a JSON true counts; a missing field, the number 1 or the text "true" gives false.
    out["authenticated"] = authenticated && authenticated->is_boolean() && authenticated->get<bool>();
    return out;
}

// The parameters are taken by value because a coroutine keeps its own copies of them across each
// co_await, while references to the callers' locals and temporaries could dangle: login and signup
// return the task without awaiting it.
Task<AuthSession> BrellowApi::signIn(QString path, QString adminPath, Json body, QString email, QString password,
    QString fallback, QString invalidPayloadMessage)
{
    const Answer answer = co_await requests_.postJson(requests_.plainClient(), path, std::move(body), adminPath);
    throwIfFailed(answer.status, answer.payload, fallback);
    const AuthSession pair = AuthSession::fromJson(answer.payload);
    // This has to come before the session is touched: setSession clears the session on an empty
    // access token, so a successful status without a token would otherwise sign the user out.
    if (pair.accessToken.isEmpty())
        throw ApiAuthException(answer.status, invalidPayloadMessage);
    // Credentials go in before the tokens, so they are already in place when the session announces
    // the new tokens.
    co_await requests_.session().setCredentials(email, password);
    co_await requests_.session().setSession(pair);
    co_return pair;
}

Task<AuthSession> BrellowApi::login(QString email, QString password)
{
    // Only the e-mail is trimmed; spaces in a password may belong to it.
    Json body{{"email", toStd(trimText(email))}, {"password", toStd(password)}};
    return signIn(QStringLiteral("/auth/login"), QStringLiteral("/admin/login"), std::move(body), email, password,
        QStringLiteral("Login failed"), QStringLiteral("Login succeeded but token payload was invalid"));
}

Task<AuthSession> BrellowApi::signup(QString email, QString password, QString displayName)
{
    Json body{{"email", toStd(trimText(email))}, {"password", toStd(password)}};
    // A blank display name is left out of the body altogether, not sent as an empty text.
    const QString name = trimText(displayName);
    if (!name.isEmpty())
        body["displayName"] = toStd(name);
    // The empty admin path means that signup, unlike login, names no admin twin to fall back to.
    return signIn(QStringLiteral("/auth/signup"), QString(), std::move(body), email, password,
        QStringLiteral("Signup failed"), QStringLiteral("Signup succeeded but token payload was invalid"));
}

Task<Json> BrellowApi::me()
{
    const Answer answer =
        co_await requests_.get(requests_.authClient(), QStringLiteral("/auth/me"), {}, QStringLiteral("/admin/me"));
    throwIfFailed(answer.status, answer.payload, QStringLiteral("Failed fetching profile"));
    // Either route may have answered, so the payload is normalized here and callers see one
    // profile shape.
    co_return normalizeProfilePayload(answer.payload);
}

Task<Json> BrellowApi::updateMe(Json changes)
{
    const Answer answer = co_await requests_.send(
        requests_.authClient(), QStringLiteral("PATCH"), QStringLiteral("/auth/me"), std::move(changes));
    throwIfFailed(answer.status, answer.payload, QStringLiteral("Profile update failed"));
    // The answer is returned as received, without the normalizing that me() does.
    co_return answer.payload;
}

Task<void> BrellowApi::deleteMe(QString currentPassword)
{
    const Answer answer = co_await requests_.send(requests_.authClient(), QStringLiteral("DELETE"),
        QStringLiteral("/auth/me"), field("currentPassword", currentPassword));
    throwIfFailed(answer.status, answer.payload, QStringLiteral("Account deletion failed"));
}

Task<void> BrellowApi::logout()
{
    // Without a refresh token there is nothing to send, and the call ends successfully without a
    // request.
    const auto refresh = requests_.session().refreshToken();
    if (!refresh || refresh->isEmpty())
        co_return;
    HttpRequest request(QStringLiteral("POST"), requests_.url(QStringLiteral("/auth/logout")),
        HttpHeaders{{QStringLiteral("content-type"), kJsonContentType}}, jsonCompactUtf8(field("refresh", *refresh)));
    // The status is not looked at, so a refused logout ends like an accepted one; a transport
    // error still reaches the caller.
    HttpResponse response = co_await requests_.plainClient().send(std::move(request));
    co_await response.body();
}

Task<void> BrellowApi::forgotPassword(QString email)
{
    const Answer answer = co_await requests_.postJson(
        requests_.plainClient(), QStringLiteral("/auth/forgot-password"), field("email", trimText(email)));
    throwIfFailed(answer.status, answer.payload, QStringLiteral("Failed to request password reset"));
}

Task<void> BrellowApi::resetPassword(QString token, QString password)
{
    // The reset token is trimmed, since pasted text often brings spaces along; the new password is
    // sent exactly as given.
    const Answer answer = co_await requests_.postJson(
        requests_.plainClient(), QStringLiteral("/auth/reset-password"), resetBody(trimText(token), password));
    throwIfFailed(answer.status, answer.payload, QStringLiteral("Failed to reset password"));
}

} // namespace corvanta
