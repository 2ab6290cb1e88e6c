// The compose page on one device while another device on the same account edits the same
// draft and post: the page never writes its older copy over the other device's change, a
// pulled change shows in the open page, and when both changed both versions are kept.

#include "compose/compose_controller.h"
#include "compose/compose_screen_rules.h"
#include "compose/compose_variant_rules.h"
#include "config/app_providers.h"
#include "core/held_edits.h"
#include "core/platform_providers.h"
#include "core/quit_coordinator.h"
#include "core/transient_message_host.h"
#include "data/network/api_auth_client.h"
#include "data/network/api_auth_session.h"
#include "data/network/network_logging_client.h"
#include "data/network/network_providers.h"
#include "data/repos/draft_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/variant_repo.h"
#include "data/sync/api_date_time.h"
#include "data/sync/sync_conflict_resolver.h"
#include "data/sync/sync_providers.h"
#include "platform/secure_storage.h"
#include "support/fake_backend.h"
#include "support/file_hold.h"
#include "support/fake_sync_store.h"
#include "support/platform_fakes.h"
#include "support/project_scope_fixture.h"
#include "support/recording_hosts.h"
#include "support/recording_network_log.h"
#include "support/second_device.h"
#include "support/test_printing.h"

#include <QTest>
#include <atomic>
#include <map>
#include <thread>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

const QString kDraft = QStringLiteral("draft_two_devices");

class ComposeTwoDeviceTest : public ProjectScopeTest {
protected:
    void SetUp() override
    {
        auto plain =
            std::make_shared<NetworkLoggingClient>(std::chrono::milliseconds(5000), std::make_shared<RecordingNetworkLog>());
        auto session =
            std::make_shared<ApiAuthSession>(backend.baseUrl(), plain, std::make_shared<MemorySecureStorage>(), prefs);
        startScope({
            appRuntimeConfigProvider.overrideWithValue(AppRuntimeConfig{}),
            apiBaseUrlProvider.overrideWithValue(backend.baseUrl()),
            httpClientProvider.overrideWithValue(std::make_shared<ApiAuthClient>(plain, session, backend.baseUrl())),
            messageHostProvider.overrideWithValue(std::shared_ptr<TransientMessageHost>(messages)),
        });
        watchScope();
        drafts = ref().read(draftRepoProvider);
        const QString p = project("Launch");
        postId = post("Tool sprawl", p);
        await(posts->updateHumanizeStrictness(postId, 0.5));
        await(drafts->createDraft("loaded", QStringLiteral("general_post"), postId, {.id = kDraft}));
        setActivePostSelection(ref(), postId, p);
        ASSERT_TRUE(waitUntil([&] { return ref().read(activePostProvider).has_value(); }));
        syncA();
        b.sync();
        ASSERT_EQ(textOn(b), "loaded");
    }
    void TearDown() override
    {
        controller.reset();
        ProjectScopeTest::TearDown();
    }

    void open()
    {
        ComposeController::Deps deps;
        deps.clock = clock;
        deps.messages = messages;
        deps.confirm = [](QString, QString, QString) -> Task<bool> { co_return true; };
        deps.go = [](QString) {};
        deps.afterFrame = [this](std::function<void()> run) { frames.push_back(std::move(run)); };
        deps.variants.editVariantText =
            [this](QString, Variant variant) -> Task<std::optional<ComposeVariantsController::TextEdit>> {
            if (!editAnswer)
                co_return std::nullopt;
            co_return ComposeVariantsController::TextEdit{variant.body, *editAnswer};
        };
        controller = std::make_unique<ComposeController>(ref(), ComposeRouteArgs{.draftId = kDraft}, std::move(deps));
        ASSERT_TRUE(waitUntil([&] { return !controller->state().isLoading && controller->draftRow(); }));
        ASSERT_EQ(controller->state().editorText, "loaded");
    }
    const ComposeScreenState& state() { return controller->state(); }

    SyncSummary syncA()
    {
        SyncSummary summary = await(ref().read(syncServiceProvider)->syncNow());
        devicesClock->step();
        return summary;
    }
    // B edits the draft's text and the post's humanize strength, and syncs.
    void changeOnB()
    {
        await(b.drafts.updateCanonicalMarkdown("theirs", kDraft));
        await(b.posts.updateHumanizeStrictness(postId, 0.2));
        b.sync();
    }
    static QString textOn(SecondDevice& device)
    {
        const auto row = await(device.drafts.getDraftById(kDraft));
        return row ? row->canonicalMarkdown : QStringLiteral("<none>");
    }
    QString textOnA() { return await(drafts->getDraftById(kDraft))->canonicalMarkdown; }
    QString textOnBackend() const
    {
        const auto row = store.row("drafts", kDraft);
        return row ? QString::fromStdString((*row)["canonical_markdown"].get<std::string>()) : QString("<none>");
    }
    double humanizeOnBackend() const { return (*store.row("posts", postId))["humanize_strictness"].get<double>(); }
    double humanizeOn(SecondDevice& device) { return await(device.posts.getPostById(postId))->humanizeStrictness; }
    std::vector<SyncConflict> openConflictsOnA()
    {
        return await(
            ref().read(appDatabaseProvider)->select<SyncConflict>(Query(Where::isNull(QStringLiteral("resolved_at")))));
    }
    int conflictMessages() const
    {
        return static_cast<int>(messages->texts().count(repo::kEditConflictMessage));
    }

    FakeBackend backend;
    FakeSyncStore store{backend};
    SecondDevice b{backend, devicesClock};
    std::shared_ptr<DraftRepo> drafts;
    std::shared_ptr<RecordingMessageHost> messages = std::make_shared<RecordingMessageHost>();
    std::unique_ptr<ComposeController> controller;
    std::optional<QString> editAnswer;
    QString postId;
    // Work waiting for the next frame; only tests that draw frames run it.
    std::vector<std::function<void()>> frames;
};

// What the user does on the first device once the other device's change has arrived.
enum class Step { leavePage, moveCursor, generateVariants, typeOneCharacter };

class ComposeTwoDeviceStepTest : public ComposeTwoDeviceTest, public ::testing::WithParamInterface<Step> {};

TEST_P(ComposeTwoDeviceStepTest, APulledChangeShowsInTheOpenPageAndTheStepNeverWritesTheOlderCopy)
{
    open();
    changeOnB();
    syncA();
    EXPECT_TRUE(waitUntil([&] { return state().editorText == "theirs"; })) << "the pulled text reaches the editor";
    EXPECT_TRUE(waitUntil([&] { return state().humanizeStrictness == 0.2; })) << "and the post's strength";

    QString expected = "theirs";
    switch (GetParam()) {
    case Step::leavePage:
        break;
    case Step::moveCursor:
        controller->editorSelectionChanged();
        QTest::qWait(700);
        EXPECT_FALSE(controller->isTimerActive(ComposeTimer::editor));
        break;
    case Step::generateVariants: {
        const QString path = "/drafts/" + kDraft + "/variants";
        backend.on("POST", path, FakeResponse::json(200, {{"variants", Json::array()}}));
        await(controller->variantActions().generate());
        const auto sent = backend.requestsTo("POST", path);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].json()["canonical_markdown"], "theirs") << "the newer text is the one sent";
        break;
    }
    case Step::typeOneCharacter:
        controller->setEditorText(state().editorText + "!");
        expected = "theirs!";
        EXPECT_TRUE(waitUntil([&] { return textOnA() == expected; }));
        break;
    }
    controller.reset();
    QTest::qWait(50);
    syncA();
    b.sync();
    EXPECT_EQ(textOnA(), expected);
    EXPECT_EQ(textOnBackend(), expected);
    EXPECT_EQ(textOn(b), expected);
    EXPECT_EQ(humanizeOnBackend(), 0.2);
    EXPECT_EQ(humanizeOn(b), 0.2);
    EXPECT_TRUE(openConflictsOnA().empty());
    EXPECT_EQ(conflictMessages(), 0);
}

std::string stepName(const ::testing::TestParamInfo<Step>& info)
{
    static const char* const names[] = {"LeavePage", "MoveCursor", "GenerateVariants", "TypeOneCharacter"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Steps, ComposeTwoDeviceStepTest,
    ::testing::Values(Step::leavePage, Step::moveCursor, Step::generateVariants, Step::typeOneCharacter), stepName);

TEST_F(ComposeTwoDeviceTest, AnUnsavedEditIsKeptAndSavedAndTheOtherVersionIsKeptAsAConflict)
{
    open();
    // Typed on A, and the strength moved, before the delayed saves ran.
    controller->setEditorText("mine");
    controller->cancelTimer(ComposeTimer::editor);
    controller->setHumanizeStrictness(0.9);
    controller->cancelTimer(ComposeTimer::humanizeStrictness);

    changeOnB();
    syncA();
    ASSERT_TRUE(waitUntil([&] { return controller->draftRow() && controller->draftRow()->canonicalMarkdown == "theirs"; }));
    QTest::qWait(50);
    EXPECT_EQ(state().editorText, "mine") << "the user's words are not replaced";
    EXPECT_EQ(state().humanizeStrictness, 0.9);

    controller.reset();
    ASSERT_TRUE(waitUntil([&] { return textOnA() == "mine"; }));
    QTest::qWait(50);
    EXPECT_EQ(conflictMessages(), 1) << "told once for both fields";
    const auto kept = openConflictsOnA();
    ASSERT_EQ(kept.size(), 2u);
    for (const SyncConflict& c : kept) {
        if (c.entityType == "drafts")
            EXPECT_EQ(c.remotePayload["canonical_markdown"], "theirs");
        else
            EXPECT_EQ(c.remotePayload["humanize_strictness"], 0.2);
    }
    syncA();
    b.sync();
    EXPECT_EQ(textOnBackend(), "mine");
    EXPECT_EQ(textOn(b), "mine");
    EXPECT_EQ(humanizeOn(b), 0.9);
}

// The open draft is deleted on the other device while this one holds an edit it has not
// pushed: the page says so and saves nothing more; the edit is kept as a conflict, and keeping
// it brings the draft back with what was typed since.
TEST_F(ComposeTwoDeviceTest, ADraftDeletedOnTheOtherDeviceSaysSoStopsSavingAndKeepMineBringsItBack)
{
    open();
    controller->setEditorText("mine");
    controller->cancelTimer(ComposeTimer::editor);
    await(controller->saveDraftText());
    ASSERT_EQ(textOnA(), "mine");
    await(b.drafts.deleteDraftById(kDraft));
    b.sync();
    syncA();
    ASSERT_TRUE(waitUntil([&] { return state().statusError == ComposeSession::kDraftDeletedText; }));

    controller->setEditorText("mine, typed after");
    await(controller->saveDraftText());
    EXPECT_FALSE(await(drafts->getDraftById(kDraft)).has_value()) << "no save brings the draft back by itself";
    EXPECT_EQ(state().statusError, ComposeSession::kDraftDeletedText);

    const auto kept = openConflictsOnA();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].localPayload["canonical_markdown"], "mine");
    EXPECT_EQ(kept[0].remotePayload["deleted"], true);
    await(ref().read(syncServiceProvider)->resolveConflictUseLocal(kept[0].id));
    ASSERT_TRUE(waitUntil([&] {
        const auto row = await(drafts->getDraftById(kDraft));
        return row && row->canonicalMarkdown == "mine, typed after";
    }));
    EXPECT_FALSE(state().statusError.has_value());
    controller.reset();
    QTest::qWait(50);
    syncA();
    b.sync();
    EXPECT_EQ(textOnBackend(), "mine, typed after");
    EXPECT_EQ(textOn(b), "mine, typed after");
}

// The open draft is deleted on the other device: the page stays on it and says so in its own
// words, its editor holds typing (the instruction, the post's too, does not), and its draft
// actions are off; the post's other draft is never taken up in its place.
TEST_F(ComposeTwoDeviceTest, ADraftDeletedOnTheOtherDeviceHoldsTheEditorAndTheDraftActions)
{
    const QString other = await(drafts->createDraft("the other draft", QStringLiteral("general_post"), postId));
    open();
    EXPECT_EQ(composeEditorHoldReason(state()), std::nullopt);
    await(b.drafts.deleteDraftById(kDraft));
    b.sync();
    syncA();
    ASSERT_TRUE(waitUntil([&] { return state().draftDeleted; }));
    EXPECT_EQ(state().draftId, kDraft) << "the page stays on its draft";
    EXPECT_EQ(state().editorText, "loaded");
    EXPECT_EQ(composeEditorHoldReason(state()), kComposeDraftDeletedText);
    EXPECT_EQ(composeTypingHoldReason(state()), std::nullopt) << "the instruction is the post's too";
    for (const bool compact : {false, true}) {
        for (const ComposeActionState& action : _buildComposeAppBarActions(state(), compact))
            EXPECT_FALSE(action.enabled) << int(action.action);
    }
    const auto entries = _buildComposeToolbarOverflowMenuItems(state());
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().label, composeDraftLabel(kDraft) + " (deleted)");
    controller.reset();
    QTest::qWait(50);
    EXPECT_EQ(await(drafts->getDraftById(other))->canonicalMarkdown, "the other draft");
    EXPECT_FALSE(await(drafts->getDraftById(kDraft)).has_value());
}

// Another device deletes the open draft's post, or moves it to another project, while this
// device's project holds another post with a draft of its own: the page stays on its draft
// and post. A deleted post is said so and takes no more typing; a moved one goes on taking it,
// the scope going along to its new project. No key reaches the other draft, on this device,
// the other or the backend.
enum class PostGoes { deleted, moved };

class ComposePostGoesTest : public ComposeTwoDeviceTest, public ::testing::WithParamInterface<PostGoes> {};

TEST_P(ComposePostGoesTest, ThePageStaysOnItsDraftAndNoKeyReachesAnotherPost)
{
    const bool deleted = GetParam() == PostGoes::deleted;
    const QString projectId = *postRow(postId).projectId;
    const QString other = post("Other post", projectId);
    const QString otherDraft = await(drafts->createDraft("Other draft text", QStringLiteral("general_post"), other, {}));
    syncA();
    b.sync();
    open();
    controller->setEditorText("mine");
    controller->cancelTimer(ComposeTimer::editor);
    await(controller->saveDraftText());

    QString elsewhere;
    if (deleted)
        b.deletePost(postId);
    else
        elsewhere = b.movePostToNewProject(postId, projectId);
    b.sync();
    syncA();
    if (deleted) {
        ASSERT_TRUE(waitUntil([&] { return state().postDeleted; })) << "the page says the post is gone";
        EXPECT_EQ(composeEditorHoldReason(state()), kComposePostDeletedText);
        EXPECT_EQ(composeTypingHoldReason(state()), kComposePostDeletedText) << "the instruction is the post's";
        for (const ComposeActionState& action : _buildComposeAppBarActions(state(), false))
            EXPECT_FALSE(action.enabled) << int(action.action);
    } else {
        ASSERT_TRUE(waitUntil([&] {
            const auto shown = ref().read(activePostProvider);
            return shown && shown->id == postId && shown->projectId == elsewhere;
        })) << "the scope goes along with the post";
        EXPECT_FALSE(state().postDeleted);
    }
    QTest::qWait(100);
    EXPECT_FALSE(state().isLoading) << "no reload";
    EXPECT_EQ(state().draftId, kDraft) << "the page stays on its draft";
    EXPECT_EQ(state().loadedPostId, postId);
    ASSERT_TRUE(controller->activePost().has_value());
    EXPECT_EQ(controller->activePost()->id, postId);

    controller->setEditorText(state().editorText + " typed after");
    controller->setPolishInstructionText("Instruction typed after");
    controller->setHumanizeStrictness(0.9);
    controller.reset();
    ASSERT_TRUE(waitUntil([] { return QuitCoordinator::instance().runningWrites().isEmpty(); }));
    syncA();
    b.sync();
    const QString expected = deleted ? "mine" : "mine typed after";
    EXPECT_EQ(textOnA(), expected);
    EXPECT_EQ(await(drafts->getDraftById(otherDraft))->canonicalMarkdown, "Other draft text");
    EXPECT_EQ(await(b.drafts.getDraftById(otherDraft))->canonicalMarkdown, "Other draft text");
    EXPECT_EQ(QString::fromStdString((*store.row("drafts", otherDraft))["canonical_markdown"].get<std::string>()),
        "Other draft text");
    const Post otherRow = postRow(other);
    EXPECT_EQ(otherRow.polishInstruction, std::nullopt);
    EXPECT_NE(otherRow.humanizeStrictness, 0.9);
    if (deleted) {
        EXPECT_FALSE(await(posts->getPostById(postId)).has_value()) << "nothing brought the post back";
        EXPECT_FALSE(ref().read(heldEditsProvider)->unwritten()) << "nothing typed after is kept";
    } else {
        EXPECT_EQ(textOn(b), expected);
        EXPECT_EQ(textOnBackend(), expected);
        const Post moved = postRow(postId);
        EXPECT_EQ(moved.projectId, elsewhere);
        EXPECT_EQ(moved.polishInstruction, "Instruction typed after");
        EXPECT_EQ(moved.humanizeStrictness, 0.9);
    }
    EXPECT_TRUE(openConflictsOnA().empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, ComposePostGoesTest, ::testing::Values(PostGoes::deleted, PostGoes::moved),
    [](const ::testing::TestParamInfo<PostGoes>& info) {
        return std::string(info.param == PostGoes::deleted ? "Deleted" : "Moved");
    });

// One page of a change log lists another client's delete of the open draft's post and its
// undo. The account holds the post: the page stays live on it, shows the version that came
// back, never says the post was deleted, and what is typed after reaches the other device.
class ComposePostBackInOnePageTest : public ComposeTwoDeviceTest,
                                     public ::testing::WithParamInterface<FakeSyncStore::StalePushRule> {
public:
    ComposePostBackInOnePageTest() { store.setListing(FakeSyncStore::Listing::everyChange); }
};

TEST_P(ComposePostBackInOnePageTest, ThePageNeverSaysThePostWasDeleted)
{
    store.setStalePushRule(GetParam());
    open();
    Json back = *store.row("posts", postId);
    store.deleteRow("posts", postId);
    back["humanize_strictness"] = 0.3;
    back["updated_at"] = toStd(formatApiDateTime(devicesClock->now()));
    store.putRow("posts", back);
    syncA();
    ASSERT_TRUE(waitUntil([&] { return state().humanizeStrictness == 0.3; })) << "the version that came back shows";
    EXPECT_FALSE(state().postDeleted);
    EXPECT_EQ(composeEditorHoldReason(state()), std::nullopt);

    controller->setEditorText("loaded, typed after");
    controller.reset();
    ASSERT_TRUE(waitUntil([] { return QuitCoordinator::instance().runningWrites().isEmpty(); }));
    syncA();
    b.sync();
    EXPECT_EQ(textOnA(), "loaded, typed after");
    EXPECT_EQ(textOn(b), "loaded, typed after");
    EXPECT_EQ(humanizeOn(b), 0.3);
    EXPECT_EQ(await(b.drafts.getDraftById(kDraft))->postId, postId);
    EXPECT_TRUE(openConflictsOnA().empty());
}

// Another client's delete of the open draft's post lands between this device's pull and its push
// of the post, which brings the post back; the next page lists the delete and this device's own
// version. The account holds the post: the page never says it was deleted and goes on saving.
TEST_P(ComposePostBackInOnePageTest, ThisDevicesPushOverTheDeleteNeverMakesThePageSayItWasDeleted)
{
    store.setStalePushRule(GetParam());
    open();
    await(posts->updateHumanizeStrictness(postId, 0.8));
    ASSERT_TRUE(waitUntil([&] { return state().humanizeStrictness == 0.8; }));
    std::atomic<bool> armed = true;
    backend.on("GET", "/sync/changes", [&](const RecordedRequest& request) {
        FakeResponse answer = store.handleChanges(request);
        if (armed.exchange(false))
            store.deleteRow("posts", postId);
        return answer;
    });
    syncA();
    ASSERT_FALSE(armed.load());
    ASSERT_EQ(humanizeOnBackend(), 0.8) << "the push brought the post back";
    syncA();
    QTest::qWait(100);
    EXPECT_FALSE(state().postDeleted);
    EXPECT_EQ(composeEditorHoldReason(state()), std::nullopt);

    controller->setEditorText("loaded, typed after");
    controller.reset();
    ASSERT_TRUE(waitUntil([] { return QuitCoordinator::instance().runningWrites().isEmpty(); }));
    syncA();
    b.sync();
    EXPECT_EQ(textOn(b), "loaded, typed after");
    EXPECT_EQ(humanizeOn(b), 0.8);
    EXPECT_EQ(await(b.drafts.getDraftById(kDraft))->postId, postId);
    EXPECT_TRUE(openConflictsOnA().empty());
}

INSTANTIATE_TEST_SUITE_P(BothStalePushRules, ComposePostBackInOnePageTest,
    ::testing::Values(FakeSyncStore::StalePushRule::keepLastPush, FakeSyncStore::StalePushRule::keepNewerStamp),
    [](const ::testing::TestParamInfo<FakeSyncStore::StalePushRule>& info) {
        const bool last = info.param == FakeSyncStore::StalePushRule::keepLastPush;
        return std::string(last ? "LastPushKept" : "NewerStampKept");
    });

// Two delayed saves of the editor while the database worker is busy with something else: the
// second goes over what the first stored, so the user's own earlier words are no conflict.
TEST_F(ComposeTwoDeviceTest, TwoSavesWhileTheWorkerIsBusyAreNoConflict)
{
    open();
    std::atomic<bool> held{false};
    std::atomic<bool> released{false};
    runDetached(ref().read(appDatabaseProvider)->run([&](DbTx&) {
        held = true;
        while (!released)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }));
    ASSERT_TRUE(waitUntil([&] { return held.load(); }));
    for (const char* typed : {"mine", "mine and more", "mine and more still"}) {
        controller->setEditorText(typed);
        controller->cancelTimer(ComposeTimer::editor);
        runDetached(controller->saveDraftText());
    }
    released = true;
    ASSERT_TRUE(waitUntil([&] { return textOnA() == "mine and more still"; }));
    QTest::qWait(50);
    syncA();
    b.sync();
    EXPECT_EQ(textOnBackend(), "mine and more still");
    EXPECT_EQ(textOn(b), "mine and more still");
    EXPECT_TRUE(openConflictsOnA().empty());
    EXPECT_EQ(conflictMessages(), 0);
    EXPECT_FALSE(state().statusError.has_value());
}

// The header switches to another post while the first draft's text is on its way to a file
// another program holds: the words typed meanwhile end in the first draft, over what that save
// stored when the hold ends before its busy time-out, or tried again once the file is free when
// it failed. The other post's draft is the page's, and nothing is filed as another device's.
enum class HoldEnds { beforeTheBusyTimeOut, afterTheSaveFailed };

class ComposeHeaderSwitchTest : public ComposeTwoDeviceTest, public ::testing::WithParamInterface<HoldEnds> {};

TEST_P(ComposeHeaderSwitchTest, WordsTypedBeforeTheSwitchEndInThePreviousDraft)
{
    open();
    const QString projectId = *postRow(postId).projectId;
    const QString other = post("Other post", projectId);
    const QString otherDraft =
        await(drafts->createDraft("other text", QStringLiteral("general_post"), other, {}));
    waitForPosts([&](const std::vector<Post>& list) { return contains(list, other); });
    {
        FileHold hold(ref().read(appDatabaseProvider)->filePath());
        ASSERT_TRUE(hold.held());
        controller->setEditorText("one");
        controller->cancelTimer(ComposeTimer::editor);
        runTrackedWrite(QStringLiteral("first save"), controller->saveDraftText());
        controller->setEditorText("one two");
        controller->cancelTimer(ComposeTimer::editor);
        setActivePostSelection(ref(), other, projectId);
        // The page starts loading the other post's draft (which waits for the file too).
        ASSERT_TRUE(waitUntil([&] { return state().isLoading; }));
        if (GetParam() == HoldEnds::afterTheSaveFailed) {
            ASSERT_TRUE(waitUntil([] { return QuitCoordinator::instance().runningWrites().isEmpty(); }));
            EXPECT_TRUE(ref().read(heldEditsProvider)->unwritten()) << "the failed words are still held";
        }
    }
    ASSERT_TRUE(waitUntil([&] { return !state().isLoading && state().draftId == otherDraft; }));
    EXPECT_EQ(state().editorText, "other text");
    ASSERT_TRUE(waitUntil([&] { return textOnA() == "one two"; }));
    ASSERT_TRUE(waitUntil([&] { return !ref().read(heldEditsProvider)->unwritten(); }));
    EXPECT_EQ(await(drafts->getDraftById(otherDraft))->canonicalMarkdown, "other text");
    syncA();
    b.sync();
    EXPECT_EQ(textOn(b), "one two");
    EXPECT_TRUE(openConflictsOnA().empty());
    EXPECT_EQ(conflictMessages(), 0);
}

INSTANTIATE_TEST_SUITE_P(Hold, ComposeHeaderSwitchTest,
    ::testing::Values(HoldEnds::beforeTheBusyTimeOut, HoldEnds::afterTheSaveFailed),
    [](const ::testing::TestParamInfo<HoldEnds>& info) {
        return std::string(info.param == HoldEnds::beforeTheBusyTimeOut ? "BeforeTheBusyTimeOut" : "AfterTheSaveFailed");
    });

// The page's fields beside the editor text.
enum class Field { instruction, humanize, sources };

std::string fieldName(const ::testing::TestParamInfo<Field>& info)
{
    static const char* const names[] = {"Instruction", "Humanize", "Sources"};
    return names[static_cast<int>(info.param)];
}

void PrintTo(Field field, std::ostream* os)
{
    *os << fieldName(::testing::TestParamInfo<Field>(field, 0));
}

class ComposeTwoDeviceFieldTest : public ComposeTwoDeviceTest, public ::testing::WithParamInterface<Field> {
protected:
    // The user's n-th value of the field (n from 1), shown as the device stores it.
    static QString value(Field field, int n)
    {
        switch (field) {
        case Field::instruction:
            return QStringList{"mine", "mine and more", "mine and more still"}.value(n - 1);
        case Field::humanize:
            return QString::number(0.3 + 0.05 * (n - 1));
        case Field::sources:
            return QStringList{"s1", "s1,s2", "s1,s2,s3"}.value(n - 1);
        }
        return {};
    }
    // Sets the n-th value; its save starts now or once its delay has passed.
    void edit(Field field, int n)
    {
        switch (field) {
        case Field::instruction:
            controller->setPolishInstructionText(value(field, n));
            break;
        case Field::humanize:
            controller->setHumanizeStrictness(value(field, n).toDouble());
            break;
        case Field::sources:
            controller->polish().toggleSource(QStringLiteral("s%1").arg(n));
            break;
        }
    }
    bool saveStarted(Field field)
    {
        switch (field) {
        case Field::instruction:
            return !controller->isTimerActive(ComposeTimer::polishInstruction);
        case Field::humanize:
            return !controller->isTimerActive(ComposeTimer::humanizeStrictness);
        case Field::sources:
            return true;
        }
        return true;
    }
    // What the field shows on the page.
    QString shown(Field field)
    {
        switch (field) {
        case Field::instruction:
            return state().polishInstructionText;
        case Field::humanize:
            return QString::number(state().humanizeStrictness);
        case Field::sources:
            return state().excludedPolishSourceIds.join(',');
        }
        return {};
    }
    // The value a device holds (the instruction on the post and on the draft alike).
    QString storedOn(Field field, DraftRepo& draftRepo, PostRepo& postRepo)
    {
        const Draft draft = *await(draftRepo.getDraftById(kDraft));
        const Post post = *await(postRepo.getPostById(postId));
        switch (field) {
        case Field::instruction:
            return post.polishInstruction == draft.polishInstruction ? post.polishInstruction.value_or("<none>")
                                                                     : QString("<post and draft differ>");
        case Field::humanize:
            return QString::number(post.humanizeStrictness);
        case Field::sources:
            return draft.polishExcludedSourceIds.join(',');
        }
        return {};
    }
    QString storedOnA(Field field) { return storedOn(field, *drafts, *posts); }
    QString storedOnB(Field field) { return storedOn(field, b.drafts, b.posts); }
};

// The fields whose saves wait for a pause in the input.
class ComposeTwoDeviceDelayedFieldTest : public ComposeTwoDeviceFieldTest {};

// Two saves of a field while the database worker is busy with something else: the later one
// goes over what the earlier stored, so the user's own earlier value is no conflict.
TEST_P(ComposeTwoDeviceFieldTest, SavesWhileTheWorkerIsBusyAreNoConflict)
{
    const Field field = GetParam();
    open();
    std::atomic<bool> held{false};
    std::atomic<bool> released{false};
    runDetached(ref().read(appDatabaseProvider)->run([&](DbTx&) {
        held = true;
        while (!released)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }));
    ASSERT_TRUE(waitUntil([&] { return held.load(); }));
    for (int n = 1; n <= 3; ++n) {
        edit(field, n);
        ASSERT_TRUE(waitUntil([&] { return saveStarted(field); }));
    }
    released = true;
    ASSERT_TRUE(waitUntil([&] { return storedOnA(field) == value(field, 3); })) << storedOnA(field).toStdString();
    QTest::qWait(50);
    syncA();
    b.sync();
    EXPECT_EQ(storedOnB(field), value(field, 3));
    EXPECT_TRUE(openConflictsOnA().empty());
    EXPECT_EQ(conflictMessages(), 0);
    EXPECT_FALSE(state().statusError.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ComposeTwoDeviceFieldTest, ::testing::Values(Field::instruction, Field::humanize, Field::sources), fieldName);

// Changed back to what it showed after the other device's value arrived: the field shows that
// value, and nothing is written or kept as a conflict.
TEST_P(ComposeTwoDeviceDelayedFieldTest, AnEditTakenBackAfterAPullShowsThePulledValue)
{
    const Field field = GetParam();
    open();
    const QString loaded = shown(field);
    edit(field, 1);
    controller->cancelTimer(ComposeTimer::polishInstruction);
    controller->cancelTimer(ComposeTimer::humanizeStrictness);
    QString theirs;
    switch (field) {
    case Field::instruction:
        await(b.posts.updatePolishInstruction(postId, "theirs"));
        await(b.drafts.updatePolishInstruction(kDraft, "theirs"));
        theirs = "theirs";
        break;
    case Field::humanize:
        await(b.posts.updateHumanizeStrictness(postId, 0.2));
        theirs = "0.2";
        break;
    case Field::sources:
        FAIL() << "saved at once";
    }
    b.sync();
    syncA();
    ASSERT_TRUE(waitUntil([&] { return storedOnA(field) == theirs; }));
    QTest::qWait(50);
    EXPECT_EQ(shown(field), value(field, 1)) << "the user's value is not replaced";
    switch (field) {
    case Field::instruction:
        controller->setPolishInstructionText(loaded);
        break;
    case Field::humanize:
        controller->setHumanizeStrictness(loaded.toDouble());
        break;
    case Field::sources:
        break;
    }
    EXPECT_EQ(shown(field), theirs);
    controller.reset();
    QTest::qWait(50);
    syncA();
    b.sync();
    EXPECT_EQ(storedOnA(field), theirs);
    EXPECT_EQ(storedOnB(field), theirs);
    EXPECT_TRUE(openConflictsOnA().empty());
}

INSTANTIATE_TEST_SUITE_P(Fields, ComposeTwoDeviceDelayedFieldTest, ::testing::Values(Field::instruction, Field::humanize),
    fieldName);

// Typed back to the text it showed after another device's text arrived: the editor shows that
// text, and nothing is written or kept as a conflict.
TEST_F(ComposeTwoDeviceTest, AnEditTakenBackAfterAPullShowsThePulledText)
{
    open();
    controller->setEditorText("mine");
    controller->cancelTimer(ComposeTimer::editor);
    changeOnB();
    syncA();
    ASSERT_TRUE(waitUntil([&] { return controller->draftRow() && controller->draftRow()->canonicalMarkdown == "theirs"; }));
    EXPECT_EQ(state().editorText, "mine");
    controller->setEditorText("loaded");
    EXPECT_EQ(state().editorText, "theirs");
    controller.reset();
    QTest::qWait(50);
    syncA();
    b.sync();
    EXPECT_EQ(textOnA(), "theirs");
    EXPECT_EQ(textOnBackend(), "theirs");
    EXPECT_TRUE(openConflictsOnA().empty());
}

TEST_F(ComposeTwoDeviceTest, TheVariantDialogWritesOnlyAChangedTextOverTheOneItShowed)
{
    open();
    const QString id = await(ref().read(variantRepoProvider)->createVariant("shown", kDraft, "x"));
    ASSERT_TRUE(waitUntil([&] { return controller->variants().valueOr({}).size() == 1; }));
    const Variant shown = controller->variants().valueOr({})[0];
    syncA();
    b.sync();
    await(b.variants.updateVariantBody("theirs", id));
    b.sync();
    syncA();
    const auto bodyOnA = [&] { return await(ref().read(variantRepoProvider)->getVariantById(id))->body; };
    ASSERT_EQ(bodyOnA(), "theirs");

    // Saved unchanged from a dialog that opened before the pull: nothing is written.
    editAnswer = "shown";
    await(controller->variantActions().edit(shown));
    EXPECT_EQ(bodyOnA(), "theirs");
    EXPECT_TRUE(openConflictsOnA().empty());

    // Changed: the user's text is saved, B's is kept as a conflict and the user is told.
    editAnswer = "mine";
    await(controller->variantActions().edit(shown));
    EXPECT_EQ(bodyOnA(), "mine");
    ASSERT_EQ(openConflictsOnA().size(), 1u);
    EXPECT_EQ(openConflictsOnA()[0].remotePayload["text"], "theirs");
    EXPECT_EQ(conflictMessages(), 1);
}

// The classic page fills in the platforms a draft lacks on each device that opens it. Whether or
// not the second device's user rewrote one of its copies before they met, every platform ends
// with one variant, the same one on both devices and the backend, and the rewritten one stays.
class ComposeTwoDeviceBackfillTest : public ComposeTwoDeviceTest, public ::testing::WithParamInterface<bool> {
protected:
    // Platform -> ids of the draft's variants.
    static std::map<QString, QStringList> byPlatform(const std::vector<Variant>& variants)
    {
        std::map<QString, QStringList> out;
        for (const Variant& v : variants)
            out[v.platform].append(v.id);
        for (auto& [platform, ids] : out)
            ids.sort();
        return out;
    }
    std::map<QString, QStringList> onBackend() const
    {
        std::vector<Variant> rows;
        for (const Json& row : store.rows("variants")) {
            if (row["draft_id"] == kDraft.toStdString())
                rows.push_back(Variant{QString::fromStdString(row["id"].get<std::string>()), kDraft,
                    QString::fromStdString(row["platform"].get<std::string>()),
                    QString::fromStdString(row["text"].get<std::string>()), {}, {}, {}});
        }
        return byPlatform(rows);
    }
    std::vector<Variant> onA() { return await(ref().read(variantRepoProvider)->getVariantsForDraft(kDraft)); }
    // Runs what waits for a frame until `done` holds.
    bool drawUntil(const std::function<bool()>& done)
    {
        return waitUntil([&] {
            for (auto& run : std::exchange(frames, {}))
                run();
            return frames.empty() && !state().isBackfillingMissingVariants && done();
        });
    }
};

TEST_P(ComposeTwoDeviceBackfillTest, EachPlatformEndsWithOneVariantOnBothDevicesAndTheBackend)
{
    const bool rewrittenOnB = GetParam();
    await(ref().read(variantRepoProvider)->createVariant("threads text", kDraft, "threads"));
    syncA();
    b.sync();
    // B opened the draft first: its page stored the fallback of every missing platform.
    QString bX;
    for (const QString& platform : composeVariantPlatforms()) {
        const QString id =
            await(b.variants.createVariant(_composeVariantFallback(platform, "loaded"), kDraft, platform));
        if (platform == "x")
            bX = id;
    }
    if (rewrittenOnB)
        await(b.variants.updateVariantBody("My own words for X", bX));
    b.sync();

    open();
    const auto onePerPlatform = [&] {
        const auto platforms = byPlatform(onA());
        return platforms.size() == 10 &&
            std::all_of(platforms.begin(), platforms.end(), [](const auto& p) { return p.second.size() == 1; });
    };
    ASSERT_TRUE(drawUntil(onePerPlatform)) << "A filled in the missing platforms";
    syncA();
    EXPECT_TRUE(drawUntil([&] { return onA().size() == 10 && onePerPlatform(); }))
        << "after B's copies arrived: " << onA().size() << " variants";
    syncA();
    b.sync();

    const auto onAll = byPlatform(onA());
    EXPECT_EQ(byPlatform(await(b.variants.getVariantsForDraft(kDraft))), onAll);
    EXPECT_EQ(onBackend(), onAll);
    if (rewrittenOnB) {
        EXPECT_EQ(onAll.at("x"), QStringList{bX});
        EXPECT_EQ(await(ref().read(variantRepoProvider)->getVariantById(bX))->body, "My own words for X");
    }
}

INSTANTIATE_TEST_SUITE_P(RewrittenOnB, ComposeTwoDeviceBackfillTest, ::testing::Bool());

// Opening the page fills in the platforms a draft lacks: text nobody wrote, waiting for its push.
// When the other device deletes the draft, those copies go with it and make no card; one that
// A's user edited holds the user's words and is kept as a conflict.
class ComposeTwoDeviceFilledInDeleteTest : public ComposeTwoDeviceBackfillTest {};

TEST_P(ComposeTwoDeviceFilledInDeleteTest, ADraftDeletedElsewhereTakesItsFilledInPlatformsWithoutACard)
{
    const bool editedHere = GetParam();
    auto variants = ref().read(variantRepoProvider);
    await(variants->createVariant("x text", kDraft, "x"));
    await(variants->createVariant("linkedin text", kDraft, "linkedin"));
    syncA();
    b.sync();
    open();
    ASSERT_TRUE(drawUntil([&] { return byPlatform(onA()).size() == std::size_t(composeVariantPlatforms().size()); }));
    std::optional<Variant> edited;
    if (editedHere) {
        for (const Variant& v : onA()) {
            if (v.platform == "reddit")
                edited = v;
        }
        ASSERT_TRUE(edited.has_value());
        editAnswer = "My own words for Reddit";
        await(controller->variantActions().edit(*edited));
        ASSERT_EQ(await(variants->getVariantById(edited->id))->body, "My own words for Reddit");
    }
    controller.reset();

    await(b.drafts.deleteDraftById(kDraft));
    b.sync();
    syncA();

    QStringList variantCards;
    for (const SyncConflict& card : openConflictsOnA()) {
        if (card.entityType == "variants")
            variantCards << card.entityId;
    }
    EXPECT_EQ(variantCards, editedHere ? QStringList{edited->id} : QStringList{});
    if (!editedHere) {
        EXPECT_TRUE(openConflictsOnA().empty());
    }
    EXPECT_TRUE(onA().empty()) << "the filled-in platforms went with their draft";
    EXPECT_FALSE(await(drafts->getDraftById(kDraft)).has_value());
}

INSTANTIATE_TEST_SUITE_P(EditedHere, ComposeTwoDeviceFilledInDeleteTest, ::testing::Bool());

} // namespace
