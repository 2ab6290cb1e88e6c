/*
 * Follows the compose page's controller through its life: which draft it loads for the active post
 * and route, when edits are saved, and what happens on a post switch, a close, a quit, a delete or
 * a database failure. The tests create posts and drafts through the repos, make a post active,
 * open a controller and then compare its state with rows read back from the database. Edits wait
 * on a timer, so tests either let the pause pass or end it early by closing, switching or
 * quitting. Failures are made real with triggers that abort the statement, and removed again to
 * see the controller recover.
 */
#include "compose/compose_controller.h"
#include "compose/compose_polish_instruction.h"
#include "core/quit_coordinator.h"
#include "config/app_providers.h"
#include "data/repos/draft_repo.h"
#include "data/repos/source_repo.h"
#include "platform/clipboard.h"
#include "support/platform_fakes.h"
#include "support/project_scope_fixture.h"
#include "support/recording_hosts.h"
#include "publishing/assisted_publish_policy.h"
#include "writing/auto_flow_defaults.h"
#include "writing/wizard_templates.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

class ComposeControllerTest : public ProjectScopeTest {
protected:
    void SetUp() override { startComposeScope(); }

    // Kept apart from SetUp because the quit test calls it again after dropping the container. It
    // also fetches the draft repo anew, since the old one belonged to the scope that is gone.
    void startComposeScope()
    {
        startScope({appRuntimeConfigProvider.overrideWithValue(AppRuntimeConfig{})});
        watchScope();
        drafts = ref().read(draftRepoProvider);
    }

    void TearDown() override
    {
        // The controller uses the scope's ref and may still have text to save when destroyed, so
        // it goes before the base class takes the scope down.
        controller.reset();
        ProjectScopeTest::TearDown();
    }

    // Opens the page and returns when loading has ended, whether with a draft, without one or with
    // an error. Links, messages, confirmations and navigation are recorded instead of carried out.
    ComposeController& open(ComposeRouteArgs route = {})
    {
        ComposeController::Deps deps;
        deps.clock = clock;
        deps.clipboard = clipboard;
        deps.linkOpener = linkOpener;
        deps.messages = messages;
        deps.confirm = [this](QString title, QString, QString) -> Task<bool> {
            confirmTitles.append(title);
            // Read when the dialog is asked, so a test can change the answer between two deletes
            // on the same page.
            co_return confirmAnswer;
        };
        deps.go = [this](QString location) { locations.append(location); };
        // A test that reopens the page resets the controller first; otherwise the new one would be
        // built while the old one is still alive.
        controller = std::make_unique<ComposeController>(ref(), std::move(route), std::move(deps));
        waitLoaded();
        return *controller;
    }
    // Also used after a retry or a route change. It is of use only once isLoading has been set,
    // since a page that has not begun to load counts as loaded.
    void waitLoaded()
    {
        EXPECT_TRUE(waitUntil([&] { return !controller->state().isLoading; })) << "the page loads";
    }
    const ComposeScreenState& state() { return controller->state(); }

    // Makes a post active and waits until the provider holds exactly the stored row. Waiting for
    // any value would not do: settings changed just before could still be missing from it.
    void activate(const QString& postId, const QString& projectId)
    {
        setActivePostSelection(ref(), postId, projectId);
        const Post stored = postRow(postId);
        EXPECT_TRUE(waitUntil([&] { return ref().read(activePostProvider) == std::optional<Post>(stored); }))
            << "the scope shows the stored post";
    }
    QString draft(const QString& postId, const QString& text, DraftOptions options = {})
    {
        return await(drafts->createDraft(text, QStringLiteral("general_post"), postId, options));
    }
    // Dereferences without a check, so the draft has to exist; the delete test asks the repo
    // directly for a row that may be gone.
    Draft draftRow(const QString& id) { return *await(drafts->getDraftById(id)); }
    // Reads the table itself, so it counts every draft row stored for the post.
    std::vector<Draft> draftsOf(const QString& postId)
    {
        return await(ref().read(appDatabaseProvider)->run([postId](DbTx& tx) {
            return tx.select<Draft>(Query(Where::eq(QStringLiteral("post_id"), postId)));
        }));
    }
    // Makes each update of a row in the table fail until allow() is called with the same name:
    // refuse("drafts") creates the trigger refuse_drafts. Inserts and deletes still work, and
    // calling it twice for one table fails because the trigger already exists.
    void refuse(const QString& table)
    {
        await(ref().read(appDatabaseProvider)->run([table](DbTx& tx) {
            tx.customStatement(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE UPDATE ON %1 BEGIN SELECT "
                                              "RAISE(ABORT, 'refused'); END")
                                   .arg(table));
        }));
    }
    void allow(const QString& table)
    {
        await(ref().read(appDatabaseProvider)->run([table](DbTx& tx) {
            tx.customStatement(QStringLiteral("DROP TRIGGER refuse_%1").arg(table));
        }));
    }
    // Goes through the same call as the editor, so it starts the save timer when there is a draft
    // to save into.
    void type(const QString& text) { controller->setEditorText(text); }

    std::shared_ptr<DraftRepo> drafts;
    std::shared_ptr<MemoryClipboard> clipboard = std::make_shared<MemoryClipboard>();
    std::shared_ptr<RecordingLinkOpener> linkOpener = std::make_shared<RecordingLinkOpener>();
    std::shared_ptr<RecordingMessageHost> messages = std::make_shared<RecordingMessageHost>();
    // One entry for each question asked, whatever the answer was.
    QStringList confirmTitles;
    bool confirmAnswer = true;
    QStringList locations;
    std::unique_ptr<ComposeController> controller;
};

// With no draft to load, the page creates one. The new row takes its audience and instruction from
// the post and its text from the route's template, and the page's fields show the post's settings.
TEST_F(ComposeControllerTest, ActivePostWithoutDraftsGetsANewDraftFromItsSettings)
{
    const QString p = project("Launch");
    const QString id = post("Tool sprawl", p, {.audience = QString("founders")});
    // Stored with blanks around it; both the new draft and the page's field are expected to show
    // it trimmed.
    await(posts->updatePolishInstruction(id, "  Keep it short "));
    await(posts->updateHumanizeStrictness(id, 0.3));
    await(posts->updateStyleControlOverrides(id, 0.2, std::nullopt, std::nullopt, std::nullopt));
    await(posts->updateVoiceModeOverride(id, true, {"story", "hot_take"}, 0.8));
    activate(id, p);

    // Blanks and capitals in the route's key do not matter: " NEWS " selects the news template.
    open({.draftTemplate = QString(" NEWS ")});
    ASSERT_TRUE(state().draftId);
    const Draft created = draftRow(*state().draftId);
    EXPECT_EQ(created.postId, id);
    EXPECT_EQ(created.contentType, "general_post");
    EXPECT_EQ(created.audience, "founders");
    EXPECT_EQ(created.polishInstruction, "Keep it short");
    EXPECT_TRUE(created.intent.has_value());
    // The post has no sources and no tags, so the expected skeleton is built from the defaults for
    // empty lists, with the project's name and the post's own topics.
    EXPECT_EQ(created.canonicalMarkdown,
        buildWizardDraftTemplate(autoFlowDefaultLibraryDirection({}, {}), "Launch", autoFlowDefaultSourceDirection({}),
            WizardDraftTemplateType::news, autoFlowDefaultTopics(postRow(id))))
        << "the skeleton of the route's template";

    EXPECT_EQ(state().loadedPostId, id);
    EXPECT_EQ(state().editorText, created.canonicalMarkdown);
    EXPECT_EQ(state().polishInstructionText, "Keep it short");
    EXPECT_DOUBLE_EQ(state().humanizeStrictness, 0.3);
    EXPECT_TRUE(state().styleControlOverridesEnabled);
    EXPECT_EQ(state().toneOverride, 0.2);
    EXPECT_TRUE(state().voiceModesOverrideEnabled);
    EXPECT_EQ(state().voiceModesOverrideText, "story, hot_take");
    EXPECT_EQ(state().draftTemplateType, WizardDraftTemplateType::news);
    EXPECT_TRUE(waitUntil([&] { return postRow(id).draftTemplateType == QString("news"); }))
        << "the route's template is stored on the post";
}

// Two separate questions: which draft is loaded, and which post the page counts as loaded. A route
// id decides the first even when the draft belongs to another post.
TEST_F(ComposeControllerTest, RouteDraftWinsOverTheLatestAndMissingOnesFallBack)
{
    const QString p = project("Work");
    const QString a = post("A", p);
    const QString b = post("B", p);
    const QString ofB = draft(b, "draft of B");
    const QString olderOfA = draft(a, "older of A");
    const QString latestOfA = draft(a, "latest of A");
    (void)olderOfA;
    activate(a, p);

    // The id is padded on both sides, so the lookup works only if it is trimmed first.
    open({.draftId = QString("  ") + ofB + " "});
    EXPECT_EQ(state().draftId, ofB) << "a draft of another post, by the trimmed id";
    EXPECT_EQ(state().loadedPostId, a) << "chosen for the active post";
    EXPECT_EQ(state().editorText, "draft of B");

    controller.reset();
    open({.draftId = QString("missing")});
    EXPECT_EQ(state().draftId, latestOfA) << "an unknown id loads the post's latest draft";
    // Neither the draft nor the post has an instruction, so the field shows the full default text.
    EXPECT_EQ(state().polishInstructionText, composeFullDefaultPolishInstruction());
}

// Without an active post there is nothing to create a draft for, so an unknown id leaves the page
// empty instead of falling back to a new draft.
TEST_F(ComposeControllerTest, WithoutActivePostOnlyARouteDraftLoads)
{
    // A draft with neither content type nor post, so it can be reached by its id alone.
    const QString orphan = await(drafts->createDraft("loose text", std::nullopt, std::nullopt));
    open({.draftId = orphan, .excludedSources = QString("s1")});
    EXPECT_EQ(state().draftId, orphan);
    EXPECT_EQ(state().loadedPostId, std::nullopt);
    EXPECT_EQ(state().editorText, "loose text");
    EXPECT_TRUE(waitUntil([&] { return draftRow(orphan).polishExcludedSourceIds == QStringList{"s1"}; }));

    controller.reset();
    open({.draftId = QString("missing"), .excludedSources = QString("a, b")});
    EXPECT_EQ(state().draftId, std::nullopt);
    EXPECT_EQ(state().editorText, "");
    // With no draft to store them in, the ids from "a, b" are still split, trimmed and held in the
    // page's state.
    EXPECT_EQ(state().excludedPolishSourceIds, (QStringList{"a", "b"}));
    type("typed without a draft");
    EXPECT_FALSE(controller->isTimerActive(ComposeTimer::editor)) << "nothing to save into";
    controller->setPolishInstructionText("x");
    // Closing normally writes what is pending; here there is no row to write to, and one must not
    // be created for it.
    controller.reset();
    QTest::qWait(50);
    // The one draft is the orphan from the start of the test.
    EXPECT_TRUE(waitForData(draftsStreamProvider).size() == 1) << "no draft was created";
}

// Route ids are merged into the draft's own list and written when that adds something. An unknown
// template key replaces the stored "blog" with the default.
TEST_F(ComposeControllerTest, RouteExcludedIdsAreStoredOnceAndAnUnknownTemplateStoresTheDefault)
{
    const QString p = project("Work");
    const QString id = post("A", p);
    await(posts->updateDraftTemplateType(id, "blog"));
    const QString d = draft(id, "text", {.polishExcludedSourceIds = QStringList{"keep"}});
    activate(id, p);
    // Counts every write of the excluded ids (the close flush writes other columns).
    await(ref().read(appDatabaseProvider)->run([](DbTx& tx) {
        // Comparing the list alone could not show a second write of the same value, so a trigger
        // adds a row to this table for each update that names the column.
        tx.customStatement("CREATE TABLE excluded_writes (n INTEGER)");
        tx.customStatement("CREATE TRIGGER count_excluded AFTER UPDATE OF polish_excluded_source_ids ON drafts "
                           "BEGIN INSERT INTO excluded_writes VALUES (1); END");
    }));
    const auto excludedWrites = [&] {
        return await(ref().read(appDatabaseProvider)->run([](DbTx& tx) {
            return tx.customSelect("SELECT COUNT(*) AS c FROM excluded_writes").front().value("c").toInt();
        }));
    };

    open({.draftTemplate = QString("nonsense"), .excludedSources = QString("new, keep")});
    // The draft's own id stays first and the route's new one is appended; "keep", present in both,
    // appears once.
    EXPECT_EQ(state().excludedPolishSourceIds, (QStringList{"keep", "new"}));
    EXPECT_TRUE(waitUntil([&] { return draftRow(d).polishExcludedSourceIds == (QStringList{"keep", "new"}); }));
    EXPECT_TRUE(waitUntil([&] { return postRow(id).draftTemplateType == QString("default_v1"); }));
    EXPECT_EQ(excludedWrites(), 1);

    controller.reset();
    // "new" was stored by the first opening, so merging changes nothing and the counter has to
    // stay at 1.
    open({.draftTemplate = QString("default_v1"), .excludedSources = QString("new")});
    QTest::qWait(100);
    EXPECT_EQ(excludedWrites(), 1) << "a draft holding every route id is not written";
}

// The pause is seen from both sides: right after typing the row still has the old text, and later
// it has the last text typed.
TEST_F(ComposeControllerTest, TypingSavesOnceAfterThePauseAndACursorMoveAloneSavesNothing)
{
    const QString p = project("Work");
    const QString id = post("A", p);
    const QString d = draft(id, "start");
    activate(id, p);
    open();
    ASSERT_EQ(state().draftId, d);

    type("s");
    type("st");
    EXPECT_TRUE(controller->isTimerActive(ComposeTimer::editor));
    EXPECT_EQ(draftRow(d).canonicalMarkdown, "start") << "not before the pause";
    EXPECT_TRUE(waitUntil([&] { return draftRow(d).canonicalMarkdown == "st"; }));

    // Same text, cursor moved: nothing to write (the row may hold a newer text by now).
    await(ref().read(appDatabaseProvider)->run([d](DbTx& tx) {
        // The status serves as a mark: a save of the draft would replace "clean", even one that
        // writes the same text.
        tx.customStatement("UPDATE drafts SET sync_status = 'clean' WHERE id = ?", {SqlValue(d)});
    }));
    controller->editorSelectionChanged();
    // Longer than the editor's pause, so a save started by the cursor move would have happened by
    // now.
    QTest::qWait(700);
    EXPECT_EQ(draftRow(d).syncStatus, "clean");
    controller.reset();
    QTest::qWait(50);
    EXPECT_EQ(draftRow(d).syncStatus, "clean") << "nor does leaving the page";
}

// A failed save sets a status, and the next successful draft save removes it, including one left
// by a different field.
TEST_F(ComposeControllerTest, SaveFailuresShowInTheStatusUntilASaveSucceeds)
{
    const QString p = project("Work");
    const QString id = post("A", p);
    const QString d = draft(id, "start");
    activate(id, p);
    open();

    // From here each update of a draft row aborts, so the save after the pause fails as a real
    // constraint error would.
    refuse("drafts");
    type("a");
    ASSERT_TRUE(waitUntil([&] { return state().statusError.has_value(); }));
    // The database's own report stays in the log.
    EXPECT_EQ(*state().statusError, "Failed saving draft: The change does not fit the data already stored.");
    allow("drafts");
    type("ab");
    EXPECT_TRUE(waitUntil([&] { return !state().statusError; }));

    // The instruction is stored in the draft and in the post. With only the posts refused, half of
    // it fails, and the status must say so although the draft's half was written.
    refuse("posts");
    controller->setPolishInstructionText("new instruction");
    ASSERT_TRUE(waitUntil([&] { return state().statusError == QString("Failed saving polish instruction"); }));
    EXPECT_EQ(draftRow(d).polishInstruction, "new instruction") << "the draft's write is not lost with the post's";
    allow("posts");
    // The text is saved to the drafts table alone, which is enough to clear the message about the
    // instruction.
    type("abc");
    EXPECT_TRUE(waitUntil([&] { return !state().statusError; })) << "a draft save clears every status";
}

// A field beside the editor text whose save failed keeps its value and says so; it is written
// when the page closes, or tried again while the page stays.
struct FailedFieldCase {
    const char* name;
    // The tables whose updates fail while the edit is saved; each must be allowed again before the
    // value can be stored.
    QStringList refusedTables;
    // Makes the edit through the page's public calls, as the user's control would.
    std::function<void(ComposeController&)> edit;
    QString failure;
    // Tells from the rows read back whether the value has arrived everywhere it belongs.
    std::function<bool(const Draft&, const Post&)> stored;
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name in
// place of its raw bytes.
void PrintTo(const FailedFieldCase& c, std::ostream* os)
{
    *os << c.name;
}

// Adds the parameter to the ordinary fixture, so both tests below run once for each field case.
class ComposeFailedFieldTest : public ComposeControllerTest, public ::testing::WithParamInterface<FailedFieldCase> {};

// The failure must be seen before the tables are allowed again; the value then has to survive in
// the controller until closing writes it.
TEST_P(ComposeFailedFieldTest, AFailedSaveIsKeptMarkedAndWrittenAtClose)
{
    const FailedFieldCase& c = GetParam();
    const QString p = project("Work");
    const QString id = post("A", p);
    const QString d = draft(id, "start");
    activate(id, p);
    open();
    const auto stored = [&] { return c.stored(draftRow(d), postRow(id)); };

    for (const QString& table : c.refusedTables)
        refuse(table);
    c.edit(*controller);
    // Waits for the field's own message, which proves that the save was tried and refused, not
    // merely still pending.
    ASSERT_TRUE(waitUntil([&] { return state().statusError == c.failure; }));
    EXPECT_FALSE(stored());
    for (const QString& table : c.refusedTables)
        allow(table);
    // Closed straight after the tables are allowed, so the write has to come from the close and
    // not from a further edit.
    controller.reset();
    EXPECT_TRUE(waitUntil(stored)) << "written when the page closes";
}

// No second edit is made: once the tables accept updates again, the controller has to retry by
// itself and then take its message away.
TEST_P(ComposeFailedFieldTest, AFailedSaveIsTriedAgainWhileThePageStays)
{
    const FailedFieldCase& c = GetParam();
    const QString p = project("Work");
    const QString id = post("A", p);
    const QString d = draft(id, "start");
    activate(id, p);
    open();

    for (const QString& table : c.refusedTables)
        refuse(table);
    c.edit(*controller);
    ASSERT_TRUE(waitUntil([&] { return state().statusError == c.failure; }));
    for (const QString& table : c.refusedTables)
        allow(table);
    EXPECT_TRUE(waitUntil([&] { return c.stored(draftRow(d), postRow(id)); }));
    EXPECT_TRUE(waitUntil([&] { return !state().statusError; })) << "the mark goes once it is written";
}

// The refused tables follow from where a field is stored: the instruction in post and draft, the
// strictness in the post, the excluded sources in the draft.
INSTANTIATE_TEST_SUITE_P(Fields, ComposeFailedFieldTest,
    ::testing::Values(
        FailedFieldCase{"Instruction", {"posts", "drafts"},
            [](ComposeController& page) { page.setPolishInstructionText("kept instruction"); },
            "Failed saving polish instruction",
            [](const Draft& d, const Post& p) {
                // Both rows have to match; a save that reached just one of them does not count as
                // stored.
                return d.polishInstruction == QString("kept instruction") &&
                    p.polishInstruction == QString("kept instruction");
            }},
        FailedFieldCase{"Humanize", {"posts"}, [](ComposeController& page) { page.setHumanizeStrictness(0.15); },
            "Failed saving humanize strength", [](const Draft&, const Post& p) { return p.humanizeStrictness == 0.15; }},
        FailedFieldCase{"Sources", {"drafts"}, [](ComposeController& page) { page.polish().toggleSource("s1"); },
            "Failed saving polish source selection",
            [](const Draft& d, const Post&) { return d.polishExcludedSourceIds == QStringList{"s1"}; }}),
    [](const ::testing::TestParamInfo<FailedFieldCase>& info) { return std::string(info.param.name); });

// Text and instruction are both still waiting for their timers when the controller is destroyed,
// so the close has to write them itself.
TEST_F(ComposeControllerTest, ClosingWithinTheDelayStillSavesEverything)
{
    const QString p = project("Work");
    const QString id = post("A", p);
    const QString d = draft(id, "start");
    activate(id, p);
    open();

    type("typed just before closing");
    controller->setPolishInstructionText("instruction just before closing");
    controller.reset();
    EXPECT_TRUE(waitUntil([&] { return draftRow(d).canonicalMarkdown == "typed just before closing"; }));
    // Read without a further wait: by the time the text has arrived, the instruction has to be
    // stored in draft and post as well.
    EXPECT_EQ(draftRow(d).polishInstruction, "instruction just before closing");
    EXPECT_EQ(postRow(id).polishInstruction, "instruction just before closing");
}

// The pending text belongs to the draft it was typed in. The switch must save it there and stop
// the timer, or it would fire later with the other draft on the page.
TEST_F(ComposeControllerTest, SwitchingThePostSavesTheOldDraftAndLoadsTheNewPostsDraft)
{
    const QString p = project("Work");
    const QString a = post("A", p);
    const QString b = post("B", p);
    const QString ofA = draft(a, "A text");
    const QString ofB = draft(b, "B text");
    activate(a, p);
    open();
    ASSERT_EQ(state().draftId, ofA);

    // The switch follows at once, while this edit is still waiting for its pause.
    type("A text, edited");
    setActivePostSelection(ref(), b, p);
    ASSERT_TRUE(waitUntil([&] { return state().draftId == ofB && !state().isLoading; }));
    EXPECT_EQ(state().loadedPostId, b);
    EXPECT_EQ(state().editorText, "B text");
    EXPECT_FALSE(controller->isTimerActive(ComposeTimer::editor));
    // Long enough for a timer left over from the first post to fire, so a misplaced write would
    // show in the rows below.
    QTest::qWait(700);
    EXPECT_EQ(draftRow(ofA).canonicalMarkdown, "A text, edited");
    EXPECT_EQ(draftRow(ofB).canonicalMarkdown, "B text") << "the old text never lands in the new draft";

    // Clearing the active post keeps the page on its draft.
    ref().set(activePostIdProvider, std::optional<QString>());
    // There is no event to wait for when nothing should happen, so the page gets a moment in which
    // it could wrongly react.
    QTest::qWait(100);
    EXPECT_EQ(state().draftId, ofB);
}

// Opened on a draft by its id, then another post picked in the page's header: the page works on
// that post's latest draft (or a new one), and every field writes to that post and draft.
TEST_F(ComposeControllerTest, AfterAHeaderSwitchEveryFieldWritesToTheShownPostAndItsDraft)
{
    // Three posts cover the cases: A is opened through the route, B has a draft of its own, and C
    // has none. A's rows are compared at the end to show that no edit went astray.
    const QString p = project("Work");
    const QString a = post("A", p);
    const QString b = post("B", p);
    const QString c = post("C", p);
    const QString ofA = draft(a, "A text", {.polishInstruction = QString("A instruction")});
    const QString ofB = draft(b, "B text");
    activate(a, p);
    open({.draftId = ofA});
    ASSERT_EQ(state().draftId, ofA);
    // The default strictness is remembered instead of written out here, so the last check holds
    // whatever that default is.
    const double strengthOfA = postRow(a).humanizeStrictness;

    setActivePostSelection(ref(), b, p);
    ASSERT_TRUE(waitUntil([&] { return state().loadedPostId == b && !state().isLoading; }));
    EXPECT_EQ(state().draftId, ofB) << "the new post's draft, not the route's";
    EXPECT_EQ(state().editorText, "B text");

    // The four edits are saved to different places: text and excluded sources to the draft,
    // strictness to the post, and the instruction to both.
    type("typed for B");
    controller->setPolishInstructionText("instruction for B");
    controller->setHumanizeStrictness(0.25);
    controller->polish().toggleSource("s1");
    EXPECT_TRUE(waitUntil([&] { return draftRow(ofB).canonicalMarkdown == "typed for B"; }));
    EXPECT_TRUE(waitUntil([&] { return draftRow(ofB).polishInstruction == QString("instruction for B"); }));
    EXPECT_TRUE(waitUntil([&] { return postRow(b).humanizeStrictness == 0.25; }));
    EXPECT_TRUE(waitUntil([&] { return draftRow(ofB).polishExcludedSourceIds == QStringList{"s1"}; }));
    EXPECT_EQ(postRow(b).polishInstruction, "instruction for B");

    // A post without a draft gets one, as on the first open.
    setActivePostSelection(ref(), c, p);
    ASSERT_TRUE(waitUntil([&] { return state().loadedPostId == c && !state().isLoading; }));
    // Exactly one: the switch must not create a second draft for the post while it loads.
    ASSERT_EQ(draftsOf(c).size(), 1u);
    EXPECT_EQ(state().draftId, draftsOf(c)[0].id);
    type("typed for C");
    // Closed before the pause ends, so the text typed for C is stored by the close, in the draft
    // that was created during the switch.
    controller.reset();
    EXPECT_TRUE(waitUntil([&] { return draftsOf(c)[0].canonicalMarkdown == "typed for C"; }));

    const Draft first = draftRow(ofA);
    EXPECT_EQ(first.canonicalMarkdown, "A text") << "the route's draft is untouched";
    EXPECT_EQ(first.polishInstruction, "A instruction");
    EXPECT_TRUE(first.polishExcludedSourceIds.isEmpty());
    EXPECT_EQ(postRow(a).polishInstruction, std::nullopt);
    EXPECT_EQ(postRow(a).humanizeStrictness, strengthOfA);
    EXPECT_EQ(draftRow(ofB).canonicalMarkdown, "typed for B");
}

// An id that is blank, or the same after trimming, must not reload the page, since a reload would
// replace what is being edited.
TEST_F(ComposeControllerTest, RouteDraftChangeReloadsOnlyForAnotherId)
{
    const QString p = project("Work");
    const QString a = post("A", p);
    const QString first = draft(a, "first");
    const QString second = draft(a, "second");
    activate(a, p);
    open({.draftId = first});

    type("first, edited");
    // Loading is marked within the call itself, as the check after the change to the second id
    // shows, so looking right away is enough here.
    controller->routeDraftIdChanged(QString(" ") + first + "  ");
    EXPECT_FALSE(state().isLoading) << "the same id with other blanks";
    controller->routeDraftIdChanged(QString("  "));
    EXPECT_FALSE(state().isLoading);
    controller->routeDraftIdChanged(second);
    EXPECT_TRUE(state().isLoading);
    waitLoaded();
    EXPECT_EQ(state().draftId, second);
    // The edit was still pending when the route changed; it has to be saved to the first draft and
    // must not reach the second.
    EXPECT_TRUE(waitUntil([&] { return draftRow(first).canonicalMarkdown == "first, edited"; }));
    EXPECT_EQ(draftRow(second).canonicalMarkdown, "second");
}

// A quit cannot wait for the editor's pause: the pending text is handed to the database as part of
// the quit request, ahead of the close.
TEST_F(ComposeControllerTest, QuitWritesPendingTextBeforeTheDatabaseCloses)
{
    const QString p = project("Work");
    const QString id = post("A", p);
    const QString d = draft(id, "start");
    activate(id, p);
    open();

    type("typed right before quitting");
    QuitCoordinator::instance().requestQuit();
    // Stopped within requestQuit() itself, which shows that the controller reacted at once and not
    // when its timer ran out.
    EXPECT_FALSE(controller->isTimerActive(ComposeTimer::editor));
    EXPECT_TRUE(waitUntil([] { return !QuitCoordinator::instance().isQuitting(); }));
    // Issued at the quit itself: a read queued now runs after it.
    EXPECT_EQ(draftRow(d).canonicalMarkdown, "typed right before quitting");

    // The controller outlives the quit request here, so typing must not start a save that would
    // run against a closing database.
    type("after the quit nothing is scheduled");
    EXPECT_FALSE(controller->isTimerActive(ComposeTimer::editor));
    // Taken down from the outside in: the controller, then the kept subscriptions, then the
    // container. The new scope can then open the same file and show what really reached it.
    controller.reset();
    keep.clear();
    container.reset();
    startComposeScope();
    EXPECT_EQ(draftRow(d).canonicalMarkdown, "typed right before quitting") << "found in the reopened file";
}

// A page with an active post should not be left without a draft, so deleting the last one loads a
// newly created one in its place.
TEST_F(ComposeControllerTest, DeletingTheOnlyDraftCreatesAFreshOne)
{
    const QString p = project("Work");
    const QString id = post("A", p);
    const QString d = draft(id, "doomed");
    activate(id, p);
    open();

    confirmAnswer = false;
    await(controller->deleteDraft());
    EXPECT_EQ(state().draftId, d) << "answered no";
    confirmAnswer = true;
    // Both edits are pending at the delete. The text goes with the draft, while the instruction
    // also belongs to the post and has to be kept there.
    type("doomed, edited");
    controller->setPolishInstructionText("kept for the post");
    await(controller->deleteDraft());
    // The refused delete asked as well, so the title is listed twice, although one draft was
    // deleted.
    EXPECT_EQ(confirmTitles, (QStringList{"Delete draft?", "Delete draft?"}));
    ASSERT_TRUE(state().draftId);
    EXPECT_NE(state().draftId, d);
    EXPECT_FALSE(await(drafts->getDraftById(d)).has_value());
    EXPECT_EQ(messages->texts(), QStringList{"Draft deleted"});
    // The fresh draft is the post's only row, so the old one is gone and no second one was made.
    EXPECT_EQ(draftsOf(id).size(), 1u);
    EXPECT_EQ(postRow(id).polishInstruction, "kept for the post");
}

// The pending text must not be thrown away before the delete has succeeded, because the draft may
// turn out to stay.
TEST_F(ComposeControllerTest, AFailingDeleteKeepsTheDraftAndItsPendingText)
{
    const QString p = project("Work");
    const QString id = post("A", p);
    const QString d = draft(id, "kept");
    activate(id, p);
    open();
    await(ref().read(appDatabaseProvider)->run([](DbTx& tx) {
        // Aborts deletes and leaves updates alone, so the save of the pending text can still go
        // through.
        tx.customStatement("CREATE TRIGGER refuse_delete BEFORE DELETE ON drafts BEGIN SELECT RAISE(ABORT, 'no'); END");
    }));

    type("kept, edited");
    await(controller->deleteDraft());
    EXPECT_EQ(state().draftId, d);
    EXPECT_FALSE(state().isLoading);
    // No word of a deletion that did not take place.
    EXPECT_TRUE(messages->texts().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return draftRow(d).canonicalMarkdown == "kept, edited"; }))
        << "the edit typed before the failed delete is still saved";
}

// The post has no draft, so loading means creating one, and refusing inserts is enough to make the
// whole load fail.
TEST_F(ComposeControllerTest, AFailingLoadShowsItsErrorAndRetries)
{
    const QString p = project("Work");
    const QString id = post("A", p);
    activate(id, p);
    await(ref().read(appDatabaseProvider)->run([](DbTx& tx) {
        tx.customStatement(
            "CREATE TRIGGER refuse_new BEFORE INSERT ON drafts BEGIN SELECT RAISE(ABORT, 'no room'); END");
    }));
    // Returns because a failed load also ends the loading state; otherwise the wait in open()
    // would run out.
    open();
    ASSERT_TRUE(state().loadError.has_value()) << "not loading for ever";
    EXPECT_EQ(*state().loadError, "The change does not fit the data already stored.");
    EXPECT_EQ(state().draftId, std::nullopt);

    await(ref().read(appDatabaseProvider)->run([](DbTx& tx) { tx.customStatement("DROP TRIGGER refuse_new"); }));
    // The same controller loads again with the cause removed; the error has to go and the draft
    // has to be created this time.
    controller->retryLoad();
    waitLoaded();
    EXPECT_FALSE(state().loadError);
    EXPECT_TRUE(state().draftId);
}

// The text is copied whatever becomes of the link, so the user can still paste it. The three calls
// cover an opened link, a name without an address and a link that cannot be opened.
TEST_F(ComposeControllerTest, ComposerLinksCopyFirstAndReportTheOutcome)
{
    open();
    await(controller->variantActions().openComposer("X", "Hello & bye"));
    EXPECT_EQ(clipboard->text(), "Hello & bye");
    ASSERT_EQ(linkOpener->opened.size(), 1);
    EXPECT_EQ(linkOpener->opened[0].host().isEmpty(), false);

    // The leading blank is not trimmed, so " x" matches no platform. It also shows in the message,
    // which therefore has two blanks before the x.
    await(controller->variantActions().openComposer(" x", "second"));
    EXPECT_EQ(clipboard->text(), "second") << "copied even without an address";
    EXPECT_EQ(linkOpener->opened.size(), 1);

    // The opener now reports failure; the copy must still happen, and this message alone is raised
    // as a failure.
    linkOpener->answer = false;
    await(controller->variantActions().openComposer("reddit", "third"));
    EXPECT_EQ(clipboard->text(), "third");
    const QStringList texts = messages->texts();
    ASSERT_EQ(texts.size(), 3);
    EXPECT_EQ(texts[0], assistedPublishPolicyForPlatform("X").openedSnack);
    EXPECT_EQ(texts[1], "Copied text. No composer URL configured for  x");
    EXPECT_EQ(texts[2], "Copied text. Unable to open composer for reddit");
    EXPECT_EQ(messages->failureTexts(), QStringList{texts[2]}) << "raised as a failure";
    for (const auto& m : messages->messages)
        EXPECT_EQ(m.durationMs, 4000);
}

TEST_F(ComposeControllerTest, ChecklistTitleCopyAndMessages)
{
    const QString p = project("Work");
    const QString id = post("A", p);
    // The blank and the ampersand in the id have to be escaped in the address: d%201%262. A bare
    // ampersand would end the parameter after "d 1".
    await(drafts->createDraft("t", std::nullopt, id, {.id = QString("d 1&2")}));
    activate(id, p);
    open();
    controller->openPublishChecklist();
    EXPECT_EQ(locations, QStringList{"/publish-checklist?draftId=d%201%262"});

    controller->copyPostTitle("Launch notes");
    EXPECT_EQ(clipboard->text(), "Launch notes");
    controller->services().showSnackBarWithLog("Generated 9 versions with AI.", "variants");
    EXPECT_EQ(messages->texts(), (QStringList{"Copied post title", "Generated 9 versions with AI."}));
    EXPECT_TRUE(messages->messages.back().showCloseIcon);
    // Two messages were shown but one hide was counted, so it belongs to one of the two calls and
    // not to both.
    EXPECT_EQ(messages->hides, 1) << "the current message goes first";
}

} // namespace
