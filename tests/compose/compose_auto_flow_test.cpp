/*
 * Runs the compose page's auto flow step by step and as a whole: a draft text from the polish
 * preview route, its write to the draft, a landscape and a portrait cover, the platform variants,
 * then a verdict with a status line and a message. A test scripts the backend routes it needs,
 * opens a controller on one post with one stored draft, and compares controller state, stored rows
 * and the requests the backend received. The fixture's scope must exist before the controller, and
 * the controller must go before the scope. Failed backend answers are expected to give way to
 * local results, while a failed database write ends the run.
 */
#include "compose/auto_flow_rules.h"
#include "compose/compose_controller.h"
#include "compose/compose_polish_rules.h"
#include "compose/compose_variant_rules.h"
#include "config/app_providers.h"
#include "core/platform_providers.h"
#include "core/transient_message_host.h"
#include "data/db/tables/style_profiles_table.h"
#include "data/network/api_auth_client.h"
#include "data/network/api_auth_session.h"
#include "data/network/network_logging_client.h"
#include "data/network/network_providers.h"
#include "data/repos/draft_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/source_repo.h"
#include "data/repos/variant_repo.h"
#include "platform/secure_storage.h"
#include "support/fake_backend.h"
#include "support/fake_sync_store.h"
#include "support/platform_fakes.h"
#include "support/project_scope_fixture.h"
#include "support/recording_hosts.h"
#include "support/recording_network_log.h"
#include "writing/auto_flow_fallbacks.h"
#include "writing/cover_image_service.h"
#include "writing/wizard_templates.h"

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// A 1x1 PNG as the cover route hands it over.
const QString kPngUri =
    QStringLiteral("data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8"
                   "z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
// Passes every check of the local rubric for a general post.
const QString kReadyText = QStringLiteral(
    "I cut our build time from 14 minutes to 6 after a recent cache change.\n"
    "The data from 30 runs showed the gain, but the tradeoff is a colder first build.\nWould you take that deal?");

// Gives variants requests a time limit of one second (the client's own limit is minutes).
class ShortVariantsTimeLimit final : public HttpClient {
public:
    explicit ShortVariantsTimeLimit(std::shared_ptr<HttpClient> inner) : inner_(std::move(inner)) {}
    // Sits between the authenticating client and the logging client, so the header it adds travels
    // inward with the request.
    Task<HttpResponse> send(HttpRequest request) override
    {
        // The suffix matches the variants route whatever the draft id is; polish, cover and tag
        // requests pass through with their headers untouched.
        if (request.url.path().endsWith("/variants"))
            request.headers.set(NetworkLoggingClient::kTimeoutHeader, "1");
        return inner_->send(std::move(request));
    }

private:
    std::shared_ptr<HttpClient> inner_;
};

// One answer item per platform of composeVariantPlatforms, in that order. The ready run expects
// the literal text Variants=9, so a change in the number of platforms has to be followed there.
Json nineItems()
{
    Json list = Json::array();
    for (const QString& p : composeVariantPlatforms())
        list.push_back(Json{{"platform", toStd(p)}, {"text", "Version for " + toStd(p)}, {"llm_used", true}});
    return list;
}

// The auto flow against a real database file, the fake backend (draft, cover and variants
// routes, the sync store) and a fixed clock.
class ComposeAutoFlowTest : public ProjectScopeTest {
protected:
    // Order matters here: the scope is started with its overrides before any provider is read,
    // then the rows are created, then the post is made active.
    void SetUp() override
    {
        // The session is given the plain client directly, so its own requests do not pass through
        // the variants time limit or the authenticating wrapper.
        auto session = std::make_shared<ApiAuthSession>(backend.baseUrl(), plain,
            std::make_shared<MemorySecureStorage>(), std::make_shared<MemoryPreferencesStore>());
        const std::shared_ptr<HttpClient> inner = std::make_shared<ShortVariantsTimeLimit>(plain);
        startScope({appRuntimeConfigProvider.overrideWithValue(AppRuntimeConfig{}),
            apiBaseUrlProvider.overrideWithValue(backend.baseUrl()),
            httpClientProvider.overrideWithValue(std::make_shared<ApiAuthClient>(inner, session, backend.baseUrl())),
            messageHostProvider.overrideWithValue(std::shared_ptr<TransientMessageHost>(messages))});
        watchScope();
        // open() waits for the tag refresh to end, so this route gets an answer in every test; an
        // empty list adds no tags.
        backend.on("POST", "/tags/suggest", FakeResponse::json(200, Json{{"tags", Json::array()}}));
        projectId = project("Launch");
        postId = post("Harbour lights", projectId);
        setActivePostSelection(ref(), postId, projectId);
        // The active post reaches its provider some time after the selection is set; a controller
        // opened earlier could find no post to load a draft for.
        EXPECT_TRUE(waitUntil([&] { return ref().read(activePostProvider).has_value(); }));
        sourceId = await(
            ref()
                .read(sourceRepoProvider)
                ->createSourceItem({.type = "note", .title = "Cache notes", .userNote = "note", .postId = postId}));
        // The id is fixed because the scripted cover and variants routes carry it in their paths,
        // and draftRow() looks the row up by it.
        await(ref()
                  .read(draftRepoProvider)
                  ->createDraft("Body text", "general_post", postId, {.id = QString("draft_1")}));
    }
    void TearDown() override
    {
        // The controller was built with the scope's ref, so it has to be destroyed while the scope
        // still exists.
        controller.reset();
        ProjectScopeTest::TearDown();
    }

    // Opens the page and returns once it is idle. Confirmations are answered yes, navigation is
    // dropped, and work meant for after the frame is collected in frames until a test runs it.
    ComposeController& open(ComposeRouteArgs route = {})
    {
        ComposeController::Deps deps;
        deps.clock = clock;
        deps.messages = messages;
        deps.confirm = [](QString, QString, QString) -> Task<bool> { co_return true; };
        deps.go = [](QString) {};
        // Nothing calls these on its own, which lets the entry run test see the state between
        // scheduling a run and starting it.
        deps.afterFrame = [this](std::function<void()> run) { frames.push_back(std::move(run)); };
        deps.autoFlow.askAutoFlowInput = [this](AutoFlowInput defaults) -> Task<std::optional<AutoFlowInput>> {
            askedDefaults = defaults;
            // Left empty, dialogAnswer stands for a cancelled dialog; the defaults offered are
            // kept either way for the test to look at.
            auto answer = dialogAnswer;
            co_return answer;
        };
        // The new controller is built before the assignment would destroy an old one, so a test
        // that reopens the page resets the controller first.
        controller = std::make_unique<ComposeController>(ref(), std::move(route), std::move(deps));
        EXPECT_TRUE(waitUntil([&] { return !controller->state().isLoading; }));
        // Waiting for the tags too means their request is finished before a test starts its run,
        // rather than going on beside it.
        EXPECT_TRUE(waitUntil([&] { return !controller->state().isRefreshingTags; }));
        return *controller;
    }
    // Reads through the controller, so it must not be called between controller.reset() and the
    // next open().
    const ComposeScreenState& state() { return controller->state(); }
    // Dereferences the lookup without a check: the row has to exist and the drafts table has to be
    // readable.
    Draft draftRow() { return *await(ref().read(draftRepoProvider)->getDraftById("draft_1")); }
    // Covers are kept among the post's source items. The filter leaves out the note made in SetUp,
    // so a post without covers gives an empty list although it has a source.
    std::vector<SourceItem> versions()
    {
        return cover_version::coverVersionsOf(
            await(ref().read(sourceRepoProvider)->getRecentSourceItemsForPost({postId, projectId, false, true})),
            postId);
    }
    // Builds the expected fallback text the way the flow does: the fallback draft first, then the
    // local polish with the post's banned phrases and the page's current strictness. It needs an
    // open controller, and a test that changes the strictness must call it afterwards.
    QString localDraft(const AutoFlowInput& input)
    {
        const StyleProfile profile = await(controller->styleProfileForPost(postId));
        return _fallbackPolishText(profile.bannedPhrases,
            buildAutoFlowFallbackDraft(
                "general_post", input.libraryDirection, input.project, input.sourceDirection, input.topics),
            state().humanizeStrictness);
    }
    void scriptCovers(FakeResponse answer) { backend.on("POST", "/drafts/draft_1/cover-image", std::move(answer)); }
    void scriptVariants(FakeResponse answer) { backend.on("POST", "/drafts/draft_1/variants", std::move(answer)); }
    // Runs the flow to its end and checks that the running flag is cleared, whether the run
    // succeeded, had gaps or failed.
    void run(AutoFlowInput input = {"Launch", "Caching", "", ""})
    {
        await(controller->autoFlow().run(input));
        EXPECT_FALSE(state().isRunningAutoFlow);
    }

    // Declared before store, whose initialiser takes a reference to it; members are destroyed in
    // reverse, so the backend also outlives the store.
    FakeBackend backend;
    FakeSyncStore store{backend};
    // Five seconds is longer than the 3000 ms delay in the time-out test, so there the one second
    // header is what ends the request.
    std::shared_ptr<NetworkLoggingClient> plain = std::make_shared<NetworkLoggingClient>(
        std::chrono::milliseconds(5000), std::make_shared<RecordingNetworkLog>());
    std::shared_ptr<RecordingMessageHost> messages = std::make_shared<RecordingMessageHost>();
    std::unique_ptr<ComposeController> controller;
    std::vector<std::function<void()>> frames;
    // Stays empty until the dialog is asked for, which shows whether runFromDialog got that far.
    std::optional<AutoFlowInput> askedDefaults;
    std::optional<AutoFlowInput> dialogAnswer;
    QString projectId, postId, sourceId;
};

// Calls the draft step alone, once per scripted answer, and checks both sides: the text and reason
// that come back, and the request that went out, which must be the same whatever the answer.
TEST_F(ComposeAutoFlowTest, DraftStepSendsTheSkeletonAndDegradesToTheLocalDraft)
{
    open();
    // The fields are project, topics, source direction and library direction. The blank third one
    // is there to show that it is dropped from the request.
    const AutoFlowInput input{"Launch", "Caching", "  ", "Infra tags"};
    const QString local = localDraft(input);
    // In the first case llm_used is true, so the short text stays although it fails checks, but
    // the local rules still turn "It is very good.", three line breaks and "Short." into "It is
    // good.", one line break and "Short.". The second case differs mainly in llm_used being false,
    // and there the failing text is replaced.
    struct Case {
        const char* name;
        FakeResponse answer;
        std::optional<QString> text; // none: the local draft
        bool llmUsed;
        // Compared as a prefix, so the dropped connection may add its own detail after "request
        // failed: ". The answer's " quota " is expected without its blanks.
        QString reason; // empty: none
    } cases[] = {
        {"model text keeps failing checks, local rules still apply",
            FakeResponse::json(200, {{"canonical_markdown", "It is very good.\n\n\nShort."}, {"llm_used", true}}),
            QString("It is good.\nShort."), true, ""},
        {"backup text failing a check is replaced",
            FakeResponse::json(200, {{"canonical_markdown", "Short."}, {"llm_used", false}}), std::nullopt, false,
            "local fallback draft applied"},
        {"backup text passing every check stays",
            FakeResponse::json(200, {{"canonical_markdown", toStd(kReadyText)}, {"fallback_reason", " quota "}}),
            kReadyText, false, "quota"},
        {"503 without a body", FakeResponse::empty(503), std::nullopt, false, "HTTP 503"},
        {"empty text", FakeResponse::json(200, {{"canonical_markdown", "  "}, {"llm_used", true}}), std::nullopt, false,
            "HTTP 200"},
        {"detail of a failure", FakeResponse::json(500, {{"detail", "Model offline"}}), std::nullopt, false,
            "Model offline"},
        {"no answer at all", FakeResponse::dropped(), std::nullopt, false, "request failed: "},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, sent[0] below would be the first case's request in every round.
        backend.clearRequests();
        backend.on("POST", "/drafts/polish_preview", c.answer);
        const AutoFlowDraftResult result = await(controller->autoFlow().generateDraft(input, "draft_1"));
        EXPECT_EQ(result.markdown, c.text.value_or(local));
        EXPECT_EQ(result.llmUsed, c.llmUsed);
        // An empty expected reason is a prefix of anything, so this line proves nothing for the
        // first case; the check on has_value below covers it.
        EXPECT_TRUE(result.fallbackReason.value_or("").startsWith(c.reason)) << result.fallbackReason->toStdString();
        EXPECT_EQ(result.fallbackReason.has_value(), !c.reason.isEmpty());
        const auto sent = backend.requestsTo("POST", "/drafts/polish_preview");
        // At least one, not exactly one: the number of attempts is not what this test fixes, and
        // the first request is enough to compare.
        ASSERT_GE(sent.size(), 1u);
        const Json body = sent[0].json();
        // What is sent is the empty template filled with the directions, not the draft's stored
        // "Body text". The blank source direction goes in as an empty string.
        EXPECT_EQ(fromStd(body["canonical_markdown"].get<std::string>()),
            buildWizardDraftTemplate("Infra tags", "Launch", "", WizardDraftTemplateType::defaultDraft, "Caching")
                .trimmed());
        EXPECT_EQ(fromStd(body["polish_instruction"].get<std::string>()), _buildAutoFlowInstruction(input));
        EXPECT_EQ(body["content_type"], "general_post");
        QStringList ids;
        for (const Json& source : body["source_materials"])
            ids << fromStd(source["id"].get<std::string>());
        // The order is part of the check: the post's real source comes first, then the items made
        // from the typed directions.
        EXPECT_EQ(ids, QStringList({sourceId, "auto_library_direction", "auto_topics_direction"}))
            << "the blank source direction is left out";
    }
}

// Calls the cover step alone. Each answer, good or bad, must add one version; whether the post
// itself shows it depends on the apply argument.
TEST_F(ComposeAutoFlowTest, CoverStepsStoreAVersionOrALocalCover)
{
    open();
    const Post post = postRow(postId);
    struct Case {
        const char* name;
        FakeResponse answer;
        bool apply;
        // Also a prefix. For the failed request it stops after "Reason: ", leaving the wording of
        // the failure open.
        QString note;
        bool svg;
    } cases[] = {
        {"image answer, applied",
            FakeResponse::json(200,
                {{"image_data_uri", toStd(kPngUri)}, {"prompt", "Harbour"}, {"revised_prompt", "Harbour at dusk"},
                    {"model", "img-2"}, {"llm_used", true}}),
            true, "Harbour at dusk [auto:1536x1024 img-2]", false},
        {"answer without an image", FakeResponse::json(200, {{"prompt", "p"}, {"fallback_reason", "quota"}}), false,
            "Local fallback cover [1536x1024]. Reason: quota", true},
        {"answer without an image or a reason", FakeResponse::json(200, {{"prompt", "p"}}), false,
            "Local fallback cover [1536x1024]. Reason: empty image payload", true},
        {"failed request", FakeResponse::json(500, {{"detail", "boom"}}), true,
            "Local fallback cover [1536x1024]. Reason: ", true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the post's cover between cases; otherwise the cover applied by the first case
        // would still be there when the second expects none.
        await(ref().read(postRepoProvider)->updatePostCover(postId, std::nullopt, std::nullopt, std::nullopt));
        // The new version is found by comparing ids before and after, because with a fixed clock
        // the times of the versions need not tell them apart.
        QStringList before;
        for (const SourceItem& item : versions())
            before << item.id;
        scriptCovers(c.answer);
        const bool ok = await(controller->autoFlow().generateCover(
            c.apply, "draft_1", post, kAutoFlowLandscapeHint, kAutoFlowLandscapeSize));
        EXPECT_TRUE(ok) << "a local cover counts as stored";
        const std::vector<SourceItem> list = versions();
        ASSERT_EQ(list.size(), std::size_t(before.size() + 1));
        // Safe to dereference because the size check above stops the test unless the list holds
        // one more item than before.
        const SourceItem newest =
            *std::find_if(list.begin(), list.end(), [&](const SourceItem& item) { return !before.contains(item.id); });
        EXPECT_TRUE(newest.userNote.value_or("").startsWith(c.note)) << newest.userNote->toStdString();
        EXPECT_EQ(newest.url.value_or("").startsWith("data:image/svg+xml"), c.svg);
        const Post stored = postRow(postId);
        // With apply false the version is stored, but the post stays without a cover.
        EXPECT_EQ(stored.coverImageDataUri.has_value(), c.apply);
        if (c.apply) {
            EXPECT_EQ(*stored.coverImageDataUri, newest.url.value_or(""));
        }
        EXPECT_TRUE(state().lastCoverGeneratedAt.has_value());
    }
    // The requests are not cleared in the loop, so front() is the one sent by the first case.
    const Json sent = backend.requestsTo("POST", "/drafts/draft_1/cover-image").front().json();
    EXPECT_EQ(sent["size"], kAutoFlowLandscapeSize);
}

// The run without any gap. The text passes the rubric, both covers come back as images and every
// platform gets a variant, which is what the verdict of ready rests on.
TEST_F(ComposeAutoFlowTest, ReadyRunAppliesTheDraftCoversAndVariants)
{
    open();
    backend.on("POST", "/drafts/polish_preview",
        FakeResponse::json(200, {{"canonical_markdown", toStd(kReadyText)}, {"llm_used", true}}));
    scriptCovers(FakeResponse::json(200, {{"image_data_uri", toStd(kPngUri)}, {"prompt", "p"}, {"model", "img"}}));
    scriptVariants(FakeResponse::json(200, {{"variants", nineItems()}}));
    run({"Launch", "Caching", "", ""});

    EXPECT_EQ(state().autoFlowReady, std::optional<bool>(true));
    // The counts come from the scripted answers: nine items from nineItems(), and two covers, one
    // for each size checked below.
    EXPECT_EQ(state().autoFlowStatus,
        std::optional<QString>("Auto flow complete: ready for publish. Variants=9, checklist=10/10, covers=2."));
    EXPECT_EQ(messages->texts().last(), "Auto flow complete: ready for publish");
    EXPECT_EQ(draftRow().canonicalMarkdown, kReadyText);
    EXPECT_EQ(state().editorText, kReadyText);
    // The generated instruction belongs to the draft and to the page's field; the post must not
    // inherit it, so its own column is still empty.
    EXPECT_EQ(draftRow().polishInstruction, _buildAutoFlowInstruction({"Launch", "Caching", "", ""}));
    EXPECT_EQ(state().polishInstructionText, *draftRow().polishInstruction);
    EXPECT_FALSE(postRow(postId).polishInstruction.has_value()) << "the post's own instruction stays";
    EXPECT_TRUE(state().lastDraftPolishedAt.has_value());
    const auto sizes = backend.requestsTo("POST", "/drafts/draft_1/cover-image");
    ASSERT_EQ(sizes.size(), 2u);
    // Landscape is asked for before portrait, so the order of the requests is checked along with
    // their sizes.
    EXPECT_EQ(sizes[0].json()["size"], kAutoFlowLandscapeSize);
    EXPECT_EQ(sizes[1].json()["size"], kAutoFlowPortraitSize);
    EXPECT_EQ(versions().size(), 2u);
}

// All three routes fail, yet the run reaches its end: the draft and covers are made locally, and
// the variants, which have no local substitute here, are reported as a gap.
TEST_F(ComposeAutoFlowTest, EveryBackendStepFailingEndsWithLocalResultsAndGaps)
{
    open();
    const AutoFlowInput input{"Launch", "Caching", "", ""};
    backend.on("POST", "/drafts/polish_preview", FakeResponse::empty(503));
    scriptCovers(FakeResponse::json(502, {{"detail", "Image backend down"}}));
    scriptVariants(FakeResponse::json(500, {{"detail", "Variants down"}}));
    run(input);

    const QString local = localDraft(input);
    EXPECT_EQ(draftRow().canonicalMarkdown, local);
    EXPECT_EQ(state().editorText, local);
    const std::vector<SourceItem> covers = versions();
    // Two local covers, one for each requested size, just as with a working backend.
    ASSERT_EQ(covers.size(), 2u);
    for (const SourceItem& cover : covers)
        EXPECT_TRUE(cover.url.value_or("").startsWith("data:image/svg+xml")) << "drawn here";
    EXPECT_TRUE(postRow(postId).coverImageDataUri.value_or("").startsWith("data:image/svg+xml"));
    EXPECT_EQ(state().autoFlowReady, std::optional<bool>(false));
    ASSERT_TRUE(state().autoFlowStatus.has_value());
    EXPECT_TRUE(state().autoFlowStatus->startsWith("Auto flow complete with gaps. Needs: "))
        << state().autoFlowStatus->toStdString();
    // The two checks on the status belong together: a failed variants step is listed as a need,
    // while a cover step that fell back is not.
    EXPECT_TRUE(state().autoFlowStatus->contains("variants")) << state().autoFlowStatus->toStdString();
    EXPECT_FALSE(state().autoFlowStatus->contains("cover generation")) << "local covers count";
    EXPECT_TRUE(state().variantError.has_value());
    EXPECT_EQ(messages->texts().last(), "Auto flow complete with issues");
}

// Draft and covers succeed here, so the variants time-out is the one need the status may name.
TEST_F(ComposeAutoFlowTest, VariantsTimingOutMakeTheOutcomeGappy)
{
    open();
    backend.on("POST", "/drafts/polish_preview",
        FakeResponse::json(200, {{"canonical_markdown", toStd(kReadyText)}, {"llm_used", true}}));
    scriptCovers(FakeResponse::json(200, {{"image_data_uri", toStd(kPngUri)}, {"prompt", "p"}}));
    // The answer itself is complete and correct; held back for 3000 ms against a limit of one
    // second, it comes too late to count.
    scriptVariants(
        FakeResponse::json(200, {{"variants", nineItems()}}).withHeaderDelay(std::chrono::milliseconds(3000)));
    run();
    ASSERT_TRUE(state().variantError.has_value());
    EXPECT_EQ(*state().variantError, "Variant generation failed: The server did not answer in time. Try again.");
    EXPECT_EQ(state().autoFlowStatus, std::optional<QString>("Auto flow complete with gaps. Needs: variants."));
    EXPECT_EQ(state().autoFlowReady, std::optional<bool>(false));
}

// Text typed before the run is saved first, then replaced by the generated draft. A pending editor
// save that survived the start could later put the typed words back over the result.
TEST_F(ComposeAutoFlowTest, TypedWordsAreNotWrittenOverTheGeneratedDraft)
{
    open();
    // The 700 ms delay keeps the generation open long enough to see the typed text and the
    // instruction in the database first.
    backend.on("POST", "/drafts/polish_preview",
        FakeResponse::json(200, {{"canonical_markdown", toStd(kReadyText)}, {"llm_used", true}})
            .withHeaderDelay(std::chrono::milliseconds(700)));
    scriptCovers(FakeResponse::json(500, {}));
    scriptVariants(FakeResponse::json(200, {{"variants", nineItems()}}));
    controller->setEditorText("typed just now");
    controller->setPolishInstructionText("my instruction");
    // Guards the test itself: without a pending save, the check after the start would pass for no
    // reason.
    ASSERT_TRUE(controller->isTimerActive(ComposeTimer::editor));
    // Not awaited, so the lines below see the page as the run leaves it at its first wait: marked
    // as running, with the editor's timer stopped.
    auto running = controller->autoFlow().run({"Launch", "", "", ""});
    EXPECT_TRUE(state().isRunningAutoFlow);
    EXPECT_FALSE(controller->isTimerActive(ComposeTimer::editor)) << "the typed text is stored at the start";
    EXPECT_TRUE(waitUntil([&] { return draftRow().canonicalMarkdown == "typed just now"; }));
    EXPECT_TRUE(waitUntil([&] { return postRow(postId).polishInstruction == QString("my instruction"); }));
    await(std::move(running));
    // Gives a leftover editor save time to fire before the rows are read.
    QTest::qWait(700);
    EXPECT_EQ(draftRow().canonicalMarkdown, kReadyText);
    EXPECT_EQ(state().editorText, kReadyText);
    EXPECT_EQ(draftRow().polishInstruction, _buildAutoFlowInstruction({"Launch", "", "", ""}));
    // The typed instruction stays with the post, although the draft now carries the generated one.
    EXPECT_EQ(postRow(postId).polishInstruction, QString("my instruction"));
}

// The run has to notice that the row changed since it began. It then keeps the row, shows that
// text in the editor and reports it instead of a normal outcome.
TEST_F(ComposeAutoFlowTest, ANewerTextThatReachedTheDraftDuringTheRunIsKept)
{
    open();
    backend.on("POST", "/drafts/polish_preview",
        FakeResponse::json(200, {{"canonical_markdown", toStd(kReadyText)}, {"llm_used", true}})
            .withHeaderDelay(std::chrono::milliseconds(300)));
    scriptCovers(FakeResponse::json(500, {}));
    auto running = controller->autoFlow().run({"Launch", "", "", ""});
    // The request must be under way before the row is changed; a change made earlier would simply
    // be the text the run starts from.
    ASSERT_TRUE(waitUntil([&] { return backend.requestsTo("POST", "/drafts/polish_preview").size() == 1; }));
    // Another device's text arrives with a pull while the draft is being generated.
    await(ref().read(appDatabaseProvider)->run([](DbTx& tx) {
        // Written straight into the table and not through the draft repo or the controller, with a
        // sync status to match, so it does not look like an edit made on this page.
        DraftsCompanion row;
        row.canonicalMarkdown = QStringLiteral("newer text from elsewhere");
        row.syncStatus = QStringLiteral("synced");
        tx.update(row, Where::eq(QStringLiteral("id"), QStringLiteral("draft_1")));
    }));
    await(std::move(running));
    EXPECT_EQ(draftRow().canonicalMarkdown, "newer text from elsewhere");
    EXPECT_TRUE(waitUntil([&] { return state().editorText == "newer text from elsewhere"; }));
    EXPECT_EQ(messages->texts().back(), newerTextKeptMessage("draft"));
    EXPECT_EQ(state().autoFlowStatus, newerTextKeptMessage("draft"));
    EXPECT_FALSE(state().isRunningAutoFlow);
    EXPECT_TRUE(backend.requestsTo("POST", "/drafts/draft_1/cover-image").empty()) << "the run ends there";
}

// The test keeps the task after the controller is gone, so the run resumes when the answer
// arrives. It may still write the draft, but must not go on to covers or variants.
TEST_F(ComposeAutoFlowTest, ClosingThePageStopsTheRunAfterTheDraftWrite)
{
    open();
    backend.on("POST", "/drafts/polish_preview",
        FakeResponse::json(200, {{"canonical_markdown", toStd(kReadyText)}, {"llm_used", true}})
            .withHeaderDelay(std::chrono::milliseconds(300)));
    scriptCovers(FakeResponse::json(200, {{"image_data_uri", toStd(kPngUri)}, {"prompt", "p"}}));
    auto running = controller->autoFlow().run({"Launch", "", "", ""});
    ASSERT_TRUE(waitUntil([&] { return backend.requestsTo("POST", "/drafts/polish_preview").size() == 1; }));
    // Closed while the answer is held back by its 300 ms delay, so the draft has not been written
    // yet.
    controller.reset();
    await(std::move(running));
    EXPECT_TRUE(waitUntil([&] { return draftRow().canonicalMarkdown == kReadyText; }))
        << "the answer that arrived is kept";
    // Time for a cover request to show up, if the run were still going on; an immediate check
    // would prove little.
    QTest::qWait(200);
    EXPECT_TRUE(backend.requestsTo("POST", "/drafts/draft_1/cover-image").empty()) << "no step after the close";
    EXPECT_TRUE(versions().empty());
}

// Backend failures have local substitutes, a failed write has none: the run stops, is marked as
// not ready, and shows the same text as status and message.
TEST_F(ComposeAutoFlowTest, AnErrorOutsideTheFallbacksFailsTheRun)
{
    open();
    backend.on("POST", "/drafts/polish_preview",
        FakeResponse::json(200, {{"canonical_markdown", toStd(kReadyText)}, {"llm_used", true}}));
    // The draft can no longer be written: a database failure, not a backend one.
    await(ref().read(appDatabaseProvider)->run([](DbTx& tx) {
        // With the table renamed, the write fails after the text was generated. draftRow() cannot
        // be used in this test for the same reason.
        tx.customStatement(QStringLiteral("ALTER TABLE drafts RENAME TO drafts_gone"));
    }));
    run();
    ASSERT_TRUE(state().autoFlowStatus.has_value());
    EXPECT_TRUE(state().autoFlowStatus->startsWith("Auto flow failed: ")) << state().autoFlowStatus->toStdString();
    EXPECT_EQ(state().autoFlowReady, std::optional<bool>(false));
    EXPECT_EQ(messages->texts().last(), *state().autoFlowStatus);
    EXPECT_EQ(backend.requestsTo("POST", "/drafts/polish_preview").size(), 1u) << "the draft step ran";
    EXPECT_TRUE(backend.requestsTo("POST", "/drafts/draft_1/cover-image").empty());
}

// A route that asks for the auto flow gets one run per page: scheduled when the draft is loaded,
// started after the frame, fed with the values the dialog would offer.
TEST_F(ComposeAutoFlowTest, EntryRunStartsOnceAfterTheFrameWithTheDefaults)
{
    backend.on("POST", "/drafts/polish_preview", FakeResponse::empty(503));
    scriptCovers(FakeResponse::json(500, {}));
    scriptVariants(FakeResponse::json(200, {{"variants", nineItems()}}));
    ComposeRouteArgs route;
    route.autoFlow = true;
    route.draftId = "draft_1";
    route.draftTemplate = "no-such-template";
    open(route);
    EXPECT_EQ(state().draftTemplateType, WizardDraftTemplateType::defaultDraft) << "an unknown key";
    // Read before the run, to be compared with the request the run sends.
    const AutoFlowInput defaults = await(controller->autoFlow().buildDialogDefaults());
    EXPECT_EQ(defaults.project, "Launch");
    EXPECT_EQ(defaults.topics, "Harbour lights");
    EXPECT_TRUE(defaults.sourceDirection.contains("Cache notes")) << defaults.sourceDirection.toStdString();
    // Two state changes that must not schedule a second run while the first one still waits for
    // its frame.
    controller->setVariantPlatformFilter("x");
    controller->setVariantPlatformFilter("all");
    ASSERT_EQ(frames.size(), 1u) << "scheduled once, after the frame, by the controller that loaded the draft";
    EXPECT_TRUE(state().entryAutoFlowStarted);
    EXPECT_FALSE(state().isRunningAutoFlow);
    frames.front()();
    // The verdict is the last thing to be set, so this waits for all steps, under the longer bound
    // for a whole flow.
    ASSERT_TRUE(waitUntil([&] { return state().autoFlowReady.has_value(); }, kWholeFlowBoundMs));
    controller->setVariantPlatformFilter("x");
    // Other work may wait for the frame (the variant list's repairs); the run is not among it.
    for (std::size_t i = 1; i < frames.size(); ++i)
        frames[i]();
    EXPECT_FALSE(state().isRunningAutoFlow) << "never again on this page";
    EXPECT_EQ(backend.requestsTo("POST", "/drafts/polish_preview").size(), 1u) << "never again on this page";

    const Json body = backend.requestsTo("POST", "/drafts/polish_preview").front().json();
    // The request must carry the skeleton built from those defaults, which shows that the entry
    // run used them without asking.
    EXPECT_EQ(body["canonical_markdown"].get<std::string>(),
        buildWizardDraftTemplate(defaults.libraryDirection, defaults.project, defaults.sourceDirection,
            WizardDraftTemplateType::defaultDraft, defaults.topics)
            .trimmed()
            .toStdString());
    EXPECT_EQ(postRow(postId).draftTemplateType, QString("default_v1")) << "the route's key is stored as the default";
}

// Two ways in which nothing may happen: a dialog that is cancelled, and a run without an active
// post.
TEST_F(ComposeAutoFlowTest, DialogAndBlockedRuns)
{
    open();
    // Cancelled dialog: nothing runs.
    await(controller->autoFlow().runFromDialog());
    ASSERT_TRUE(askedDefaults.has_value());
    EXPECT_EQ(askedDefaults->project, "Launch");
    EXPECT_FALSE(state().autoFlowStatus.has_value());
    EXPECT_TRUE(backend.requestsTo("POST", "/drafts/polish_preview").empty());

    // No active post: blocked before anything is written.
    setActiveProjectSelection(ref(), project("Empty"), std::nullopt, false);
    // The project just made active has no post; both waits are needed so that run() meets a
    // settled page rather than one still switching.
    ASSERT_TRUE(waitUntil([&] { return !controller->activePost().has_value(); }));
    ASSERT_TRUE(waitUntil([&] { return !state().isLoading; }));
    // Drops earlier messages, so the list can be compared as a whole.
    messages->messages.clear();
    await(controller->autoFlow().run({"Launch", "", "", ""}));
    EXPECT_EQ(messages->texts(), QStringList({"Select a post and draft first"}));
    EXPECT_FALSE(state().autoFlowStatus.has_value());
    EXPECT_EQ(draftRow().canonicalMarkdown, "Body text");
    EXPECT_TRUE(backend.requestsTo("POST", "/drafts/polish_preview").empty());
}

// The template is chosen and reopened first, then the flow runs with it. While it runs, neither
// the template nor a second run may get in.
TEST_F(ComposeAutoFlowTest, TemplateChoiceIsStoredAndHeldWhileRunning)
{
    open();
    controller->autoFlow().setTemplate(WizardDraftTemplateType::news);
    ASSERT_TRUE(waitUntil([&] { return postRow(postId).draftTemplateType == QString("news"); }));
    // The stored row alone is not enough: the reopened page takes the post from this provider,
    // which follows the write a little later.
    ASSERT_TRUE(waitUntil([&] { return ref().read(activePostProvider)->draftTemplateType == QString("news"); }));
    controller.reset();
    open();
    EXPECT_EQ(state().draftTemplateType, WizardDraftTemplateType::news) << "reopened with the stored choice";

    backend.on("POST", "/drafts/polish_preview",
        FakeResponse::json(200, {{"canonical_markdown", toStd(kReadyText)}, {"llm_used", true}})
            .withHeaderDelay(std::chrono::milliseconds(300)));
    scriptCovers(FakeResponse::json(500, {}));
    scriptVariants(FakeResponse::json(200, {{"variants", nineItems()}}));
    auto running = controller->autoFlow().run({"Launch", "", "", ""});
    controller->autoFlow().setTemplate(WizardDraftTemplateType::blog);
    EXPECT_EQ(state().draftTemplateType, WizardDraftTemplateType::news) << "held while the flow runs";
    // The ignored run returns at once, while the first is still held by the 300 ms delay; that is
    // why the flag is still set on the next line.
    await(controller->autoFlow().run({"Second", "", "", ""}));
    EXPECT_TRUE(state().isRunningAutoFlow) << "a second run while one goes on is ignored";
    await(std::move(running));
    EXPECT_FALSE(state().isRunningAutoFlow);
    ASSERT_EQ(backend.requestsTo("POST", "/drafts/polish_preview").size(), 1u);
    const Json body = backend.requestsTo("POST", "/drafts/polish_preview").front().json();
    // Built with "Launch" and the news template: neither the second run's project nor the refused
    // blog choice reached the request.
    EXPECT_EQ(body["canonical_markdown"].get<std::string>(),
        buildWizardDraftTemplate("", "Launch", "", WizardDraftTemplateType::news, "").trimmed().toStdString());
    EXPECT_EQ(postRow(postId).draftTemplateType, QString("news"));
}

} // namespace
