#pragma once

#include "core/json.h"
#include "core/task.h"
#include "data/network/api_auth_exception.h"
#include "data/network/api_auth_session.h"
#include "data/network/auth_session.h"
#include "data/network/http_client.h"

#include <QString>
#include <QUrlQuery>
#include <memory>
#include <optional>

namespace corvanta {

// The typed client of the backend's REST interface. Every method sends one request below the
// base URL (with at most one fallback to an admin twin), reads the answer as JSON and returns a
// value or throws ApiAuthException; transport errors and time-outs pass through unchanged.
class BrellowApi {
public:
    BrellowApi(const QString& baseUrl, std::shared_ptr<HttpClient> plainClient, std::shared_ptr<HttpClient> authClient,
        std::shared_ptr<ApiAuthSession> session);

    const QString& baseUrl() const { return baseUrl_; }

    // Account routes.
    Task<AuthSession> login(QString email, QString password);
    Task<AuthSession> signup(QString email, QString password, QString displayName = {});
    Task<Json> me();
    Task<Json> updateMe(Json changes);
    Task<void> deleteMe(QString currentPassword);
    Task<void> logout();
    Task<void> forgotPassword(QString email);
    Task<void> resetPassword(QString token, QString password);

    // Common machinery.
    // A blank text or anything but a JSON object gives an empty map; never fails.
    static Json _decodeJson(const QString& text);
    // The first present, non-null of "message", "error", "detail"; its trimmed text when it is
    // a non-blank text, else the fallback. A blank "message" does not give way to a later field.
    static QString _extractErrorMessage(const Json& payload, const QString& fallback);
    // Throws ApiAuthException for a status outside 200..299.
    static void _throwIfFailed(int status, const Json& payload, const QString& fallback);
    // The admin server's profile shape (a "token" map) rewritten to the ordinary one.
    static Json _normalizeProfilePayload(const Json& payload);

    struct Answer {
        int status = 0;
        Json payload;
    };
    // The URL of a route: base URL + path (+ query). Ids in the path go through encodePathSegment.
    QUrl _url(const QString& path, const QUrlQuery& query = {}) const;
    // Sends and reads the answer as a JSON map. With an admin path, a 404 or 405 answer makes
    // the same request go to the admin route, whose answer is used whatever its status.
    Task<Answer> _send(HttpClient& client, QString method, QString path, std::optional<Json> body = std::nullopt,
        QUrlQuery query = {}, QString adminPath = {});
    Task<Answer> _postJson(HttpClient& client, QString path, Json body, QString adminPath = {});
    Task<Answer> _get(HttpClient& client, QString path, QUrlQuery query = {}, QString adminPath = {});
    static Task<Answer> _readAnswer(HttpResponse response);

    HttpClient& plainClient() const { return *plainClient_; }
    HttpClient& authClient() const { return *authClient_; }
    ApiAuthSession& session() const { return *session_; }

private:
    Task<AuthSession> signIn(QString path, QString adminPath, Json body, QString email, QString password,
        QString fallback, QString invalidPayloadMessage);

    QString baseUrl_;
    std::shared_ptr<HttpClient> plainClient_;
    std::shared_ptr<HttpClient> authClient_;
    std::shared_ptr<ApiAuthSession> session_;
};

} // namespace corvanta
