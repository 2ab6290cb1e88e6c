/*
 * Drives one automation controller against a scripted HTTP backend and checks what the page would
 * show, send and open. The fixture swaps the dialogs, clipboard, navigation, sync and poll wait
 * for lambdas that record their arguments, so a test sets the canned answers, awaits one
 * controller action, then reads the recorded lists and the backend's request log. The lists and
 * the backend live as long as the test, which is why many tests clear them between steps. Error
 * text shown on the page is read from the controller, while passing messages land in the
 * recorders. The last test needs no controller and checks the text helpers directly.
 */
#include "research/automation_screen_controller.h"
#include "research/job_backend_fixture.h"
#include "data/network/http_exceptions.h"
#include "research/job_display.h"
#include "research/job_poll_delay.h"
#include "research/strict_json_reader.h"

#include <QCoroSignal>
#include <QTimer>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// A poll delay the test releases by hand.
class Gate : public QObject {
    Q_OBJECT
public:
    // Counts the waits entered so far and is not lowered when one ends, so the value 2 means the
    // poll loop has come round to its second wait.
    int waiting = 0;
    // The signal is not remembered: a wait that starts after open() is not released by it. Tests
    // therefore wait for the counter to rise before they open the gate.
    void open() { emit opened(); }
signals:
    void opened();
};

class AutomationScreenControllerTest : public JobBackendFixture {
protected:
    void SetUp() override
    {
        JobBackendFixture::SetUp();
        // One container serves the whole test, so controllers built by repeated makeController()
        // calls share it.
        container = makeContainer();
    }

    // The lambdas capture the fixture and read its switches when they are called, not when deps()
    // runs. A test can therefore change answerConfig, openChoice or syncFails after the controller
    // has been built.
    AutomationScreenController::Deps deps()
    {
        AutomationScreenController::Deps d;
        // Plays a user who accepts the offered draft unchanged, so the request that follows shows
        // the values the controller proposed. With answerConfig off it returns nullopt, which
        // stands for a cancelled dialog, but the offer is still recorded.
        d.askConfig = [this](AutomationConfigDraft draft, std::optional<QString>,
                          QString projectName) -> Task<std::optional<AutomationConfigDraft>> {
            offeredDrafts.push_back(draft);
            offeredProjects << projectName;
            co_return answerConfig ? std::optional<AutomationConfigDraft>(draft) : std::nullopt;
        };
        // Returns openChoice as the output picked in the dialog. The default nullopt means the
        // dialog was closed without a pick.
        d.showRunDetails = [this](AutomationRunDetails details) -> Task<std::optional<AutomationRunOutput>> {
            shownDetails.push_back(details);
            co_return openChoice;
        };
        d.showMessage = [this](const QString& text) { messages << text; };
        // A failure goes into both lists: messages keeps the full sequence, failures tells which
        // entries were raised as failures. An empty messages list thus also proves that no failure
        // was raised.
        d.showFailure = [this](const QString& text) {
            messages << text;
            failures << text;
        };
        d.copyText = [this](const QString& text) { copied << text; };
        d.navigate = [this](const QString& location) { locations << location; };
        // Finishes without waiting, so a poll of twelve rounds takes no real time, and the
        // requested waits can be counted and compared afterwards.
        d.delay = [this](std::chrono::milliseconds ms) -> Task<void> {
            delays.push_back(ms);
            co_return;
        };
        d.syncNow = [this]() -> Task<void> {
            // Counted before the throw, so a sync that fails is counted as well.
            ++syncs;
            if (syncFails)
                throw AppException(QStringLiteral("offline"));
            co_return;
        };
        return d;
    }

    std::unique_ptr<AutomationScreenController> makeController()
    {
        return std::make_unique<AutomationScreenController>(*container, deps());
    }

    std::unique_ptr<ProviderContainer> container;
    bool answerConfig = true;
    std::optional<AutomationRunOutput> openChoice;
    bool syncFails = false;
    int syncs = 0;
    std::vector<AutomationConfigDraft> offeredDrafts;
    QStringList offeredProjects, messages, copied, locations;
    // The messages raised as failures.
    QStringList failures;
    std::vector<AutomationRunDetails> shownDetails;
    std::vector<std::chrono::milliseconds> delays;
};

} // namespace

TEST_F(AutomationScreenControllerTest, MissingRoutesTurnIntoNotAvailableStates)
{
    // The numbers are the HTTP statuses given to the two list requests; the texts and flags are
    // what the page must make of them.
    struct Case {
        int configs, runs;
        QString error, line;
        bool configure, runOps;
    };
    // Both 404 and 405 count as a missing route. When both routes are missing, the error names
    // automation as a whole while the line below it speaks of configuration. When one is missing,
    // the other half of the page stays usable: 200 and 405 leave configuring on and run actions
    // off.
    const std::vector<Case> cases{
        {404, 404, "Automation is not available on this server yet.",
            "This server does not support automation configuration yet.", false, false},
        {200, 405, "Automation runs are not available on this server yet.",
            "This server does not support automation runs yet.", true, false},
        {405, 200, "Automation configuration is not available on this server yet.",
            "This server does not support automation configuration yet.", false, true},
        {200, 200, "", "", true, true},
    };
    for (const Case& c : cases) {
        configListStatus = c.configs;
        runListStatus = c.runs;
        // A new controller for each row, so the flags learned from one pair of statuses cannot
        // carry over into the next.
        auto controller = makeController();
        await(controller->refresh());
        // No error maps to an empty string here, which lets the last row use "" for a page without
        // an error.
        EXPECT_EQ(controller->errorText().value_or(""), c.error);
        EXPECT_EQ(controller->unsupportedLine(), c.line);
        EXPECT_FALSE(controller->isBusy());
        EXPECT_TRUE(controller->canRefresh());
        EXPECT_EQ(controller->canConfigure(), c.configure);
        EXPECT_EQ(controller->canUseRuns(), c.runOps);
        EXPECT_FALSE(controller->canRunNow()); // no configuration yet
    }
    // A missing route only sets the message; nothing is sent.
    configListStatus = 404;
    runListStatus = 404;
    auto controller = makeController();
    await(controller->refresh());
    // Drops the list requests made by refresh(), so the empty log checked below speaks for the
    // four actions alone.
    backend.clearRequests();
    await(controller->upsertConfig());
    await(controller->runSchedulerTick());
    await(controller->pruneHistory());
    await(controller->showRunDetails("r1"));
    EXPECT_TRUE(backend.requests().empty());
    EXPECT_TRUE(offeredDrafts.empty());
    // This is the text for runs, set by the last actions. It has replaced the broader one that
    // refresh() sets when both routes are missing.
    EXPECT_EQ(controller->errorText().value_or(""), "Automation runs are not available on this server yet.");
}

TEST_F(AutomationScreenControllerTest, EnablesRunsPollsUntilReviewAndApproves)
{
    // The steps below build on each other: the configuration created first is needed for the run,
    // and the run is then approved and rejected by its id. Moving a step changes what the later
    // ones find.
    auto controller = makeController();
    await(controller->refresh());
    EXPECT_EQ(controller->configureLabel(), "Enable Auto Mode");
    EXPECT_EQ(controller->configLines(), QStringList{"Status: OFF"});

    // With no configuration loaded this creates one by POST. The same call further down finds c1
    // and sends a PUT to its address instead.
    await(controller->upsertConfig());
    ASSERT_EQ(offeredDrafts.size(), 1u);
    EXPECT_EQ(offeredDrafts[0].keywords, QStringList{"Launch"}); // no post: the project's name
    EXPECT_EQ(offeredDrafts[0].maxVariants, 2);
    EXPECT_EQ(offeredProjects, QStringList{"Launch"});
    const auto created = backend.requestsTo("POST", "/automation/configs");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].json()["post_id"], nullptr);
    EXPECT_EQ(created[0].json()["schedule"]["slots"].size(), 2u);
    EXPECT_EQ(messages.back(), "Auto Mode configured and enabled.");
    ASSERT_TRUE(controller->config());
    EXPECT_EQ(controller->configureLabel(), "Update Config");
    EXPECT_TRUE(controller->canRunNow());
    EXPECT_EQ(controller->configLines().at(4), "Schedule: Twice Weekly · Tue 9:00 AM, Thu 9:00 AM");
    EXPECT_EQ(controller->configLines().last(), "Limits: variants=2, covers=2, canonical=1, budget=$1.00");

    // The run settles on its second fetch. The trace is wait 2 s, fetch, wait 2 s, fetch, which
    // gives two GETs and two delays; fetching before the first wait would give one delay fewer.
    settleAfter = 2;
    await(controller->triggerRun());
    const auto triggers = backend.requestsTo("POST", "/automation/runs/trigger");
    ASSERT_EQ(triggers.size(), 1u);
    // Compares the whole body, so an extra field would fail the test just as a missing one would.
    EXPECT_EQ(triggers[0].json(), Json::parse(R"({"config_id": "c1", "trigger_type": "manual"})"));
    EXPECT_EQ(backend.count("GET", "/automation/runs/r1"), 2);
    EXPECT_EQ(delays, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(2), std::chrono::seconds(2)}));
    EXPECT_EQ(messages.back(), "Automation run started.");
    ASSERT_EQ(controller->runs().size(), 1u);
    EXPECT_EQ(controller->runs()[0].status, "awaiting_review");
    EXPECT_FALSE(controller->isBusy());

    await(controller->approve("r1", "queue"));
    // The action goes out in lower case as it was passed in; the upper case QUEUE exists only in
    // the message.
    EXPECT_EQ(backend.requestsTo("POST", "/automation/runs/r1/approve")[0].json()["action"], "queue");
    EXPECT_EQ(messages.back(), "Run approved (QUEUE).");
    EXPECT_EQ(controller->runs()[0].status, "completed");
    // The run is already completed at this point, and the rejection is still sent and reported.
    // The controller leaves it to the server to decide whether the status allows it.
    await(controller->reject("r1"));
    EXPECT_EQ(messages.back(), "Run rejected.");

    await(controller->upsertConfig());
    EXPECT_EQ(backend.count("PUT", "/automation/configs/c1"), 1);
    EXPECT_EQ(messages.back(), "Auto Mode configuration updated.");

    await(controller->pruneHistory());
    EXPECT_EQ(messages.back(), "Pruned runs=2, steps=5");
    await(controller->runSchedulerTick());
    EXPECT_EQ(messages.back(), "Scheduler tick done. executed=0");
}

TEST_F(AutomationScreenControllerTest, ARunThatNeverSettlesIsPolledTwelveTimes)
{
    addConfig(Json{{"id", "c1"}, {"project_id", "p1"}});
    // A negative value keeps the run from settling, so the limit on the number of fetches is what
    // ends the poll.
    settleAfter = -1;
    auto controller = makeController();
    await(controller->refresh());
    await(controller->triggerRun());
    EXPECT_EQ(backend.count("GET", "/automation/runs/r1"), 12);
    EXPECT_EQ(delays.size(), 12u);
    // Running out of rounds is not treated as an error: the run did start, so the one message is
    // the same as for a run that settled.
    EXPECT_EQ(messages, QStringList{"Automation run started."});

    // A failing fetch ends the poll silently; the start is still reported.
    backend.on("GET", "/automation/runs/r2", FakeResponse::json(500, Json{{"detail", "boom"}}));
    messages.clear();
    await(controller->triggerRun());
    // The second start yields run r2, whose fetch answers 500. One GET shows that the poll gives
    // up at the first failure and does not use up its twelve rounds.
    EXPECT_EQ(backend.count("GET", "/automation/runs/r2"), 1);
    EXPECT_EQ(messages, QStringList{"Automation run started."});
    EXPECT_EQ(controller->errorText(), std::nullopt);
}

// Answers that give the page nothing to go on: a 200 from something that is not the backend, or
// a backend that left out the run or the lists. Each is a failure, and the page stays as it was.
std::vector<std::pair<const char*, FakeResponse>> unreadableAnswers(const Json& withoutWhatIsNeeded)
{
    // The array holds entries that look usable, so a reader that searched inside it would wrongly
    // accept it; the answer has to be an object at the top level. The last entry is such an
    // object, but lacks the part that the route under test needs.
    return {
        {"html page", FakeResponse::text(200, "<html><body>Sign in to the Wi-Fi</body></html>", "text/html")},
        {"empty body", FakeResponse::empty(200)},
        {"json array", FakeResponse::json(200, Json::parse(R"([{"id": "r1"}, {"configs": []}])"))},
        {"object without it", FakeResponse::json(200, withoutWhatIsNeeded)},
    };
}

TEST_F(AutomationScreenControllerTest, UnreadableAnswersFailInPlainWordsAndLeaveThePageAsItWas)
{
    addConfig(Json{{"id", "c1"}, {"project_id", "p1"}, {"status", "active"}});
    addRun(Json{{"id", "r0"}, {"status", "completed"}});
    const QString unreadable = "The server sent an answer that could not be read.";
    auto controller = makeController();
    await(controller->refresh());
    ASSERT_TRUE(controller->config());
    // Taken after a good load and used as the baseline for each round below.
    const QStringList activeLines = controller->configLines();
    ASSERT_EQ(activeLines.at(0), "Status: ACTIVE");

    // An ASSERT inside a lambda leaves only the lambda, so a wrong number of runs skips the rest
    // of this check while the loop over the routes goes on.
    auto expectUnchanged = [&] {
        EXPECT_EQ(controller->errorText(), unreadable);
        EXPECT_EQ(controller->configLines(), activeLines);
        EXPECT_EQ(controller->configureLabel(), "Update Config");
        ASSERT_EQ(controller->runs().size(), 1u);
        EXPECT_EQ(controller->runs()[0].id, "r0");
        EXPECT_TRUE(controller->canRunNow());
        EXPECT_FALSE(controller->isBusy());
        EXPECT_TRUE(messages.isEmpty());
    };
    // Pairs a route with the controller action that calls it and with an object that parses but
    // does not hold what that action must find.
    struct Route {
        QString method, path;
        Json withoutWhatIsNeeded;
        std::function<Task<void>()> act;
    };
    // The objects are chosen to come close to a valid answer. A run id of two spaces or of no
    // characters counts as missing, and a prune answer with deleted_runs of 2 but a null
    // deleted_steps is refused as a whole rather than reported in part.
    const std::vector<Route> routes{
        {"POST", "/automation/runs/trigger", Json{{"run", {{"id", "  "}, {"status", "running"}}}},
            [&] { return controller->triggerRun(); }},
        {"GET", "/automation/configs", Json{{"items", Json::array()}}, [&] { return controller->refresh(); }},
        {"GET", "/automation/runs", Json{{"detail", "ok"}}, [&] { return controller->refresh(); }},
        {"PUT", "/automation/configs/c1", Json{{"detail", "saved"}}, [&] { return controller->upsertConfig(); }},
        {"POST", "/automation/runs/r0/reject", Json{{"ok", true}}, [&] { return controller->reject("r0"); }},
        {"POST", "/automation/runs/r0/approve", Json{{"run", {{"id", ""}}}},
            [&] { return controller->approve("r0", "queue"); }},
        {"POST", "/automation/runs/scheduler-tick", Json{{"runs", Json::array()}},
            [&] { return controller->runSchedulerTick(); }},
        {"POST", "/automation/runs/prune", Json{{"deleted_runs", 2}, {"deleted_steps", nullptr}},
            [&] { return controller->pruneHistory(); }},
        {"GET", "/automation/runs/r0", Json{{"config", {{"id", "c1"}}}, {"steps", Json::array()}},
            [&] { return controller->showRunDetails("r0"); }},
    };
    // Nine routes with four answers each make 36 rounds, all on the same controller, so a round
    // that damaged the page state would also show up in the ones after it.
    for (const Route& route : routes) {
        for (auto& [name, response] : unreadableAnswers(route.withoutWhatIsNeeded)) {
            SCOPED_TRACE(route.path.toStdString() + ": " + name);
            backend.on(route.method, route.path, response);
            backend.clearRequests();
            messages.clear();
            await(route.act());
            expectUnchanged();
            // GET routes are left out because refresh() asks for two lists. For the others the
            // failed request must be the only one, since a reload would suggest that the change
            // had been stored.
            if (route.method != "GET") {
                EXPECT_EQ(backend.requests().size(), 1u) << "no reload and no poll after the failed start";
            }
            EXPECT_TRUE(shownDetails.empty());
            // Puts the fixture's normal answers back, so a broken route does not spill over into
            // the next round.
            resetRoutes();
        }
    }
    // The next good answer clears the error.
    await(controller->refresh());
    EXPECT_EQ(controller->errorText(), std::nullopt);
}

// Creating Auto Mode over an answer that holds no configuration stored nothing: the page stays
// off and says so instead of "Auto Mode configured and enabled.".
TEST_F(AutomationScreenControllerTest, ACreationAnswerWithoutTheConfigurationLeavesAutoModeOff)
{
    const QString unreadable = "The server sent an answer that could not be read.";
    auto controller = makeController();
    await(controller->refresh());
    ASSERT_FALSE(controller->config());
    // Here the configuration is present, but its id is blank. That counts as no configuration,
    // even with the status active.
    for (auto& [name, response] : unreadableAnswers(Json{{"config", {{"id", "  "}, {"status", "active"}}}})) {
        SCOPED_TRACE(name);
        backend.on("POST", "/automation/configs", response);
        backend.clearRequests();
        messages.clear();
        await(controller->upsertConfig());
        EXPECT_EQ(controller->errorText(), unreadable);
        EXPECT_EQ(controller->configLines(), QStringList{"Status: OFF"});
        EXPECT_EQ(controller->configureLabel(), "Enable Auto Mode");
        EXPECT_TRUE(messages.isEmpty());
        EXPECT_EQ(backend.requests().size(), 1u);
        EXPECT_FALSE(controller->isBusy());
    }
    // Both shapes of a stored configuration count: the object itself, or under "config".
    for (const Json& stored : {Json{{"id", "c7"}, {"project_id", "p1"}},
             Json{{"config", {{"id", "c8"}, {"project_id", "p1"}}}}}) {
        backend.on("POST", "/automation/configs", FakeResponse::json(200, stored));
        messages.clear();
        await(controller->upsertConfig());
        EXPECT_EQ(controller->errorText(), std::nullopt);
        // Both rounds expect the creation message. The first must therefore leave no loaded
        // configuration behind, or the second would be sent as an update and report a different
        // text.
        EXPECT_EQ(messages, QStringList{"Auto Mode configured and enabled."});
    }
}

// A run row without an id is never asked for, reviewed or opened: each says the run could not
// be read, and nothing is sent.
TEST_F(AutomationScreenControllerTest, ARunWithoutAnIdIsNotRequested)
{
    addRun(Json{{"id", " "}, {"status", "awaiting_review"}});
    auto controller = makeController();
    await(controller->refresh());
    // The row with the blank id stays in the list; it is the actions on it that are refused.
    ASSERT_EQ(controller->runs().size(), 1u);
    const std::vector<std::function<Task<void>()>> actions{
        [&] { return controller->showRunDetails(controller->runs()[0].id); },
        [&] { return controller->approve(controller->runs()[0].id, "publish"); },
        [&] { return controller->reject(controller->runs()[0].id); },
    };
    for (const auto& act : actions) {
        backend.clearRequests();
        await(act());
        EXPECT_TRUE(backend.requests().empty());
        EXPECT_EQ(controller->errorText(), "The server sent an answer that could not be read.");
        EXPECT_TRUE(shownDetails.empty());
        EXPECT_TRUE(messages.isEmpty());
        EXPECT_FALSE(controller->isBusy());
    }
}

TEST_F(AutomationScreenControllerTest, ClosingThePageStopsThePollAtOnce)
{
    addConfig(Json{{"id", "c1"}, {"project_id", "p1"}});
    settleAfter = -1;
    // Declared before the controller and therefore destroyed after it, because the delay lambda
    // keeps a reference to the gate.
    Gate gate;
    auto d = deps();
    d.delay = [&gate](std::chrono::milliseconds) -> Task<void> {
        // Nothing returns to the event loop between this count and the suspension below. Once the
        // test sees the new count, the coroutine is already listening and open() cannot be missed.
        ++gate.waiting;
        auto opened = qCoro(&gate, &Gate::opened);
        co_await std::move(opened);
    };
    auto controller = std::make_unique<AutomationScreenController>(*container, d);
    await(controller->refresh());
    // The task is kept but not awaited: its run does not settle, so awaiting it here would block
    // before the gate can be opened.
    auto running = controller->triggerRun();
    ASSERT_TRUE(waitUntil([&] { return gate.waiting == 1; }));
    gate.open();
    // Reaching the second wait proves that the loop really polls, which gives the silence after
    // closing its meaning.
    ASSERT_TRUE(waitUntil([&] { return gate.waiting == 2; }));
    const auto before = backend.requests().size();
    // Destroys the controller while its poll is suspended in the second wait, the moment at which
    // a resumed coroutine could touch a dead object.
    controller.reset();
    gate.open();
    // Lets the event loop run, so that a poll which had survived would have time to send a request
    // or enter a third wait.
    QTest::qWait(100);
    EXPECT_EQ(backend.requests().size(), before);
    EXPECT_EQ(gate.waiting, 2);
    // The start is reported after the poll has ended, so a page closed during the poll shows no
    // message.
    EXPECT_TRUE(messages.isEmpty());

    // The default wait ends on the next turn once its owner is gone.
    auto owner = std::make_unique<QObject>();
    bool done = false;
    // The owner and the flag are parameters, not captures. A coroutine's frame keeps its
    // parameters, whereas captures sit in the lambda object, which is a temporary here and gone
    // before the coroutine resumes.
    auto wait = [](QObject* o, bool& flag) -> Task<void> {
        // With an hour to wait, the flag can be set in time only if destroying the owner ends the
        // wait.
        co_await waitUnlessGone(o, std::chrono::hours(1));
        flag = true;
    }(owner.get(), done);
    owner.reset();
    EXPECT_TRUE(waitUntil([&] { return done; }));
}

TEST_F(AutomationScreenControllerTest, DetailsFallBackToTheRunsOwnStepsAndOpenOutputs)
{
    addConfig(Json{{"id", "c1"}, {"project_id", "p1"}});
    backend.on("GET", "/automation/runs/r9",
        FakeResponse::json(200, Json::parse(R"({"run": {"id": "", "steps": [{"step": "draft_posts",
            "details": {"count": 2, "model": "m"}}], "outputs": [{"entity_type": "draft", "entity_id": "d1"}]},
            "config": {"id": "c1"}, "steps": [], "outputs": [{"entity_type": "variant", "entity_id": "d2_linkedin"}]})")));
    auto controller = makeController();
    await(controller->refresh());
    openChoice = AutomationRunOutput{"variant", "d2_linkedin", ""};
    await(controller->showRunDetails("r9"));
    ASSERT_EQ(shownDetails.size(), 1u);
    const AutomationRunDetails& details = shownDetails[0];
    // The answer's run id is empty, so the title takes the id that was asked for.
    EXPECT_EQ(details.title(), "Run Details · r9");
    // Steps and outputs fall back separately. The outer steps list is empty, so the run's own step
    // is used; the outer outputs list has an entry, so d2_linkedin wins over the run's own d1.
    ASSERT_EQ(details.steps.size(), 1u);
    EXPECT_EQ(details.steps[0].step, "draft_posts");
    ASSERT_EQ(details.outputs.size(), 1u);
    EXPECT_EQ(details.outputs[0].entityId, "d2_linkedin");
    EXPECT_EQ(syncs, 1);
    // The picked variant is opened straight from the dialog: after one sync, d2_linkedin loses its
    // platform suffix and leads to draft d2.
    EXPECT_EQ(locations, QStringList{"/compose?draftId=d2"});
    EXPECT_FALSE(controller->isBusy());

    // A details answer that does not read fails like a request.
    backend.on("GET", "/automation/runs/bad", FakeResponse::json(200, Json::parse(R"({"run": {"status": 3}})")));
    await(controller->showRunDetails("bad"));
    EXPECT_EQ(controller->errorText(), "The server sent an answer that could not be read.");
    // The count stays at one, so no dialog was opened for the answer whose status is a number
    // instead of a text.
    EXPECT_EQ(shownDetails.size(), 1u);
}

TEST_F(AutomationScreenControllerTest, OutputsOpenTheirPagesAfterASync)
{
    AutomationConfigModel withPost;
    // The space shows that the id is encoded in the address, where it becomes %20.
    withPost.postId = "p 7";
    const AutomationConfigModel withoutPost;
    struct Case {
        AutomationRunOutput output;
        const AutomationConfigModel* config;
        QString location, message, copied;
    };
    // A variant id leads to its draft when a known platform suffix can be cut off: abc_x gives
    // abc. With nothing left before the suffix, as in _x, or with a suffix that is not recognised,
    // as in abc_tiktok, the history page is opened with the full variant id. A cover asset needs
    // the configuration's post to have a page; without one its id is copied.
    const std::vector<Case> cases{
        {{"draft", "d/1", ""}, &withoutPost, "/compose?draftId=d%2F1", "", ""},
        {{"variant", "abc_x", ""}, &withoutPost, "/compose?draftId=abc", "", ""},
        {{"variant", "_x", ""}, &withoutPost, "/history?variantId=_x", "", ""},
        {{"variant", "abc_tiktok", ""}, &withoutPost, "/history?variantId=abc_tiktok", "", ""},
        {{"scheduled_post", "s1", ""}, &withoutPost, "/queue", "", ""},
        {{"publish_log", "l1", ""}, &withoutPost, "/history", "", ""},
        {{"cover_asset", "cv1", ""}, &withPost, "/history?postId=p%207", "", ""},
        {{"cover_asset", "cv1", ""}, &withoutPost, "", "Cover asset ID copied.", "cv1"},
        {{"unknown", "u1", ""}, &withoutPost, "", "", ""},
    };
    auto controller = makeController();
    for (const Case& c : cases) {
        locations.clear();
        messages.clear();
        copied.clear();
        await(controller->openOutput(c.output, *c.config));
        // value(0) gives an empty string for an empty list, so a blank column means that nothing
        // was opened, shown or copied.
        EXPECT_EQ(locations.value(0), c.location) << c.output.entityId.toStdString();
        EXPECT_EQ(messages.value(0), c.message);
        EXPECT_EQ(copied.value(0), c.copied);
    }
    syncFails = true;
    locations.clear();
    await(controller->openOutput({"draft", "d1", ""}, withoutPost));
    EXPECT_TRUE(locations.isEmpty());
    EXPECT_EQ(messages.back(), "Sync failed before opening output: Exception: offline");
    // This list is not cleared in the loop above, so a single entry also shows that none of the
    // earlier outputs raised a failure.
    EXPECT_EQ(failures, QStringList{messages.back()}) << "raised as a failure";

    EXPECT_EQ(AutomationScreenController::draftIdForOutput({"draft", "d1", ""}), "d1");
    // Only the last suffix is cut. The remaining a_x ends in a platform name too, but it is kept
    // as the draft's id.
    EXPECT_EQ(AutomationScreenController::draftIdForOutput({"variant", "a_x_reddit", ""}), "a_x");
    EXPECT_EQ(AutomationScreenController::draftIdForOutput({"cover_asset", "a_x", ""}), std::nullopt);
}

TEST_F(AutomationScreenControllerTest, FailuresKeepTheLoadedStateAndNoProjectAsksForOne)
{
    addConfig(Json{{"id", "c1"}, {"project_id", "p1"}});
    addConfig(Json{{"id", "c2"}, {"project_id", "p1"}});
    auto controller = makeController();
    await(controller->refresh());
    ASSERT_TRUE(controller->config());
    EXPECT_EQ(controller->config()->id, "c1"); // the first of two

    backend.on("GET", "/automation/runs", FakeResponse::json(500, Json{{"detail", " Backend down "}}));
    // The failed run list leaves the loaded configuration in place, and the server's detail text
    // is shown without its outer spaces.
    await(controller->refresh());
    EXPECT_EQ(controller->errorText(), "Backend down");
    EXPECT_EQ(controller->config()->id, "c1");
    backend.on("GET", "/automation/runs", FakeResponse::json(200, Json::parse(R"({"runs": [{"steps": "x"}]})")));
    // A text where the list of steps belongs makes the whole answer unreadable; the row is not
    // skipped.
    await(controller->refresh());
    EXPECT_EQ(controller->errorText(), "The server sent an answer that could not be read.");
    EXPECT_EQ(controller->config()->id, "c1");
    EXPECT_FALSE(controller->isBusy());

    auto none = makeContainer(std::nullopt);
    // Uses the same recorders as the first controller. No dialog has been opened by either so far,
    // so the empty offeredDrafts below proves that a page without a project does not offer one.
    AutomationScreenController empty(*none, deps());
    EXPECT_FALSE(empty.hasProject());
    await(empty.refresh());
    EXPECT_EQ(empty.errorText(), "Select a project to manage Auto Mode.");
    await(empty.upsertConfig());
    EXPECT_TRUE(offeredDrafts.empty());

    answerConfig = false; // the dialog is cancelled: nothing is sent
    backend.clearRequests();
    await(controller->upsertConfig());
    EXPECT_TRUE(backend.requests().empty());
}

TEST(JobDisplay, DescribesErrorsLabelsAndTimes)
{
    const QString fallback = "fallback";
    // The generic parameter keeps the exact exception type. Taking a common base class by value
    // would slice the object and lose the status that the description depends on.
    auto automation = [&](auto e) { return describeAutomationError(std::make_exception_ptr(e), fallback); };
    auto research = [&](auto e) { return describeTopicResearchError(std::make_exception_ptr(e), fallback); };
    EXPECT_EQ(automation(ApiAuthException(404, "gone")), fallback);
    EXPECT_EQ(automation(ApiAuthException(405, "no")), fallback);
    EXPECT_EQ(automation(ApiAuthException(500, "  boom ")), "boom");
    // A blank server message is no use to the reader, so the exception's own text is shown
    // instead. It has three spaces after the comma: one from the format and two from the message.
    EXPECT_EQ(automation(ApiAuthException(500, "  ")), "ApiAuthException(500,   )");
    EXPECT_EQ(automation(std::runtime_error("plain")), "plain");
    EXPECT_EQ(automation(HttpTransportException("Connection refused (QNetworkReply::ConnectionRefusedError, code 1)")),
        "Could not reach the server. Check your connection.");
    EXPECT_EQ(research(HttpTimeoutException("No answer within 30000 ms, uri=http://h/runs", std::chrono::seconds(30))),
        "The server did not answer in time. Try again.");
    EXPECT_EQ(research(ApiAuthException(500, "boom")), "ApiAuthException(500, boom)");
    // The status is 500, yet the fallback is used because the text mentions 404. The research
    // variant goes by the text, as the plain exception with 405 below also shows.
    EXPECT_EQ(research(ApiAuthException(500, "route 404 missing")), fallback);
    EXPECT_EQ(research(AppException("code 405")), fallback);
    EXPECT_EQ(research(std::runtime_error("  ")), fallback);

    EXPECT_EQ(labelize("publish_only"), "Publish Only");
    EXPECT_EQ(labelize("rss"), "Rss");
    EXPECT_EQ(labelize("a__b"), "A B");
    EXPECT_EQ(statusChipText("awaiting_review"), "AWAITING REVIEW");
    EXPECT_EQ(formatJobTime(std::nullopt), "-");
    // Built from local time and formatted back to local time, so the expected text does not depend
    // on the time zone of the machine.
    const QDateTime local(QDate(2025, 3, 7), QTime(9, 5));
    EXPECT_EQ(formatJobTime(Instant::fromDateTime(local)), "2025-03-07 09:05");
    EXPECT_EQ(detailValueText(Json(2)), "2");
    EXPECT_EQ(detailValueText(Json("m")), "m");
    EXPECT_FALSE(routeFlagAvailable(Json{{"f", false}}, "f"));
    // Only a JSON false turns a route off. The number 0 and a missing key both leave it available.
    EXPECT_TRUE(routeFlagAvailable(Json{{"f", 0}}, "f"));
    EXPECT_TRUE(routeFlagAvailable(Json::object(), "f"));
}

#include "automation_screen_controller_test.moc"
