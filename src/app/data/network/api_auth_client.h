#pragma once

#include "data/network/api_auth_session.h"
#include "data/network/http_client.h"

#include <QUrl>
#include <memory>

namespace corvanta {

// The authorising client: adds the session's bearer token to requests for the backend's own
// origin and non-public paths, and after a 401 gets a fresh token once and resends once.
class ApiAuthClient final : public HttpClient {
public:
    ApiAuthClient(std::shared_ptr<HttpClient> inner, std::shared_ptr<ApiAuthSession> session, const QString& baseUrl);

    Task<HttpResponse> send(HttpRequest request) override;
    // The inner client is shared: closing this one leaves it open.
    void close() override {}

    bool requiresAuth(const QUrl& url) const;

private:
    // On the raw path, case-sensitive: everything but "/health" and the public sign-in routes.
    static bool _requiresAuth(const QString& path);
    static bool _isHealthRoute(const QString& path);
    static bool _isPublicAuthRoute(const QString& path);

    std::shared_ptr<HttpClient> inner_;
    std::shared_ptr<ApiAuthSession> session_;
    QUrl backendOrigin_;
};

} // namespace corvanta
