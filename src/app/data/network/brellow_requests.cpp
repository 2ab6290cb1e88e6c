/*
 * Turns a route's path, query and JSON body into an HTTP request and reads the response as a
 * status and a JSON map. get and postJson fill in the arguments of send, while sendMetered goes
 * out through meteredPost; both ways end in readAnswer. A failed status comes back as an ordinary
 * answer, so the caller has to pass it to throwIfFailed before relying on the payload.
 */
#include "data/network/brellow_requests.h"

#include "core/text.h"
#include "data/network/api_auth_exception.h"
#include "data/network/metered_request.h"
#include "data/network/url_paths.h"

#include <QStringList>

namespace corvanta {

namespace {
const QString kBrellowJsonContentType = QStringLiteral("application/json; charset=utf-8");

// The pointer leads into the map and holds only while the map lives unchanged. A JSON null counts
// as absent.
const Json* presentAnswerField(const Json& map, const char* key)
{
    if (!map.is_object())
        return nullptr;
    auto it = map.find(key);
    return (it == map.end() || it->is_null()) ? nullptr : &*it;
}
} // namespace

namespace {
// The map of an answer's text, and why a text that was there gave none.
Json decodeAnswerBody(const QString& text, std::optional<QString>& fault)
{
    // A blank body, as with a 204, is no fault, so the fault stays unset.
    if (isBlank(text))
        return Json::object();
    std::optional<Json> parsed = tryParseJson(text);
    if (!parsed) {
        fault = QStringLiteral("The answer is not JSON.");
        return Json::object();
    }
    if (!parsed->is_object()) {
        fault = QStringLiteral("The answer is not a JSON object.");
        return Json::object();
    }
    // Moved explicitly, because returning the content of an optional would otherwise copy it.
    return std::move(*parsed);
}
} // namespace

Json decodeAnswerJson(const QString& text)
{
    std::optional<QString> fault;
    return decodeAnswerBody(text, fault);
}

QString extractErrorMessage(const Json& payload, const QString& fallback)
{
    // {"message":null,"error":" Busy "} gives "Busy", since null is passed over;
    // {"message":"","error":"Busy"} gives the fallback.
    for (const char* key : {"message", "error", "detail"}) {
        const Json* v = presentAnswerField(payload, key);
        if (!v)
            continue;
        if (v->is_string()) {
            const QString trimmed = trimText(fromStd(v->get<std::string>()));
            if (!trimmed.isEmpty())
                return trimmed;
        }
        return fallback;
    }
    return fallback;
}

void throwIfFailed(int status, const Json& payload, const QString& fallback)
{
    // Redirect statuses count as failures too: a 304 that reaches this point throws.
    if (status >= 200 && status <= 299)
        return;
    throw ApiAuthException(status, extractErrorMessage(payload, fallback));
}

BrellowRequests::BrellowRequests(const QString& baseUrl, std::shared_ptr<HttpClient> plainClient,
    std::shared_ptr<HttpClient> authClient, std::shared_ptr<ApiAuthSession> session)
    : baseUrl_(stripTrailingSlashes(baseUrl)), plainClient_(std::move(plainClient)), authClient_(std::move(authClient)),
      session_(std::move(session))
{}

QUrl BrellowRequests::url(const QString& path, const QUrlQuery& query) const
{
    QUrl url(baseUrl_ + path);
    if (query.isEmpty())
        return url;
    // Every key and value fully percent-encoded: QUrlQuery alone would leave "+" as it is,
    // which servers read as a blank (a time zone "+00:00" would arrive broken).
    QStringList pairs;
    // Decoded first and then encoded once, so nothing is escaped twice: "+00:00" becomes
    // "%2B00%3A00".
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
        pairs << QString::fromLatin1(QUrl::toPercentEncoding(key)) + QLatin1Char('=') +
                QString::fromLatin1(QUrl::toPercentEncoding(value));
    url.setQuery(pairs.join(QLatin1Char('&')), QUrl::StrictMode);
    return url;
}

Task<BrellowAnswer> BrellowRequests::readAnswer(HttpResponse response)
{
    BrellowAnswer answer;
    answer.status = response.statusCode();
    // Bytes that break the declared charset make text() throw, so they never end up as a
    // bodyFault.
    answer.payload = decodeAnswerBody(co_await response.text(), answer.bodyFault);
    co_return answer;
}

Task<BrellowAnswer> BrellowRequests::send(
    HttpClient& client, QString method, QString path, std::optional<Json> body, QUrlQuery query, QString adminPath)
{
    // Makes a new request for each attempt, since send takes its request over. The captured
    // parameters live in the coroutine's frame and so outlast both attempts.
    auto build = [&](const QString& p) {
        HttpRequest request(method, url(p, query));
        if (body) {
            request.headers.set(QStringLiteral("content-type"), kBrellowJsonContentType);
            request.body = jsonCompactUtf8(*body);
        }
        return request;
    };
    HttpResponse response = co_await client.send(build(path));
    if (!adminPath.isEmpty() && (response.statusCode() == 404 || response.statusCode() == 405)) {
        try {
            co_await response.body();
        } catch (...) {
            // Only the admin route's answer counts.
        }
        // Method, query and body are the same as before; only the path differs.
        response = co_await client.send(build(adminPath));
    }
    co_return co_await readAnswer(response);
}

Task<BrellowAnswer> BrellowRequests::postJson(HttpClient& client, QString path, Json body, QString adminPath)
{
    return send(client, QStringLiteral("POST"), std::move(path), std::move(body), {}, std::move(adminPath));
}

Task<BrellowAnswer> BrellowRequests::get(HttpClient& client, QString path, QUrlQuery query, QString adminPath)
{
    return send(client, QStringLiteral("GET"), std::move(path), std::nullopt, std::move(query), std::move(adminPath));
}

Task<BrellowAnswer> BrellowRequests::sendMetered(QString path, Json body)
{
    // The URL has no query, and no admin route is tried on a 404 or 405.
    HttpResponse response = co_await meteredPost(*authClient_, url(path), body);
    co_return co_await readAnswer(response);
}

} // namespace corvanta
