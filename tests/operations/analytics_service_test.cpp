/*
 * Checks how AnalyticsService turns a tracked event into one POST to /analytics/events, and what
 * it does when it cannot send. The fixture joins the service to a fake backend, a hand-driven
 * clock and a log recorder. Its readers look at fixture fields when asked, so a test changes
 * context, userId or appInfo and then tracks. Awaited calls can be checked at once, while
 * fire-and-forget calls are waited for through the log line that ends them. Later tests cover the
 * stored install id, the cached summaries and the providers.
 */
#include "logging/app_logger.h"
#include "support/auth_fixture.h"
#include "platform/app_info.h"
#include "account/auth_providers.h"
#include "operations/analytics_service.h"
#include "operations/install_id_source.h"

#include <QRegularExpression>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// 2024-03-05T14:07:09.123456Z
constexpr std::int64_t kNowMicros = 1709647629123456;

// Starts each test signed in with token a1 and a backend that accepts events with 202. The service
// is built as a member, before SetUp runs, which works because its readers capture the fixture and
// are asked later.
class AnalyticsServiceTest : public AuthFixture {
protected:
    void SetUp() override
    {
        storeTokens("a1");
        backend.on("POST", "/analytics/events", FakeResponse::json(202, Json::object()));
    }

    // Builds a service from the fixture's current fields. Pointers such as installIds and clock
    // are copied here, so replacing one affects just the services made afterwards, whereas
    // context, userId and appInfo follow later changes.
    std::shared_ptr<AnalyticsService> makeService()
    {
        AnalyticsService::Deps deps;
        deps.api = api;
        deps.log = logRecorder.sink();
        deps.context = [this] { return context; };
        deps.userId = [this] {
            ++userIdReads;
            return userId;
        };
        deps.installIds = installIds;
        // The explicit return type keeps this a reference to the fixture's object; a deduced one
        // would return a copy.
        deps.appInfo = [this]() -> const AppInfo& {
            if (appInfoFails)
                throw StateError("package information unavailable");
            return appInfo;
        };
        deps.clock = clock;
        return std::make_shared<AnalyticsService>(std::move(deps));
    }

    std::vector<Json> sentEvents() const
    {
        std::vector<Json> events;
        for (const auto& request : backend.requestsTo("POST", "/analytics/events")) {
            const Json body = request.json();
            EXPECT_EQ(body["events"].size(), 1u) << "one event per request";
            events.push_back(body["events"][0]);
        }
        return events;
    }

    std::vector<RecordedLogLine> logLines(const QString& level) const
    {
        std::vector<RecordedLogLine> out;
        for (const auto& line : logRecorder.lines)
            if (line.level == level)
                out.push_back(line);
        return out;
    }

    std::shared_ptr<BrellowApi> api = std::make_shared<BrellowApi>(backend.baseUrl(), plain, authClient, session);
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Instant::fromMicros(kNowMicros));
    std::shared_ptr<InstallIdSource> installIds = std::make_shared<InstallIdSource>(prefs, clock);
    FixedAppInfo appInfo{"Corvanta", "1.2.3", "45"};
    bool appInfoFails = false;
    AnalyticsContextSnapshot context{QString(" p1 "), QString(" post-active ")};
    std::optional<QString> userId = QString(" u1 ");
    int userIdReads = 0;
    LogRecorder logRecorder;
    // Declared last because members are initialised in order of declaration and makeService reads
    // api, clock, installIds and logRecorder.
    std::shared_ptr<AnalyticsService> service = makeService();
};

// Compares the request body as text rather than parsed JSON, so key order, the left-out blank
// variant_id and the microseconds in occurred_at all count. Outer spaces are trimmed from the
// name, route, status, platform and stored install id.
TEST_F(AnalyticsServiceTest, TheEventBodyForAGivenContext)
{
    prefs->setString("analytics.install_id", " install_abc ");
    AnalyticsTrackOptions options;
    options.platform = " x ";
    options.draftId = "d1";
    options.variantId = "  ";
    options.properties = Json{{"count", 3}, {"nested", {{"a", true}}}};
    await(service->track("  variants_generate ", " /compose ", " succeeded ", options));

    const auto sent = backend.requestsTo("POST", "/analytics/events");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bearerToken(), "a1");
    EXPECT_EQ(QString::fromUtf8(sent[0].body),
        R"({"events":[{"name":"variants_generate","status":"succeeded","route":"/compose","platform":"x",)"
        R"("project_id":"p1","post_id":"post-active","draft_id":"d1","user_id":"u1","install_id":"install_abc",)"
        R"("session_id":")" +
            service->sessionId() +
            R"(","app_version":"1.2.3+45","device_platform":"macOS",)"
            R"("occurred_at":"2024-03-05T14:07:09.123456Z","properties":{"count":3,"nested":{"a":true}}}]})");
    // The id is session_, the clock's microseconds in hex, an underscore and a further hex part.
    // The pattern checks the form, and the check after it ties the middle part to kNowMicros.
    EXPECT_TRUE(QRegularExpression("^session_[0-9a-f]+_[0-9a-f]+$").match(service->sessionId()).hasMatch())
        << service->sessionId().toStdString();
    EXPECT_TRUE(service->sessionId().startsWith("session_" + QString::number(kNowMicros, 16) + "_"));

    ASSERT_EQ(logRecorder.lines.size(), 1u);
    EXPECT_EQ(logRecorder.lines[0].level, "INFO");
    EXPECT_EQ(logRecorder.lines[0].message, "analytics.track");
    // The log line has the trimmed name but keeps status and route as the caller passed them,
    // spaces included, unlike the request body.
    EXPECT_EQ(logRecorder.lines[0].fields.dump(),
        R"({"name":"variants_generate","status":" succeeded ","route":" /compose "})");
}

// The two arguments treat blanks differently. A blank post argument falls back to the active post,
// whereas a blank user argument counts as an answer and suppresses the signed-in user: with a
// blank argument and u1 signed in, no user_id is sent.
TEST_F(AnalyticsServiceTest, OptionalKeysAndTheirFallbacks)
{
    struct Case {
        const char* name;
        AnalyticsContextSnapshot context;
        std::optional<QString> postArg;
        std::optional<QString> userArg;
        std::optional<QString> signedInUser;
        Json expectedPost; // null: no key
        Json expectedProject;
        Json expectedUser;
    };
    const Case cases[] = {
        {"blank post argument falls back to the active post", {"p1", "post-a"}, QString("  "), std::nullopt,
            QString("u1"), "post-a", "p1", "u1"},
        {"a post argument wins", {"p1", "post-a"}, QString(" post-b "), std::nullopt, std::nullopt, "post-b", "p1",
            nullptr},
        {"no project, no post anywhere", {std::nullopt, std::nullopt}, std::nullopt, std::nullopt, QString("  "),
            nullptr, nullptr, nullptr},
        {"blank ids in the context count as absent", {QString(" "), QString("")}, std::nullopt, std::nullopt,
            std::nullopt, nullptr, nullptr, nullptr},
        {"a blank user argument sends no user", {"p1", std::nullopt}, std::nullopt, QString(" "), QString("u1"),
            nullptr, "p1", nullptr},
        {"a user argument replaces the signed-in user", {"p1", std::nullopt}, std::nullopt, QString(" u9 "),
            QString("u1"), nullptr, "p1", "u9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without clearing, the size check below would also count the events of earlier cases.
        backend.clearRequests();
        context = c.context;
        userId = c.signedInUser;
        userIdReads = 0;
        AnalyticsTrackOptions options;
        options.postId = c.postArg;
        options.userId = c.userArg;
        await(service->track("publish_confirm", std::nullopt, std::nullopt, options));
        const auto events = sentEvents();
        ASSERT_EQ(events.size(), 1u);
        const Json& event = events[0];
        // Reads a missing key as null, which is how the table marks an id that must not be sent.
        auto valueOf = [&](const char* key) { return event.contains(key) ? event[key] : Json(nullptr); };
        EXPECT_EQ(valueOf("post_id"), c.expectedPost);
        EXPECT_EQ(valueOf("project_id"), c.expectedProject);
        EXPECT_EQ(valueOf("user_id"), c.expectedUser);
        EXPECT_FALSE(event.contains("status"));
        EXPECT_FALSE(event.contains("route"));
        // A blank argument still counts as given, so the fifth case expects no read either.
        EXPECT_EQ(userIdReads, c.userArg ? 0 : 1) << "the reader is asked only without an argument";
    }
}

// A failed submission ends in one ERROR line and a call that completes normally. The error text
// uses the trimmed message of the answer if there is one, and a fixed phrase otherwise. A status
// that was not passed is logged as null.
TEST_F(AnalyticsServiceTest, AFailingRequestNeverReachesItsCaller)
{
    struct Case {
        const char* name;
        FakeResponse answer;
        QString error;
    };
    const Case cases[] = {
        {"server error", FakeResponse::text(500, "oops"), "ApiAuthException(500, Analytics submission failed)"},
        {"message of the answer", FakeResponse::json(429, Json{{"message", " Slow down "}}),
            "ApiAuthException(429, Slow down)"},
        {"dropped connection", FakeResponse::dropped(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logRecorder.lines.clear();
        backend.on("POST", "/analytics/events", c.answer);
        EXPECT_NO_THROW(await(service->track("queue_mark_posted", QString("/queue"), std::nullopt)));
        ASSERT_EQ(logRecorder.lines.size(), 1u);
        const RecordedLogLine& line = logRecorder.lines[0];
        EXPECT_EQ(line.level, "ERROR");
        EXPECT_EQ(line.message, "analytics.track");
        EXPECT_EQ(line.fields.dump(), R"({"name":"queue_mark_posted","status":null,"route":"/queue"})");
        if (!c.error.isEmpty()) {
            EXPECT_EQ(line.errorText, c.error);
        }
    }
    // The sink's fire-and-forget calls swallow it the same way.
    logRecorder.lines.clear();
    // The dropped connection of the last case is still the backend's answer. This call gives
    // nothing to await, so the log line shows that it has finished.
    service->trackAppOpened();
    ASSERT_TRUE(waitUntil([&] { return !logRecorder.lines.empty(); }));
    EXPECT_EQ(logRecorder.lines[0].level, "ERROR");
}

// Application info that cannot be read costs the event but does not disturb the caller: an ERROR
// line is written and no request is made. The failure is not kept, so the same service succeeds
// once the info is readable.
TEST_F(AnalyticsServiceTest, AFailedIdentityIsTriedAgainByTheNextEvent)
{
    appInfoFails = true;
    await(service->recordAppOpened());
    EXPECT_EQ(logLines("ERROR").size(), 1u);
    EXPECT_EQ(logLines("ERROR")[0].errorText, "Bad state: package information unavailable");
    EXPECT_TRUE(backend.requests().empty());

    appInfo = FixedAppInfo("Corvanta", " 1.2.3 ", "  ");
    appInfoFails = false;
    await(service->recordAppOpened());
    const auto events = sentEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["app_version"], "1.2.3");
    EXPECT_EQ(events[0]["name"], "app_opened");
    EXPECT_EQ(events[0]["route"], "/");
    EXPECT_EQ(events[0]["status"], "succeeded");
}

// Without a session nothing is sent, yet this is not treated as an error: the usual INFO line is
// written.
TEST_F(AnalyticsServiceTest, SignedOutEventsAreDroppedButLogged)
{
    await(session->clearSession());
    await(service->track("auth_sign_in", QString("/auth"), QString("requested")));
    EXPECT_TRUE(backend.requests().empty());
    ASSERT_EQ(logLines("INFO").size(), 1u);
    EXPECT_EQ(logLines("INFO")[0].message, "analytics.track");
    EXPECT_TRUE(logLines("ERROR").empty());
}

TEST_F(AnalyticsServiceTest, BlankNamesAndTheDisabledInstanceRecordNothing)
{
    await(service->track("   ", QString("/"), QString("succeeded")));
    EXPECT_TRUE(backend.requests().empty());
    EXPECT_TRUE(logRecorder.lines.empty());

    auto disabled = AnalyticsService::disabled();
    EXPECT_FALSE(disabled->isEnabled());
    EXPECT_EQ(disabled->sessionId(), "disabled");
    await(disabled->track("app_opened", QString("/"), QString("succeeded")));
    await(disabled->recordScreenView("/queue"));
    EXPECT_EQ(disabled->lastScreenViewPath(), "/queue") << "the path is remembered all the same";
    EXPECT_TRUE(backend.requests().empty());
    // Creating an install id stores it in the preferences, so its absence shows that none of the
    // calls above got as far as making one.
    EXPECT_FALSE(prefs->contains("analytics.install_id"));
}

TEST_F(AnalyticsServiceTest, OnlyConsecutiveRepeatsOfAScreenViewAreSkipped)
{
    // Fire and forget, as the shell calls it.
    for (const char* route : {"/queue", " /queue ", "/history", "/queue", "  "})
        service->trackScreenView(route, Json{{"page", "queue"}});
    // Five calls give three events: the padded /queue equals its predecessor once trimmed, /queue
    // after /history is sent again, and the blank route is dropped. Waiting for three INFO lines
    // lets the sends finish before the requests are read.
    ASSERT_TRUE(waitUntil([&] { return logLines("INFO").size() == 3; }));
    QStringList routes;
    for (const Json& event : sentEvents()) {
        routes << fromStd(event["route"].get<std::string>());
        EXPECT_EQ(event["name"], "screen_view");
        EXPECT_EQ(event["status"], "succeeded");
        EXPECT_EQ(event["properties"], (Json{{"page", "queue"}}));
    }
    // Overlapping events may reach the backend in any order.
    routes.sort();
    EXPECT_EQ(routes.join(' '), "/history /queue /queue");
}

// The area comes first, then nested_in_auto_flow when set, then the caller's properties. A
// caller's key that is already present replaces the value but keeps its place, so usage_area
// becomes override and still leads. Comparing dumped text checks this order.
TEST_F(AnalyticsServiceTest, UsagePropertiesLeadWithTheArea)
{
    AnalyticsUsageOptions plainUse;
    plainUse.draftId = "d1";
    plainUse.properties = Json{{"count", 9}};
    await(service->trackUsage("variants_generate", "/compose", "succeeded", "variant", plainUse));

    AnalyticsUsageOptions nested;
    nested.nestedInAutoFlow = true;
    nested.properties = Json{{"extra", "e"}, {"usage_area", "override"}};
    await(service->trackUsage("cover_generate", "/compose", "failed", "cover_image", nested));

    const auto events = sentEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["properties"].dump(), R"({"usage_area":"variant","count":9})");
    EXPECT_EQ(events[0]["draft_id"], "d1");
    EXPECT_EQ(events[0]["user_id"], "u1") << "usage events carry the signed-in user";
    EXPECT_EQ(events[1]["properties"].dump(), R"({"usage_area":"override","nested_in_auto_flow":true,"extra":"e"})");
}

TEST_F(AnalyticsServiceTest, TheSinksTrackCarriesRouteAndStatus)
{
    AnalyticsSink& sink = *service;
    sink.track("auth_sign_up", "/auth", "failed", Json{{"mode", "signup"}});
    ASSERT_TRUE(waitUntil([&] { return !logRecorder.lines.empty(); }));
    const auto events = sentEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["route"], "/auth");
    EXPECT_EQ(events[0]["status"], "failed");
    EXPECT_EQ(events[0]["properties"], (Json{{"mode", "signup"}}));
}

TEST_F(AnalyticsServiceTest, OneInstallIdPerInstallation)
{
    // A fresh installation: the first events, started together, share one new id.
    for (int i = 0; i < 3; ++i)
        service->trackAppOpened();
    // All three events must have ended before their ids are compared. If they did not share one
    // pending creation, some could carry an id other than the stored one.
    ASSERT_TRUE(waitUntil([&] { return logRecorder.lines.size() == 3; }));
    const QString stored = prefs->getString("analytics.install_id").value_or(QString());
    EXPECT_TRUE(stored.startsWith("install_" + QString::number(kNowMicros, 16) + "_")) << stored.toStdString();
    for (const Json& event : sentEvents())
        EXPECT_EQ(fromStd(event["install_id"].get<std::string>()), stored);

    // A later run reuses it; another consumer of the source gets the same id.
    installIds = std::make_shared<InstallIdSource>(prefs, clock);
    // New ids contain the clock's time, so an id made after this step would differ from the stored
    // one.
    clock->advanceSeconds(60);
    auto nextRun = makeService();
    EXPECT_NE(nextRun->sessionId(), service->sessionId());
    await(nextRun->recordAppOpened());
    EXPECT_EQ(fromStd(sentEvents().back()["install_id"].get<std::string>()), stored);
    EXPECT_EQ(await(installIds->installId()), stored);

    // A stored blank id is replaced.
    prefs->setString("analytics.install_id", "   ");
    const QString fresh = await(std::make_shared<InstallIdSource>(prefs, clock)->installId());
    EXPECT_TRUE(fresh.startsWith("install_"));
    EXPECT_EQ(prefs->getString("analytics.install_id"), fresh);
}

// The provider is keyed by the number of days, so asking for 7, 0 and 7 again makes two requests.
// Zero is sent as a real value, not taken as a missing one.
TEST_F(AnalyticsServiceTest, SummariesAreLoadedOncePerNumberOfDays)
{
    backend.on("GET", "/analytics/summary", [](const RecordedRequest& r) {
        if (r.queryValue("days") == "90")
            return FakeResponse::json(500, Json::object());
        return FakeResponse::json(200, Json{{"days", toStd(r.queryValue("days").value_or("none"))}});
    });
    ProviderContainer container({brellowApiProvider.overrideWithValue(api)});
    // The first read starts the load, and the polling reads see the same cached entry until it is
    // no longer loading.
    auto settled = [&](std::optional<int> days) {
        container.read(analyticsSummaryProvider(days));
        EXPECT_TRUE(waitUntil([&] { return !container.read(analyticsSummaryProvider(days)).isLoading(); }));
        return container.read(analyticsSummaryProvider(days));
    };
    EXPECT_EQ(*settled(7).valueOrNull(), (Json{{"days", "7"}}));
    EXPECT_EQ(*settled(0).valueOrNull(), (Json{{"days", "0"}}));
    EXPECT_EQ(*settled(7).valueOrNull(), (Json{{"days", "7"}}));
    EXPECT_EQ(backend.count("GET", "/analytics/summary"), 2) << "a loaded value stays cached for its key";
    EXPECT_EQ(settled(90).errorText(), "ApiAuthException(500, Analytics summary failed)");
}

// Uses a container without overrides, so no fixture is needed. The disabled instance is expected
// just while AppLogger is uninitialised, and another test in the same program may have initialised
// it, hence the skip.
TEST(AnalyticsProviders, TheDisabledInstanceBeforeTheLoggerAndTheSinkIsTheService)
{
    if (AppLogger::isInitialized())
        GTEST_SKIP() << "the logger of this test program is initialised";
    ProviderContainer container;
    auto service = container.read(analyticsServiceProvider);
    EXPECT_FALSE(service->isEnabled());
    EXPECT_EQ(service->sessionId(), "disabled");
    EXPECT_EQ(container.read(analyticsSinkProvider).get(), service.get());
}

} // namespace
