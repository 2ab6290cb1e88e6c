/*
 * Drives the topic-research screen controller through the API client against the in-memory
 * backend, with recorders in place of its dialogs and messages. A test usually refreshes first,
 * then calls an action and compares the controller's state with the requests the server received.
 * Failures appear in the controller's own message(), while success texts go to the showMessage
 * callback, so the two are checked apart. The tests cover missing routes, the normal path from
 * enabling to opening a run, failed or unreadable answers, and the text lines shown for runs and
 * topics.
 */
#include "research/job_backend_fixture.h"
#include "research/topic_research_screen_controller.h"

using namespace corvanta;
using namespace corvanta::testing;

namespace {

class TopicResearchScreenControllerTest : public JobBackendFixture {
protected:
    void SetUp() override
    {
        // Set before the base SetUp() and the container, so that requests are answered under the
        // topic-research paths from the start.
        area = QStringLiteral("topic-research");
        settledStatus = QStringLiteral("completed");
        JobBackendFixture::SetUp();
        container = makeContainer();
    }

    // The callbacks write into this fixture, so a controller must not be used after it. Repeated
    // calls share one container.
    std::unique_ptr<TopicResearchScreenController> makeController()
    {
        TopicResearchScreenController::Deps d;
        // Accepts the offered draft unchanged, or gives no draft, as a cancelled dialog would.
        d.askConfig = [this](TopicResearchConfigDraft draft, QString) -> Task<std::optional<TopicResearchConfigDraft>> {
            offered.push_back(draft);
            co_return answerConfig ? std::optional<TopicResearchConfigDraft>(draft) : std::nullopt;
        };
        d.showRun = [this](TopicResearchRunModel run) -> Task<void> {
            shown.push_back(run);
            co_return;
        };
        d.showMessage = [this](const QString& text) { messages << text; };
        return std::make_unique<TopicResearchScreenController>(*container, d);
    }

    std::unique_ptr<ProviderContainer> container;
    bool answerConfig = true;
    std::vector<TopicResearchConfigDraft> offered;
    std::vector<TopicResearchRunModel> shown;
    QStringList messages;
};

} // namespace

TEST_F(TopicResearchScreenControllerTest, MissingRoutesTurnIntoNotAvailableStates)
{
    struct Case {
        int configs, runs;
        QString message;
        bool configure, runOps;
    };
    // With both routes missing the message speaks of the whole feature, with one missing it names
    // that half. A 405 counts as missing just like a 404.
    const std::vector<Case> cases{
        {404, 404, "Topics Research is not available on this server yet.", false, false},
        {200, 404, "Topics Research runs are not available on this server yet.", true, false},
        {405, 200, "Topics Research configuration is not available on this server yet.", false, true},
    };
    for (const Case& c : cases) {
        configListStatus = c.configs;
        runListStatus = c.runs;
        auto controller = makeController();
        await(controller->refresh());
        EXPECT_EQ(controller->message().value_or(""), c.message);
        EXPECT_EQ(controller->configLines(), QStringList{"Status: OFF"});
        EXPECT_TRUE(controller->runs().empty());
        // Refreshing stays possible, so the user can try again once the server has the routes.
        EXPECT_TRUE(controller->canRefresh());
        EXPECT_EQ(controller->canConfigure(), c.configure);
        EXPECT_EQ(controller->canUseRuns(), c.runOps);
        // Even with working run routes nothing can be started, because no configuration is stored.
        EXPECT_FALSE(controller->canRunNow());
    }
}

TEST_F(TopicResearchScreenControllerTest, EnablesRunsAndShowsARun)
{
    auto controller = makeController();
    await(controller->refresh());
    EXPECT_EQ(controller->configureLabel(), "Enable Research");
    await(controller->triggerRun()); // no configuration: nothing
    EXPECT_EQ(backend.count("POST", "/topic-research/runs/trigger"), 0);

    await(controller->upsertConfig());
    ASSERT_EQ(offered.size(), 1u);
    // Without a stored configuration the offered draft starts with the project's name as its only
    // keyword.
    EXPECT_EQ(offered[0].keywords, QStringList{"Launch"});
    EXPECT_EQ(offered[0].sourceModes, (QStringList{"internal_library", "manual_keywords", "rss"}));
    const auto created = backend.requestsTo("POST", "/topic-research/configs");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].json()["interest_config"]["auto_discover_sources"], true);
    EXPECT_EQ(messages, QStringList{"Topics Research enabled."});
    ASSERT_TRUE(controller->config());
    // Keys are turned into titles word by word, so internal_library shows as Internal Library and
    // rss as Rss. Missing times and empty lists show a dash.
    EXPECT_EQ(controller->configLines(),
        (QStringList{"Status: ACTIVE", "Next run: -", "Last run: -", "Keywords: Launch",
            "Sources: Internal Library, Manual Keywords, Rss", "Auto-discovery: ON", "Feeds: - · Subreddits: -",
            "Limits: topics=10, sources/topic=3, freshness=7d"}));

    await(controller->triggerRun());
    const auto triggers = backend.requestsTo("POST", "/topic-research/runs/trigger");
    ASSERT_EQ(triggers.size(), 1u) << controller->message().value_or("").toStdString();
    // The id c1 was given by the server on creation, which shows that the controller uses the
    // saved answer and not its own draft.
    EXPECT_EQ(triggers[0].json(), Json::parse(R"({"config_id": "c1", "trigger_type": "manual"})"));
    EXPECT_EQ(backend.count("GET", "/topic-research/runs/r1"), 0); // no polling
    ASSERT_EQ(controller->runs().size(), 1u);
    EXPECT_EQ(TopicResearchScreenController::runTitle(controller->runs()[0]), "Manual run");

    // Fetches the run again instead of showing the list row: the row still said "running", and
    // this first fetch settles it to "completed".
    await(controller->showRunDetails("r1"));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].status, "completed");
    EXPECT_FALSE(controller->isBusy());

    // Now that a configuration with an id is loaded, saving goes out as a PUT to that id instead
    // of a second POST.
    await(controller->upsertConfig());
    EXPECT_EQ(backend.count("PUT", "/topic-research/configs/c1"), 1);
    EXPECT_EQ(messages.back(), "Topics Research updated.");
    await(controller->schedulerTick());
    await(controller->prune());
    EXPECT_EQ(messages.size(), 2); // neither shows a message
    EXPECT_EQ(controller->message(), std::nullopt);
}

TEST_F(TopicResearchScreenControllerTest, FailuresUseTheTextRuleAndKeepState)
{
    // Two spaces as an id: the configuration loads, but it cannot be used to start a run.
    addConfig(Json{{"id", "  "}, {"project_id", "p1"}});
    auto controller = makeController();
    await(controller->refresh());
    // Drops the requests of the refresh, so the check below sees only what triggerRun() sends.
    backend.clearRequests();
    await(controller->triggerRun()); // a blank id does nothing
    EXPECT_TRUE(backend.requests().empty());

    backend.on("GET", "/topic-research/runs", FakeResponse::json(500, Json{{"detail", "Backend down"}}));
    await(controller->refresh());
    EXPECT_EQ(controller->message(), "ApiAuthException(500, Backend down)");
    EXPECT_TRUE(controller->config().has_value());

    // The wording decides here, not the status: a 500 whose detail mentions 404 is shown as a
    // missing feature.
    backend.on("GET", "/topic-research/runs", FakeResponse::json(500, Json{{"detail", "upstream said 404"}}));
    await(controller->refresh());
    EXPECT_EQ(controller->message(), "Topics Research status is not available on this server yet.");

    // A cancelled dialog must send nothing at all, not even a reload, and show no message.
    answerConfig = false;
    messages.clear();
    backend.clearRequests();
    await(controller->upsertConfig());
    EXPECT_TRUE(backend.requests().empty());
    EXPECT_TRUE(messages.isEmpty());

    auto none = makeContainer(std::nullopt);
    // With no project selected, refresh() ends in a message and needs none of the callbacks, so
    // they are left unset.
    TopicResearchScreenController empty(*none, {});
    await(empty.refresh());
    EXPECT_EQ(empty.message(), "Select a project to manage Topics Research.");
}

// A list answer that is not the backend's (a proxy's HTML page, an empty body, a bare array) or
// lacks its list fails the load, and the loaded configuration stays.
TEST_F(TopicResearchScreenControllerTest, UnreadableListAnswersFailAndKeepTheConfiguration)
{
    addConfig(Json{{"id", "c1"}, {"project_id", "p1"}, {"status", "active"}});
    auto controller = makeController();
    await(controller->refresh());
    ASSERT_EQ(controller->configLines().at(0), "Status: ACTIVE");
    const std::vector<FakeResponse> answers{
        FakeResponse::text(200, "<!doctype html><title>Gateway</title>", "text/html"),
        FakeResponse::empty(200),
        FakeResponse::json(200, Json::array()),
        FakeResponse::json(200, Json{{"message", "ok"}}),
    };
    for (const char* path : {"/topic-research/configs", "/topic-research/runs"}) {
        for (std::size_t i = 0; i < answers.size(); ++i) {
            SCOPED_TRACE(std::string(path) + " answer " + std::to_string(i));
            // Breaks one list route at a time while the other still answers normally, so a failure
            // in either half is enough to produce the message.
            backend.on("GET", path, answers[i]);
            await(controller->refresh());
            EXPECT_EQ(controller->message(), "The server sent an answer that could not be read.");
            EXPECT_EQ(controller->configLines().at(0), "Status: ACTIVE");
            // The label would fall back to "Enable Research" if the failed load had dropped the
            // configuration.
            EXPECT_EQ(controller->configureLabel(), "Update Config");
            EXPECT_FALSE(controller->isBusy());
            resetRoutes();
        }
    }
    // Its trigger answer is not read: an empty one still starts the run and reloads.
    backend.on("POST", "/topic-research/runs/trigger", FakeResponse::json(200, Json::object()));
    await(controller->triggerRun());
    EXPECT_EQ(controller->message(), std::nullopt);
    // One first refresh, eight from the two routes with four answers each, and one reload after
    // the trigger make ten.
    EXPECT_EQ(backend.count("GET", "/topic-research/configs"), 10);
}

// Saving the configuration and opening a run need what the answer holds: an answer without the
// stored configuration or the run fails in plain words, shows no success and no empty run.
TEST_F(TopicResearchScreenControllerTest, SaveAndRunAnswersWithoutTheirRecordFail)
{
    const QString unreadable = "The server sent an answer that could not be read.";
    // Gives the list one row, so the checks below can tell a kept list from an emptied one.
    addRun(Json{{"id", "r0"}, {"status", "completed"}, {"summary", "Earlier"}});
    auto controller = makeController();
    await(controller->refresh());
    struct Route {
        QString method, path;
        Json withoutRecord;
        std::function<Task<void>()> act;
        QString statusLine;
    };
    // Each answer is valid JSON that lacks the record: the saved configuration has no id, and the
    // run answer has no "run" entry.
    const std::vector<Route> routes{
        {"POST", "/topic-research/configs", Json{{"status", "active"}}, [&] { return controller->upsertConfig(); },
            "Status: OFF"},
        {"GET", "/topic-research/runs/r0", Json{{"status", "completed"}},
            [&] { return controller->showRunDetails("r0"); }, "Status: OFF"},
    };
    // Runs one action against three bad answers: a web page, an empty body and JSON without the
    // record. A failed ASSERT inside leaves only this lambda, not the whole test.
    auto check = [&](const Route& route) {
        for (const FakeResponse& response :
            {FakeResponse::text(200, "<html><body>Sign in to the Wi-Fi</body></html>", "text/html"),
                FakeResponse::empty(200), FakeResponse::json(200, route.withoutRecord)}) {
            SCOPED_TRACE(route.path.toStdString());
            backend.on(route.method, route.path, response);
            backend.clearRequests();
            messages.clear();
            await(route.act());
            EXPECT_EQ(controller->message(), unreadable);
            EXPECT_EQ(controller->configLines().at(0), route.statusLine);
            ASSERT_EQ(controller->runs().size(), 1u);
            EXPECT_TRUE(messages.isEmpty());
            EXPECT_TRUE(shown.empty());
            // The failed request is the only one, so no reload follows it.
            EXPECT_EQ(backend.requests().size(), 1u);
            EXPECT_FALSE(controller->isBusy());
        }
        // Back to the stored answers, so that the next route is the only scripted one.
        resetRoutes();
    };
    for (const Route& route : routes)
        check(route);

    await(controller->upsertConfig()); // stored now
    ASSERT_EQ(controller->configLines().at(0), "Status: ACTIVE");
    // Repeats the check for an update. The earlier configuration has to stay in place, so the
    // status line is ACTIVE here, where the failed creation left OFF.
    check({"PUT", "/topic-research/configs/c1", Json{{"ok", true}}, [&] { return controller->upsertConfig(); },
        "Status: ACTIVE"});
}

TEST(TopicResearchRunText, TitlesSubtitlesAndTopicLines)
{
    TopicResearchRunModel run = TopicResearchRunModel::fromJson(Json::parse(R"({"id": "r7", "summary": "  ",
        "topics": [{}, {}, {}]})"));
    // A blank summary counts as none, so the title falls back to the id.
    EXPECT_EQ(TopicResearchScreenController::runTitle(run), "r7");
    // Topics without content are still counted, the trigger shows its default, and a missing time
    // shows a dash.
    EXPECT_EQ(TopicResearchScreenController::runSubtitle(run), "trigger=manual · topics=3 · updated=-");

    const TopicResearchTopicCard card = TopicResearchTopicCard::fromJson(Json::parse(R"({"topic": "Rust",
        "score": 0.8712, "angle": "Ship it", "sources": [{"title": "Bare"}, {"title": "Full", "origin": "rss",
        "url": "https://x.example"}]})"));
    // The score is rounded to two decimals, 0.8712 to 0.87. A source's origin and link are added
    // only when present, so the first source is just its title.
    EXPECT_EQ(TopicResearchScreenController::topicLines(card),
        (QStringList{"Rust", "Score 0.87", "Angle: Ship it", "- Bare", "- Full · rss\nhttps://x.example"}));
    // The score line appears even for an empty card, after the topic line.
    EXPECT_EQ(TopicResearchScreenController::topicLines(TopicResearchTopicCard{}).at(1), "Score 0.00");
}
