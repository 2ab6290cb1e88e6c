/*
 * Exercises BrellowApi end to end over HTTP: each test scripts an answer on the fixture's fake
 * backend, awaits a call, then checks both the returned value and the request that arrived. Routes
 * that hand back the backend's map unchanged share one table, which a success test and a failure
 * test both walk; lists, keys, analytics, feedback and OAuth have tests of their own. Scripting a
 * method and path again replaces its earlier answer, so the steps within a test depend on their
 * order. Recorded requests pile up until they are cleared, so counts and indexes refer to
 * everything sent since then.
 */
#include "support/auth_fixture.h"

#include "data/network/http_exceptions.h"

#include <QRegularExpression>
#include <functional>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// A signed-in account in front of the fake backend.
class BrellowApiRoutesTest : public AuthFixture {
protected:
    // GoogleTest runs this after the fixture and its api member are constructed, so the client has
    // to find the token through the shared session at call time. The bearer checks below expect
    // this same "a1".
    void SetUp() override { storeTokens("a1"); }

    // Awaits the task and hands its ApiAuthException back by value, so a test can check status and
    // message together. Any other exception type passes through and fails the test by itself.
    template <typename T>
    ApiAuthException failureOf(QCoro::Task<T>&& task)
    {
        try {
            await(std::move(task));
        } catch (const ApiAuthException& e) {
            return e;
        }
        // Reached when the call succeeded. The failure is recorded without throwing, and the
        // status 0 result lets the caller's own comparisons run on and fail visibly.
        ADD_FAILURE() << "expected ApiAuthException";
        return ApiAuthException(0, {});
    }

    // Built from members of the base fixture, which C++ constructs first. The session is the one
    // the tests clear to sign out, so the client sees that change without being rebuilt.
    BrellowApi api{backend.baseUrl(), plain, authClient, session};
};

// The routes that answer the backend's map: each one's request and its failure text.
struct MapRoute {
    // Goes into SCOPED_TRACE, since every route runs through the same assertions and a failure
    // would otherwise not show which one broke.
    const char* name;
    QString method;
    QString path; // as it arrives, decoded
    // Expected query without the question mark; empty means that the call must send none.
    QString query;
    std::optional<Json> body; // nullopt: no body and no content type
    // True for the calls that must carry an Idempotency-Key. It also selects the expected content
    // type, so a wrong value here fails two checks.
    bool metered;
    // The message expected when the error answer holds no readable text of its own.
    QString fallback;
    std::function<QCoro::Task<Json>(BrellowApi&)> call;
};

// Adding a row puts a route under both table tests. The prune and scheduler rows call without
// arguments, so their queries pin the client's defaults of 180 days and a limit of 5; the reject
// row pins the default reason in the same way. The id "c 1/x" checks that a space and a slash
// survive encoding as part of the path.
std::vector<MapRoute> mapRoutes()
{
    // The lambdas capture these by copy because they run after this function has returned; a
    // reference capture would dangle.
    const Json config{{"name", "Daily"}, {"project_id", "p1"}};
    const Json trigger{{"config_id", "c1"}, {"trigger_type", "manual"}};
    return {
        {"createTopicResearchConfig", "POST", "/topic-research/configs", "", config, false,
            "Topic research config create failed",
            [config](BrellowApi& a) { return a.createTopicResearchConfig(config); }},
        {"updateTopicResearchConfig", "PUT", "/topic-research/configs/c 1/x", "", config, false,
            "Topic research config update failed",
            [config](BrellowApi& a) { return a.updateTopicResearchConfig("c 1/x", config); }},
        {"getTopicResearchRun", "GET", "/topic-research/runs/r1", "", std::nullopt, false,
            "Topic research run fetch failed", [](BrellowApi& a) { return a.getTopicResearchRun("r1"); }},
        {"triggerTopicResearchRun", "POST", "/topic-research/runs/trigger", "", trigger, true,
            "Topic research run trigger failed",
            [trigger](BrellowApi& a) { return a.triggerTopicResearchRun(trigger); }},
        {"pruneTopicResearchRuns", "POST", "/topic-research/runs/prune", "older_than_days=180", std::nullopt, false,
            "Topic research run prune failed", [](BrellowApi& a) { return a.pruneTopicResearchRuns(); }},
        {"topicResearchSchedulerTick", "POST", "/topic-research/runs/scheduler-tick", "limit=5", std::nullopt, false,
            "Topic research scheduler tick failed", [](BrellowApi& a) { return a.topicResearchSchedulerTick(); }},
        {"createAutomationConfig", "POST", "/automation/configs", "", config, false, "Automation config create failed",
            [config](BrellowApi& a) { return a.createAutomationConfig(config); }},
        {"updateAutomationConfig", "PUT", "/automation/configs/c1", "", config, false,
            "Automation config update failed",
            [config](BrellowApi& a) { return a.updateAutomationConfig("c1", config); }},
        {"getAutomationRun", "GET", "/automation/runs/r1", "", std::nullopt, false, "Automation run fetch failed",
            [](BrellowApi& a) { return a.getAutomationRun("r1"); }},
        {"triggerAutomationRun", "POST", "/automation/runs/trigger", "", trigger, true, "Automation run trigger failed",
            [trigger](BrellowApi& a) { return a.triggerAutomationRun(trigger); }},
        {"approveAutomationRun", "POST", "/automation/runs/r1/approve", "", Json{{"action", "publish"}}, false,
            "Automation run approve failed", [](BrellowApi& a) { return a.approveAutomationRun("r1", "publish"); }},
        {"rejectAutomationRun", "POST", "/automation/runs/r1/reject", "",
            Json{{"reason", "Manual reviewer rejected this run."}}, false, "Automation run reject failed",
            [](BrellowApi& a) { return a.rejectAutomationRun("r1"); }},
        {"pruneAutomationRuns", "POST", "/automation/runs/prune", "older_than_days=180", std::nullopt, false,
            "Automation run prune failed", [](BrellowApi& a) { return a.pruneAutomationRuns(); }},
        {"automationSchedulerTick", "POST", "/automation/runs/scheduler-tick", "limit=5", std::nullopt, false,
            "Automation scheduler tick failed", [](BrellowApi& a) { return a.automationSchedulerTick(); }},
        {"analyticsSummary", "GET", "/analytics/summary", "days=30", std::nullopt, false, "Analytics summary failed",
            [](BrellowApi& a) { return a.analyticsSummary(30); }},
        {"humanizeText", "POST", "/humanize", "", Json{{"text", "Hi"}}, true, "Humanize failed",
            [](BrellowApi& a) {
                return a.humanizeText(Json{{"text", "Hi"}});
            }},
    };
}

TEST_F(BrellowApiRoutesTest, MapRoutesSendTheirRequestAndAnswerTheBackendsMap)
{
    // Sixteen digits, a hyphen, then one to ten digits: "1234567890123456-42" matches, while a key
    // with fifteen leading digits does not. The anchors rule out extra text around it.
    const QRegularExpression keyForm("^\\d{16}-\\d{1,10}$");
    for (const MapRoute& route : mapRoutes()) {
        SCOPED_TRACE(route.name);
        backend.clearRequests();
        const Json answer{{"run", {{"id", "r1"}}}, {"deleted_runs", 2}};
        backend.on(route.method, route.path, FakeResponse::json(200, answer));
        // Equality with the whole answer shows that nothing is added or dropped, unlike the list
        // calls further down, which add a flag.
        EXPECT_EQ(await(route.call(api)), answer);

        const auto sent = backend.requestsTo(route.method, route.path);
        // A fatal assertion, because the lines below index the first element. It ends the whole
        // test, so the remaining routes are not tried after it fails.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].query, route.query);
        EXPECT_EQ(sent[0].bearerToken(), "a1");
        if (route.body) {
            EXPECT_EQ(sent[0].json(), *route.body);
            // A metered POST adds nothing to "application/json"; the other routes name the charset.
            EXPECT_EQ(sent[0].header("content-type"),
                route.metered ? "application/json" : "application/json; charset=utf-8");
        } else {
            EXPECT_TRUE(sent[0].body.isEmpty());
            EXPECT_FALSE(sent[0].header("content-type").has_value());
        }
        const auto key = sent[0].header("Idempotency-Key");
        // Compared in both directions: a metered route without a key fails, and so does an
        // unmetered route that sends one.
        EXPECT_EQ(key.has_value(), route.metered);
        if (key) {
            EXPECT_TRUE(keyForm.match(*key).hasMatch()) << key->toStdString();
        }
    }
}

TEST_F(BrellowApiRoutesTest, MapRoutesFailWithTheAnswersMessageOrTheirFallback)
{
    for (const MapRoute& route : mapRoutes()) {
        SCOPED_TRACE(route.name);
        // A 404 or 405 is an ordinary failure outside the job lists.
        for (int status : {404, 405, 500}) {
            // An HTML body offers no message to extract, so the route's own fallback must appear
            // rather than the markup.
            backend.on(route.method, route.path, FakeResponse::text(status, "<html>down</html>", "text/html"));
            const ApiAuthException e = failureOf(route.call(api));
            EXPECT_EQ(e.statusCode(), status);
            EXPECT_EQ(e.message(), route.fallback);
        }
        // The backend's "detail" takes precedence over the fallback and is trimmed: " Config is
        // invalid " arrives as "Config is invalid". The toString form also pins the status, 422.
        backend.on(route.method, route.path, FakeResponse::json(422, Json{{"detail", " Config is invalid "}}));
        EXPECT_EQ(failureOf(route.call(api)).toString(), "ApiAuthException(422, Config is invalid)");
    }
}

TEST_F(BrellowApiRoutesTest, MeteredRoutesTakeANewKeyPerCallAndAreNeverRepeated)
{
    // Nothing listens on this port, so the calls end in a transport error with no HTTP status,
    // which is why HttpTransportException is expected instead of ApiAuthException.
    BrellowApi unreachable(
        QStringLiteral("http://127.0.0.1:%1/brellow").arg(closedLoopbackPort()), plain, authClient, session);
    EXPECT_THROW(await(unreachable.triggerAutomationRun(Json{{"config_id", "c1"}})), HttpTransportException);
    EXPECT_THROW(await(unreachable.humanizeText(Json::object())), HttpTransportException);
    // Two calls were made, so a count of two leaves no room for a retry; one repeated attempt
    // would make it three.
    EXPECT_EQ(log->countOf("request"), 2) << "one attempt each";

    backend.on("POST", "/humanize", FakeResponse::json(200, Json::object()));
    await(api.humanizeText(Json::object()));
    await(api.humanizeText(Json::object()));
    const auto sent = backend.requestsTo("POST", "/humanize");
    ASSERT_EQ(sent.size(), 2u);
    // The two bodies are identical, so the key cannot be derived from the content alone: each
    // deliberate call has to count as a new one.
    EXPECT_NE(sent[0].header("Idempotency-Key"), sent[1].header("Idempotency-Key"));
}

// The four job lists: availability flags for a server without the routes.
TEST_F(BrellowApiRoutesTest, RunListsAddTheirFlagOrAnswerTheEmptyShapeOn404And405)
{
    // Both lists must behave alike apart from these values, so one body of checks serves them. The
    // call takes the project id as its second argument.
    struct Case {
        const char* path;
        const char* flag;
        QString fallback;
        std::function<QCoro::Task<Json>(BrellowApi&, QString)> call;
    };
    const Case cases[] = {
        {"/topic-research/runs", "_topic_research_runs_available", "Topic research run list failed",
            [](BrellowApi& a, QString id) { return a.listTopicResearchRuns(id); }},
        {"/automation/runs", "_automation_runs_available", "Automation run list failed",
            [](BrellowApi& a, QString id) { return a.listAutomationRuns(id); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        backend.clearRequests();
        // The backend's own flag is false here on purpose: the client must overwrite it with true
        // after a 200, not merely add it when absent. The triple braces build an array holding one
        // object.
        backend.on("GET", c.path, FakeResponse::json(200, Json{{"runs", {{{"id", "r1"}}}}, {c.flag, false}}));
        // Comparing dumps checks the serialised text, so the order of the members counts too. The
        // padded id "  p1  " must reach the query as "p1".
        EXPECT_EQ(await(c.call(api, "  p1  ")).dump(), Json({{"runs", {{{"id", "r1"}}}}, {c.flag, true}}).dump());
        // The extra parentheses keep the preprocessor from splitting the braced value at its
        // commas.
        EXPECT_EQ(await(c.call(api, "   ")), (Json{{"runs", {{{"id", "r1"}}}}, {c.flag, true}}));
        const auto sent = backend.requestsTo("GET", c.path);
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].query, "project_id=p1");
        EXPECT_EQ(sent[1].query, "") << "a blank project sends no query";

        for (int status : {404, 405}) {
            // For these lists a missing route is a normal result: no exception, just an empty
            // array and a false flag, which tells it apart from a project that has no runs.
            backend.on("GET", c.path, FakeResponse::json(status, Json{{"detail", "Not Found"}}));
            EXPECT_EQ(await(c.call(api, "p1")).dump(), Json({{"runs", Json::array()}, {c.flag, false}}).dump());
        }
        // A 500 is not taken for a missing route, so it still throws, with the fallback because
        // the body is empty.
        backend.on("GET", c.path, FakeResponse::empty(500));
        EXPECT_EQ(failureOf(c.call(api, "p1")).toString(), "ApiAuthException(500, " + c.fallback + ")");
    }
}

// The client first asks with project_id in the query and turns to the id in the path if that
// answers 404 or 405. Each step below scripts both forms, so the requests recorded show which were
// tried.
TEST_F(BrellowApiRoutesTest, ConfigListsTryTheQueryFormThenThePathForm)
{
    struct Case {
        const char* path;
        const char* flag;
        QString fallback;
        std::function<QCoro::Task<Json>(BrellowApi&, QString)> call;
    };
    const Case cases[] = {
        {"/topic-research/configs", "_topic_research_routes_available", "Topic research config list failed",
            [](BrellowApi& a, QString id) { return a.getTopicResearchConfigs(id); }},
        {"/automation/configs", "_automation_routes_available", "Automation config list failed",
            [](BrellowApi& a, QString id) { return a.getAutomationConfigs(id); }},
    };
    const Json configs{{"configs", {{{"id", "c1"}}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The backend matches decoded paths, so this holds a plain space although the request line
        // carries "%20".
        const QString byPath = QString(c.path) + "/p 1";
        // Clears the recorded requests before installing both answers, so the counts in each step
        // start from zero.
        auto script = [&](FakeResponse query, FakeResponse path) {
            backend.clearRequests();
            backend.on("GET", c.path, std::move(query));
            backend.on("GET", byPath, std::move(path));
        };

        // A blank project asks nothing.
        script(FakeResponse::json(200, configs), FakeResponse::json(200, configs));
        // The flag is absent here, neither true nor false, since without a request nothing is
        // known about the routes.
        EXPECT_EQ(await(c.call(api, "  ")).dump(), R"({"configs":[]})");
        EXPECT_TRUE(backend.requests().empty());

        // The query form answers.
        EXPECT_EQ(await(c.call(api, " p 1 ")), (Json{{"configs", {{{"id", "c1"}}}}, {c.flag, true}}));
        // One request proves that the path form is not tried after a success. The blank call above
        // sent nothing, so no clearing is needed in between.
        ASSERT_EQ(backend.requests().size(), 1u);
        EXPECT_EQ(backend.requests()[0].queryValue("project_id"), "p 1");

        // 405 on the query form, 200 on the path form (the id encoded as one segment).
        script(FakeResponse::json(405, Json::object()), FakeResponse::json(200, configs));
        EXPECT_EQ(await(c.call(api, " p 1 ")), (Json{{"configs", {{{"id", "c1"}}}}, {c.flag, true}}));
        ASSERT_EQ(backend.requests().size(), 2u);
        // The raw target is checked because the decoded path cannot show whether the space was
        // encoded.
        EXPECT_TRUE(backend.requests()[1].target.endsWith(QString(c.path) + "/p%201"));

        // Both missing: the empty shape.
        script(FakeResponse::json(404, Json::object()), FakeResponse::json(405, Json::object()));
        // The flag turns false only after both forms are missing; the mix of 404 and 405 shows
        // that either status counts for either form.
        EXPECT_EQ(await(c.call(api, "p 1")).dump(), Json({{"configs", Json::array()}, {c.flag, false}}).dump());

        // The path form's own failure is judged alone.
        script(FakeResponse::json(404, Json::object()), FakeResponse::json(503, Json{{"message", "Maintenance"}}));
        // The 503 comes from the second request, and its "message" field is used as the text. The
        // earlier 404 leaves no trace in the error.
        EXPECT_EQ(failureOf(c.call(api, "p 1")).toString(), "ApiAuthException(503, Maintenance)");

        // Any other status of the query form fails at once.
        script(FakeResponse::json(500, Json::object()), FakeResponse::json(200, configs));
        // The path form is scripted to succeed, so a client that wrongly went on to it would
        // return configs here instead of throwing.
        EXPECT_EQ(failureOf(c.call(api, "p 1")).toString(), "ApiAuthException(500, " + c.fallback + ")");
        EXPECT_EQ(backend.count("GET", byPath), 0);
    }
}

// Capture keys and website feed keys.

TEST_F(BrellowApiRoutesTest, KeyListsReadOnlyObjectItems)
{
    // One usable item sits among a string and a number, and its fields mix padded, blank and
    // wrongly typed values, so a single answer covers the tolerant parsing.
    const Json answer = Json::parse(R"({"keys": ["stray text", 7, {
        "id": " k1 ", "name": " Blog ", "token_prefix": "bf_12", "status": "  ",
        "scopes": [" feed:read ", "", 3, "feed:write"], "allowed_origins": "https://a.example",
        "created_at": "2024-03-05T14:07:09.123Z", "last_used_at": "not a date", "expires_at": 12}]})");
    backend.on("GET", "/blog/api-keys", FakeResponse::json(200, answer));
    backend.on("GET", "/capture/keys", FakeResponse::json(200, answer));
    // Both methods have the same signature, which lets one loop call them through member pointers
    // and hold the two key lists to the same parsing rules.
    for (auto call : {&BrellowApi::listBlogFeedApiKeys, &BrellowApi::listCaptureKeys}) {
        const auto keys = await((api.*call)());
        ASSERT_EQ(keys.size(), 1u);
        const BlogFeedApiKey& key = keys[0];
        EXPECT_EQ(key.id, "k1");
        EXPECT_EQ(key.name, "Blog");
        EXPECT_EQ(key.tokenPrefix, "bf_12");
        EXPECT_EQ(key.status, "active") << "a blank status reads as active";
        // Entries are trimmed, then the empty string and the number 3 are dropped, leaving two of
        // the four in their original order.
        EXPECT_EQ(key.scopes, (QStringList{"feed:read", "feed:write"}));
        // A bare string is not accepted as a list of one; the field stays empty.
        EXPECT_TRUE(key.allowedOrigins.isEmpty());
        // The same moment as 14:07:09.123Z in the answer, so the milliseconds must survive
        // parsing.
        EXPECT_EQ(key.createdAt, Instant::fromMillis(1709647629123));
        // Text that is no date and a number in place of text both leave the field unset, and
        // neither spoils the rest of the key.
        EXPECT_FALSE(key.lastUsedAt.has_value());
        EXPECT_FALSE(key.expiresAt.has_value());
    }

    // If "keys" is not an array the result is an empty list, not an error.
    backend.on("GET", "/capture/keys", FakeResponse::json(200, Json{{"keys", "none"}}));
    EXPECT_TRUE(await(api.listCaptureKeys()).empty());

    // Unlike the run and config lists, the key lists have no empty shape for a missing route, so
    // 404 and 405 throw like other failures.
    backend.on("GET", "/blog/api-keys", FakeResponse::json(404, Json::object()));
    EXPECT_EQ(
        failureOf(api.listBlogFeedApiKeys()).toString(), "ApiAuthException(404, Failed loading website feed keys)");
    backend.on("GET", "/capture/keys", FakeResponse::json(405, Json::object()));
    EXPECT_EQ(
        failureOf(api.listCaptureKeys()).toString(), "ApiAuthException(405, Failed loading browser extension keys)");
}

TEST_F(BrellowApiRoutesTest, CreatingAKeySendsItsBodyAndNeedsTheToken)
{
    const Json created{{"id", "k2"}, {"name", "Blog"}, {"token", " bf_secret "}, {"token_prefix", "bf_se"}};
    backend.on("POST", "/blog/api-keys", FakeResponse::json(201, created));
    const auto key = await(api.createBlogFeedApiKey(
        {"https://a.example", " https://b.example "}, Instant::fromMicros(1709647629123456), "  Blog  "));
    EXPECT_EQ(key.token, "bf_secret");
    EXPECT_EQ(key.key.id, "k2");
    // Compared as text to pin the member order and the time format. The instant ends in 123456
    // microseconds, and all six digits are kept.
    EXPECT_EQ(backend.requestsTo("POST", "/blog/api-keys").at(0).body,
        R"({"name":"Blog","allowed_origins":["https://a.example"," https://b.example "],)"
        R"("expires_at":"2024-03-05T14:07:09.123456Z"})");

    await(api.createBlogFeedApiKey({}, Instant::fromMillis(1709647629000), "Blog"));
    // With no microseconds to show, the fraction has three digits, and a whole second still writes
    // ".000".
    EXPECT_EQ(backend.requestsTo("POST", "/blog/api-keys").at(1).json()["expires_at"], "2024-03-05T14:07:09.000Z");
    await(api.createBlogFeedApiKey({}, std::nullopt, "Blog"));
    EXPECT_TRUE(backend.requestsTo("POST", "/blog/api-keys").at(2).json()["expires_at"].is_null());

    backend.on("POST", "/capture/keys", FakeResponse::json(200, created));
    EXPECT_EQ(await(api.createCaptureKey(" Chrome ")).token, "bf_secret");
    // The text comparison shows that a key without an expiry sends an explicit null, and that a
    // capture key's body has no origins member.
    EXPECT_EQ(backend.requestsTo("POST", "/capture/keys").at(0).body, R"({"name":"Chrome","expires_at":null})");

    // The key exists on the backend, but without its token it is of no use.
    backend.on("POST", "/capture/keys", FakeResponse::json(201, Json{{"id", "k3"}, {"token", "  "}}));
    // The exception keeps the success status 201, so callers cannot take a status below 400 as
    // proof that the call worked. A token of blanks counts as missing, as does an absent one
    // below.
    EXPECT_EQ(failureOf(api.createCaptureKey("Chrome")).toString(),
        "ApiAuthException(201, Create succeeded but token was missing)");
    backend.on("POST", "/blog/api-keys", FakeResponse::json(201, Json{{"id", "k4"}}));
    EXPECT_EQ(failureOf(api.createBlogFeedApiKey({}, std::nullopt, "Blog")).message(),
        "Create succeeded but token was missing");

    backend.on("POST", "/capture/keys", FakeResponse::json(404, Json::object()));
    EXPECT_EQ(failureOf(api.createCaptureKey("Chrome")).message(), "Failed creating browser extension key");
    backend.on("POST", "/blog/api-keys", FakeResponse::json(405, Json::object()));
    EXPECT_EQ(
        failureOf(api.createBlogFeedApiKey({}, std::nullopt, "Blog")).message(), "Failed creating website feed key");
}

TEST_F(BrellowApiRoutesTest, RevokingAKeyDeletesItsEncodedPath)
{
    // The route is registered with the decoded id "k/1". An empty 204 and a 200 with a body must
    // both count as success.
    backend.on("DELETE", "/blog/api-keys/k/1", FakeResponse::empty(204));
    backend.on("DELETE", "/capture/keys/k2", FakeResponse::json(200, Json::object()));
    await(api.revokeBlogFeedApiKey("k/1"));
    await(api.revokeCaptureKey("k2"));
    const auto sent = backend.requests();
    ASSERT_EQ(sent.size(), 2u);
    // The slash inside the id has to travel as "%2F"; left as it is, it would split the id into
    // two path segments. The raw target also includes the base path.
    EXPECT_EQ(sent[0].target, "/brellow/blog/api-keys/k%2F1");
    EXPECT_TRUE(sent[0].body.isEmpty());
    EXPECT_FALSE(sent[0].header("content-type").has_value());

    // Revoking a key the backend does not know is reported as a failure, not treated as already
    // done.
    backend.on("DELETE", "/blog/api-keys/k1", FakeResponse::json(404, Json::object()));
    EXPECT_EQ(failureOf(api.revokeBlogFeedApiKey("k1")).message(), "Failed revoking website feed key");
    backend.on("DELETE", "/capture/keys/k1", FakeResponse::json(405, Json::object()));
    EXPECT_EQ(failureOf(api.revokeCaptureKey("k1")).message(), "Failed revoking browser extension key");
}

// Analytics, feedback and OAuth.

TEST_F(BrellowApiRoutesTest, AnalyticsEventsGoOutOnlyWithASession)
{
    backend.on("POST", "/analytics/events", FakeResponse::json(202, Json::object()));
    await(api.submitAnalyticsEvents({}));
    EXPECT_TRUE(backend.requests().empty()) << "an empty list sends nothing";

    // The stored session counts although nothing has loaded it yet.
    await(api.submitAnalyticsEvents({Json{{"name", "app_opened"}}}));
    const auto sent = backend.requestsTo("POST", "/analytics/events");
    ASSERT_EQ(sent.size(), 1u);
    // The events are wrapped in an object under "events" and passed through unchanged.
    EXPECT_EQ(sent[0].body, R"({"events":[{"name":"app_opened"}]})");
    EXPECT_EQ(sent[0].bearerToken(), "a1");

    backend.on("POST", "/analytics/events", FakeResponse::json(500, Json::object()));
    EXPECT_EQ(failureOf(api.submitAnalyticsEvents({Json::object()})).message(), "Analytics submission failed");
    // "error" is another field the message is read from, besides "detail" and "message" in the
    // tests above. A 404 gets no special treatment here.
    backend.on("POST", "/analytics/events", FakeResponse::json(404, Json{{"error", "No analytics here"}}));
    EXPECT_EQ(
        failureOf(api.submitAnalyticsEvents({Json::object()})).toString(), "ApiAuthException(404, No analytics here)");

    // Clears the earlier submissions first, or the final emptiness check would see them.
    backend.clearRequests();
    await(session->clearSession());
    // The backend is still scripted to answer 404, so a request made here would throw as well as
    // be recorded.
    EXPECT_NO_THROW(await(api.submitAnalyticsEvents({Json{{"name", "app_opened"}}})));
    EXPECT_TRUE(backend.requests().empty()) << "never sent signed out";
}

TEST_F(BrellowApiRoutesTest, AnalyticsSummaryAsksForDaysOnlyWhenGiven)
{
    const Json summary{{"total_events", 12}};
    backend.on("GET", "/analytics/summary", FakeResponse::json(200, summary));
    EXPECT_EQ(await(api.analyticsSummary(std::nullopt)), summary);
    // Zero is a real value and differs from no value: it sends "days=0", while nullopt sends no
    // query at all.
    EXPECT_EQ(await(api.analyticsSummary(0)), summary);
    const auto sent = backend.requests();
    EXPECT_EQ(sent.at(0).query, "");
    EXPECT_EQ(sent.at(1).query, "days=0");

    // A 200 whose body is not JSON yields an empty object instead of an exception, so callers must
    // cope with absent members.
    backend.on("GET", "/analytics/summary", FakeResponse::text(200, "not json"));
    EXPECT_EQ(await(api.analyticsSummary(7)), Json::object());
}

TEST_F(BrellowApiRoutesTest, FeedbackGoesWithTheBearerOnlyWhileSignedIn)
{
    backend.on("POST", "/bug-reports", FakeResponse::json(201, Json{{"id", "b1"}}));
    const Json report{{"kind", "bug"}, {"message", "Crash"}};
    EXPECT_EQ(await(api.submitFeedback(report)), (Json{{"id", "b1"}}));
    await(session->clearSession());
    // The backend checks bearers by default, so this has to come before the signed-out call, which
    // arrives without one.
    backend.disableBearerCheck();
    EXPECT_EQ(await(api.submitFeedback(report)), (Json{{"id", "b1"}}));

    const auto sent = backend.requestsTo("POST", "/bug-reports");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].bearerToken(), "a1");
    // The header must be missing altogether, not sent with an empty token.
    EXPECT_FALSE(sent[1].header("authorization").has_value());
    EXPECT_EQ(sent[1].json(), report);

    backend.on("POST", "/bug-reports", FakeResponse::json(413, Json::object()));
    EXPECT_EQ(failureOf(api.submitFeedback(report)).toString(), "ApiAuthException(413, Feedback submission failed)");
}

TEST_F(BrellowApiRoutesTest, OAuthAuthorizeUriReadsTheAnswersUrl)
{
    backend.on("GET", "/oauth/linkedin/authorize-url",
        FakeResponse::json(200, Json{{"url", " https://www.linkedin.example/oauth?state=s1 "}}));
    // The provider name is trimmed and lowercased to form the path, "  LinkedIn " becoming
    // "linkedin", and the returned address is trimmed before it is parsed.
    EXPECT_EQ(await(api.oauthAuthorizeUri("  LinkedIn ")), QUrl("https://www.linkedin.example/oauth?state=s1"));
    EXPECT_EQ(backend.requests().at(0).target, "/brellow/oauth/linkedin/authorize-url");

    // A blank address is an error even though the request succeeded, so the exception carries
    // status 200. The number 5 in the next step is treated the same way.
    backend.on("GET", "/oauth/x/authorize-url", FakeResponse::json(200, Json{{"url", "  "}}));
    EXPECT_EQ(failureOf(api.oauthAuthorizeUri("x")).toString(), "ApiAuthException(200, OAuth setup returned no URL)");
    backend.on("GET", "/oauth/x/authorize-url", FakeResponse::json(200, Json{{"url", 5}}));
    EXPECT_EQ(failureOf(api.oauthAuthorizeUri("x")).message(), "OAuth setup returned no URL");
    // A failed request has a different fallback from a successful one without an address, and the
    // backend's own "detail" replaces it in the last step.
    backend.on("GET", "/oauth/x/authorize-url", FakeResponse::json(404, Json::object()));
    EXPECT_EQ(failureOf(api.oauthAuthorizeUri("x")).toString(), "ApiAuthException(404, OAuth setup failed)");
    backend.on("GET", "/oauth/x/authorize-url", FakeResponse::json(400, Json{{"detail", "X is not configured"}}));
    EXPECT_EQ(failureOf(api.oauthAuthorizeUri("x")).message(), "X is not configured");
}

} // namespace
