// Writers that act on a copy taken earlier (a post shown in a header or list, a variant text
// sent with a request) while another device on the same account changes the same rows: none of
// them writes its older copy over the other device's change.

#include "compose/auto_flow_rules.h"
#include "compose/compose_controller.h"
#include "compose/compose_post_scope_actions.h"
#include "config/app_providers.h"
#include "core/platform_providers.h"
#include "core/transient_message_host.h"
#include "data/network/api_auth_client.h"
#include "data/network/api_auth_session.h"
#include "data/network/network_logging_client.h"
#include "data/network/network_providers.h"
#include "data/repos/draft_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/source_repo.h"
#include "data/repos/style_profile_repo.h"
#include "data/repos/variant_repo.h"
#include "data/sync/sync_providers.h"
#include "platform/secure_storage.h"
#include "sources/project_screen_controller.h"
#include "support/fake_backend.h"
#include "support/fake_sync_store.h"
#include "support/manual_timers.h"
#include "support/platform_fakes.h"
#include "support/project_scope_fixture.h"
#include "support/recording_hosts.h"
#include "support/recording_network_log.h"
#include "support/second_device.h"
#include "support/test_printing.h"
#include "wizard/style_step_controller.h"
#include "wizard/topic_step_controller.h"
#include "writing/variant_generation_service.h"
#include "writing/writing_providers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace corvanta;
using namespace corvanta::testing;

// Named: a unity build shares one anonymous namespace between the files of a program.
namespace missed_writers_test {

const QString kDraft = QStringLiteral("draft_missed_writers");
const QString kVariant = QStringLiteral("variant_linkedin");
// Body that LegacyLinkedInRepair stores before it calls the repair: three labelled bullet lines in
// one text.
const QString kLegacyOutline = QStringLiteral("- Context: a\n- Tactic: b\n- Result to watch: c");

// Fixture with two devices on one account. Device A is the provider scope under test, with its
// real repositories, sync service and controllers; device B is `b`, with its own database and
// repositories. Both sync through `store` on `backend`, so a change on one side reaches the other
// only after the writer's device syncs and then the reader's device syncs.
class MissedWritersTwoDeviceTest : public ProjectScopeTest {
public:
    using DataContainerTest::ref;
    // Builds one post with a source item, a draft and a LinkedIn variant on A, then brings B
    // level. Both devices start a test with the same rows, so later differences come from the
    // test's own steps.
    void SetUp() override
    {
        auto plain = std::make_shared<NetworkLoggingClient>(
            std::chrono::milliseconds(20000), std::make_shared<RecordingNetworkLog>());
        // The session takes the plain client because the authenticating client below needs a
        // finished session: it is built over both, and the scope hands it out as the HTTP client.
        auto session =
            std::make_shared<ApiAuthSession>(backend.baseUrl(), plain, std::make_shared<MemorySecureStorage>(), prefs);
        startScope({
            appRuntimeConfigProvider.overrideWithValue(AppRuntimeConfig{}),
            apiBaseUrlProvider.overrideWithValue(backend.baseUrl()),
            httpClientProvider.overrideWithValue(std::make_shared<ApiAuthClient>(plain, session, backend.baseUrl())),
            messageHostProvider.overrideWithValue(std::shared_ptr<TransientMessageHost>(messages)),
        });
        watchScope();
        from = project("From");
        to = project("To");
        // The profile has to exist before the post that refers to it. The post tests later check
        // on B that this link is still there.
        profile = await(ref().read(styleProfileRepoProvider)->createProfile({.voiceName = QStringLiteral("Own")}));
        postId = post("Tool sprawl", from, {.goal = QStringLiteral("Loaded goal"), .styleProfileId = profile});
        sourceId = await(ref().read(sourceRepoProvider)
                             ->createSourceItem({.type = QStringLiteral("note"), .userNote = QStringLiteral("loaded note"),
                                 .postId = postId}));
        await(ref().read(draftRepoProvider)
                  ->createDraft("loaded", QStringLiteral("general_post"), postId, {.id = kDraft}));
        variants = ref().read(variantRepoProvider);
        await(variants->createVariant(variantText, kDraft, QStringLiteral("linkedin"), kVariant));
        setActivePostSelection(ref(), postId, from);
        ASSERT_TRUE(waitUntil([&] { return ref().read(activePostProvider).has_value(); }));
        // A sends its rows first and B fetches them second. The other way round B would still be
        // empty and the check below would fail.
        syncA();
        b.sync();
        ASSERT_EQ(variantOn(b), variantText);
        // The older copy: taken while both devices agree and before a test changes anything, then
        // handed to the post writers as the post a page was still showing.
        loaded = postRow(postId);
    }
    void TearDown() override
    {
        // A test that stopped early may leave a request handler waiting on the gate, so it is
        // opened here. `releasedOnce` guards this because a second `set_value` on the same promise
        // throws.
        if (!releasedOnce)
            release.set_value();
        // The controller was built on this scope's `ref()`, so it goes before the base class takes
        // the scope down.
        controller.reset();
        ProjectScopeTest::TearDown();
    }

    // Creates the compose controller for the shared draft. What it loads here is the state its
    // writers start from, so the moment of the call decides how old their copy is.
    void open()
    {
        ComposeController::Deps deps;
        deps.clock = clock;
        deps.messages = messages;
        // Confirmations are answered with yes at once, while navigation and after-frame callbacks
        // are dropped, so a writer never waits for a user and no frame callback runs.
        deps.confirm = [](QString, QString, QString) -> Task<bool> { co_return true; };
        deps.go = [](QString) {};
        deps.afterFrame = [](std::function<void()>) {};
        controller = std::make_unique<ComposeController>(ref(), ComposeRouteArgs{.draftId = kDraft}, std::move(deps));
        // Waits for the variants as well as the draft row, because writers are handed
        // `controller->variants()` straight after this and an empty list would leave them nothing
        // to change.
        ASSERT_TRUE(waitUntil([&] {
            return !controller->state().isLoading && controller->draftRow() &&
                !controller->variants().valueOr({}).empty();
        }));
    }

    SyncSummary syncA()
    {
        SyncSummary summary = await(ref().read(syncServiceProvider)->syncNow());
        // The clock is shared with B and steps after each sync of A, which keeps edits made before
        // and after a sync apart in time.
        devicesClock->step();
        return summary;
    }
    void syncBoth()
    {
        // A sends, B fetches and sends its own rows, and A fetches those. Tests add one more
        // `b.sync()` so that something A sends in its second turn reaches B too.
        syncA();
        b.sync();
        syncA();
    }

    // B changes the post's goal; this device pulls it. Then B changes the post's source item,
    // which this device has not pulled when the writer runs.
    void changePostOnB()
    {
        // The edit is given as a pair, the field before and the field after, with the goal as the
        // one field set in both.
        await(b.posts.saveEdit(postId, goalFields(QStringLiteral("Loaded goal")), goalFields(QStringLiteral("Their goal"))));
        b.sync();
        syncA();
        SourceItemsCompanion note;
        note.userNote = std::optional<QString>(QStringLiteral("their note"));
        // This goes straight to B's table, past the repository, so the change time and the dirty
        // mark have to be set by hand for the row to count as a local edit to send.
        note.updatedAt = b.clock->now();
        note.syncStatus = QStringLiteral("dirty");
        await(b.db->update(note, Where::eq(QStringLiteral("id"), sourceId)));
        b.sync();
    }
    static PostsCompanion goalFields(const QString& goal)
    {
        PostsCompanion c;
        c.goal = std::optional<QString>(goal);
        return c;
    }
    // B writes its own text into the variant, and this device pulls it.
    void changeVariantOnBAndPull()
    {
        await(b.variants.updateVariantBody(QStringLiteral("theirs"), kVariant));
        b.sync();
        syncA();
    }

    static QString variantOn(SecondDevice& device)
    {
        const auto row = await(device.variants.getVariantById(kVariant));
        return row ? row->body : QStringLiteral("<none>");
    }
    QString variantOnA() { return await(variants->getVariantById(kVariant))->body; }
    std::optional<QString> goalOn(PostRepo& repo) { return (*await(repo.getPostById(postId))).goal; }
    SourceItem sourceOn(AppDatabase& db)
    {
        return await(db.selectSingle<SourceItem>(Query(Where::eq(QStringLiteral("id"), sourceId))));
    }

    // Answers the variants request only once `release` is set: the test changes rows while the
    // request runs.
    void holdVariantsAnswer(Json answer) { holdAnswer(QStringLiteral("/drafts/") + kDraft + QStringLiteral("/variants"), answer); }
    void holdAnswer(const QString& path, Json answer)
    {
        // The handler owns a copy of the shared future, so more than one request can wait on the
        // same gate, and requests that come after the release pass straight through. The 60 second
        // limit ends the wait even if nobody opens the gate.
        backend.on(QStringLiteral("POST"), path,
            [this, answer, gate = released](const RecordedRequest&) {
                // Set before the wait, since this is how the test learns that the writer has read
                // its rows and is now inside the request.
                requestArrived = true;
                (void)gate.wait_for(std::chrono::seconds(60));
                return FakeResponse::json(200, answer);
            });
    }
    // Runs `writer` to its end while B changes the variant and this device pulls that change
    // during its request.
    void changeDuringRequest(Task<void> writer)
    {
        // The writer is awaited only in the last line, so its task must already be running when it
        // is passed in; otherwise no request would arrive and this wait would fail. Order matters:
        // request arrived, B's change pulled into A, gate opened, writer finished. If the
        // assertion fails, the gate stays shut until `TearDown` opens it.
        ASSERT_TRUE(waitUntil([&] { return requestArrived.load(); }));
        changeVariantOnBAndPull();
        releasedOnce = true;
        release.set_value();
        await(std::move(writer));
    }
    static Json linkedInAnswer(const QString& text)
    {
        // The answer carries the id of the stored variant, so it is aimed at the very row that B
        // changes.
        return Json{{"variants",
            Json::array({Json{{"platform", "linkedin"}, {"id", kVariant.toStdString()}, {"text", text.toStdString()},
                {"llm_used", true}}})}};
    }

    FakeBackend backend;
    // `store` and `b` are constructed from `backend`, so it has to stay declared above them.
    FakeSyncStore store{backend};
    SecondDevice b{backend, devicesClock};
    std::shared_ptr<VariantRepo> variants;
    std::shared_ptr<RecordingMessageHost> messages = std::make_shared<RecordingMessageHost>();
    std::unique_ptr<ComposeController> controller;
    QString variantText = QStringLiteral("first");
    QString from;
    QString to;
    QString profile;
    QString postId;
    QString sourceId;
    Post loaded;
    std::promise<void> release;
    // Made from `release` during construction, so it must stay declared after it. `get_future` may
    // be called only once per promise, which is why the handlers copy this shared future instead.
    std::shared_future<void> released = release.get_future().share();
    // Atomic because the request handler sets it while the test is polling it.
    std::atomic<bool> requestArrived{false};
    bool releasedOnce = false;
};

struct PostWriter {
    // The name is also the test's name suffix, so it has to be unique and made of letters, digits
    // or underscores.
    const char* name;
    // Runs the writer with the post as the page showed it before the other device's change.
    void (*run)(MissedWritersTwoDeviceTest&, const Post&);
    // True when the writer puts the post into project `to`. It selects the checks: moved posts are
    // checked for their new project, the others for the source note and the style profile.
    bool moves;
};

const PostWriter kPostWriters[] = {
    {"TitleSuggestion",
        [](MissedWritersTwoDeviceTest& t, const Post&) {
            // Ignores the copy passed in: the controller loads the post itself, after B's goal has
            // arrived but while B's source note is still unknown here.
            t.open();
            await(t.controller->titles().applyTitleSuggestion(QStringLiteral("Picked title")));
        },
        false},
    {"TopicStepPickOfItsOwnProject",
        [](MissedWritersTwoDeviceTest& t, const Post& shown) {
            // The step holds the old post, and the project picked is the one the post is already
            // in, so there is nothing to move and no reason to touch the source items.
            TopicStepController step(t.ref(), {});
            step.setPost(shown);
            await(step.applyProject(t.from));
        },
        false},
    {"ComposeHeaderMove",
        [](MissedWritersTwoDeviceTest& t, const Post& shown) {
            // Stands in for the widget that asks for the move. It is passed as a raw pointer, so
            // it has to live until the awaited move has ended.
            auto card = std::make_unique<QObject>();
            await(reassignPostProject(card.get(), t.ref(), shown, t.to, {}));
        },
        true},
    {"ProjectPageMoveHere",
        [](MissedWritersTwoDeviceTest& t, const Post& shown) {
            t.ref().set(activeProjectIdProvider, std::optional<QString>(t.to));
            ProjectScreenController page(t.ref(), {});
            // `moveHere` moves into the page's own project, so the page must have loaded `to`
            // first.
            ASSERT_TRUE(waitUntil([&] { return page.project() && page.project()->id == t.to; }));
            await(page.moveHere(shown));
        },
        true},
};

// GoogleTest finds this by argument lookup and prints the name for a failed case instead of the
// raw bytes of the struct.
void PrintTo(const PostWriter& writer, std::ostream* os)
{
    *os << writer.name;
}

class PostWriterTest : public MissedWritersTwoDeviceTest, public ::testing::WithParamInterface<PostWriter> {};

TEST_P(PostWriterTest, TheOtherDevicesChangeOfThePostAndItsSourcesSurvives)
{
    changePostOnB();
    GetParam().run(*this, loaded);
    // An ASSERT inside a writer returns only from that writer's function, so the failure has to be
    // asked for here or the checks would run on a half-finished case.
    if (HasFatalFailure())
        return;
    syncBoth();
    b.sync();
    // The goal is compared in three places, A's row, B's row and the server's row, because an
    // older copy could win in one of them and not yet show in the others.
    EXPECT_EQ(goalOn(*posts), "Their goal");
    EXPECT_EQ(goalOn(b.posts), "Their goal");
    EXPECT_EQ((*store.row("posts", postId))["goal"], "Their goal");
    if (GetParam().moves) {
        // A move takes the source items along: that is the only change they get.
        EXPECT_EQ((*await(b.posts.getPostById(postId))).projectId, to);
        EXPECT_EQ(sourceOn(*b.db).projectId, to);
        EXPECT_EQ(sourceOn(*ref().read(appDatabaseProvider)).projectId, to);
    } else {
        // A had not pulled this note when the writer ran. It arrives with the syncs above,
        // provided the writer did not send its own older source row over it.
        EXPECT_EQ(sourceOn(*ref().read(appDatabaseProvider)).userNote, "their note");
        EXPECT_EQ(sourceOn(*b.db).userNote, "their note");
        EXPECT_EQ((*await(b.posts.getPostById(postId))).styleProfileId, profile);
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, PostWriterTest, ::testing::ValuesIn(kPostWriters),
    [](const ::testing::TestParamInfo<PostWriter>& info) { return std::string(info.param.name); });

// Unlike a post writer, each of these brings in B's change itself, because the right moment
// differs: during the request, before the undo or before the repair.
struct VariantWriter {
    const char* name;
    // Runs the writer; B changes the variant and this device pulls it after the writer read it.
    void (*run)(MissedWritersTwoDeviceTest&);
};

const VariantWriter kVariantWriters[] = {
    {"ComposeGenerate",
        [](MissedWritersTwoDeviceTest& t) {
            // The controller loads the text "first" before the answer is held, so it generates
            // from rows that B then replaces.
            t.open();
            t.holdVariantsAnswer(MissedWritersTwoDeviceTest::linkedInAnswer(QStringLiteral("generated")));
            t.changeDuringRequest(t.controller->variantActions().generate());
        }},
    {"RegenerateVisible",
        [](MissedWritersTwoDeviceTest& t) {
            t.open();
            t.holdVariantsAnswer(MissedWritersTwoDeviceTest::linkedInAnswer(QStringLiteral("generated")));
            t.changeDuringRequest(t.controller->variantActions().regenerateVisible(t.controller->variants().valueOr({})));
        }},
    {"WizardGenerate",
        [](MissedWritersTwoDeviceTest& t) {
            t.holdVariantsAnswer(MissedWritersTwoDeviceTest::linkedInAnswer(QStringLiteral("generated")));
            // Wraps the service call as a `Task<void>`, the type `changeDuringRequest` takes. The
            // fixture comes in as a parameter and not as a capture, so the coroutine does not
            // depend on the closure object.
            t.changeDuringRequest([](MissedWritersTwoDeviceTest& t) -> Task<void> {
                auto run = t.ref().read(variantGenerationServiceProvider)
                               ->generate(QStringLiteral("loaded"), std::nullopt, kDraft, t.postId, 0.5);
                co_await run;
            }(t));
        }},
    {"WizardRefresh",
        [](MissedWritersTwoDeviceTest& t) {
            t.holdVariantsAnswer(MissedWritersTwoDeviceTest::linkedInAnswer(QStringLiteral("generated")));
            t.changeDuringRequest([](MissedWritersTwoDeviceTest& t) -> Task<void> {
                // Asks for the LinkedIn text alone, through the same held endpoint as the full
                // run.
                auto run = t.ref().read(variantGenerationServiceProvider)
                               ->regenerateOne(QStringLiteral("loaded"), std::nullopt, kDraft,
                                   QStringLiteral("linkedin"), t.postId, 0.5);
                co_await run;
            }(t));
        }},
    {"UndoOfRegenerateVisible",
        [](MissedWritersTwoDeviceTest& t) {
            // No held answer here: the regeneration runs to its end, and the late change falls
            // between the offer to undo and the press.
            t.open();
            t.backend.on(QStringLiteral("POST"), QStringLiteral("/drafts/") + kDraft + QStringLiteral("/variants"),
                FakeResponse::json(200, MissedWritersTwoDeviceTest::linkedInAnswer(QStringLiteral("generated"))));
            await(t.controller->variantActions().regenerateVisible(t.controller->variants().valueOr({})));
            ASSERT_FALSE(t.messages->messages.empty());
            // Copied, because pressing the action adds another message to the list this one came
            // from.
            const TransientMessage offered = t.messages->messages.back();
            ASSERT_TRUE(offered.action.has_value());
            // B has to hold "generated" before it writes "theirs", so that its text is an edit of
            // the regenerated row and not a clash with it.
            t.syncA();
            t.b.sync();
            ASSERT_EQ(MissedWritersTwoDeviceTest::variantOn(t.b), "generated");
            t.changeVariantOnBAndPull();
            offered.action->onPressed();
            // The press only starts the undo. Its message is the sign that it has finished and the
            // variant can be checked.
            ASSERT_TRUE(waitUntil([&] { return t.messages->texts().back().startsWith("Reverted regenerated variants"); }));
        }},
    {"LegacyLinkedInRepair",
        [](MissedWritersTwoDeviceTest& t) {
            await(t.variants->updateVariantBody(kLegacyOutline, kVariant));
            t.syncA();
            t.b.sync();
            // The list the repair will get, read while the row still held the outline. By the time
            // of the call the row says "theirs".
            const Variant listed = *await(t.variants->getVariantById(kVariant));
            t.open();
            t.changeVariantOnBAndPull();
            await(t.controller->variantActions().repairLegacyLinkedIn(kDraft, {listed}));
        }},
};

void PrintTo(const VariantWriter& writer, std::ostream* os)
{
    *os << writer.name;
}

class VariantWriterTest : public MissedWritersTwoDeviceTest, public ::testing::WithParamInterface<VariantWriter> {};

TEST_P(VariantWriterTest, AVariantTextTheOtherDeviceWroteMeanwhileSurvives)
{
    GetParam().run(*this);
    if (HasFatalFailure())
        return;
    // Checked before any further sync as well, so that an overwrite on A cannot be hidden by B's
    // text coming back.
    EXPECT_EQ(variantOnA(), "theirs");
    syncBoth();
    b.sync();
    EXPECT_EQ(variantOnA(), "theirs");
    EXPECT_EQ(variantOn(b), "theirs");
}

INSTANTIATE_TEST_SUITE_P(Writers, VariantWriterTest, ::testing::ValuesIn(kVariantWriters),
    [](const ::testing::TestParamInfo<VariantWriter>& info) { return std::string(info.param.name); });

TEST_F(MissedWritersTwoDeviceTest, TheAutoFlowKeepsAnInstructionTheOtherDeviceWroteDuringTheRun)
{
    open();
    // Only the draft text request is held, so B's instruction lands in the middle of the run. The
    // cover image fails and the variants come back empty, which leaves the draft as the row to
    // judge.
    holdAnswer(QStringLiteral("/drafts/polish_preview"), Json{{"canonical_markdown", "Generated draft"}, {"llm_used", true}});
    backend.on(QStringLiteral("POST"), QStringLiteral("/drafts/") + kDraft + QStringLiteral("/cover-image"),
        FakeResponse::json(500, Json::object()));
    backend.on(QStringLiteral("POST"), QStringLiteral("/drafts/") + kDraft + QStringLiteral("/variants"),
        FakeResponse::json(200, Json{{"variants", Json::array()}}));
    auto running = controller->autoFlow().run({"Launch", "", "", ""});
    ASSERT_TRUE(waitUntil([&] { return requestArrived.load(); }));
    await(b.drafts.updatePolishInstruction(kDraft, QStringLiteral("their instruction")));
    b.sync();
    syncA();
    releasedOnce = true;
    release.set_value();
    await(std::move(running));
    const auto drafts = ref().read(draftRepoProvider);
    // Text and instruction are judged apart: the run must still store its draft text while leaving
    // the one field B changed.
    EXPECT_EQ(await(drafts->getDraftById(kDraft))->canonicalMarkdown, "Generated draft") << "the draft text went on";
    EXPECT_EQ(await(drafts->getDraftById(kDraft))->polishInstruction, "their instruction");
    syncBoth();
    b.sync();
    EXPECT_EQ(await(drafts->getDraftById(kDraft))->polishInstruction, "their instruction");
    EXPECT_EQ(await(b.drafts.getDraftById(kDraft))->polishInstruction, "their instruction");
}

// The Style step's notes are typed and not stored yet when the auto flow puts its instruction on
// the draft: the notes stay held for the post and are stored, and the draft keeps the flow's.
TEST_F(MissedWritersTwoDeviceTest, TheAutoFlowsInstructionLeavesStyleNotesNotStoredYet)
{
    open();
    backend.on(QStringLiteral("POST"), QStringLiteral("/drafts/polish_preview"),
        FakeResponse::json(200, Json{{"canonical_markdown", "Generated draft"}, {"llm_used", true}}));
    backend.on(QStringLiteral("POST"), QStringLiteral("/drafts/") + kDraft + QStringLiteral("/cover-image"),
        FakeResponse::json(500, Json::object()));
    backend.on(QStringLiteral("POST"), QStringLiteral("/drafts/") + kDraft + QStringLiteral("/variants"),
        FakeResponse::json(200, Json{{"variants", Json::array()}}));
    const QString notes = QStringLiteral("Style notes not stored yet");
    const AutoFlowInput input{"Launch", "", "", ""};
    // Declared before the step that takes its factory, so it outlives the step. No time passes
    // until `elapse`, which keeps the notes unsaved for the whole run.
    ManualTimers timers;
    auto step = std::make_unique<StyleStepController>(ref(), timers.factory());
    step->setPost(postRow(postId));
    step->setNotes(notes);
    await(controller->autoFlow().run(input));
    const auto drafts = ref().read(draftRepoProvider);
    // Shows that the flow did write its instruction; without that, the notes would never have been
    // at risk.
    ASSERT_EQ(await(drafts->getDraftById(kDraft))->polishInstruction, _buildAutoFlowInstruction(input));
    EXPECT_EQ(step->notes(), notes);

    timers.elapse(600);
    ASSERT_TRUE(waitUntil([&] { return postRow(postId).polishInstruction == notes; })) << "the notes are stored";
    // Both controllers go before the syncs, so the last checks read stored rows with no open page
    // still at work.
    step.reset();
    controller.reset();
    syncBoth();
    b.sync();
    // Post and draft each have a `polishInstruction`: the post's keeps the notes and the draft's
    // keeps the flow's text, on both devices.
    EXPECT_EQ(postRow(postId).polishInstruction, notes);
    EXPECT_EQ(await(b.posts.getPostById(postId))->polishInstruction, notes);
    EXPECT_EQ(await(b.drafts.getDraftById(kDraft))->polishInstruction, _buildAutoFlowInstruction(input));
}

} // namespace missed_writers_test
