// One column of one row has one writer on a device: the guided pages, the compose page, the
// tune sheet, the "Edit post" dialog and the projects page store a post's (and a draft's)
// columns through the device's one holder of each, write only what their user changed, and
// show the value held there. A row that "Keep mine" brings back makes the pages showing it live again.

#include "compose/compose_controller.h"
#include "compose/compose_screen_rules.h"
#include "compose/compose_titles_controller.h"
#include "core/held_edits.h"
#include "data/repos/draft_repo.h"
#include "data/repos/post_repo.h"
#include "data/repos/project_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/style_profile_repo.h"
#include "data/sync/sync_conflict_resolver.h"
#include "publishing/edit_post_form.h"
#include "sources/project_screen_controller.h"
#include "support/file_hold.h"
#include "wizard/compose_wizard_controller.h"
#include "wizard/style_rules.h"
#include "wizard/source_step_controller.h"
#include "wizard/style_step_controller.h"
#include "wizard/topic_step_controller.h"
#include "wizard/tune_controller.h"
#include "wizard/wizard_two_device_fixture.h"

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

// Named: a unity build shares one anonymous namespace between the files of a program.
namespace one_writer_test {

class OneWriterTest : public WizardTwoDeviceTest {
protected:
    std::unique_ptr<TuneController> tuneSheet()
    {
        return std::make_unique<TuneController>(ref(), postOnA(),
            TuneController::Deps{[this](const QString& t) { messages->show({t}); }, timers.factory()});
    }
    std::unique_ptr<ComposeController> composePage()
    {
        ComposeController::Deps deps;
        deps.messages = messages;
        auto page = std::make_unique<ComposeController>(ref(), ComposeRouteArgs{}, std::move(deps));
        EXPECT_TRUE(waitUntil([&] { return !page->state().isLoading && page->state().draftId == draftId; }));
        return page;
    }
    // `type` runs while another program holds the database: its saves fail and stay held. The
    // program takes the file once a write of the page's own (a load's) has ended.
    void inAHold(const std::function<void()>& type, const std::function<bool()>& unsaved)
    {
        std::unique_ptr<FileHold> hold;
        ASSERT_TRUE(waitUntil([&] {
            hold.reset();
            hold = std::make_unique<FileHold>(ref().read(appDatabaseProvider)->filePath());
            return hold->held();
        }));
        type();
        ASSERT_TRUE(waitUntil(unsaved)) << "the save failed and the value is held";
    }
    // The held values' retries come due, and every write has ended.
    void retriesRun()
    {
        timers.elapse(3 * SavedField<QString>::kRetryDelayMs);
        ASSERT_TRUE(waitUntil([] { return QuitCoordinator::instance().runningWrites().isEmpty(); }));
    }
    Draft draftOn(DraftRepo& repo) { return *await(repo.getDraftById(draftId)); }
    // The guided page holds `title`: its save failed while another program held the database.
    std::unique_ptr<ComposeWizardController> guidedTitleHeld(const QString& title)
    {
        auto wizard = page();
        inAHold(
            [&] {
                wizard->onTitleChanged(title);
                timers.elapse(600);
            },
            [&] { return wizard->titleUnsaved(); });
        return wizard;
    }
};

// --- Each page writes only what its user changed ------------------------------------------

// The compose page shows the Style step's notes (the post's instruction wins over the draft's)
// but never stores them into the draft's own instruction: the user did not type them there.
TEST_F(OneWriterTest, StyleNotesShownOnTheComposePageNeverReachTheDraftsOwnInstruction)
{
    const QString own = QStringLiteral("Draft own instruction");
    const QString notes = QStringLiteral("Style notes for the post");
    await(drafts().updatePolishInstruction(draftId, own));
    settle();
    for (const bool duringAHold : {false, true}) {
        SCOPED_TRACE(duringAHold ? "compose opened while the notes are held" : "notes typed while compose is open");
        std::unique_ptr<ComposeController> compose;
        auto step = styleStep();
        const QString typed = notes + (duringAHold ? QStringLiteral(" (held)") : QString());
        if (duringAHold) {
            inAHold(
                [&] {
                    step->setNotes(typed);
                    timers.elapse(600);
                },
                [&] { return step->unsaved(); });
            compose = composePage();
        } else {
            compose = composePage();
            EXPECT_EQ(compose->state().polishInstructionText, own);
            step->setNotes(typed);
        }
        EXPECT_EQ(compose->state().polishInstructionText, typed) << "the page shows the notes held for the post";
        // Closed before the notes are stored: the page's flush writes what its user changed.
        compose.reset();
        timers.elapse(600);
        retriesRun();
        ASSERT_EQ(postOnA().polishInstruction, typed);
        step.reset();
        settle();
        EXPECT_EQ(draftOn(drafts()).polishInstruction, own) << "the draft's own instruction stays";
        EXPECT_EQ(draftOn(b.drafts).polishInstruction, own);
        EXPECT_EQ(postOnB().polishInstruction, typed);
        EXPECT_TRUE(openConflictsOnA().empty());
    }
}

// --- Every writer of a held column goes through its holder --------------------------------

// A guided title whose save failed is held; the "Edit post" dialog then stores another title:
// the dialog's title is the one the row keeps, and it is nobody else's change.
TEST_F(OneWriterTest, TheEditPostDialogsTitleGoesOverAHeldGuidedTitle)
{
    const QString guided = QStringLiteral("Guided title typed in a hold");
    const QString dialogTitle = QStringLiteral("Title from the dialog");
    auto wizard = guidedTitleHeld(guided);

    const std::vector<Project> projects{*await(ref().read(projectRepoProvider)->getProjectById(projectId))};
    EditPostTitle title(ref(), postOnA());
    const Post shown = title.shown(postOnA());
    EXPECT_EQ(shown.title, guided) << "the dialog opens on the held title";
    EditPostForm form = EditPostForm::fromPost(shown, projects);
    form.title = dialogTitle;
    QStringList told;
    ASSERT_TRUE(await(saveEditedPost(ref(), shown, form, [&](QString t, int) { told << t; }, &title)));
    EXPECT_EQ(told, QStringList{QStringLiteral("Post updated")});
    EXPECT_EQ(postOnA().title, dialogTitle);

    retriesRun();
    EXPECT_EQ(postOnA().title, dialogTitle) << "the older held title never goes over it";
    EXPECT_FALSE(wizard->titleUnsaved());
    EXPECT_FALSE(ref().read(heldEditsProvider)->unwritten());
    wizard.reset();
    settle();
    EXPECT_EQ(postOnB().title, dialogTitle);
    EXPECT_TRUE(openConflictsOnA().empty()) << "this device's own title is no other device's change";
    EXPECT_EQ(told.count(repo::kEditConflictMessage), 0);
}

// The tune sheet's "Reset all overrides" over a tone the Style step holds after a failed save:
// the reset is what the post keeps, and no retry undoes it.
TEST_F(OneWriterTest, TheTuneSheetsResetGoesOverAToneTheStyleStepHolds)
{
    auto step = styleStep();
    inAHold([&] { step->selectTone(3); }, [&] { return step->unsaved(); });
    auto sheet = tuneSheet();
    EXPECT_TRUE(sheet->canReset()) << "the sheet sees the held tone";
    await(sheet->resetAll());
    EXPECT_EQ(toneOverridesOf(postOnA()), ToneOverrides{});

    retriesRun();
    EXPECT_EQ(toneOverridesOf(postOnA()), ToneOverrides{}) << "the held tone never goes over the reset";
    EXPECT_EQ(postOnA().humanizeStrictness, kDefaultHumanizeStrictness);
    EXPECT_EQ(step->selectedPreset(), 0) << "the step shows the tone its holder holds";
    EXPECT_FALSE(step->unsaved());
    EXPECT_FALSE(ref().read(heldEditsProvider)->unwritten());
    sheet.reset();
    step.reset();
    settle();
    EXPECT_EQ(toneOverridesOf(postOnB()), ToneOverrides{});
    EXPECT_TRUE(openConflictsOnA().empty());
}

// The projects page clears the post's own profile (or takes the post into a project, which
// clears it too) while the tune sheet holds a profile whose save failed: the clear stays.
TEST_F(OneWriterTest, TheProjectPagesProfileClearGoesOverAProfileTheTuneSheetHolds)
{
    struct Case {
        const char* name;
        std::function<Task<void>(ProjectScreenController&)> clear;
    };
    const std::vector<Case> cases{
        {"the post's profile cleared",
            [](ProjectScreenController& page) { return page.setPostStyleProfile(std::nullopt); }},
        {"the post taken into the project", [this](ProjectScreenController& page) { return page.moveHere(postOnA()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString held = await(ref().read(styleProfileRepoProvider)->createProfile({.voiceName = "Held"}));
        const QString before = await(ref().read(styleProfileRepoProvider)->createProfile({.voiceName = "Before"}));
        PostsCompanion base;
        base.styleProfileId = postOnA().styleProfileId;
        PostsCompanion edit;
        edit.styleProfileId = before;
        ASSERT_TRUE(await(posts->saveEdit(postId, base, edit)).written);
        settle();
        auto sheet = tuneSheet();
        inAHold([&] { runDetached(sheet->chooseProfile(held)); }, [&] { return sheet->unsaved(); });
        EXPECT_EQ(sheet->profileLabel(), QStringLiteral("Held"));

        ProjectScreenController page(ref(), {});
        ASSERT_TRUE(waitUntil([&] { return page.activePost() && page.project(); }));
        await(c.clear(page));
        EXPECT_EQ(postOnA().styleProfileId, std::nullopt);

        retriesRun();
        EXPECT_EQ(postOnA().styleProfileId, std::nullopt) << "the held profile never goes over the clear";
        EXPECT_FALSE(sheet->unsaved());
        EXPECT_FALSE(ref().read(heldEditsProvider)->unwritten());
        sheet.reset();
        settle();
        EXPECT_EQ(postOnB().styleProfileId, std::nullopt);
        EXPECT_TRUE(openConflictsOnA().empty());
    }
}

// The compose page holds a value of a draft's column whose save failed while another program
// held the database; the page stays open, or was closed during the hold.
struct ComposeHoldCase {
    const char* name;
    bool composeStaysOpen;
};
const std::vector<ComposeHoldCase> kComposeHoldCases{
    {"compose open", true},
    {"compose closed during the hold", false},
};

// Compose's source selection could not be stored; the guided Source step shows it, and the
// user's later choice there is the one the draft keeps: compose's retry never puts the older
// selection back, and nobody's choice is filed as another device's.
TEST_F(OneWriterTest, TheSourceStepsChoiceGoesOverASelectionComposeHolds)
{
    const QString s1 = sourceOf(postId, QStringLiteral("One"));
    const QString s2 = sourceOf(postId, QStringLiteral("Two"));
    for (const ComposeHoldCase& c : kComposeHoldCases) {
        SCOPED_TRACE(c.name);
        await(drafts().updatePolishExcludedSourceIds(draftId, {}));
        settle();
        auto compose = composePage();
        inAHold(
            [&] {
                compose->polish().toggleSource(s1);
                ASSERT_TRUE(waitUntil([&] { return compose->state().statusError.has_value(); }));
                if (!c.composeStaysOpen)
                    compose.reset();
            },
            [&] {
                return QuitCoordinator::instance().runningWrites().isEmpty() &&
                    ref().read(heldEditsProvider)->unwritten();
            });
        ASSERT_TRUE(draftOn(drafts()).polishExcludedSourceIds.isEmpty());

        auto step = std::make_unique<SourceStepController>(ref());
        step->setPost(postOnA());
        ASSERT_TRUE(waitUntil([&] { return ref().read(draftsStreamProvider).hasValue(); }));
        EXPECT_EQ(step->excluded(), QSet<QString>{s1}) << "the step shows the selection compose holds";
        step->setIncluded(s1, true);
        step->setIncluded(s2, false);
        ASSERT_TRUE(waitUntil([&] {
            return !step->writesPending() && QuitCoordinator::instance().runningWrites().isEmpty() &&
                !ref().read(heldEditsProvider)->unwritten();
        }));
        EXPECT_EQ(draftOn(drafts()).polishExcludedSourceIds, QStringList{s2}) << "the newest choice is stored";
        if (compose) {
            EXPECT_EQ(compose->state().excludedPolishSourceIds, QStringList{s2}) << "compose shows it too";
            compose.reset();
        }
        step.reset();
        retriesRun();
        EXPECT_EQ(draftOn(drafts()).polishExcludedSourceIds, QStringList{s2}) << "no retry puts the older one back";
        settle();
        EXPECT_EQ(draftOn(b.drafts).polishExcludedSourceIds, QStringList{s2});
        EXPECT_TRUE(openConflictsOnA().empty()) << "this device's own choice is no other device's";
        EXPECT_EQ(told(repo::kEditConflictMessage), 0);
    }
}

// Words typed on the compose page could not be stored; the Topic step's auto-draft, asked for
// afterwards, replaces them: the generated text is what the draft keeps, compose shows it, and
// compose's retry neither puts the typed words back nor files the generated text as another
// device's.
TEST_F(OneWriterTest, TheAutoDraftGoesOverATextComposeHolds)
{
    const QString typed = QStringLiteral("Words typed in a hold");
    const QString generated = QStringLiteral("Generated words");
    backend.on(QStringLiteral("POST"), QStringLiteral("/drafts/polish_preview"),
        FakeResponse::json(200, {{"canonical_markdown", generated.toStdString()}}));
    for (const ComposeHoldCase& c : kComposeHoldCases) {
        SCOPED_TRACE(c.name);
        await(drafts().updateCanonicalMarkdown(QStringLiteral("Loaded draft"), draftId));
        settle();
        auto compose = composePage();
        inAHold(
            [&] {
                compose->setEditorText(typed);
                compose->cancelTimer(ComposeTimer::editor);
                runTrackedWrite(QStringLiteral("typed words"), compose->saveDraftText());
                ASSERT_TRUE(waitUntil([&] { return compose->state().statusError.has_value(); }));
                if (!c.composeStaysOpen)
                    compose.reset();
            },
            [&] {
                return QuitCoordinator::instance().runningWrites().isEmpty() &&
                    ref().read(heldEditsProvider)->unwritten();
            });
        ASSERT_EQ(draftOn(drafts()).canonicalMarkdown, QStringLiteral("Loaded draft"));

        int asked = 0;
        TopicStepController step(ref(),
            {[this](const QString& t) { messages->show({t}); }, {}, [&asked] { return answerWith(&asked, true); }});
        step.setPost(postOnA());
        await(step.runAutoDraft());
        EXPECT_EQ(asked, 1) << "the draft shows the words compose holds";
        EXPECT_FALSE(step.autoDraftError().has_value());
        EXPECT_EQ(
            messages->texts().back(), QStringLiteral("Auto-draft saved (15 chars). Continue to Style or Publish."));
        ASSERT_TRUE(waitUntil([&] {
            return QuitCoordinator::instance().runningWrites().isEmpty() && !ref().read(heldEditsProvider)->unwritten();
        }));
        EXPECT_EQ(draftOn(drafts()).canonicalMarkdown, generated) << "the auto-draft, asked for last, is stored";
        if (compose) {
            EXPECT_EQ(compose->state().editorText, generated) << "compose shows it";
            compose.reset();
        }
        retriesRun();
        EXPECT_EQ(draftOn(drafts()).canonicalMarkdown, generated) << "no retry puts the typed words back";
        settle();
        EXPECT_EQ(draftOn(b.drafts).canonicalMarkdown, generated);
        EXPECT_TRUE(openConflictsOnA().empty()) << "the generated text is no other device's";
        EXPECT_EQ(told(repo::kEditConflictMessage), 0);
    }
}

// --- A page shows the held value ----------------------------------------------------------

TEST_F(OneWriterTest, TheComposeTitleRowShowsATitleHeldForThePost)
{
    const QString guided = QStringLiteral("Guided title typed in a hold");
    auto wizard = guidedTitleHeld(guided);
    auto compose = composePage();
    EXPECT_EQ(composeTitleRow(compose->titles().shownPost()).title, guided);
    // Typed on while the compose page is open.
    wizard->onTitleChanged(guided + QStringLiteral("!"));
    EXPECT_EQ(composeTitleRow(compose->titles().shownPost()).title, guided + QStringLiteral("!"));
    timers.elapse(600);
    ASSERT_TRUE(waitUntil([&] { return postOnA().title == guided + QStringLiteral("!"); }));
    EXPECT_EQ(composeTitleRow(compose->titles().shownPost()).title, guided + QStringLiteral("!"));
}

// --- A row brought back by "Keep mine" ------------------------------------------------------

// The tune sheet shows a post whose row another device deletes while this device's change of
// it is not pushed: the sheet says the post is gone; "Keep mine" brings the post back, and the
// sheet takes edits again.
TEST_F(OneWriterTest, KeepMineBringsTheTuneSheetsPostBackToLife)
{
    auto sheet = tuneSheet();
    sheet->setHumanize(0.4);
    timers.elapse(350);
    ASSERT_TRUE(waitUntil([&] { return postOnA().humanizeStrictness == 0.4; }));
    bChangesAndAPulls([&] { store.deleteRow(QStringLiteral("posts"), postId); });
    ASSERT_TRUE(waitUntil([&] { return sheet->postDeleted(); }));
    const auto cards = openConflictsOnA();
    ASSERT_EQ(cards.size(), 1u);

    await(a->resolveConflictUseLocal(cards[0].id));
    ASSERT_TRUE(waitUntil([&] { return !sheet->postDeleted(); })) << "the sheet is live again";
    EXPECT_EQ(sheet->post().id, postId);
    sheet->setHumanize(0.9);
    EXPECT_EQ(sheet->humanize(), 0.9) << "the sheet takes edits again";
    timers.elapse(350);
    ASSERT_TRUE(waitUntil([&] { return postOnA().humanizeStrictness == 0.9; }));
    sheet.reset();
    settle();
    EXPECT_EQ(postOnB().humanizeStrictness, 0.9);
}

} // namespace one_writer_test
