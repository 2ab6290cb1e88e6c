#pragma once

#include "core/json.h"
#include "core/task.h"
#include "data/network/api_auth_exception.h"
#include "data/network/api_auth_session.h"
#include "data/network/auth_session.h"
#include "data/network/blog_feed_api_key.h"
#include "data/network/brellow_requests.h"
#include "data/network/http_client.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>
#include <memory>
#include <optional>
#include <vector>

namespace corvanta {

// The admin server's profile shape (a "token" map) rewritten to the ordinary one.
Json normalizeProfilePayload(const Json& payload);

// The typed client of the backend's REST interface. Every method sends one request below the
// base URL (with at most one fallback to an admin twin), reads the answer as JSON and returns a
// value or throws ApiAuthException; transport errors and time-outs pass through unchanged.
class BrellowApi {
public:
    BrellowApi(const QString& baseUrl, std::shared_ptr<HttpClient> plainClient, std::shared_ptr<HttpClient> authClient,
        std::shared_ptr<ApiAuthSession> session);

    // Account routes.
    Task<AuthSession> login(QString email, QString password);
    Task<AuthSession> signup(QString email, QString password, QString displayName = {});
    Task<Json> me();
    Task<Json> updateMe(Json changes);
    Task<void> deleteMe(QString currentPassword);
    Task<void> logout();
    Task<void> forgotPassword(QString email);
    Task<void> resetPassword(QString token, QString password);

    // Topic research jobs. The two list calls answer the backend's map with an availability
    // flag ("_topic_research_runs_available", "_topic_research_routes_available") added; a
    // server without the routes (404 or 405) gives the empty shape with the flag false.
    Task<Json> listTopicResearchRuns(QString projectId);
    // A blank project id answers {"configs": []} without a request.
    Task<Json> getTopicResearchConfigs(QString projectId);
    Task<Json> createTopicResearchConfig(Json config);
    Task<Json> updateTopicResearchConfig(QString configId, Json config);
    Task<Json> getTopicResearchRun(QString runId);
    // Sent with a new idempotency key; never repeated here.
    Task<Json> triggerTopicResearchRun(Json request);
    Task<Json> pruneTopicResearchRuns();
    Task<Json> topicResearchSchedulerTick();

    // Automation jobs; the same shapes with "_automation_runs_available" and
    // "_automation_routes_available".
    Task<Json> listAutomationRuns(QString projectId);
    Task<Json> getAutomationConfigs(QString projectId);
    Task<Json> createAutomationConfig(Json config);
    Task<Json> updateAutomationConfig(QString configId, Json config);
    Task<Json> getAutomationRun(QString runId);
    Task<Json> triggerAutomationRun(Json request);
    Task<Json> approveAutomationRun(QString runId, QString action);
    Task<Json> rejectAutomationRun(QString runId);
    Task<Json> pruneAutomationRuns();
    Task<Json> automationSchedulerTick();

    // Browser-extension capture keys and website feed keys. A create answer without a token
    // fails with "Create succeeded but token was missing" (the key exists on the backend).
    Task<std::vector<BlogFeedApiKey>> listCaptureKeys();
    Task<CreatedBlogFeedApiKey> createCaptureKey(QString name);
    Task<void> revokeCaptureKey(QString keyId);
    Task<std::vector<BlogFeedApiKey>> listBlogFeedApiKeys();
    Task<CreatedBlogFeedApiKey> createBlogFeedApiKey(
        QStringList allowedOrigins, std::optional<Instant> expiresAt, QString name);
    Task<void> revokeBlogFeedApiKey(QString keyId);

    // Analytics and feedback. Events never go out without a signed-in session: with an empty
    // list or no session nothing is sent and the call succeeds.
    Task<void> submitAnalyticsEvents(std::vector<Json> events);
    // The summary of the last `days` days (the query is left out without a number).
    Task<Json> analyticsSummary(std::optional<int> days);
    // With the bearer while a session holds a token, else through the plain client, so that
    // a report can be sent while signed out.
    Task<Json> submitFeedback(Json report);

    // The address at which the user connects a publishing platform.
    Task<QUrl> oauthAuthorizeUri(QString platform);
    // Sent with a new idempotency key; never repeated here.
    Task<Json> humanizeText(Json request);

    // The base URL, the clients and the session every route goes through.
    const BrellowRequests& requests() const { return requests_; }

private:
    using Answer = BrellowAnswer;

    Task<Json> listRuns(QString path, QString projectId, const char* flag, QString fallback);
    Task<Json> getConfigs(QString path, QString projectId, const char* flag, QString fallback);
    Task<Json> mapRoute(QString method, QString path, std::optional<Json> body, QUrlQuery query, QString fallback);
    Task<std::vector<BlogFeedApiKey>> listKeys(QString path, QString fallback);
    Task<CreatedBlogFeedApiKey> createKey(QString path, Json body, QString fallback);
    Task<void> revokeKey(QString path, QString fallback);
    Task<AuthSession> signIn(QString path, QString adminPath, Json body, QString email, QString password,
        QString fallback, QString invalidPayloadMessage);

    BrellowRequests requests_;
};

} // namespace corvanta
