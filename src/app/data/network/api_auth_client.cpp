/*
 * Authorises requests to the backend and retries once when a token is refused. A request that
 * needs no token is passed on as it came. For the others the session supplies a token, and a 401
 * makes it renew that token before a copy, taken ahead of the first send, goes out.
 */
#include "data/network/api_auth_client.h"

#include "data/network/network_logging_client.h"

namespace corvanta {

namespace {
const QString kAuthorization = QStringLiteral("authorization");
}

ApiAuthClient::ApiAuthClient(
    std::shared_ptr<HttpClient> inner, std::shared_ptr<ApiAuthSession> session, const QString& baseUrl)
    : inner_(std::move(inner)), session_(std::move(session)), backendOrigin_(QUrl(baseUrl))
{}

bool ApiAuthClient::_isHealthRoute(const QString& path)
{
    return path == QLatin1String("/health") || path.endsWith(QLatin1String("/health"));
}

// Matches by ending, so a base path in front is fine: "/api/auth/login" is public, "/auth/login/"
// is not.
bool ApiAuthClient::_isPublicAuthRoute(const QString& path)
{
    for (const char* route :
        {"/auth/login", "/auth/signup", "/auth/refresh", "/auth/forgot-password", "/auth/reset-password"}) {
        if (path.endsWith(QLatin1String(route)))
            return true;
    }
    return false;
}

bool ApiAuthClient::_requiresAuth(const QString& path)
{
    return !_isHealthRoute(path) && !_isPublicAuthRoute(path);
}

// The origin test keeps the token from being sent to other hosts.
bool ApiAuthClient::requiresAuth(const QUrl& url) const
{
    return sameOrigin(url, backendOrigin_) && _requiresAuth(url.path(QUrl::FullyEncoded));
}

Task<HttpResponse> ApiAuthClient::send(HttpRequest request)
{
    const bool authRequired = requiresAuth(request.url);
    if (authRequired) {
        const auto token = co_await session_->ensureAccessToken();
        // Without a token the request still goes out, and a 401 then leads to the refresh or login
        // below.
        if (token && !token->isEmpty())
            request.headers.set(kAuthorization, QStringLiteral("Bearer ") + *token);
    }

    if (!authRequired) {
        co_return co_await inner_->send(std::move(request));
    }

    // Taken now because the first send consumes `request`.
    HttpRequest copy = request;
    copy.followRedirects = true;
    copy.maxRedirects = 5;
    copy.persistentConnection = true;

    HttpResponse response = co_await inner_->send(std::move(request));
    if (response.statusCode() != 401)
        co_return response;

    const auto fresh = co_await session_->refreshOrLogin();
    // No new token: the caller receives the 401 with its body still unread.
    if (!fresh || fresh->isEmpty())
        co_return response;

    try {
        co_await response.body();
    } catch (...) {
        // The refused answer is thrown away anyway; a broken body changes nothing.
    }
    copy.headers.set(kAuthorization, QStringLiteral("Bearer ") + *fresh);
    // This answer is final whatever its status, so a second 401 cannot start a loop.
    co_return co_await inner_->send(std::move(copy));
}

} // namespace corvanta
