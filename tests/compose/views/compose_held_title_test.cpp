// The classic compose page's title row, at both window sizes, while the guided page holds a
// title whose save failed (another program held the database): the row shows that title, not
// the one stored. With CORVANTA_SCREENSHOT_DIR set, the page is saved.

#include "compose/views/compose_post_scope_header.h"
#include "compose/views/compose_screen.h"
#include "compose/views/compose_view_parts.h"
#include "config/app_providers.h"
#include "data/db/database_providers.h"
#include "data/repos/post_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/project_repo.h"
#include "data/repos/repository_providers.h"
#include "frame/views/kestrum_shell_screen.h"
#include "publishing/edit_post_form.h"
#include "support/file_hold.h"
#include "support/frame_fixture.h"
#include "support/manual_timers.h"
#include "support/test_printing.h"
#include "wizard/compose_wizard_controller.h"

#include <QComboBox>
#include <QDir>
#include <functional>
#include <optional>
#include <vector>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// The parameter is the window's size, handed to FrameFixture; the sizes are listed at the end.
class ComposeHeldTitleTest : public ::testing::TestWithParam<QSize> {};

// The guided controller and the compose page meet only through f.ref. A title whose save failed in
// the one must therefore reach the other's title row through that shared state, while the database
// still has the old title.
TEST_P(ComposeHeldTitleTest, TheTitleRowShowsTheTitleTheGuidedPageHolds)
{
    FrameFixture f(GetParam(), {appRuntimeConfigProvider.overrideWithValue(AppRuntimeConfig{})});
    const QString project = await(f.ref->read(projectRepoProvider)->createProject("Harbour", ""));
    const QString post = await(f.ref->read(postRepoProvider)
                                   ->createPost(NewPost{.projectId = project, .title = "Harbour lights",
                                       .contentType = "general_post"}));
    setActivePostSelection(*f.ref, post, project);
    // Time stands still for the guided controller until elapse() is called, so its retry cannot
    // store the title before the checks are done. Declared before the controller, so it also
    // outlives it.
    ManualTimers timers;
    ComposeWizardController::Deps deps;
    deps.timers = timers.factory();
    ComposeWizardController guided(*f.ref, std::nullopt, deps);
    // The controller loads its post asynchronously, and the title is changed only once the post is
    // there.
    ASSERT_TRUE(waitUntil([&] { return guided.post().has_value(); }));
    const QString held = QStringLiteral("Harbour lights, typed while the file was held");
    {
        // Keeps the database file held until this block ends, which makes the save fail. It must
        // be released before the page loads and before the retry, as both need the database.
        FileHold hold(f.ref->read(appDatabaseProvider)->filePath());
        ASSERT_TRUE(hold.held());
        guided.onTitleChanged(held);
        // Starts the save without waiting for the manual timers; titleUnsaved() then tells that it
        // failed.
        guided.flushTitle();
        ASSERT_TRUE(waitUntil([&] { return guided.titleUnsaved(); }));
    }

    f.go("/compose?wizard=1");
    auto* shell = f.current<KestrumShellScreen>();
    ASSERT_NE(shell, nullptr);
    auto* page = qobject_cast<ComposeScreen*>(shell->pageContent());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !page->controller()->state().isLoading && page->controller()->state().draftId; }));
    FrameFixture::settle();
    auto* title = page->section(ComposeSection::postTitleRow)->findChild<ComposeWrappedText*>();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->toPlainText(), held);
    EXPECT_EQ(page->controller()->activePost()->title, QStringLiteral("Harbour lights")) << "not stored yet";

    const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        EXPECT_TRUE(f.window.grab().save(QDir(dir).filePath(
            QStringLiteral("compose-held-title-%1x%2.png").arg(GetParam().width()).arg(GetParam().height()))));
    }
    // Stored once the held title's retry comes due.
    timers.elapse(SavedField<QString>::kRetryDelayMs);
    // Nothing is typed again: the retry alone stores the title. The row must read the same before
    // and after, although the title now comes from the stored post.
    ASSERT_TRUE(waitUntil([&] { return page->controller()->activePost()->title == held; }));
    EXPECT_EQ(title->toPlainText(), held);
}

// The compose page's post picker lists the title each post holds that is not stored yet: typed
// on the guided page (its save waiting, or failed while another program held the database), or
// stored by the "Edit post" dialog of another post while the database was held.
TEST_P(ComposeHeldTitleTest, ThePostPickerListsTheTitlesHeldForItsPosts)
{
    FrameFixture f(GetParam(), {appRuntimeConfigProvider.overrideWithValue(AppRuntimeConfig{})});
    const QString project = await(f.ref->read(projectRepoProvider)->createProject("Harbour", ""));
    auto posts = f.ref->read(postRepoProvider);
    const QString other = await(posts->createPost(
        NewPost{.projectId = project, .title = "Harbour at night", .contentType = "general_post"}));
    const QString post = await(
        posts->createPost(NewPost{.projectId = project, .title = "Harbour lights", .contentType = "general_post"}));
    // The first post stays the selected one throughout; the other is there to be edited from
    // outside its own page.
    setActivePostSelection(*f.ref, post, project);
    ManualTimers timers;
    ComposeWizardController::Deps deps;
    deps.timers = timers.factory();
    ComposeWizardController guided(*f.ref, std::nullopt, deps);
    ASSERT_TRUE(waitUntil([&] { return guided.post().has_value(); }));
    f.go("/compose?wizard=1");
    auto* shell = f.current<KestrumShellScreen>();
    ASSERT_NE(shell, nullptr);
    auto* page = qobject_cast<ComposeScreen*>(shell->pageContent());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !page->controller()->state().isLoading && page->controller()->state().draftId; }));
    auto* scope = qobject_cast<ComposePostScopeHeader*>(page->section(ComposeSection::postScopeHeader));
    ASSERT_NE(scope, nullptr);
    // Fetches the picker on each call and gives an empty string when there is none or it has no
    // entry for the id, so it can be polled while the page is still being built.
    const auto listed = [&](const QString& id) {
        QComboBox* picker = scope->postPicker();
        const int at = picker ? picker->findData(id) : -1;
        return at < 0 ? QString() : picker->itemText(at);
    };
    ASSERT_TRUE(waitUntil([&] { return listed(post) == QStringLiteral("Harbour lights"); }));
    const auto stored = [&](const QString& id) { return await(posts->getPostById(id))->title; };

    // hold brings the post into the state of having a title that is not stored, and inAHold says
    // whether the database file must be held while it does so.
    struct Case {
        const char* name;
        QString postId;
        QString title;
        bool inAHold;
        std::function<void(const QString&)> hold;
    };
    // The cases run in order on the same page, each starting from the titles the one before has
    // stored: the selected post goes from "Harbour lights" to "at dusk" and then "in the fog". The
    // first needs no file hold, because its save simply waits for the manual timer.
    const std::vector<Case> cases{
        {"typed on the guided page, its save waiting", post, QStringLiteral("Harbour lights at dusk"), false,
            [&](const QString& title) { guided.onTitleChanged(title); }},
        {"typed on the guided page, its save failed", post, QStringLiteral("Harbour lights in the fog"), true,
            [&](const QString& title) {
                guided.onTitleChanged(title);
                guided.flushTitle();
                ASSERT_TRUE(waitUntil([&] { return guided.titleUnsaved(); }));
            }},
        {"the Edit post dialog of another post, its save failed", other, QStringLiteral("Harbour at midnight"), true,
            [&](const QString& title) {
                const Post row = *await(posts->getPostById(other));
                // Lives only until this lambda returns, while the picker is checked afterwards, so
                // the title it lists must be kept somewhere other than in the dialog.
                EditPostTitle dialog(*f.ref, row);
                EditPostForm form = EditPostForm::fromPost(
                    row, {*await(f.ref->read(projectRepoProvider)->getProjectById(project))});
                form.title = title;
                // The save has to throw, since the database file is held; if it went through, the
                // case would not be testing a held title.
                EXPECT_THROW(await(saveEditedPost(*f.ref, row, form, [](QString, int) {}, &dialog)), std::exception);
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read before the hold begins, as the value that must still be stored once the picker
        // already lists the new title.
        const QString before = stored(c.postId);
        {
            // Optional, so that the file is held only in the cases that ask for it. The hold ends
            // with this block, before the timers move on and the save is tried again.
            std::optional<FileHold> hold;
            if (c.inAHold) {
                hold.emplace(f.ref->read(appDatabaseProvider)->filePath());
                ASSERT_TRUE(hold->held());
            }
            c.hold(c.title);
            ASSERT_TRUE(waitUntil([&] { return listed(c.postId) == c.title; })) << "the picker lists the held title";
            EXPECT_EQ(stored(c.postId), before) << "not stored yet";
        }
        const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR");
        // Both cases on the selected post write to the same file name, so the picture that remains
        // is the second one's.
        if (!dir.isEmpty() && c.postId == post) {
            EXPECT_TRUE(f.window.grab().save(QDir(dir).filePath(
                QStringLiteral("compose-picker-held-title-%1x%2.png").arg(GetParam().width()).arg(GetParam().height()))));
        }
        // The guided page's save comes due, or a failed one's retry.
        timers.elapse(SavedField<QString>::kRetryDelayMs);
        // A single step of the retry delay serves both a waiting save and a failed one, so that
        // delay must not be shorter than the wait before an ordinary save.
        ASSERT_TRUE(waitUntil([&] { return stored(c.postId) == c.title; }));
        FrameFixture::settle();
        EXPECT_EQ(listed(c.postId), c.title);
    }
    // Each post keeps the last title given to it; the case on the other post must not have touched
    // this entry.
    EXPECT_EQ(listed(post), QStringLiteral("Harbour lights in the fog"));
    EXPECT_EQ(listed(other), QStringLiteral("Harbour at midnight"));
}

// The size names each run, as in 1280x800. GoogleTest accepts only letters, digits and underscores
// in such names and needs them to be distinct, so the same size may not be listed twice.
INSTANTIATE_TEST_SUITE_P(WindowSizes, ComposeHeldTitleTest, ::testing::Values(QSize(1280, 800), QSize(800, 600)),
    [](const ::testing::TestParamInfo<QSize>& info) {
        return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
    });

} // namespace
