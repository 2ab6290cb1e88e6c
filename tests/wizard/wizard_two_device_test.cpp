// The guided compose page open on one device while the same post is edited on another: what the
// other device wrote shows in the open step, a step that changed nothing writes nothing, a
// keystroke writes only its field over what it showed, and when both changed the same field
// both versions are kept (this device's saved, the other as a sync conflict), told once.

#include "compose/compose_controller.h"
#include "compose/compose_overrides_controller.h"
#include "compose/compose_titles_controller.h"
#include "core/held_edits.h"
#include "data/repos/draft_repo.h"
#include "data/repos/post_repo.h"
#include "data/repos/style_profile_repo.h"
#include "data/repos/variant_repo.h"
#include "data/sync/sync_conflict_resolver.h"
#include "wizard/compose_wizard_controller.h"
#include "wizard/platform_drill_in_controller.h"
#include "wizard/style_rules.h"
#include "wizard/style_step_controller.h"
#include "wizard/topic_step_controller.h"
#include "wizard/tune_controller.h"
#include "wizard/wizard_two_device_fixture.h"
#include "support/file_hold.h"

#include <QCoreApplication>
#include <QPointer>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <future>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

const QString& conflictMessage()
{
    return repo::kEditConflictMessage;
}

PostsCompanion titleRow(const QString& title)
{
    PostsCompanion row;
    row.title = title;
    return row;
}

PostsCompanion notesRow(const std::optional<QString>& notes)
{
    PostsCompanion row;
    row.polishInstruction = notes;
    return row;
}

class WizardOnTwoDevicesTest : public WizardTwoDeviceTest {
protected:
    void bEditsPost(const PostsCompanion& base, const PostsCompanion& edit)
    {
        bChangesAndAPulls([&] { ASSERT_TRUE(await(b.posts.saveEdit(postId, base, edit)).written); });
    }
    QString backendText(const QString& table, const QString& id, const char* key)
    {
        const Json row = onBackend(table, id);
        return row.is_object() && row[key].is_string() ? QString::fromStdString(row[key].get<std::string>())
                                                       : QStringLiteral("<none>");
    }

    // Another device deletes the post (a device of the account whose user deleted it, or the
    // web app): its delete reaches the backend, and A's background sync pulls it.
    void bDeletesPostAndAPulls()
    {
        bChangesAndAPulls([&] { b.deletePost(postId); });
    }
};

// --- Title --------------------------------------------------------------------------------

// --- A post deleted elsewhere ----------------------------------------------------------------

// The post shown, its title typed in, is deleted on another device: the page stays on it and
// says so, takes no more typing, and moves to another post only when the user asks (the
// banner's way on, or choosing a post); no keystroke ever lands in the other post.
TEST_F(WizardOnTwoDevicesTest, APostDeletedOnAnotherDeviceKeepsThePageOnItAndTakesNoTyping)
{
    for (const bool leaveByChoosing : {false, true}) {
        SCOPED_TRACE(leaveByChoosing ? "another post chosen" : "the banner's way on");
        if (leaveByChoosing) {
            postId = post(QStringLiteral("Loaded title"), projectId);
            activate(postId, projectId);
        }
        const QString next = post(QStringLiteral("Next title"), projectId);
        activate(postId, projectId);
        settle();
        auto c = page();
        c->onTitleChanged(QStringLiteral("Loaded title typed"));

        bDeletesPostAndAPulls();
        ASSERT_TRUE(waitUntil([&] { return c->postDeleted(); })) << "the page says the post is gone";
        ASSERT_TRUE(c->post().has_value());
        EXPECT_EQ(c->post()->id, postId) << "the page stays on the deleted post";
        EXPECT_EQ(c->titleText(), QStringLiteral("Loaded title typed"));
        EXPECT_EQ(c->headerTitle(), QStringLiteral("Loaded title typed"));

        c->onTitleChanged(QStringLiteral("Stray"));
        timers.elapse(600);
        c->flushTitle();
        EXPECT_EQ(c->titleText(), QStringLiteral("Loaded title typed")) << "no typing taken";
        EXPECT_FALSE(await(posts->getPostById(postId)).has_value()) << "nothing brought the deleted post back";
        EXPECT_EQ(postRow(next).title, QStringLiteral("Next title"));

        if (leaveByChoosing)
            setActivePostSelection(ref(), next, projectId);
        else
            c->leaveDeletedPost();
        ASSERT_TRUE(waitUntil([&] { return c->post() && c->post()->id == next; }));
        EXPECT_FALSE(c->postDeleted());
        EXPECT_EQ(c->titleText(), QStringLiteral("Next title"));
        c.reset();
        settle();
        EXPECT_EQ(postRow(next).title, QStringLiteral("Next title"));
    }
}

// Another device moves the post shown to another project while this device's project holds
// another post: the page stays on the moved post, the scope going along to its new project, and
// the title typed before and after the pull reaches that post only.
TEST_F(WizardOnTwoDevicesTest, APostMovedToAnotherProjectElsewhereStaysShownAndTakesTheTyping)
{
    const QString next = post(QStringLiteral("Next title"), projectId);
    activate(postId, projectId);
    settle();
    auto c = page();
    c->onTitleChanged(QStringLiteral("Loaded title typed"));

    QString elsewhere;
    bChangesAndAPulls([&] { elsewhere = b.movePostToNewProject(postId, projectId); });
    ASSERT_TRUE(waitUntil([&] { return c->post() && c->post()->projectId == elsewhere; }))
        << "the page shows the moved post";
    EXPECT_EQ(c->post()->id, postId);
    EXPECT_FALSE(c->postDeleted());
    EXPECT_EQ(ref().read(activeProjectIdProvider), elsewhere) << "the scope goes along";
    EXPECT_EQ(c->titleText(), QStringLiteral("Loaded title typed"));

    c->onTitleChanged(QStringLiteral("Loaded title typed after"));
    timers.elapse(600);
    c->flushTitle();
    ASSERT_TRUE(waitUntil([&] { return postOnA().title == QStringLiteral("Loaded title typed after"); }));
    c.reset();
    settle();
    EXPECT_EQ(postOnB().title, QStringLiteral("Loaded title typed after"));
    EXPECT_EQ(postOnB().projectId, elsewhere);
    EXPECT_EQ(postRow(next).title, QStringLiteral("Next title"));
    EXPECT_EQ(await(b.posts.getPostById(next))->title, QStringLiteral("Next title"));
    EXPECT_TRUE(openConflictsOnA().empty());
}

// The tune sheet is open on the post another device deletes: it stays on that post and takes
// no voice, strength, profile or reset, so nothing is written or kept for the deleted post and
// nothing reaches the post the scope holds now.
TEST_F(WizardOnTwoDevicesTest, ATuneSheetOnAPostDeletedOnAnotherDeviceTakesNoMoreEdits)
{
    const QString next = post(QStringLiteral("Next title"), projectId);
    activate(postId, projectId);
    const Post nextBefore = postRow(next);
    TuneController tune(
        ref(), postOnA(), TuneController::Deps{[this](const QString& t) { messages->show({t}); }, timers.factory()});
    const QString voice = tune.voicePresetKey();
    const double humanize = tune.humanize();
    ASSERT_NE(voice, QStringLiteral("humorous"));

    bDeletesPostAndAPulls();
    ASSERT_TRUE(waitUntil([&] { return tune.postDeleted(); })) << "the sheet knows its post is gone";
    EXPECT_EQ(tune.post().id, postId) << "the sheet stays on the deleted post";
    EXPECT_FALSE(tune.canReset());

    tune.applyVoicePreset(QStringLiteral("humorous"));
    tune.setHumanize(0.9);
    await(tune.chooseProfile(QStringLiteral("profile-1")));
    await(tune.resetAll());
    timers.elapse(600);
    tune.flushHumanize();
    ASSERT_TRUE(waitUntil([] { return QuitCoordinator::instance().runningWrites().isEmpty(); }));
    EXPECT_EQ(tune.voicePresetKey(), voice) << "no edit taken";
    EXPECT_EQ(tune.humanize(), humanize);
    EXPECT_FALSE(tune.unsaved());
    EXPECT_FALSE(ref().read(heldEditsProvider)->unwritten());
    EXPECT_TRUE(openConflictsOnA().empty()) << "nothing kept for the deleted post";
    for (const QString& text : messages->texts())
        EXPECT_FALSE(text.startsWith(QStringLiteral("Profile")) || text.startsWith(QStringLiteral("Reset")))
            << text.toStdString();
    EXPECT_FALSE(await(posts->getPostById(postId)).has_value()) << "nothing brought the deleted post back";
    const Post nextAfter = postRow(next);
    EXPECT_EQ(nextAfter.humanizeStrictness, nextBefore.humanizeStrictness);
    EXPECT_EQ(nextAfter.voiceModesOverrideEnabled, nextBefore.voiceModesOverrideEnabled);
    EXPECT_EQ(nextAfter.styleProfileId, nextBefore.styleProfileId);
}

TEST_F(WizardOnTwoDevicesTest, TheTitleFollowsAPulledTitleAndAPageClosedOrTypedInKeepsIt)
{
    struct Case {
        const char* step;
        QString theirs;
        QString typed; // empty: the page is closed untouched
    };
    for (const Case& step : {Case{"closed untouched", "Theirs closed", ""},
             Case{"one keystroke", "Theirs typed", "Theirs typed!"}}) {
        SCOPED_TRACE(step.step);
        auto c = page();
        bEditsPost(titleRow(postOnB().title), titleRow(step.theirs));
        ASSERT_TRUE(waitUntil([&] { return c->titleText() == step.theirs; })) << "the pulled title shows";
        EXPECT_EQ(c->headerTitle(), step.theirs);
        const QString expected = step.typed.isEmpty() ? step.theirs : step.typed;
        if (!step.typed.isEmpty()) {
            c->onTitleChanged(step.typed);
            timers.elapse(600);
            ASSERT_TRUE(waitUntil([&] { return postOnA().title == expected; }));
        } else {
            c.reset();
            EXPECT_EQ(postOnA().syncStatus, QStringLiteral("clean")) << "closing wrote nothing";
        }
        c.reset();
        settle();
        EXPECT_EQ(postOnA().title, expected);
        EXPECT_EQ(backendText("posts", postId, "title"), expected);
        EXPECT_EQ(postOnB().title, expected);
    }
    EXPECT_TRUE(openConflictsOnA().empty());
    EXPECT_EQ(told(conflictMessage()), 0);
}

TEST_F(WizardOnTwoDevicesTest, ATitleTypedWhileAnotherArrivesIsSavedAndTheOtherKeptAsAConflict)
{
    auto c = page();
    c->onTitleChanged(QStringLiteral("Mine"));
    bEditsPost(titleRow(QStringLiteral("Loaded title")), titleRow(QStringLiteral("Theirs")));
    ASSERT_TRUE(waitUntil([&] { return c->post()->title == QStringLiteral("Theirs"); }));
    EXPECT_EQ(c->titleText(), QStringLiteral("Mine")) << "typing is never replaced";

    timers.elapse(600);
    ASSERT_TRUE(waitUntil([&] { return postOnA().title == QStringLiteral("Mine"); }));
    ASSERT_TRUE(waitUntil([&] { return told(conflictMessage()) == 1; }));
    c->onTitleChanged(QStringLiteral("Mine2"));
    timers.elapse(600);
    ASSERT_TRUE(waitUntil([&] { return postOnA().title == QStringLiteral("Mine2"); }));
    c.reset();
    settle();
    EXPECT_EQ(backendText("posts", postId, "title"), QStringLiteral("Mine2"));
    EXPECT_EQ(postOnB().title, QStringLiteral("Mine2"));
    const auto kept = openConflictsOnA();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].remotePayload["title"], "Theirs");
    EXPECT_EQ(told(conflictMessage()), 1) << "told once; the next save was over the user's own title";
}

// The page's own saves are never told as another device's change: not a save typed on while
// the last one failed, nor a title typed back to what it showed after another one arrived.
TEST_F(WizardOnTwoDevicesTest, TheTitlesOwnSavesNeverCountAsAnotherDevicesVersion)
{
    struct Case {
        const char* name;
        std::function<void(ComposeWizardController&)> act;
        QString expected;
        // B replaces a title pushed from here seconds after it arrived, which stamps cannot tell
        // from an edit made without it: A's title is then kept as a card, never dropped.
        std::size_t cardsAtMost = 0;
    };
    const std::vector<Case> cases{
        {"typed on while a save failed",
            [this](ComposeWizardController& c) {
                FileHold hold(ref().read(appDatabaseProvider)->filePath());
                ASSERT_TRUE(hold.held());
                c.onTitleChanged(QStringLiteral("One"));
                timers.elapse(600);
                c.onTitleChanged(QStringLiteral("One two"));
                timers.elapse(600);
                ASSERT_TRUE(waitUntil([&] { return c.titleUnsaved(); }));
                hold.release();
                timers.elapse(SavedField<QString>::kRetryDelayMs);
                ASSERT_TRUE(waitUntil([&] { return postOnA().title == QStringLiteral("One two"); }));
            },
            QStringLiteral("One two")},
        {"typed back to the title shown after another arrived",
            [this](ComposeWizardController& c) {
                const QString loaded = c.titleText();
                c.onTitleChanged(QStringLiteral("Mine"));
                bEditsPost(titleRow(loaded), titleRow(QStringLiteral("Theirs")));
                ASSERT_TRUE(waitUntil([&] { return c.post()->title == QStringLiteral("Theirs"); }));
                c.onTitleChanged(loaded);
                EXPECT_EQ(c.titleText(), QStringLiteral("Theirs")) << "the field shows what the post holds";
                timers.elapse(600);
            },
            QStringLiteral("Theirs"), 1},
    };
    for (const Case& step : cases) {
        SCOPED_TRACE(step.name);
        auto c = page();
        step.act(*c);
        c.reset();
        settle();
        EXPECT_EQ(postOnA().title, step.expected);
        EXPECT_EQ(backendText("posts", postId, "title"), step.expected);
        EXPECT_EQ(postOnB().title, step.expected);
        EXPECT_LE(openConflictsOnA().size(), step.cardsAtMost);
        EXPECT_EQ(told(conflictMessage()), 0);
    }
}

// A title whose save failed while another program held the database stays on the page marked
// unsaved, and is written once the hold ends, or at the latest when the application quits.
TEST_F(WizardOnTwoDevicesTest, ATitleWhoseSaveFailedIsWrittenAfterTheHoldOrAtQuit)
{
    for (const bool atQuit : {false, true}) {
        SCOPED_TRACE(atQuit ? "at quit" : "after the hold");
        const QString typed = atQuit ? QStringLiteral("Words before quitting") : QStringLiteral("Words in the hold");
        auto c = page();
        FileHold hold(ref().read(appDatabaseProvider)->filePath());
        ASSERT_TRUE(hold.held());
        c->onTitleChanged(typed);
        timers.elapse(600);
        ASSERT_TRUE(waitUntil([&] { return c->titleUnsaved(); }));
        EXPECT_EQ(c->titleText(), typed);
        hold.release();
        if (atQuit) {
            QuitCoordinator::instance().requestQuit();
            ASSERT_TRUE(waitUntil([] { return !QuitCoordinator::instance().isQuitting(); }));
        } else {
            timers.elapse(SavedField<QString>::kRetryDelayMs);
        }
        ASSERT_TRUE(waitUntil([&] { return postOnA().title == typed; }));
        EXPECT_TRUE(waitUntil([&] { return !c->titleUnsaved(); })) << "the mark goes once it is stored";
        c.reset();
        settle();
        EXPECT_EQ(postOnB().title, typed);
    }
    EXPECT_TRUE(openConflictsOnA().empty());
}

// Pages left while another program holds the file past the busy time-out, their saves (and
// the save the title's close made) failing: what they held is written when the application
// quits after the hold.
TEST_F(WizardOnTwoDevicesTest, ValuesOfPagesLeftDuringAHoldAreWrittenAtQuit)
{
    const QString title = QStringLiteral("Title typed in the hold");
    const QString notes = QStringLiteral("Notes typed in the hold");
    auto wizard = page();
    auto step = styleStep();
    auto sheet = std::make_unique<TuneController>(ref(), postOnA(), TuneController::Deps{{}, timers.factory()});
    {
        FileHold hold(ref().read(appDatabaseProvider)->filePath());
        ASSERT_TRUE(hold.held());
        wizard->onTitleChanged(title);
        step->setNotes(notes);
        sheet->setHumanize(0.8);
        timers.elapse(600);
        ASSERT_TRUE(waitUntil([&] { return wizard->titleUnsaved(); })) << "the title shows its mark";
        // Left while the hold goes on: the title's last write fails too; the others' first
        // saves are still on their way.
        wizard.reset();
        step.reset();
        sheet.reset();
        ASSERT_TRUE(waitUntil([] { return QuitCoordinator::instance().runningWrites().isEmpty(); }));
        EXPECT_TRUE(ref().read(heldEditsProvider)->unwritten());
    }
    // Opened again before they are written, the pages show what was typed, marked unsaved.
    wizard = page();
    EXPECT_EQ(wizard->titleText(), title);
    EXPECT_TRUE(wizard->titleUnsaved());
    step = styleStep();
    EXPECT_EQ(step->notes(), notes);
    QuitCoordinator::instance().requestQuit();
    ASSERT_TRUE(waitUntil([] { return !QuitCoordinator::instance().isQuitting(); }));
    EXPECT_EQ(postOnA().title, title);
    EXPECT_EQ(postOnA().polishInstruction, notes);
    EXPECT_EQ(postOnA().humanizeStrictness, 0.8);
    EXPECT_FALSE(ref().read(heldEditsProvider)->unwritten());
    EXPECT_FALSE(wizard->titleUnsaved()) << "the mark goes once it is stored";
    wizard.reset();
    step.reset();
    settle();
    EXPECT_EQ(postOnB().title, title);
    EXPECT_TRUE(openConflictsOnA().empty());
}

// The humanize strength is shown by the Style step, the tune sheet and the compose page: a Style
// value whose save failed is never tried again over a newer value the other page stored, nor
// filed as another device's change.
enum class OtherHolder { tuneSheet, composePage };

class HumanizeHoldersTest : public WizardOnTwoDevicesTest, public ::testing::WithParamInterface<OtherHolder> {};

TEST_P(HumanizeHoldersTest, TheHoldersOfTheHumanizeStrengthKeepTheNewerValue)
{
    auto step = styleStep();
    {
        FileHold hold(ref().read(appDatabaseProvider)->filePath());
        ASSERT_TRUE(hold.held());
        step->setHumanize(0.3);
        timers.elapse(350);
        ASSERT_TRUE(waitUntil([&] { return step->unsaved(); }));
    }
    std::unique_ptr<TuneController> sheet;
    std::unique_ptr<ComposeController> compose;
    if (GetParam() == OtherHolder::tuneSheet) {
        sheet = std::make_unique<TuneController>(ref(), postOnA(),
            TuneController::Deps{[this](const QString& t) { messages->show({t}); }, timers.factory()});
        EXPECT_EQ(sheet->humanize(), 0.3) << "the sheet shows the value the step holds";
        sheet->setHumanize(0.8);
        timers.elapse(350);
    } else {
        ComposeController::Deps deps;
        deps.messages = messages;
        compose = std::make_unique<ComposeController>(ref(), ComposeRouteArgs{}, std::move(deps));
        ASSERT_TRUE(waitUntil([&] { return !compose->state().isLoading && compose->state().draftId; }));
        EXPECT_EQ(compose->state().humanizeStrictness, 0.3) << "the page shows the value the step holds";
        compose->setHumanizeStrictness(0.8);
    }
    ASSERT_TRUE(waitUntil([&] { return postOnA().humanizeStrictness == 0.8; }));
    timers.elapse(3 * SavedField<double>::kRetryDelayMs);
    ASSERT_TRUE(waitUntil([] { return QuitCoordinator::instance().runningWrites().isEmpty(); }));
    EXPECT_EQ(postOnA().humanizeStrictness, 0.8);
    EXPECT_FALSE(step->unsaved());
    EXPECT_EQ(step->humanize(), 0.8);
    compose.reset();
    settle();
    EXPECT_EQ(postOnB().humanizeStrictness, 0.8);
    EXPECT_TRUE(openConflictsOnA().empty());
    EXPECT_EQ(told(conflictMessage()), 0);
}

INSTANTIATE_TEST_SUITE_P(Pages, HumanizeHoldersTest, ::testing::Values(OtherHolder::tuneSheet, OtherHolder::composePage),
    [](const ::testing::TestParamInfo<OtherHolder>& info) {
        return std::string(info.param == OtherHolder::tuneSheet ? "TuneSheet" : "ComposePage");
    });

// A title whose save failed, held after its page was left, while the post is deleted on the
// other device: whether the pull of that delete comes before the retry or after it, the title
// is kept as an open card against the delete (not dropped as if stored), and "Keep mine"
// brings the post back with it.
enum class DeletePulled { beforeTheRetry, afterTheRetry };

class HeldTitleOverDeleteTest : public WizardOnTwoDevicesTest, public ::testing::WithParamInterface<DeletePulled> {};

TEST_P(HeldTitleOverDeleteTest, TheHeldTitleIsKeptAsAnOpenCardWhateverTheTiming)
{
    const QString typed = QStringLiteral("Title typed before the delete");
    {
        auto c = page();
        FileHold hold(ref().read(appDatabaseProvider)->filePath());
        ASSERT_TRUE(hold.held());
        c->onTitleChanged(typed);
        timers.elapse(600);
        ASSERT_TRUE(waitUntil([&] { return c->titleUnsaved(); }));
        c.reset();
        ASSERT_TRUE(waitUntil([] { return QuitCoordinator::instance().runningWrites().isEmpty(); }));
    }
    ASSERT_TRUE(ref().read(heldEditsProvider)->unwritten());
    auto retry = [&] {
        timers.elapse(SavedField<QString>::kRetryDelayMs);
        ASSERT_TRUE(waitUntil([this] {
            return QuitCoordinator::instance().runningWrites().isEmpty() && !ref().read(heldEditsProvider)->unwritten();
        }));
    };
    if (GetParam() == DeletePulled::afterTheRetry) {
        retry();
        ASSERT_EQ(postOnA().title, typed);
    }
    bChangesAndAPulls([&] { store.deleteRow(QStringLiteral("posts"), postId); });
    ASSERT_FALSE(await(ref().read(postRepoProvider)->getPostById(postId)).has_value());
    if (GetParam() == DeletePulled::beforeTheRetry)
        retry();

    const auto cards = openConflictsOnA();
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].entityType, QStringLiteral("posts"));
    EXPECT_EQ(cards[0].entityId, postId);
    EXPECT_TRUE(isDeletedRowPayload(cards[0].remotePayload)) << cards[0].remotePayload.dump();
    EXPECT_EQ(cards[0].localPayload.value("title", std::string()), typed.toStdString())
        << cards[0].localPayload.dump();
    EXPECT_FALSE(await(ref().read(postRepoProvider)->getPostById(postId)).has_value()) << "no save brings it back";

    await(a->resolveConflictUseLocal(cards[0].id));
    EXPECT_EQ(postOnA().title, typed);
    settle();
    EXPECT_EQ(postOnB().title, typed);
}

INSTANTIATE_TEST_SUITE_P(Timings, HeldTitleOverDeleteTest,
    ::testing::Values(DeletePulled::beforeTheRetry, DeletePulled::afterTheRetry),
    [](const ::testing::TestParamInfo<DeletePulled>& info) {
        return std::string(info.param == DeletePulled::beforeTheRetry ? "DeletePulledFirst" : "RetryFirst");
    });

// A column shown by a guided page and by the compose page has one holder on the device: a value
// whose save failed on the guided page is never tried again over a newer value the compose
// page stored meanwhile, nor is that newer value filed as another device's change.
enum class SharedColumn { notes, tone, voice, title };

class SharedColumnHoldersTest : public WizardOnTwoDevicesTest, public ::testing::WithParamInterface<SharedColumn> {};

TEST_P(SharedColumnHoldersTest, AFailedValueOfOnePageNeverGoesOverANewerOneOfAnother)
{
    std::unique_ptr<StyleStepController> step;
    std::unique_ptr<TuneController> sheet;
    std::unique_ptr<ComposeWizardController> wizard;
    {
        FileHold hold(ref().read(appDatabaseProvider)->filePath());
        ASSERT_TRUE(hold.held());
        switch (GetParam()) {
        case SharedColumn::notes:
            step = styleStep();
            step->setNotes(QStringLiteral("Notes typed in the hold"));
            timers.elapse(600);
            ASSERT_TRUE(waitUntil([&] { return step->unsaved(); }));
            break;
        case SharedColumn::tone:
            step = styleStep();
            step->selectTone(3);
            ASSERT_TRUE(waitUntil([&] { return step->unsaved(); }));
            break;
        case SharedColumn::voice:
            sheet = std::make_unique<TuneController>(ref(), postOnA(),
                TuneController::Deps{[this](const QString& t) { messages->show({t}); }, timers.factory()});
            sheet->applyVoicePreset(QStringLiteral("mentoring"));
            ASSERT_TRUE(waitUntil([&] { return sheet->unsaved(); }));
            break;
        case SharedColumn::title:
            wizard = page();
            wizard->onTitleChanged(QStringLiteral("Title typed in the hold"));
            timers.elapse(600);
            ASSERT_TRUE(waitUntil([&] { return wizard->titleUnsaved(); }));
            break;
        }
    }
    ComposeController::Deps deps;
    deps.messages = messages;
    auto compose = std::make_unique<ComposeController>(ref(), ComposeRouteArgs{}, std::move(deps));
    ASSERT_TRUE(waitUntil([&] { return !compose->state().isLoading && compose->state().draftId; }));
    std::function<bool(const Post&)> newer;
    switch (GetParam()) {
    case SharedColumn::notes:
        EXPECT_EQ(compose->state().polishInstructionText, QStringLiteral("Notes typed in the hold"))
            << "the page shows the value the step holds";
        compose->setPolishInstructionText(QStringLiteral("Newer notes"));
        newer = [](const Post& p) { return p.polishInstruction == QStringLiteral("Newer notes"); };
        break;
    case SharedColumn::tone:
        EXPECT_EQ(compose->state().toneOverride, tonePresets()[3].tone) << "the page shows the value the step holds";
        compose->overrides().setToneOverride(0.3);
        newer = [](const Post& p) { return p.toneOverride == 0.3 && p.punchinessOverride == tonePresets()[3].punchiness; };
        break;
    case SharedColumn::voice:
        EXPECT_TRUE(compose->state().voiceModesOverrideEnabled) << "the page shows the value the sheet holds";
        compose->overrides().setVoiceModePreset(QStringLiteral("humorous"));
        newer = [](const Post& p) { return p.voiceModesOverride == QStringList{QStringLiteral("humorous")}; };
        break;
    case SharedColumn::title:
        await(compose->titles().applyTitleSuggestion(QStringLiteral("Newer title")));
        newer = [](const Post& p) { return p.title == QStringLiteral("Newer title"); };
        break;
    }
    ASSERT_TRUE(waitUntil([&] { return newer(postOnA()); })) << "the compose page stores its value";
    timers.elapse(3 * SavedField<QString>::kRetryDelayMs);
    ASSERT_TRUE(waitUntil([] { return QuitCoordinator::instance().runningWrites().isEmpty(); }));
    EXPECT_TRUE(newer(postOnA())) << "the newer value stays";
    EXPECT_FALSE(ref().read(heldEditsProvider)->unwritten());
    EXPECT_FALSE(step && step->unsaved());
    EXPECT_FALSE(sheet && sheet->unsaved());
    EXPECT_FALSE(wizard && wizard->titleUnsaved());
    compose.reset();
    step.reset();
    sheet.reset();
    wizard.reset();
    settle();
    EXPECT_TRUE(newer(postOnB()));
    EXPECT_TRUE(openConflictsOnA().empty()) << "this device's own value is no other device's change";
    EXPECT_EQ(told(conflictMessage()), 0);
}

INSTANTIATE_TEST_SUITE_P(Columns, SharedColumnHoldersTest,
    ::testing::Values(SharedColumn::notes, SharedColumn::tone, SharedColumn::voice, SharedColumn::title),
    [](const ::testing::TestParamInfo<SharedColumn>& info) {
        switch (info.param) {
        case SharedColumn::notes:
            return std::string("StyleNotesAndComposeInstruction");
        case SharedColumn::tone:
            return std::string("StyleToneAndComposeStyleControls");
        case SharedColumn::voice:
            return std::string("TuneVoiceAndComposeVoiceModes");
        case SharedColumn::title:
            return std::string("GuidedTitleAndComposeTitlePick");
        }
        return std::string();
    });

// --- Style step and tune sheet ------------------------------------------------------------

TEST_F(WizardOnTwoDevicesTest, TheStyleStepShowsPulledSettingsAndAKeystrokeWritesOnlyTheNotes)
{
    PostsCompanion theirs = toneOverridesRow(toneOverridesOf(tonePresets()[3]));
    theirs.humanizeStrictness = 0.2;
    theirs.polishInstruction = QStringLiteral("Theirs notes");
    PostsCompanion loaded = toneOverridesRow(ToneOverrides{});
    loaded.humanizeStrictness = postOnB().humanizeStrictness;
    loaded.polishInstruction = std::nullopt;

    auto step = styleStep();
    QStringList notesShown;
    QObject::connect(step.get(), &StyleStepController::notesReset, [&](const QString& t) { notesShown << t; });
    bEditsPost(loaded, theirs);
    ASSERT_TRUE(waitUntil([&] {
        return step->notes() == QStringLiteral("Theirs notes") && step->humanize() == 0.2 && step->selectedPreset() == 3;
    })) << "every control without an edit follows the pulled row";
    EXPECT_EQ(notesShown, QStringList{QStringLiteral("Theirs notes")});

    // Closed untouched, the step writes nothing.
    step.reset();
    EXPECT_EQ(postOnA().syncStatus, QStringLiteral("clean"));

    step = styleStep();
    step->setNotes(QStringLiteral("Theirs notes!"));
    step.reset();
    ASSERT_TRUE(waitUntil([&] { return postOnA().polishInstruction == QStringLiteral("Theirs notes!"); }));
    settle();
    for (const Post& p : {postOnA(), postOnB()}) {
        EXPECT_EQ(p.polishInstruction, QStringLiteral("Theirs notes!"));
        EXPECT_EQ(p.humanizeStrictness, 0.2);
        EXPECT_EQ(p.toneOverride, 0.85);
        EXPECT_EQ(p.emojiLevelOverride, QStringLiteral("medium"));
    }
    const Json row = onBackend("posts", postId);
    EXPECT_EQ(row["polish_instruction"], "Theirs notes!");
    EXPECT_EQ(row["humanize_strictness"], 0.2);
    EXPECT_EQ(row["tone_override"], 0.85);
    EXPECT_TRUE(openConflictsOnA().empty());
    EXPECT_EQ(told(conflictMessage()), 0);
}

TEST_F(WizardOnTwoDevicesTest, NotesTypedWhileOthersArriveAreSavedAndTheOthersKeptAsAConflict)
{
    auto step = styleStep();
    step->setNotes(QStringLiteral("Mine"));
    bEditsPost(notesRow(std::nullopt), notesRow(QStringLiteral("Theirs")));
    ASSERT_TRUE(waitUntil([&] { return postOnA().polishInstruction == QStringLiteral("Theirs"); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(step->notes(), QStringLiteral("Mine"));

    timers.elapse(600);
    ASSERT_TRUE(waitUntil([&] { return postOnA().polishInstruction == QStringLiteral("Mine"); }));
    step.reset();
    settle();
    EXPECT_EQ(backendText("posts", postId, "polish_instruction"), QStringLiteral("Mine"));
    EXPECT_EQ(postOnB().polishInstruction, QStringLiteral("Mine"));
    const auto kept = openConflictsOnA();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].remotePayload["polish_instruction"], "Theirs");
    EXPECT_EQ(told(conflictMessage()), 1);
}

TEST_F(WizardOnTwoDevicesTest, TheTuneSheetFollowsAPulledStrengthAndAVoiceChoiceWritesOnlyTheVoice)
{
    TuneController tune(ref(), postOnA(), TuneController::Deps{[this](const QString& t) { messages->show({t}); },
                                              timers.factory()});
    PostsCompanion loaded;
    loaded.humanizeStrictness = postOnB().humanizeStrictness;
    PostsCompanion theirs;
    theirs.humanizeStrictness = 0.25;
    bEditsPost(loaded, theirs);
    ASSERT_TRUE(waitUntil([&] { return tune.humanize() == 0.25; }));

    tune.applyVoicePreset(QStringLiteral("humorous"));
    ASSERT_TRUE(waitUntil([&] { return postOnA().voiceModesOverrideEnabled; }));
    settle();
    for (const Post& p : {postOnA(), postOnB()}) {
        EXPECT_EQ(p.humanizeStrictness, 0.25);
        EXPECT_TRUE(p.voiceModesOverrideEnabled);
    }
    EXPECT_EQ(onBackend("posts", postId)["humanize_strictness"], 0.25);
    EXPECT_TRUE(openConflictsOnA().empty());
}

// --- Platform version ---------------------------------------------------------------------

class DrillInOnTwoDevicesTest : public WizardOnTwoDevicesTest {
protected:
    std::unique_ptr<PlatformDrillInController> openVersion()
    {
        PlatformDrillInController::Deps deps;
        deps.confirmDiscard = []() -> Task<bool> { co_return true; };
        deps.showMessage = [this](const QString& t) { messages->show({t}); };
        deps.close = [this] { ++closes; };
        const Variant opened = *await(ref().read(variantRepoProvider)->getVariantById(variantId));
        return std::make_unique<PlatformDrillInController>(ref(), opened, QStringLiteral("Loaded title"), deps);
    }
    void bEditsVersion(const QString& from, const QString& to)
    {
        VariantsCompanion base;
        base.body = from;
        VariantsCompanion edit;
        edit.body = to;
        bChangesAndAPulls([&] { ASSERT_TRUE(await(b.variants.saveEdit(variantId, base, edit)).written); });
    }
    QString versionOn(VariantRepo& variants) { return await(variants.getVariantById(variantId))->body; }
    VariantRepo& variantsOnA() { return *ref().read(variantRepoProvider); }

    int closes = 0;
};

TEST_F(DrillInOnTwoDevicesTest, TheVersionFollowsAPulledTextAndAnEditIsSavedOverIt)
{
    auto page = openVersion();
    QStringList replaced;
    QObject::connect(page.get(), &PlatformDrillInController::textReplaced, [&](const QString& t) { replaced << t; });
    bEditsVersion(QStringLiteral("Loaded version"), QStringLiteral("Theirs version"));
    ASSERT_TRUE(waitUntil([&] { return page->text() == QStringLiteral("Theirs version"); }));
    EXPECT_EQ(replaced, QStringList{QStringLiteral("Theirs version")});
    EXPECT_FALSE(page->isDirty());

    page->editText(QStringLiteral("Theirs version!"));
    await(page->save());
    EXPECT_EQ(closes, 1);
    page.reset();
    settle();
    EXPECT_EQ(versionOn(variantsOnA()), QStringLiteral("Theirs version!"));
    EXPECT_EQ(backendText("variants", variantId, "text"), QStringLiteral("Theirs version!"));
    EXPECT_EQ(versionOn(b.variants), QStringLiteral("Theirs version!"));
    EXPECT_TRUE(openConflictsOnA().empty());
    EXPECT_EQ(told(conflictMessage()), 0);
}

TEST_F(DrillInOnTwoDevicesTest, AnEditMadeWhileAnotherTextArrivesIsSavedAndTheOtherKeptAsAConflict)
{
    auto page = openVersion();
    page->editText(QStringLiteral("Mine"));
    bEditsVersion(QStringLiteral("Loaded version"), QStringLiteral("Theirs version"));
    ASSERT_TRUE(waitUntil([&] { return versionOn(variantsOnA()) == QStringLiteral("Theirs version"); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(page->text(), QStringLiteral("Mine"));

    await(page->save());
    page.reset();
    settle();
    EXPECT_EQ(versionOn(variantsOnA()), QStringLiteral("Mine"));
    EXPECT_EQ(backendText("variants", variantId, "text"), QStringLiteral("Mine"));
    EXPECT_EQ(versionOn(b.variants), QStringLiteral("Mine"));
    const auto kept = openConflictsOnA();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].remotePayload["text"], "Theirs version");
    EXPECT_EQ(told(conflictMessage()), 1);
}

// The version is deleted on another device, with an edit typed here and not saved: the page
// stays on it, says so beside the editor, keeps the words on screen and takes no more typing,
// saves nothing and sends nothing; another version is never touched.
TEST_F(DrillInOnTwoDevicesTest, AVersionDeletedOnAnotherDeviceHoldsTheEditorAndItsActions)
{
    const QString other = await(variantsOnA().createVariant(
        QStringLiteral("Other version"), draftId, QStringLiteral("linkedin")));
    settle();
    auto page = openVersion();
    page->editText(QStringLiteral("Loaded version, typed"));
    bChangesAndAPulls([&] { await(b.variants.deleteVariantById(variantId)); });
    ASSERT_TRUE(waitUntil([&] { return page->isVariantDeleted(); })) << "the page says so";
    EXPECT_EQ(page->typingHoldReason(), PlatformDrillInController::kVariantDeletedText);
    EXPECT_EQ(page->variant().id, variantId);
    page->editText(QStringLiteral("Stray"));
    EXPECT_EQ(page->text(), QStringLiteral("Loaded version, typed"));
    const int requests = int(backend.requests().size());
    await(page->save());
    await(page->refresh());
    await(page->humanize());
    await(page->postNow());
    EXPECT_EQ(int(backend.requests().size()), requests) << "nothing is asked of the backend";
    EXPECT_EQ(closes, 0);
    EXPECT_FALSE(await(variantsOnA().getVariantById(variantId)).has_value()) << "nothing brought it back";
    EXPECT_EQ(await(variantsOnA().getVariantById(other))->body, QStringLiteral("Other version"));
}

// Another device deletes the version's post, or moves it to another project, while the version's
// page is open with words typed and this device's project holds another post. A deleted post's
// version says so, takes no typing, and neither stores the words nor asks the backend; a moved
// post's version goes on, and what it records names its own post, never the other one.
class DrillInPostGoesTest : public DrillInOnTwoDevicesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DrillInPostGoesTest, TheVersionStaysOnItsPost)
{
    const bool deleted = GetParam();
    const QString next = post(QStringLiteral("Next title"), projectId);
    activate(postId, projectId);
    settle();
    auto page = openVersion();
    ASSERT_TRUE(waitUntil([&] { return page->post().has_value(); }));
    page->editText(QStringLiteral("Loaded version, typed"));

    QString elsewhere;
    if (deleted) {
        bDeletesPostAndAPulls();
        ASSERT_TRUE(waitUntil([&] { return page->isPostDeleted(); })) << "the page says so";
        EXPECT_EQ(page->typingHoldReason(), ComposeWizardController::kPostDeletedText);
        page->editText(QStringLiteral("Stray"));
        EXPECT_EQ(page->text(), QStringLiteral("Loaded version, typed")) << "no typing taken";
        page->editUrl(QStringLiteral("https://x.com/me/status/1"));
        EXPECT_EQ(page->url(), QString());
        const int requests = int(backend.requests().size());
        await(page->save());
        await(page->refresh());
        await(page->humanize());
        await(page->postNow());
        EXPECT_EQ(int(backend.requests().size()), requests) << "nothing is asked of the backend";
        EXPECT_EQ(closes, 0);
    } else {
        bChangesAndAPulls([&] { elsewhere = b.movePostToNewProject(postId, projectId); });
        ASSERT_TRUE(waitUntil([&] { return page->post() && page->post()->projectId == elsewhere; }));
        ASSERT_TRUE(waitUntil([&] {
            const auto scoped = ref().read(activePostProvider);
            return scoped && scoped->id == next;
        })) << "the scope holds the other post now";
        EXPECT_FALSE(page->isPostDeleted());
        EXPECT_EQ(page->typingHoldReason(), std::nullopt);
        page->editUrl(QStringLiteral("https://x.com/me/status/1"));
        await(page->save());
        EXPECT_EQ(closes, 1);
    }
    EXPECT_EQ(page->post()->id, postId) << "the page stays on its post";
    page.reset();
    settle();
    const QString expected = deleted ? QStringLiteral("Loaded version") : QStringLiteral("Loaded version, typed");
    EXPECT_EQ(versionOn(variantsOnA()), expected);
    EXPECT_EQ(versionOn(b.variants), expected);
    EXPECT_EQ(backendText("variants", variantId, "text"), expected);
    const auto logs = await(db().select<PublishLog>());
    if (deleted) {
        EXPECT_TRUE(logs.empty());
        EXPECT_FALSE(await(posts->getPostById(postId)).has_value()) << "nothing brought the post back";
    } else {
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(logs[0].postId, postId) << "the record names the version's own post";
    }
    EXPECT_TRUE(openConflictsOnA().empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, DrillInPostGoesTest, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "Deleted" : "Moved"); });

// --- Topic step ---------------------------------------------------------------------------

// The auto-draft's answer comes back after another device's text reached the draft: that text
// stays everywhere and the user reads why the draft did not change.
TEST_F(WizardOnTwoDevicesTest, AnAutoDraftAnsweredAfterAPulledTextLeavesThatText)
{
    std::promise<void> answer;
    std::shared_future<void> released = answer.get_future().share();
    backend.on(QStringLiteral("POST"), QStringLiteral("/drafts/polish_preview"), [released](const RecordedRequest&) {
        (void)released.wait_for(std::chrono::seconds(60));
        return FakeResponse::json(200, {{"canonical_markdown", "Generated words"}});
    });
    int asked = 0;
    TopicStepController step(
        ref(), {[this](const QString& t) { messages->show({t}); }, {}, [&asked] { return answerWith(&asked, true); }});
    step.setPost(postOnA());
    auto run = step.runAutoDraft();
    runDetached(std::move(run));
    ASSERT_TRUE(waitUntil([&] { return backend.count(QStringLiteral("POST"), QStringLiteral("/drafts/polish_preview")) == 1; }));

    bChangesAndAPulls([&] {
        DraftsCompanion base;
        base.canonicalMarkdown = QStringLiteral("Loaded draft");
        DraftsCompanion edit;
        edit.canonicalMarkdown = QStringLiteral("Theirs draft");
        ASSERT_TRUE(await(b.drafts.saveEdit(draftId, base, edit)).written);
    });
    answer.set_value();
    ASSERT_TRUE(waitUntil([&] { return !step.autoDraftRunning(); }));
    EXPECT_FALSE(step.autoDraftError().has_value());
    EXPECT_EQ(messages->texts().back(),
        QStringLiteral("The draft changed while it was being rewritten; your newer text was kept."));

    settle();
    EXPECT_EQ(await(drafts().getDraftById(draftId))->canonicalMarkdown, QStringLiteral("Theirs draft"));
    EXPECT_EQ(backendText("drafts", draftId, "canonical_markdown"), QStringLiteral("Theirs draft"));
    EXPECT_EQ(await(b.drafts.getDraftById(draftId))->canonicalMarkdown, QStringLiteral("Theirs draft"));
}

// One click never replaces written words unasked: over a draft that holds text the auto-draft
// asks first, and a "no" (or no way to ask) leaves the draft as it was on both devices, with
// no request sent. A draft of blanks holds nothing to lose.
TEST_F(WizardOnTwoDevicesTest, TheAutoDraftOverADraftHoldingTextAsksFirst)
{
    const QString generated = QStringLiteral("Generated words");
    backend.on(QStringLiteral("POST"), QStringLiteral("/drafts/polish_preview"),
        FakeResponse::json(200, {{"canonical_markdown", generated.toStdString()}}));
    struct Case {
        const char* name;
        QString draft;
        std::optional<bool> answer; // none: the step has no way to ask
        int asked;
        bool replaced;
    };
    const QString written = QStringLiteral("Harbour lights, the draft I wrote by hand.");
    const Case cases[] = {
        {"written, cancelled", written, false, 1, false},
        {"written, no way to ask", written, std::nullopt, 0, false},
        {"written, replaced", written, true, 1, true},
        {"blanks only", QStringLiteral("  \n "), false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        await(drafts().updateCanonicalMarkdown(c.draft, draftId));
        settle();
        const auto requestsBefore = backend.count(QStringLiteral("POST"), QStringLiteral("/drafts/polish_preview"));
        messages->messages.clear();
        int asked = 0;
        TopicStepController::Deps deps{[this](const QString& t) { messages->show({t}); }, {}, {}};
        if (c.answer)
            deps.confirmReplace = [&asked, reply = *c.answer] { return answerWith(&asked, reply); };
        TopicStepController step(ref(), std::move(deps));
        step.setPost(postOnA());
        await(step.runAutoDraft());
        EXPECT_EQ(asked, c.asked);
        EXPECT_FALSE(step.autoDraftRunning());
        EXPECT_FALSE(step.autoDraftError().has_value());
        const QString expected = c.replaced ? generated : c.draft;
        EXPECT_EQ(await(drafts().getDraftById(draftId))->canonicalMarkdown, expected);
        EXPECT_EQ(backend.count(QStringLiteral("POST"), QStringLiteral("/drafts/polish_preview")) - requestsBefore,
            c.replaced ? 1 : 0);
        EXPECT_EQ(messages->texts().isEmpty(), !c.replaced) << "a cancel says nothing";
        settle();
        EXPECT_EQ(await(b.drafts.getDraftById(draftId))->canonicalMarkdown, expected);
        EXPECT_TRUE(openConflictsOnA().empty());
    }
}

// The auto-draft's text reaches the draft while another program holds the database: the step
// says it is kept and not saved yet, and why, instead of a failure, and once the file is free
// the draft's holder writes it and the step says it is saved; the other device gets it.
TEST_F(WizardOnTwoDevicesTest, AnAutoDraftStoredDuringAHoldIsToldAsHeldThenWritten)
{
    const QString generated = QStringLiteral("Generated words");
    backend.on(QStringLiteral("POST"), QStringLiteral("/drafts/polish_preview"),
        FakeResponse::json(200, {{"canonical_markdown", generated.toStdString()}}));
    int asked = 0;
    TopicStepController step(
        ref(), {[this](const QString& t) { messages->show({t}); }, {}, [&asked] { return answerWith(&asked, true); }});
    step.setPost(postOnA());
    // The style profile the request is built with is there before the hold.
    (void)await(ref().read(styleProfileRepoProvider)->getProfileForPostId(postId));
    {
        FileHold hold(ref().read(appDatabaseProvider)->filePath());
        ASSERT_TRUE(hold.held());
        await(step.runAutoDraft());
        EXPECT_EQ(asked, 1);
        EXPECT_FALSE(step.autoDraftError().has_value()) << "told as failed";
        EXPECT_EQ(step.autoDraftHeld(),
            QStringLiteral("Auto-draft (15 chars) not saved yet: the database file is busy, perhaps used by another "
                           "program. It is kept and saved as soon as it can be."));
        EXPECT_FALSE(step.autoDraftRunning());
        EXPECT_TRUE(messages->texts().isEmpty());
    }
    ASSERT_TRUE(waitUntil([&] { return !step.autoDraftHeld().has_value(); })) << "written after the hold";
    EXPECT_EQ(await(drafts().getDraftById(draftId))->canonicalMarkdown, generated);
    EXPECT_EQ(
        messages->texts(), QStringList{QStringLiteral("Auto-draft saved (15 chars). Continue to Style or Publish.")});
    EXPECT_FALSE(step.autoDraftError().has_value());
    settle();
    EXPECT_EQ(await(b.drafts.getDraftById(draftId))->canonicalMarkdown, generated);
}

} // namespace
