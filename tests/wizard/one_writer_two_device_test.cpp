// One column of one row has one writer on a device: the guided pages, the compose page, the
// tune sheet, the "Edit post" dialog and the projects page store a post's columns through the
// device's one holder of each, write only what their user changed, and show the value held
// there. A row that "Keep mine" brings back makes the pages showing it live again.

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
#include "wizard/style_step_controller.h"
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
    // `type` runs while another program holds the database: its saves fail and stay held.
    void inAHold(const std::function<void()>& type, const std::function<bool()>& unsaved)
    {
        FileHold hold(ref().read(appDatabaseProvider)->filePath());
        ASSERT_TRUE(hold.held());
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

} // namespace one_writer_test
