#pragma once

#include "core/json.h"
#include "core/task.h"
#include "data/network/api_auth_session.h"
#include "data/network/http_client.h"

#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <memory>
#include <optional>

namespace corvanta {

// The answer of one backend route: its status and its body read as a JSON map.
struct BrellowAnswer {
    int status = 0;
    Json payload;
    // Why a body that was there gave the empty map ("The answer is not JSON."); none for a
    // blank body or an object. The routes that need a real answer say so with it.
    std::optional<QString> bodyFault;
};

// A blank text or anything but a JSON object gives an empty map; never fails.
Json decodeAnswerJson(const QString& text);
// The first present, non-null of "message", "error", "detail"; its trimmed text when it is
// a non-blank text, else the fallback. A blank "message" does not give way to a later field.
QString extractErrorMessage(const Json& payload, const QString& fallback);
// Throws ApiAuthException for a status outside 200..299.
void throwIfFailed(int status, const Json& payload, const QString& fallback);

// Where requests to the backend's REST interface go and how they go out: the base URL, the
// plain and the authorising client with the session behind it, and the reading of an answer.
// The routes themselves are BrellowApi's; each request names the client it goes through.
class BrellowRequests {
public:
    BrellowRequests(const QString& baseUrl, std::shared_ptr<HttpClient> plainClient,
        std::shared_ptr<HttpClient> authClient, std::shared_ptr<ApiAuthSession> session);

    const QString& baseUrl() const { return baseUrl_; }
    HttpClient& plainClient() const { return *plainClient_; }
    HttpClient& authClient() const { return *authClient_; }
    ApiAuthSession& session() const { return *session_; }
    // The URL of a route: base URL + path (+ query). Ids in the path go through encodePathSegment.
    QUrl url(const QString& path, const QUrlQuery& query = {}) const;

    // Sends and reads the answer as a JSON map. With an admin path, a 404 or 405 answer makes
    // the same request go to the admin route, whose answer is used whatever its status.
    Task<BrellowAnswer> send(HttpClient& client, QString method, QString path, std::optional<Json> body = std::nullopt,
        QUrlQuery query = {}, QString adminPath = {});
    Task<BrellowAnswer> postJson(HttpClient& client, QString path, Json body, QString adminPath = {});
    Task<BrellowAnswer> get(HttpClient& client, QString path, QUrlQuery query = {}, QString adminPath = {});
    // A metered POST (new idempotency key) through the authorising client.
    Task<BrellowAnswer> sendMetered(QString path, Json body);

private:
    static Task<BrellowAnswer> readAnswer(HttpResponse response);

    QString baseUrl_;
    std::shared_ptr<HttpClient> plainClient_;
    std::shared_ptr<HttpClient> authClient_;
    std::shared_ptr<ApiAuthSession> session_;
};

} // namespace corvanta
