/*
 * Drives a compose controller from request to stored row. A test seeds a post and a draft, opens a
 * controller, scripts the backend's answers and runs an operation, then compares the page state,
 * the messages, the requests sent and the database. HTTP goes through a client that can hold a
 * path or fail it, so a test can close the page or change the text while an answer is still due.
 * Seeding comes before opening, because opening waits for the load to end and later helpers read
 * the loaded draft id. The fixture keeps the backend, client and repositories apart from the
 * controller, so results can be checked after the page is gone.
 */
#include "compose/compose_controller.h"
#include "config/app_providers.h"
#include "data/network/api_auth_client.h"
#include "data/network/api_auth_session.h"
#include "data/network/brellow_api.h"
#include "data/network/network_logging_client.h"
#include "data/network/network_providers.h"
#include "data/repos/draft_repo.h"
#include "data/repos/source_repo.h"
#include "data/repos/variant_repo.h"
#include "logging/app_logger.h"
#include "operations/analytics_service.h"
#include "operations/install_id_source.h"
#include "platform/app_info.h"
#include "platform/clipboard.h"
#include "platform/secure_storage.h"
#include "data/network/http_exceptions.h"
#include "support/fake_backend.h"
#include "support/fake_sync_store.h"
#include "support/platform_fakes.h"
#include "support/project_scope_fixture.h"
#include "support/recording_hosts.h"
#include "support/recording_network_log.h"

#include <QCoroTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// Forwards to the real client; a request to a path in `timeOut` fails as a time-out would, and
// one to a path in `held` waits until the test takes the path out again.
class TimeOutInjectingClient final : public HttpClient {
public:
    explicit TimeOutInjectingClient(std::shared_ptr<HttpClient> inner) : inner_(std::move(inner)) {}
    Task<HttpResponse> send(HttpRequest request) override
    {
        // Compares the end of the path, so a test lists "/drafts/polish_preview" without the host
        // or any prefix. A shorter entry would catch more requests than meant.
        const auto listed = [&](const QStringList& paths) {
            return std::any_of(
                paths.begin(), paths.end(), [&](const QString& p) { return request.url.path().endsWith(p); });
        };
        // The hold comes before the time-out check. A path in both lists is therefore held first
        // and fails once released, which is how the tests get a time-out that strikes after the
        // page has closed.
        if (listed(held)) {
            ++waiting;
            // Looks the path up again after each nap, so clearing `held` lets the request go on
            // within about 5 ms. The test and this loop share one thread, and co_await gives the
            // test its turn.
            while (listed(held)) {
                auto nap = QCoro::sleepFor(std::chrono::milliseconds(5));
                co_await nap;
            }
        }
        // Fails before the inner client is called, so the backend has no record of the request. No
        // time passes either: the 50 ms is just carried in the exception.
        if (listed(timeOut))
            throw HttpTimeoutException(QStringLiteral("Request timed out"), std::chrono::milliseconds(50));
        co_return co_await inner_->send(std::move(request));
    }
    // Tests may change both lists at any moment between requests, or while one is held.
    QStringList timeOut;
    QStringList held;
    // Counts the requests that were ever held and is not lowered on release. Compare it with a
    // value taken beforehand instead of with zero.
    int waiting = 0;

private:
    std::shared_ptr<HttpClient> inner_;
};

// The spaces around the text are deliberate: tests expect "Polished text" in the database, so they
// also prove that the answer is trimmed.
const Json kPolished = Json{{"canonical_markdown", "  Polished text  "}, {"llm_used", true}};

// The compose page's polish, humanize and override operations against a real database
// file and the loopback backend.
class ComposePolishTest : public ProjectScopeTest {
protected:
    void SetUp() override
    {
        // Opening a page refreshes its tags and `open` waits for that to end, so this route needs
        // an answer in every test. An empty tag list keeps it out of the results.
        backend.on("POST", "/tags/suggest", FakeResponse::json(200, Json{{"tags", Json::array()}}));
        backend.on("POST", "/analytics/events", FakeResponse::json(202, Json::object()));
        // This one wrapper sits beneath the session, the signed-in client and the analytics API
        // alike, so `held` and `timeOut` can reach a request from each of them.
        plain = std::make_shared<TimeOutInjectingClient>(std::make_shared<NetworkLoggingClient>(
            std::chrono::milliseconds(3000), std::make_shared<RecordingNetworkLog>()));
        auto keychain = std::make_shared<MemorySecureStorage>();
        await(keychain->write("api_auth.access_token", "a1"));
        const QString base = backend.baseUrl() + "/";
        // The session and the client take the address with a closing slash, while the analytics
        // API below takes it without one.
        auto session =
            std::make_shared<ApiAuthSession>(base, plain, keychain, std::make_shared<MemoryPreferencesStore>());
        auto client = std::make_shared<ApiAuthClient>(plain, session, base);
        AnalyticsService::Deps analytics;
        analytics.api = std::make_shared<BrellowApi>(backend.baseUrl(), plain, client, session);
        analytics.installIds = std::make_shared<InstallIdSource>(std::make_shared<MemoryPreferencesStore>());
        // Returns a reference to the fixture's own member, so the service must not call this after
        // the fixture is gone.
        analytics.appInfo = [this]() -> const AppInfo& { return appInfo; };
        startScope({appRuntimeConfigProvider.overrideWithValue(AppRuntimeConfig{}),
            apiBaseUrlProvider.overrideWithValue(base), httpClientProvider.overrideWithValue(client),
            analyticsServiceProvider.overrideWithValue(std::make_shared<AnalyticsService>(std::move(analytics)))});
        watchScope();
        // Kept in the fixture so that storedText can read drafts after the controller has been
        // destroyed.
        drafts = ref().read(draftRepoProvider);
    }

    void TearDown() override
    {
        // The controller was built on the scope's ref, so it has to go before the base class takes
        // the scope down. Resetting an already empty pointer does nothing, which suits tests that
        // closed the page themselves.
        controller.reset();
        ProjectScopeTest::TearDown();
    }

    // An active post with one source and a draft of the given id holding "Draft text".
    void seed(const QString& draftId = QStringLiteral("draft_1"), int sources = 1)
    {
        projectId = project("Launch");
        postId = post("Tool sprawl", projectId);
        setActivePostSelection(ref(), postId, projectId);
        // The selection reaches activePostProvider through the post's row, which may arrive later.
        // Waiting here means that a controller opened next finds its post.
        EXPECT_TRUE(waitUntil([&] { return ref().read(activePostProvider).has_value(); }));
        auto repo = ref().read(sourceRepoProvider);
        // Created one after another, so sourceIds[0] is "Source 0" and sourceIds[1] is "Source 1";
        // the exclusion test relies on these positions.
        for (int i = 0; i < sources; ++i)
            sourceIds.append(await(repo->createSourceItem({.type = "note",
                .title = QString("Source %1").arg(i),
                .userNote = QString("note"),
                .postId = postId})));
        // Written as plain SQL so that the test can choose the id, which decides the route: in
        // these tests a "local-" draft goes straight to the preview, while "draft_9" first asks
        // its own route. The active post must exist by now, since its id goes into the row.
        await(ref().read(appDatabaseProvider)->run([draftId, this](DbTx& tx) {
            tx.customStatement(QStringLiteral("INSERT INTO drafts (id, canonical_markdown, content_type, post_id, "
                                              "created_at, updated_at, sync_status) VALUES ('%1', 'Draft text', "
                                              "'general_post', '%2', 0, 0, 'synced')")
                                   .arg(draftId, postId));
        }));
    }

    // Opens a page and returns when it is ready. Assigning to `controller` builds the new page
    // before the old one is destroyed, so tests that open pages in a loop reset the pointer first
    // to avoid two living at once.
    ComposeController& open(ComposeRouteArgs route = {})
    {
        ComposeController::Deps deps;
        deps.clock = clock;
        deps.clipboard = clipboard;
        deps.messages = messages;
        deps.confirm = [](QString, QString, QString) -> Task<bool> { co_return true; };
        deps.go = [](QString) {};
        // Stands in for the note dialog: it records what the dialog would have shown and answers
        // at once with whatever `noteAnswer` holds at that moment. A test therefore sets the
        // answer before it starts the polish.
        deps.polish.askVariantPolishNote = [this](QString title, QString global, QString note,
                                               QString) -> Task<std::optional<QString>> {
            dialogs.push_back({title, global, note});
            co_return noteAnswer;
        };
        controller = std::make_unique<ComposeController>(ref(), std::move(route), std::move(deps));
        // Both waits are needed. Before the load ends there may be no draft id to work with, and a
        // tag refresh still running could change the state or add requests in the middle of a
        // test.
        EXPECT_TRUE(waitUntil([&] { return !controller->state().isLoading; }));
        EXPECT_TRUE(waitUntil([&] { return !controller->state().isRefreshingTags; }));
        return *controller;
    }
    // Needs an open page. After controller.reset() this would dereference null, so tests of a
    // closed page read the database instead.
    const ComposeScreenState& state() { return controller->state(); }
    // Reads the row and not the editor, so it shows what was really saved. The draft must exist,
    // because the result is dereferenced unchecked.
    QString storedText(const QString& id) { return await(drafts->getDraftById(id))->canonicalMarkdown; }
    void polish()
    {
        // Awaiting the operation makes its outcome complete on return. The busy flag is checked
        // here so that each test using this helper also proves that success, fallback and failure
        // alike release it.
        await(controller->polish().polishDraft());
        EXPECT_FALSE(state().isPolishingDraft);
    }
    QString variant(const QString& platform, const QString& body)
    {
        // Takes the draft id from the page state, so `open` must have run first.
        return await(ref().read(variantRepoProvider)->createVariant(body, *state().draftId, platform));
    }
    // Reads the row afresh on each call. Operations get the variant as it was at that moment, so a
    // change made later leaves their copy out of date, as it would with a row shown on a page.
    Variant variantRow(const QString& id) { return *await(ref().read(variantRepoProvider)->getVariantById(id)); }
    // As if the last sync had taken the row as it is.
    void markSynced(const char* table, const QString& id)
    {
        // The table name is put into the text because SQL placeholders stand for values, not
        // identifiers; the id is bound. A stamp of 0 makes a later write easy to see.
        await(ref().read(appDatabaseProvider)->customStatement(
            QString("UPDATE %1 SET sync_status = 'clean', updated_at = 0 WHERE id = ?").arg(table), {SqlValue(id)}));
    }
    Row rowOf(const char* table, const QString& id)
    {
        // Cell 0 is updated_at and cell 1 is sync_status; callers index by this order. front()
        // needs the row to exist.
        return await(ref().read(appDatabaseProvider)
                         ->customSelect(QString("SELECT updated_at, sync_status FROM %1 WHERE id = ?").arg(table),
                             {SqlValue(id)}))
            .front();
    }
    // Starts `run` and waits until its request to `path` is held on its way.
    void startHeld(Task<void> run, const QString& path, bool* ended)
    {
        // Left in place on return: the caller clears `held` when the answer may go on, after it
        // has closed the page or changed the text.
        plain->held = QStringList{path};
        const int waitingBefore = plain->waiting;
        // The task and the flag are passed as parameters, not captured. A coroutine keeps its
        // parameters in its own frame, whereas captures live in the lambda object, which is gone
        // once this statement ends. The flag must outlive the run, so callers wait for it before
        // leaving their scope.
        runDetached([](Task<void> t, bool* done) -> Task<void> {
            co_await std::move(t);
            *done = true;
        }(std::move(run), ended));
        // A fatal assertion in a helper returns from the helper alone; the calling test runs on.
        ASSERT_TRUE(waitUntil([&] { return plain->waiting == waitingBefore + 1; }));
    }
    // The analytics events of one name and status that reached the backend.
    std::vector<Json> usageEvents(const char* name, const char* status) const
    {
        // One request can carry several events, so both levels are searched. The result covers all
        // requests recorded since the last clearRequests, which is why tests compare its size with
        // a count taken before the operation.
        std::vector<Json> out;
        for (const auto& r : backend.requestsTo("POST", "/analytics/events")) {
            const Json body = r.json();
            for (const auto& e : body["events"])
                if (e["name"] == name && e["status"] == status)
                    out.push_back(e);
        }
        return out;
    }

    // Declared before `store`, which is built from it: members are initialized in the order of
    // their declaration.
    FakeBackend backend;
    FakeSyncStore store{backend};
    FixedAppInfo appInfo{"Corvanta", "1.0.0", "1"};
    std::shared_ptr<TimeOutInjectingClient> plain;
    std::shared_ptr<DraftRepo> drafts;
    std::shared_ptr<MemoryClipboard> clipboard = std::make_shared<MemoryClipboard>();
    std::shared_ptr<RecordingMessageHost> messages = std::make_shared<RecordingMessageHost>();
    std::unique_ptr<ComposeController> controller;
    QString projectId, postId;
    QStringList sourceIds;
    // One entry for each opening of the note dialog, holding the title, the global instruction and
    // the note it was opened with.
    std::vector<QStringList> dialogs;
    // Stays without a value unless a test sets one; then it is given to each later dialog too.
    std::optional<QString> noteAnswer;
};

TEST_F(ComposePolishTest, RetryTiersReuseOneKeyAndAreNotChained)
{
    seed("local-1");
    open();
    // A 422 is retried with the compatibility body and a 413 with the minimal one. If the retry
    // fails with 413 as well, built-in rules take over. In the last case 422 leads to the
    // compatibility body, and the 413 that follows does not lead on to the minimal body: two
    // requests, not three.
    struct Case {
        const char* name;
        std::vector<FakeResponse> answers;
        QString stored;
        QString message;
        QStringList bodies;
    } cases[] = {
        {"422 then compatibility",
            {FakeResponse::json(422, {{"detail", "bad field"}}), FakeResponse::json(200, kPolished)}, "Polished text",
            "Draft polished with AI.", {"full", "compatibility"}},
        {"413 twice: local rules", {FakeResponse::json(413, {}), FakeResponse::json(413, {})}, "Draft text",
            "Draft polished with built-in rules: Request too large", {"full", "minimal"}},
        {"413 after the compatibility retry: no third attempt",
            {FakeResponse::json(422, {}), FakeResponse::json(413, {})}, "Draft text",
            "Draft polished with built-in rules: Request too large", {"full", "compatibility"}},
    };
    // Tells the tiers apart by their shape. The seeded source matters: with no sources, a full
    // body would have empty source_materials as well and pass for minimal. The voice_modes check
    // comes first, so source_materials is looked up just in bodies that have voice modes.
    const auto kind = [](const Json& body) {
        if (!body.contains("voice_modes"))
            return QString("compatibility");
        return body["source_materials"].empty() ? QString("minimal") : QString("full");
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Requests, messages and text are reset for each case. Without the last, the "Polished
        // text" left by the first case would be sent in the second.
        backend.clearRequests();
        messages->messages.clear();
        controller->setEditorText("Draft text");
        backend.onSequence("POST", "/drafts/polish_preview", c.answers);
        polish();
        const auto sent = backend.requestsTo("POST", "/drafts/polish_preview");
        // Fatal because the lines below index both requests. It is also the check that no third
        // attempt was made.
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].header("idempotency-key"), sent[1].header("idempotency-key"));
        // Two missing headers would compare equal above, so the key's presence is checked on its
        // own.
        EXPECT_TRUE(sent[0].header("idempotency-key").has_value());
        QStringList kinds;
        for (const RecordedRequest& request : sent) {
            kinds.append(kind(request.json()));
            EXPECT_FALSE(request.json().contains("content_type")) << "the draft polish sends no content type";
            EXPECT_EQ(request.json().value("canonical_markdown", ""), "Draft text");
        }
        EXPECT_EQ(kinds, c.bodies);
        EXPECT_EQ(storedText("local-1"), c.stored);
        EXPECT_EQ(state().editorText, c.stored);
        EXPECT_EQ(messages->texts().value(0), c.message);
        // Falling back to built-in rules counts as a finished polish, so no error is shown even
        // though the server refused twice.
        EXPECT_FALSE(state().statusError);
    }
}

TEST_F(ComposePolishTest, OwnRouteFallsBackToPreviewOnlyForAnUnknownDraft)
{
    // An id without the "local-" prefix, so the draft's own route is asked first.
    seed("draft_9");
    open();
    // The detail text decides, not the status alone: "Draft not found" sends the polish on to the
    // preview.
    backend.on("POST", "/drafts/draft_9/polish", FakeResponse::json(404, {{"detail", "Draft not found"}}));
    backend.on("POST", "/drafts/polish_preview", FakeResponse::json(200, kPolished));
    polish();
    EXPECT_EQ(backend.requestsTo("POST", "/drafts/draft_9/polish").size(), 1u);
    EXPECT_EQ(backend.requestsTo("POST", "/drafts/polish_preview").size(), 1u);
    EXPECT_EQ(storedText("draft_9"), "Polished text");
    ASSERT_TRUE(state().lastDraftPolishedAt);

    backend.clearRequests();
    messages->messages.clear();
    // Gives the built-in rules something to do: "very" is dropped, the trailing spaces are cut and
    // the blank line goes, so "It is very good  \n\nend" ends up as "It is good\nend".
    controller->setEditorText("It is very good  \n\nend");
    // The preview still has its good answer from above. If this 404 led there, the stored text
    // would be "Polished text".
    backend.on("POST", "/drafts/draft_9/polish", FakeResponse::json(404, {{"detail", "Route gone"}}));
    polish();
    EXPECT_TRUE(backend.requestsTo("POST", "/drafts/polish_preview").empty()) << "another 404 detail: no preview";
    EXPECT_EQ(storedText("draft_9"), "It is good\nend") << "local rules at the default strictness 0.7";
    // The reason shown is "Draft not found" although the backend answered "Route gone": its detail
    // is not passed on here.
    EXPECT_EQ(messages->texts().value(0), "Draft polished with built-in rules: Draft not found");
}

TEST_F(ComposePolishTest, FailuresKeepTheTypedTextAndSayWhy)
{
    // None of these answers leads to built-in rules. A detail is added in brackets when there is
    // one, and a 200 whose text is blank after trimming counts as a failure, so an empty answer
    // cannot wipe the draft.
    struct Case {
        const char* name;
        FakeResponse answer;
        QString error;
    } cases[] = {
        {"500 with detail", FakeResponse::json(500, {{"detail", "model offline"}}),
            "Draft polish failed: Exception: Polish failed: 500 (model offline)"},
        {"500 without detail", FakeResponse::empty(500), "Draft polish failed: Exception: Polish failed: 500"},
        {"blank text", FakeResponse::json(200, {{"canonical_markdown", "   "}}),
            "Draft polish failed: Exception: Polish returned empty text"},
    };
    seed("local-2");
    open();
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend.on("POST", "/drafts/polish_preview", c.answer);
        // The text differs from case to case, so finding it in the database proves that this run
        // saved it and not an earlier one.
        controller->setEditorText(QString("typed for ") + c.name);
        polish();
        EXPECT_EQ(state().statusError, c.error);
        EXPECT_EQ(storedText("local-2"), QString("typed for ") + c.name) << "the snapshot was saved first";
        EXPECT_EQ(state().editorText, QString("typed for ") + c.name);
    }
}

TEST_F(ComposePolishTest, ATimedOutPolishIsAFailureNotARecovery)
{
    seed("local-3");
    open();
    // An older variant is present, so there is a row that could be mistaken for a result of the
    // request that timed out.
    variant("x", "An existing variant");
    // The backend would answer well, so the failure comes from the client's time-out alone.
    backend.on("POST", "/drafts/polish_preview", FakeResponse::json(200, kPolished));
    plain->timeOut = QStringList{"/drafts/polish_preview"};
    polish();
    ASSERT_TRUE(state().statusError);
    EXPECT_TRUE(state().statusError->startsWith("Draft polish failed: ")) << state().statusError->toStdString();
    EXPECT_FALSE(messages->texts().join("|").contains("recovered")) << "no success is claimed";
    EXPECT_EQ(storedText("local-3"), "Draft text");
}

TEST_F(ComposePolishTest, ExcludedSourcesAreLeftOutAndAllExcludedRefusesToPolish)
{
    seed("local-4", 2);
    open();
    // A toggle excludes a source that was included. With source 0 out, the request should carry
    // just source 1.
    controller->polish().toggleSource(sourceIds[0]);
    backend.on("POST", "/drafts/polish_preview", FakeResponse::json(200, kPolished));
    polish();
    const auto sent = backend.requestsTo("POST", "/drafts/polish_preview");
    ASSERT_EQ(sent.size(), 1u);
    const Json materials = sent[0].json()["source_materials"];
    ASSERT_EQ(materials.size(), 1u);
    EXPECT_EQ(materials[0]["id"], toStd(sourceIds[1]));

    backend.clearRequests();
    controller->polish().toggleSource(sourceIds[1]);
    // An id that matches no source is kept in the excluded set too, which gives useAllSources
    // below something unlisted to drop.
    controller->polish().toggleSource("gone-id");
    // The toggles are saved in the background, so the row is polled. The lists are compared
    // element by element, which makes the order count as well.
    EXPECT_TRUE(waitUntil([&] {
        return await(drafts->getDraftById("local-4"))->polishExcludedSourceIds ==
            std::optional<QStringList>({sourceIds[0], sourceIds[1], "gone-id"});
    })) << "the whole set, in toggle order";
    messages->messages.clear();
    polish();
    // Refused before anything is sent. Polishing without the sources would ignore what the user
    // asked for without saying so.
    EXPECT_TRUE(backend.requestsTo("POST", "/drafts/polish_preview").empty());
    EXPECT_EQ(messages->texts(), QStringList{"Select at least one source in Polish context."});

    controller->polish().useAllSources();
    // Expects a stored empty list. A column without a value would not compare equal to it, so
    // "nothing excluded" differs from "not set".
    EXPECT_TRUE(waitUntil([&] {
        return await(drafts->getDraftById("local-4"))->polishExcludedSourceIds == QStringList{};
    })) << "use all also drops ids no longer listed";
}

TEST_F(ComposePolishTest, VariantPolishRemembersTheNoteAndFitsThePlatform)
{
    seed("local-5");
    open();
    // Spaces alone count as no global instruction; the second dialog shows it as empty and the
    // second request sends null.
    controller->setPolishInstructionText("   ");
    const QString id = variant("x", "Old X text");
    // 300 characters against X's limit of 280, so the last 20 are cut and the message has to say
    // so.
    backend.on("POST", "/drafts/polish_preview",
        FakeResponse::json(200, {{"canonical_markdown", std::string(300, 'a')}, {"llm_used", true}}));
    noteAnswer = QString("tighter hook");
    await(controller->polish().polishVariant(variantRow(id)));
    EXPECT_EQ(variantRow(id).body.size(), 280);
    EXPECT_EQ(messages->texts().value(0), "Polished X variant (trimmed to 280 chars)");
    // The note is remembered under the variant's id, so the next dialog for this variant can open
    // with it.
    EXPECT_EQ(state().variantPolishInstructions.value(id), "tighter hook");
    EXPECT_TRUE(state().busyVariantIds.isEmpty());
    const Json sentBody = backend.requestsTo("POST", "/drafts/polish_preview")[0].json();
    // Unlike the draft polish, a variant polish does send the draft's content type.
    EXPECT_EQ(sentBody.value("content_type", ""), "general_post");

    backend.clearRequests();
    messages->messages.clear();
    noteAnswer = QString("  ");
    await(ref().read(variantRepoProvider)->updateVariantBody("Short", id));
    // Two 413 answers use up the retry, so the variant is rewritten by built-in rules, as a draft
    // would be.
    backend.onSequence("POST", "/drafts/polish_preview", {FakeResponse::json(413, {}), FakeResponse::json(413, {})});
    await(controller->polish().polishVariant(variantRow(id)));
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[1], (QStringList{"Polish X variant", "", "tighter hook"})) << "reopened with the last note";
    EXPECT_FALSE(state().variantPolishInstructions.contains(id)) << "an empty note forgets it";
    EXPECT_EQ(messages->texts().value(0), "Polished X variant with built-in rules");
    EXPECT_TRUE(backend.requestsTo("POST", "/drafts/polish_preview")[0].json()["polish_instruction"].is_null())
        << "no global instruction and no note: no instruction";
}

TEST_F(ComposePolishTest, HumanizeFailuresAndTheVisibleBatch)
{
    seed("local-6");
    open();
    const QString a = variant("x", "A"), b = variant("linkedin", "B"), c = variant("threads", "C");
    // A failed humanize has no built-in fallback: the text stays, the message names the status,
    // and the detail "x" is left out.
    backend.on("POST", QString("/variants/%1/humanize").arg(a), FakeResponse::json(502, {{"detail", "x"}}));
    EXPECT_FALSE(await(controller->polish().humanizeOne(variantRow(a), true)));
    EXPECT_EQ(messages->texts().value(0), "Humanize failed: Exception: Humanize failed: 502");
    EXPECT_EQ(variantRow(a).body, "A");
    EXPECT_TRUE(state().busyVariantIds.isEmpty());
    const Json sent = backend.requestsTo("POST", QString("/variants/%1/humanize").arg(a))[0].json();
    // The first 20 characters are exactly the opening brace, the key in quotes and the colon, so
    // this checks that style_profile_id comes first. Sorted keys would fail it, since "strictness"
    // sorts before "style_profile_id".
    EXPECT_EQ(sent.dump().substr(0, 20), R"({"style_profile_id":)");
    EXPECT_DOUBLE_EQ(sent["strictness"].get<double>(), 0.7);

    messages->messages.clear();
    for (const QString& id : {b, c})
        backend.on("POST", QString("/variants/%1/humanize").arg(id),
            FakeResponse::json(200, {{"text", "  human " + id.toStdString() + " "}}));
    // The first is busy with its own humanize (held by a slow answer).
    backend.on("POST", QString("/variants/%1/humanize").arg(a),
        FakeResponse::json(200, {{"text", "late"}}).withHeaderDelay(std::chrono::milliseconds(300)));
    auto rowTask = controller->polish().humanizeOne(variantRow(a), false);
    runDetached([](Task<bool> t) -> Task<void> { co_await std::move(t); }(std::move(rowTask)));
    // The batch must start while the first variant is busy, otherwise it would have nothing to
    // skip.
    ASSERT_TRUE(state().busyVariantIds.contains(a));
    await(controller->polish().humanizeVisible({variantRow(a), variantRow(b), variantRow(c)}));
    // The busy variant is left out of the total too: three rows were passed in, yet the message
    // says 2/2 and not 2/3.
    EXPECT_TRUE(messages->texts().contains("Humanized 2/2 visible variants"))
        << messages->texts().join("|").toStdString();
    EXPECT_EQ(variantRow(b).body, "human " + b);
    // One request is from the failed call at the start and one from the slow call; a third would
    // come from the batch.
    EXPECT_EQ(backend.requestsTo("POST", QString("/variants/%1/humanize").arg(a)).size(), 2u)
        << "the busy one was not sent again";
    // The slow run is detached, so the test waits for it to end before the page is torn down.
    EXPECT_TRUE(waitUntil([&] { return state().busyVariantIds.isEmpty(); }));
}

TEST_F(ComposePolishTest, APolishRunsOnceAtATime)
{
    seed("local-9");
    open();
    backend.on("POST", "/drafts/polish_preview",
        FakeResponse::json(200, kPolished).withHeaderDelay(std::chrono::milliseconds(300)));
    // Started without waiting. The 300 ms delay of the answer keeps this run busy while the second
    // one is tried.
    runDetached(controller->polish().polishDraft());
    ASSERT_TRUE(state().isPolishingDraft);
    await(controller->polish().polishDraft());
    // The ignored second call returns at once, so the first run may still be waiting for its
    // answer here.
    EXPECT_TRUE(waitUntil([&] { return !state().isPolishingDraft; }));
    EXPECT_EQ(backend.requestsTo("POST", "/drafts/polish_preview").size(), 1u) << "the second press was ignored";
    EXPECT_EQ(storedText("local-9"), "Polished text");
}

TEST_F(ComposePolishTest, AHumanizeThatFailsAfterThePageClosedTouchesNothingOfIt)
{
    seed("local-10");
    open();
    const QString a = variant("x", "A");
    backend.on("POST", QString("/variants/%1/humanize").arg(a),
        FakeResponse::json(502, {}).withHeaderDelay(std::chrono::milliseconds(300)));
    bool ended = false;
    auto run = controller->polish().humanizeOne(variantRow(a), true);
    runDetached([](Task<bool> t, bool* done) -> Task<void> {
        co_await std::move(t);
        *done = true;
    }(std::move(run), &ended));
    // The request must have reached the backend before the page closes, or the test would cover a
    // cancelled start and not a late failure.
    ASSERT_TRUE(
        waitUntil([&] { return !backend.requestsTo("POST", QString("/variants/%1/humanize").arg(a)).empty(); }));
    messages->messages.clear();
    controller.reset();
    // Waits for the detached run to end, both to see what it did without its page and because it
    // writes to the local `ended`.
    EXPECT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_TRUE(messages->texts().isEmpty());
    EXPECT_EQ(variantRow(a).body, "A");
}

TEST_F(ComposePolishTest, AnAnswerArrivingAfterThePageClosedIsStillCountedAndKept)
{
    // In each case the typed text is saved before the answer is known, so a failure leaves it in
    // the row. A success replaces it, even though the page that asked has gone.
    struct Case {
        const char* name;
        FakeResponse answer;
        std::optional<QString> failure; // the failed event's error; none on success
        QString stored;
    } cases[] = {
        {"500", FakeResponse::json(500, {{"detail", "model offline"}}), "Exception: Polish failed: 500 (model offline)",
            "Typed before closing"},
        {"time-out", FakeResponse::json(200, kPolished), "TimeoutException: Request timed out", "Typed before closing"},
        {"success", FakeResponse::json(200, kPolished), std::nullopt, "Polished text"},
    };
    // One draft serves all the cases; each pass opens a new page on it.
    seed("local-11");
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        controller->setEditorText("Typed before closing");
        backend.on("POST", "/drafts/polish_preview", c.answer);
        const QString path = "/drafts/polish_preview";
        plain->held = QStringList{path};
        // The std::string makes this a comparison of text; two char pointers would be compared by
        // address. The list is set for each case, so the time-out does not carry over into the
        // success case.
        plain->timeOut = c.name == std::string("time-out") ? QStringList{path} : QStringList{};
        const int waitingBefore = plain->waiting;
        // Events of earlier cases stay in the backend's record, so the check below looks for one
        // more than this.
        const std::size_t failedBefore = usageEvents("draft_polish", "failed").size();
        bool ended = false;
        auto run = controller->polish().polishDraft();
        runDetached([](Task<void> t, bool* done) -> Task<void> {
            co_await std::move(t);
            *done = true;
        }(std::move(run), &ended));
        ASSERT_TRUE(waitUntil([&] { return plain->waiting == waitingBefore + 1; }));
        // The page goes while its request is held, and the request is released after that. The
        // other way round, the answer could arrive while the page is still open.
        controller.reset();
        plain->held.clear();
        ASSERT_TRUE(waitUntil([&] { return ended; }));

        EXPECT_EQ(storedText("local-11"), c.stored);
        if (!c.failure)
            continue;
        // The event travels to the backend in a request of its own, which can arrive after the
        // polish has ended. Once the count has grown, back() is this case's event.
        ASSERT_TRUE(waitUntil([&] { return usageEvents("draft_polish", "failed").size() == failedBefore + 1; }));
        const Json failed = usageEvents("draft_polish", "failed").back();
        EXPECT_EQ(failed["route"], "/compose");
        EXPECT_EQ(failed["draft_id"], "local-11");
        EXPECT_EQ(failed["post_id"], toStd(postId));
        EXPECT_EQ(failed["properties"]["error"], toStd(*c.failure));
    }
}

// Runs the same late-answer check for variants. Both operations are counted under the event name
// "variant_humanize"; the "mode" property, present just for the polish, tells them apart.
TEST_F(ComposePolishTest, AVariantAnswerArrivingAfterThePageClosedIsStillCountedAndKept)
{
    struct Case {
        const char* name;
        bool humanize; // else the polish with a note
        FakeResponse answer;
        bool timeOut;
        std::optional<QString> failure; // the failed event's error; none on success
        QString stored;
    } cases[] = {
        {"polish 500", false, FakeResponse::json(500, {{"detail", "model offline"}}), false,
            "Exception: Variant polish failed: 500 (model offline)", "Old text"},
        {"polish time-out", false, FakeResponse::json(200, kPolished), true, "TimeoutException: Request timed out",
            "Old text"},
        {"polish success", false, FakeResponse::json(200, kPolished), false, std::nullopt, "Polished text"},
        {"humanize 502", true, FakeResponse::json(502, {}), false, "Exception: Humanize failed: 502", "Old text"},
        {"humanize time-out", true, FakeResponse::json(200, {{"text", "Human text"}}), true,
            "TimeoutException: Request timed out", "Old text"},
        {"humanize success", true, FakeResponse::json(200, {{"text", " Human text "}}), false, std::nullopt,
            "Human text"},
    };
    seed("local-12");
    noteAnswer = QString("tighter hook");
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        // A new variant for each case, so a text stored by an earlier success cannot pass as this
        // case's result. The humanize route contains its id, so the path is worked out after it.
        const QString id = variant("linkedin", "Old text");
        const QString path = c.humanize ? QString("/variants/%1/humanize").arg(id) : QString("/drafts/polish_preview");
        backend.on("POST", path, c.answer);
        plain->held = QStringList{path};
        plain->timeOut = c.timeOut ? QStringList{path} : QStringList{};
        const int waitingBefore = plain->waiting;
        const std::size_t failedBefore = usageEvents("variant_humanize", "failed").size();
        messages->messages.clear();
        bool ended = false;
        auto run = c.humanize ? controller->polish().humanizeVariant(variantRow(id))
                              : controller->polish().polishVariant(variantRow(id));
        runDetached([](Task<void> t, bool* done) -> Task<void> {
            co_await std::move(t);
            *done = true;
        }(std::move(run), &ended));
        ASSERT_TRUE(waitUntil([&] { return plain->waiting == waitingBefore + 1; }));
        controller.reset();
        plain->held.clear();
        ASSERT_TRUE(waitUntil([&] { return ended; }));

        EXPECT_EQ(variantRow(id).body, c.stored);
        EXPECT_TRUE(messages->texts().isEmpty()) << "nothing is told to a closed page";
        if (!c.failure)
            continue;
        ASSERT_TRUE(waitUntil([&] { return usageEvents("variant_humanize", "failed").size() == failedBefore + 1; }));
        const Json failed = usageEvents("variant_humanize", "failed").back();
        EXPECT_EQ(failed["route"], "/compose");
        EXPECT_EQ(failed["variant_id"], toStd(id));
        EXPECT_EQ(failed["draft_id"], "local-12");
        EXPECT_EQ(failed["post_id"], toStd(postId));
        EXPECT_EQ(failed["platform"], "linkedin");
        EXPECT_EQ(failed["properties"]["error"], toStd(*c.failure));
        // True for the polish and false for humanize, so a "mode" that turns up in the wrong event
        // fails too.
        EXPECT_EQ(failed["properties"].contains("mode"), !c.humanize);
    }
}

TEST_F(ComposePolishTest, HumanizeRewritesTheTextTheUserSeesOrSendsNothing)
{
    seed("local-13");
    open();
    // The server is asked to rewrite a variant by its id, so it has to hold the latest text first.
    // An unsynced row is pushed before the request, a synced one needs no push, and if the push is
    // refused nothing is asked at all.
    struct Case {
        const char* name;
        bool unsynced; // a polish since the last push
        bool pushRefused;
        QString message;
        QString body; // the variant's text afterwards
    } cases[] = {
        {"an unsynced change is pushed first", true, false, "Humanized X variant", "Human text"},
        {"a synced variant is asked about as it is", false, false, "Humanized X variant", "Human text"},
        {"a refused push sends nothing", true, true,
            "Humanize failed: Exception: The variant's latest text could not be synced, so it was not sent",
            "Polished text"},
    };
    const auto acceptPushes = [this] {
        backend.on("POST", "/sync/push", [this](const RecordedRequest& r) { return store.handlePush(r); });
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = variant("x", "Synced text");
        // Sets a known clean state, so that the `unsynced` flag alone decides whether this variant
        // has something to push.
        markSynced("variants", id);
        if (c.unsynced)
            await(ref().read(variantRepoProvider)->updateVariantBody("Polished text", id));
        const QString path = QString("/variants/%1/humanize").arg(id);
        backend.on("POST", path, FakeResponse::json(200, {{"text", " Human text "}}));
        if (c.pushRefused)
            backend.on("POST", "/sync/push", FakeResponse::json(503, {{"detail", "maintenance"}}));
        else
            acceptPushes();
        // Cleared after the setup, so the order checked below holds just what the humanize itself
        // sent.
        backend.clearRequests();
        messages->messages.clear();

        EXPECT_EQ(await(controller->polish().humanizeOne(variantRow(id), true)), !c.pushRefused);
        EXPECT_EQ(messages->texts(), QStringList{c.message});
        EXPECT_EQ(variantRow(id).body, c.body);
        EXPECT_TRUE(state().busyVariantIds.isEmpty());
        // Keeps the two routes that matter, in the order they were sent; a push after the humanize
        // would fail as surely as a missing one.
        QStringList order;
        for (const RecordedRequest& r : backend.requests())
            if (r.path == "/sync/push" || r.path == path)
                order.append(r.path);
        const QStringList expected = !c.unsynced ? QStringList{path}
            : c.pushRefused                      ? QStringList{"/sync/push"}
                                                 : QStringList{"/sync/push", path};
        EXPECT_EQ(order, expected);
        if (c.unsynced) {
            const Json pushed = backend.requestsTo("POST", "/sync/push").front().json();
            // The pushed text must be the one the user sees, not the "Synced text" from before.
            EXPECT_EQ(pushed["upserts"]["variants"][0]["text"], "Polished text");
            EXPECT_EQ(pushed["upserts"].size(), 1u) << "the variant alone";
        }
        if (c.pushRefused) {
            EXPECT_EQ(rowOf("variants", id).at(1).toText(), "dirty") << "still waiting for the next sync";
        }
    }
    // The last case leaves the push route answering 503, so the accepting handler is put back
    // before the teardown.
    acceptPushes();
}

// A rewrite answers the text that was sent. Whether the page is still open or closed, when
// that text has changed meanwhile (typed in the page, or stored by another page or a sync) the
// newer text stays; the outcome is still counted and logged.
TEST_F(ComposePolishTest, ARewriteOfATextThatChangedMeanwhileKeepsTheNewerText)
{
    // A log directory for this test alone, so the counts at the end cover these cases and nothing
    // else.
    QTemporaryDir logs;
    AppRuntimeConfig config;
    config.logDirectory = logs.path();
    AppLogger::initialize(config);
    enum class Kind { draftPolish, variantPolish, humanize };
    // `typeInPage` needs an open page, so no case sets it together with `closeFirst`.
    struct Case {
        const char* name;
        Kind kind;
        bool closeFirst;
        bool typeInPage; // else the row changes under the page
    } cases[] = {
        {"draft polish, typed in the page", Kind::draftPolish, false, true},
        {"draft polish, stored elsewhere", Kind::draftPolish, false, false},
        {"draft polish after the page closed", Kind::draftPolish, true, false},
        {"variant polish, stored elsewhere", Kind::variantPolish, false, false},
        {"variant polish after the page closed", Kind::variantPolish, true, false},
        {"humanize, stored elsewhere", Kind::humanize, false, false},
        {"humanize after the page closed", Kind::humanize, true, false},
    };
    seed("local-14");
    noteAnswer = QString("tighter hook");
    backend.on("POST", "/drafts/polish_preview", FakeResponse::json(200, kPolished));
    int caseNumber = 0;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        const bool onDraft = c.kind == Kind::draftPolish;
        // Numbered for each case, so the newer text left in the draft by one case cannot satisfy
        // the next.
        const QString newer = QString("Newer text %1").arg(++caseNumber);
        // The editor and the row both start from the text that is sent, so the change made while
        // the request is held is the one difference the operation can find.
        controller->setEditorText("Sent text");
        await(drafts->updateCanonicalMarkdown("Sent text", "local-14"));
        const QString id = onDraft ? QString() : variant("linkedin", "Sent text");
        const QString path =
            c.kind == Kind::humanize ? QString("/variants/%1/humanize").arg(id) : QString("/drafts/polish_preview");
        backend.on("POST", path, c.kind == Kind::humanize ? FakeResponse::json(200, {{"text", "Human text"}})
                                                        : FakeResponse::json(200, kPolished));
        // Variant polish and humanize share one event name, so they are counted together.
        const char* event = onDraft ? "draft_polish" : "variant_humanize";
        const std::size_t succeededBefore = usageEvents(event, "succeeded").size();
        messages->messages.clear();
        bool ended = false;
        startHeld(onDraft         ? controller->polish().polishDraft()
                : c.kind == Kind::variantPolish ? controller->polish().polishVariant(variantRow(id))
                                                : controller->polish().humanizeVariant(variantRow(id)),
            path, &ended);
        // A page closed first is then opened again and edited, or the text comes by a sync.
        if (c.closeFirst)
            controller.reset();
        // The change has to land while the request is held, after its text was taken and before
        // the answer arrives. The first branch needs the page; the other two write through the
        // repositories and work after it has closed.
        if (c.typeInPage)
            controller->setEditorText(newer);
        else if (onDraft)
            await(drafts->updateCanonicalMarkdown(newer, "local-14"));
        else
            await(ref().read(variantRepoProvider)->updateVariantBody(newer, id));
        plain->held.clear();
        ASSERT_TRUE(waitUntil([&] { return ended; }));

        // Typed text may be saved a little later than the run ends, so the draft is polled.
        // Variant changes were awaited above and can be read at once.
        if (onDraft)
            EXPECT_TRUE(waitUntil([&] { return storedText("local-14") == newer; })) << storedText("local-14").toStdString();
        else
            EXPECT_EQ(variantRow(id).body, newer);
        // Null when the page was closed first; there is then no state to look at, and just silence
        // is checked.
        if (controller) {
            // A newer draft text stored elsewhere (a sync) shows in the editor too.
            const QString shown = onDraft ? newer : QString("Sent text");
            EXPECT_TRUE(waitUntil([&] { return state().editorText == shown; })) << state().editorText.toStdString();
            EXPECT_FALSE(state().isPolishingDraft);
            EXPECT_TRUE(state().busyVariantIds.isEmpty());
            EXPECT_EQ(messages->texts().size(), 1);
            EXPECT_TRUE(messages->texts().value(0).endsWith("changed while it was being rewritten; your newer text was kept."))
                << messages->texts().join("|").toStdString();
            controller.reset();
        } else {
            EXPECT_TRUE(messages->texts().isEmpty()) << "nothing is told to a closed page";
        }
        // The server did its work, so the run counts as succeeded although its text was dropped.
        EXPECT_TRUE(waitUntil([&] { return usageEvents(event, "succeeded").size() == succeededBefore + 1; }))
            << "the outcome is counted";
    }
    // Flushed before reading, as lines still in a buffer would be missing from the counts.
    AppLogger::instance().flush();
    QFile file(AppLogger::instance().filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(file.readAll());
    AppLogger::resetForTests();
    // The counts follow the table: three draft cases, two variant polishes and two humanizes. A
    // case added there has to be added here.
    EXPECT_EQ(logged.count("compose.draft_polish.newer_text_kept"), 3);
    EXPECT_EQ(logged.count("compose.variant_polish.newer_text_kept"), 2);
    EXPECT_EQ(logged.count("compose.humanize.newer_text_kept"), 2);
}

// The user reads what went wrong in plain words; the log keeps the failure as it was raised.
TEST_F(ComposePolishTest, AnAnswerThatCannotBeReadIsToldPlainlyAndLoggedInFull)
{
    QTemporaryDir logs;
    AppRuntimeConfig config;
    config.logDirectory = logs.path();
    AppLogger::initialize(config);
    seed("local-16");
    open();
    // Both answers have status 200, so the status does not give them away: one cannot be parsed,
    // the other is valid JSON but an array where an object is needed. The user is told the same in
    // both cases.
    const struct {
        const char* name;
        FakeResponse answer;
    } cases[] = {
        {"not JSON", FakeResponse::text(200, "<html>Bad gateway</html>", "text/html")},
        {"not an object", FakeResponse::json(200, Json::array({"Human text"}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = variant("x", "A");
        backend.on("POST", QString("/variants/%1/humanize").arg(id), c.answer);
        messages->messages.clear();
        EXPECT_FALSE(await(controller->polish().humanizeOne(variantRow(id), true)));
        EXPECT_EQ(messages->texts(), QStringList{"Humanize failed: The server sent an answer that could not be read."});
        EXPECT_EQ(variantRow(id).body, "A");
    }
    AppLogger::instance().flush();
    QFile file(AppLogger::instance().filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    // Done once the file is in memory and before the checks, so the logger is reset even if one of
    // them fails.
    AppLogger::resetForTests();
    // Both parts must be on the same line, so the cause is tied to the humanize. The two cases
    // give a count of 2.
    const auto causes = std::count_if(lines.begin(), lines.end(), [](const QString& line) {
        return line.contains("compose.humanize") && line.contains("FormatException: The answer is not a JSON object");
    });
    EXPECT_EQ(causes, 2) << lines.join('\n').toStdString();
}

// A request that fails changes nothing of a draft whose text it did not change: no new stamp,
// no push of an unchanged row.
TEST_F(ComposePolishTest, AFailedPolishLeavesAnUnchangedDraftAlone)
{
    seed("local-15");
    open();
    // Sets the stamp to 0 and the status to "clean", values that a save during the failed polish
    // would disturb.
    markSynced("drafts", "local-15");
    backend.on("POST", "/drafts/polish_preview", FakeResponse::json(500, {{"detail", "model offline"}}));
    polish();
    ASSERT_TRUE(state().statusError);
    const Row row = rowOf("drafts", "local-15");
    EXPECT_EQ(row.at(0).toInt(), 0);
    EXPECT_EQ(row.at(1).toText(), "clean");
}

TEST_F(ComposePolishTest, TheStyleProfileIsReadOnceTheDraftHasLoaded)
{
    seed("local-11");
    open();
    // No page is drawn here: the read starts when the load ends, not when the style card draws.
    EXPECT_TRUE(waitUntil([&] { return controller->styleProfile().has_value(); }));
    // Compares ids, so it shows that the page read the profile belonging to this post and not some
    // other one.
    EXPECT_EQ(
        controller->styleProfile()->id, await(ref().read(styleProfileRepoProvider)->getProfileForPostId(postId)).id);
}

TEST_F(ComposePolishTest, OverridesReduceAndPersistAfterTheirPauses)
{
    seed("local-8");
    open();
    StyleProfile profile = await(ref().read(styleProfileRepoProvider)->getProfileForPostId(postId));
    controller->overrides().setStyleOverridesEnabled(profile, true);
    // Switching the overrides on starts them from the profile's own values, so nothing changes
    // until the user moves a control.
    EXPECT_EQ(state().toneOverride, profile.casualFormal);
    // The page state changes at once, but the post's row is written after a pause. The running
    // timer shows that the save is still due.
    EXPECT_TRUE(controller->isTimerActive(ComposeTimer::styleControlOverrides));
    // Out of range on purpose: 1.4 is held to 1.0. The emoji level is trimmed and put in lower
    // case, so " HIGH " becomes "high".
    controller->overrides().setToneOverride(1.4);
    controller->overrides().setEmojiLevelOverride(" HIGH ");
    EXPECT_EQ(state().toneOverride, 1.0);
    EXPECT_EQ(state().emojiLevelOverride, "high");
    EXPECT_TRUE(
        waitUntil([&] { return postRow(postId).toneOverride == 1.0 && postRow(postId).emojiLevelOverride == "high"; }));
    controller->overrides().setStyleOverridesEnabled(profile, false);
    EXPECT_TRUE(waitUntil([&] { return !postRow(postId).toneOverride.has_value(); })) << "off clears the post's values";

    controller->overrides().setVoiceModesOverrideEnabled(true);
    // The strength the page starts from when voice modes are switched on without a value set by
    // the user.
    EXPECT_EQ(state().modeStrengthOverride, 0.4);
    // The preset follows the typed text: one known mode, in whatever case, selects that preset,
    // while a list of two becomes "custom".
    controller->overrides().setVoiceModesOverrideText("Humorous");
    EXPECT_EQ(state().voiceModePreset, "humorous");
    controller->overrides().setVoiceModesOverrideText("humorous, Dry sarcasm");
    EXPECT_EQ(state().voiceModePreset, "custom");
    controller->overrides().setVoiceModePreset(QString("custom"));
    EXPECT_EQ(state().voiceModesOverrideText, "humorous, Dry sarcasm") << "custom keeps the typed modes";
    // The row holds mode ids, not the typed words: "humorous, Dry sarcasm" is split at the comma
    // and stored as "humorous" and "dry_sarcasm".
    EXPECT_TRUE(waitUntil([&] {
        return postRow(postId).voiceModesOverride == QStringList{"humorous", "dry_sarcasm"};
    }));
    // A named preset, unlike "custom", replaces the typed modes both on the page and, after the
    // pause, in the row.
    controller->overrides().setVoiceModePreset(QString("mentoring"));
    EXPECT_EQ(state().voiceModesOverrideText, "mentoring");
    EXPECT_TRUE(waitUntil([&] { return postRow(postId).voiceModesOverride == QStringList{"mentoring"}; }));
}

} // namespace
