// The job, key, analytics, feedback, OAuth and humanize routes of BrellowApi.

#include "data/network/brellow_api.h"

#include "core/text.h"
#include "data/network/http_exceptions.h"
#include "data/network/metered_request.h"
#include "data/network/url_paths.h"

namespace corvanta {

namespace {
// A server without the feature answers 404 or 405 on its routes.
bool isMissingRoute(int status)
{
    return status == 404 || status == 405;
}

// Bodies and result shapes are built outside the coroutines: g++ 12 rejects braced JSON with
// string literals inside one.
Json withFlag(const Json& payload, const char* flag)
{
    // Anything but an object gives way to an empty one, so the flag has a place to go. An answer
    // {"runs":[]} comes back as the same map with the flag added as true, and the caller's payload
    // stays unchanged.
    Json out = payload.is_object() ? payload : Json::object();
    out[flag] = true;
    return out;
}

// Stands in for the answer of a server without the route. The empty list lets a caller walk it as
// usual, while the false flag tells this case from a real empty answer, where withFlag sets the
// same key to true: {"runs":[],"_automation_runs_available":false}.
Json unavailableShape(const char* listKey, const char* flag)
{
    Json out = Json::object();
    out[listKey] = Json::array();
    out[flag] = false;
    return out;
}

// The result for a blank project id. It carries no availability flag, because no request went out
// and nothing was learned about the route.
Json emptyConfigs()
{
    Json out = Json::object();
    out["configs"] = Json::array();
    return out;
}

// The value goes in as given; callers that want it trimmed do so first, as the two key bodies
// below do.
Json textField(const char* key, const QString& value)
{
    Json out = Json::object();
    out[key] = toStd(value);
    return out;
}

Json captureKeyBody(const QString& name)
{
    Json out = textField("name", trimText(name));
    // Sent as an explicit null instead of being left out: the name " Clip " gives
    // {"name":"Clip","expires_at":null}.
    out["expires_at"] = nullptr;
    return out;
}

Json feedKeyBody(const QString& name, const QStringList& allowedOrigins, const std::optional<Instant>& expiresAt)
{
    // Made an array up front, so that no origins are sent as [] and not as null.
    Json origins = Json::array();
    for (const QString& origin : allowedOrigins)
        origins.push_back(toStd(origin));
    Json out = textField("name", trimText(name));
    out["allowed_origins"] = std::move(origins);
    // Both branches are Json, so a missing expiry stays a JSON null and is not converted to the
    // type of the text.
    out["expires_at"] = expiresAt ? Json(toStd(expiresAt->toIsoUtc())) : Json(nullptr);
    return out;
}

// Takes the list by value so that each event can be moved, not copied, into the body; their order
// is kept.
Json eventsBody(std::vector<Json> events)
{
    Json list = Json::array();
    for (Json& event : events)
        list.push_back(std::move(event));
    Json out = Json::object();
    out["events"] = std::move(list);
    return out;
}

QUrlQuery projectQuery(const QString& projectId)
{
    QUrlQuery query;
    // An empty id leaves the query empty, and BrellowRequests::url then adds no query part at all.
    if (!projectId.isEmpty())
        query.addQueryItem(QStringLiteral("project_id"), projectId);
    return query;
}

QUrlQuery singleQuery(const QString& key, const QString& value)
{
    QUrlQuery query;
    query.addQueryItem(key, value);
    return query;
}

// Reads the list leniently: a missing or non-array "keys" gives no keys, and an item that is not
// an object is skipped, so [{...}, 3, {...}] yields two. A malformed success answer therefore
// looks the same as an empty list.
std::vector<BlogFeedApiKey> keysOf(const Json& payload)
{
    std::vector<BlogFeedApiKey> keys;
    auto it = payload.find("keys");
    if (it == payload.end() || !it->is_array())
        return keys;
    for (const Json& item : *it)
        if (item.is_object())
            keys.push_back(BlogFeedApiKey::fromJson(item));
    return keys;
}

const QString kPost = QStringLiteral("POST");
const QString kPut = QStringLiteral("PUT");
const QString kDelete = QStringLiteral("DELETE");
const QString kGet = QStringLiteral("GET");
// Query values are text, so the numbers are kept as text too.
const QString kPruneDays = QStringLiteral("180");
const QString kTickLimit = QStringLiteral("5");
} // namespace

// The shared path of the routes that treat every failed status alike: send through the authorising
// client, throw outside 200..299, return the map. The parameters are taken by value because this
// is a coroutine and the wrappers below return its task without awaiting it; references to their
// temporaries would dangle once it is suspended.
Task<Json> BrellowApi::mapRoute(
    QString method, QString path, std::optional<Json> body, QUrlQuery query, QString fallback)
{
    const Answer answer = co_await requests_.send(requests_.authClient(), method, path, std::move(body), query);
    throwIfFailed(answer.status, answer.payload, fallback);
    co_return Json(answer.payload);
}

// The flag is kept as a bare pointer across the request, so it must outlive the task; the callers
// pass string literals. An answer of 200 gives the payload with the flag true, 404 an empty list
// with the flag false, and 500 throws.
Task<Json> BrellowApi::listRuns(QString path, QString projectId, const char* flag, QString fallback)
{
    // A blank project id still sends the request, only without project_id, whereas getConfigs
    // sends none.
    const Answer answer = co_await requests_.get(requests_.authClient(), path, projectQuery(trimText(projectId)));
    // Has to come before throwIfFailed, which would turn the 404 or 405 into an exception.
    if (isMissingRoute(answer.status))
        co_return unavailableShape("runs", flag);
    throwIfFailed(answer.status, answer.payload, fallback);
    co_return withFlag(answer.payload, flag);
}

// Asks for a project's configs in up to two forms, first with the id in the query, then with the
// id in the path. As in listRuns, the flag must outlive the task.
Task<Json> BrellowApi::getConfigs(QString path, QString projectId, const char* flag, QString fallback)
{
    const QString id = trimText(projectId);
    if (id.isEmpty())
        co_return emptyConfigs();
    // Not const, because the answer of the second form may replace it.
    Answer answer = co_await requests_.get(requests_.authClient(), path, projectQuery(id));
    if (isMissingRoute(answer.status)) {
        // Older servers take the project in the path; their answer is judged alone.
        answer = co_await requests_.get(requests_.authClient(), path + QLatin1Char('/') + encodePathSegment(id));
        // The feature counts as absent only when both forms are missing. A 404 followed by 200 is
        // returned with the flag true; a 404 followed by 500 falls through and throws.
        if (isMissingRoute(answer.status))
            co_return unavailableShape("configs", flag);
    }
    throwIfFailed(answer.status, answer.payload, fallback);
    co_return withFlag(answer.payload, flag);
}

// Topic research.

Task<Json> BrellowApi::listTopicResearchRuns(QString projectId)
{
    // Hands on the task of listRuns and is no coroutine itself, so nothing may refer to this
    // frame: the id is moved along and the flag is a literal.
    return listRuns(QStringLiteral("/topic-research/runs"), std::move(projectId), "_topic_research_runs_available",
        QStringLiteral("Topic research run list failed"));
}

Task<Json> BrellowApi::getTopicResearchConfigs(QString projectId)
{
    return getConfigs(QStringLiteral("/topic-research/configs"), std::move(projectId),
        "_topic_research_routes_available", QStringLiteral("Topic research config list failed"));
}

Task<Json> BrellowApi::createTopicResearchConfig(Json config)
{
    return mapRoute(kPost, QStringLiteral("/topic-research/configs"), std::move(config), {},
        QStringLiteral("Topic research config create failed"));
}

Task<Json> BrellowApi::updateTopicResearchConfig(QString configId, Json config)
{
    // The id is encoded here because BrellowRequests::url joins the path to the base URL as it
    // stands; a "/" or "?" in a raw id would change the route.
    return mapRoute(kPut, QStringLiteral("/topic-research/configs/") + encodePathSegment(configId), std::move(config),
        {}, QStringLiteral("Topic research config update failed"));
}

Task<Json> BrellowApi::getTopicResearchRun(QString runId)
{
    return mapRoute(kGet, QStringLiteral("/topic-research/runs/") + encodePathSegment(runId), std::nullopt, {},
        QStringLiteral("Topic research run fetch failed"));
}

Task<Json> BrellowApi::triggerTopicResearchRun(Json request)
{
    // Uses sendMetered in place of mapRoute so that the POST carries an idempotency key, which is
    // why the status check and the return are written out here.
    const Answer answer =
        co_await requests_.sendMetered(QStringLiteral("/topic-research/runs/trigger"), std::move(request));
    throwIfFailed(answer.status, answer.payload, QStringLiteral("Topic research run trigger failed"));
    co_return Json(answer.payload);
}

Task<Json> BrellowApi::pruneTopicResearchRuns()
{
    // The age travels in the query and there is no body:
    // /topic-research/runs/prune?older_than_days=180.
    return mapRoute(kPost, QStringLiteral("/topic-research/runs/prune"), std::nullopt,
        singleQuery(QStringLiteral("older_than_days"), kPruneDays), QStringLiteral("Topic research run prune failed"));
}

Task<Json> BrellowApi::topicResearchSchedulerTick()
{
    // Like the prune, a POST without a body; the request ends in ?limit=5.
    return mapRoute(kPost, QStringLiteral("/topic-research/runs/scheduler-tick"), std::nullopt,
        singleQuery(QStringLiteral("limit"), kTickLimit), QStringLiteral("Topic research scheduler tick failed"));
}

// Automation.

Task<Json> BrellowApi::listAutomationRuns(QString projectId)
{
    return listRuns(QStringLiteral("/automation/runs"), std::move(projectId), "_automation_runs_available",
        QStringLiteral("Automation run list failed"));
}

Task<Json> BrellowApi::getAutomationConfigs(QString projectId)
{
    return getConfigs(QStringLiteral("/automation/configs"), std::move(projectId), "_automation_routes_available",
        QStringLiteral("Automation config list failed"));
}

Task<Json> BrellowApi::createAutomationConfig(Json config)
{
    return mapRoute(kPost, QStringLiteral("/automation/configs"), std::move(config), {},
        QStringLiteral("Automation config create failed"));
}

Task<Json> BrellowApi::updateAutomationConfig(QString configId, Json config)
{
    return mapRoute(kPut, QStringLiteral("/automation/configs/") + encodePathSegment(configId), std::move(config), {},
        QStringLiteral("Automation config update failed"));
}

Task<Json> BrellowApi::getAutomationRun(QString runId)
{
    return mapRoute(kGet, QStringLiteral("/automation/runs/") + encodePathSegment(runId), std::nullopt, {},
        QStringLiteral("Automation run fetch failed"));
}

Task<Json> BrellowApi::triggerAutomationRun(Json request)
{
    // Metered like the topic research trigger; mapRoute would send it as an ordinary POST.
    const Answer answer =
        co_await requests_.sendMetered(QStringLiteral("/automation/runs/trigger"), std::move(request));
    throwIfFailed(answer.status, answer.payload, QStringLiteral("Automation run trigger failed"));
    co_return Json(answer.payload);
}

Task<Json> BrellowApi::approveAutomationRun(QString runId, QString action)
{
    // The action is passed on untrimmed and unchecked. If the server refuses it with a failed
    // status, the caller gets an ApiAuthException.
    return mapRoute(kPost, QStringLiteral("/automation/runs/") + encodePathSegment(runId) + QStringLiteral("/approve"),
        textField("action", action), {}, QStringLiteral("Automation run approve failed"));
}

Task<Json> BrellowApi::rejectAutomationRun(QString runId)
{
    // The reason is a fixed text; a caller has no way to give its own.
    return mapRoute(kPost, QStringLiteral("/automation/runs/") + encodePathSegment(runId) + QStringLiteral("/reject"),
        textField("reason", QStringLiteral("Manual reviewer rejected this run.")), {},
        QStringLiteral("Automation run reject failed"));
}

Task<Json> BrellowApi::pruneAutomationRuns()
{
    return mapRoute(kPost, QStringLiteral("/automation/runs/prune"), std::nullopt,
        singleQuery(QStringLiteral("older_than_days"), kPruneDays), QStringLiteral("Automation run prune failed"));
}

Task<Json> BrellowApi::automationSchedulerTick()
{
    return mapRoute(kPost, QStringLiteral("/automation/runs/scheduler-tick"), std::nullopt,
        singleQuery(QStringLiteral("limit"), kTickLimit), QStringLiteral("Automation scheduler tick failed"));
}

// Keys.

Task<std::vector<BlogFeedApiKey>> BrellowApi::listKeys(QString path, QString fallback)
{
    // A 404 or 405 throws here, unlike in the run and config lists, which report a missing route
    // through their flag.
    const Answer answer = co_await requests_.get(requests_.authClient(), path);
    throwIfFailed(answer.status, answer.payload, fallback);
    co_return keysOf(answer.payload);
}

// Creates a key and insists on its token. The body arrives ready-made, so both kinds of key share
// this path and differ only in path, body and fallback text.
Task<CreatedBlogFeedApiKey> BrellowApi::createKey(QString path, Json body, QString fallback)
{
    const Answer answer = co_await requests_.postJson(requests_.authClient(), path, std::move(body));
    throwIfFailed(answer.status, answer.payload, fallback);
    CreatedBlogFeedApiKey created = CreatedBlogFeedApiKey::fromJson(answer.payload);
    // A success status alone is not enough, since the caller needs the token. The exception
    // carries the answer's own status, such as 201, so a handler cannot judge by the status alone;
    // the key may exist on the server by then.
    if (created.token.isEmpty())
        throw ApiAuthException(answer.status, QStringLiteral("Create succeeded but token was missing"));
    co_return CreatedBlogFeedApiKey(created);
}

Task<void> BrellowApi::revokeKey(QString path, QString fallback)
{
    const Answer answer = co_await requests_.send(requests_.authClient(), kDelete, path);
    // The payload serves only for the error text. Revoking a key that the server answers with 404
    // throws like any other failure.
    throwIfFailed(answer.status, answer.payload, fallback);
}

Task<std::vector<BlogFeedApiKey>> BrellowApi::listCaptureKeys()
{
    return listKeys(QStringLiteral("/capture/keys"), QStringLiteral("Failed loading browser extension keys"));
}

Task<CreatedBlogFeedApiKey> BrellowApi::createCaptureKey(QString name)
{
    return createKey(
        QStringLiteral("/capture/keys"), captureKeyBody(name), QStringLiteral("Failed creating browser extension key"));
}

Task<void> BrellowApi::revokeCaptureKey(QString keyId)
{
    return revokeKey(QStringLiteral("/capture/keys/") + encodePathSegment(keyId),
        QStringLiteral("Failed revoking browser extension key"));
}

Task<std::vector<BlogFeedApiKey>> BrellowApi::listBlogFeedApiKeys()
{
    return listKeys(QStringLiteral("/blog/api-keys"), QStringLiteral("Failed loading website feed keys"));
}

Task<CreatedBlogFeedApiKey> BrellowApi::createBlogFeedApiKey(
    QStringList allowedOrigins, std::optional<Instant> expiresAt, QString name)
{
    // feedKeyBody takes its arguments by reference but is done before createKey is entered, so the
    // task holds only the finished body.
    return createKey(QStringLiteral("/blog/api-keys"), feedKeyBody(name, allowedOrigins, expiresAt),
        QStringLiteral("Failed creating website feed key"));
}

Task<void> BrellowApi::revokeBlogFeedApiKey(QString keyId)
{
    return revokeKey(QStringLiteral("/blog/api-keys/") + encodePathSegment(keyId),
        QStringLiteral("Failed revoking website feed key"));
}

// Analytics and feedback.

Task<void> BrellowApi::submitAnalyticsEvents(std::vector<Json> events)
{
    // Checked first, so an empty batch touches neither the session nor the network.
    if (events.empty())
        co_return;
    // hasSession reads memory only: wait for the one-time load, or every event sent right after
    // start-up would count as signed out.
    co_await requests_.session().init();
    // Signed out, the events are dropped and the task ends normally; a caller cannot take a normal
    // end as proof of delivery.
    if (!requests_.session().hasSession())
        co_return;
    const Answer answer = co_await requests_.postJson(
        requests_.authClient(), QStringLiteral("/analytics/events"), eventsBody(std::move(events)));
    // The batch has been moved into the body by now, so a caller that wants to try again after
    // this throw needs its own copy.
    throwIfFailed(answer.status, answer.payload, QStringLiteral("Analytics submission failed"));
}

Task<Json> BrellowApi::analyticsSummary(std::optional<int> days)
{
    QUrlQuery query;
    // Only presence is tested: 7 gives ?days=7 and 0 is sent as ?days=0, while no value leaves the
    // parameter out and the period to the server.
    if (days)
        query.addQueryItem(QStringLiteral("days"), QString::number(*days));
    return mapRoute(
        kGet, QStringLiteral("/analytics/summary"), std::nullopt, query, QStringLiteral("Analytics summary failed"));
}

Task<Json> BrellowApi::submitFeedback(Json report)
{
    // The session is loaded before its token is read, for the same reason as in
    // submitAnalyticsEvents: a report sent right after start-up should count as signed in.
    co_await requests_.session().init();
    const auto token = requests_.session().accessToken();
    // A report can also be sent signed out: a missing or empty token selects the plain client.
    HttpClient& client = (token && !token->isEmpty()) ? requests_.authClient() : requests_.plainClient();
    const Answer answer = co_await requests_.postJson(client, QStringLiteral("/bug-reports"), std::move(report));
    throwIfFailed(answer.status, answer.payload, QStringLiteral("Feedback submission failed"));
    co_return Json(answer.payload);
}

// OAuth and humanize.

Task<QUrl> BrellowApi::oauthAuthorizeUri(QString platform)
{
    // The platform becomes part of the path, so " Demo " and "demo" both ask for
    // /oauth/demo/authorize-url.
    const QString key = trimText(platform).toLower();
    const Answer answer = co_await requests_.get(
        requests_.authClient(), QStringLiteral("/oauth/") + encodePathSegment(key) + QStringLiteral("/authorize-url"));
    throwIfFailed(answer.status, answer.payload, QStringLiteral("OAuth setup failed"));
    const QString url = trimText(jsonString(answer.payload, "url"));
    // A success answer without a usable address is a failure too; it is reported with the answer's
    // own status.
    if (url.isEmpty())
        throw ApiAuthException(answer.status, QStringLiteral("OAuth setup returned no URL"));
    // Strict parsing rejects a malformed address, where Qt's default tolerant mode would try to
    // repair it.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        throw FormatException(QStringLiteral("OAuth setup returned an unreadable URL"));
    co_return QUrl(parsed);
}

Task<Json> BrellowApi::humanizeText(Json request)
{
    const Answer answer = co_await requests_.sendMetered(QStringLiteral("/humanize"), std::move(request));
    // The status is judged before the body: a 502 with an HTML page then reports the server
    // failure and not that the page is no JSON.
    throwIfFailed(answer.status, answer.payload, QStringLiteral("Humanize failed"));
    // Read as an empty map, such an answer would pass for one without a text.
    if (answer.bodyFault)
        throw FormatException(*answer.bodyFault);
    co_return Json(answer.payload);
}

} // namespace corvanta
