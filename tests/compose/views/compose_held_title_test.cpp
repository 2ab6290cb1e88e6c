// The classic compose page's title row, at both window sizes, while the guided page holds a
// title whose save failed (another program held the database): the row shows that title, not
// the one stored. With CORVANTA_SCREENSHOT_DIR set, the page is saved.

#include "compose/views/compose_screen.h"
#include "compose/views/compose_view_parts.h"
#include "config/app_providers.h"
#include "data/db/database_providers.h"
#include "data/repos/post_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/project_repo.h"
#include "data/repos/repository_providers.h"
#include "frame/views/kestrum_shell_screen.h"
#include "support/file_hold.h"
#include "support/frame_fixture.h"
#include "support/manual_timers.h"
#include "support/test_printing.h"
#include "wizard/compose_wizard_controller.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

class ComposeHeldTitleTest : public ::testing::TestWithParam<QSize> {};

TEST_P(ComposeHeldTitleTest, TheTitleRowShowsTheTitleTheGuidedPageHolds)
{
    FrameFixture f(GetParam(), {appRuntimeConfigProvider.overrideWithValue(AppRuntimeConfig{})});
    const QString project = await(f.ref->read(projectRepoProvider)->createProject("Harbour", ""));
    const QString post = await(f.ref->read(postRepoProvider)
                                   ->createPost(NewPost{.projectId = project, .title = "Harbour lights",
                                       .contentType = "general_post"}));
    setActivePostSelection(*f.ref, post, project);
    ManualTimers timers;
    ComposeWizardController::Deps deps;
    deps.timers = timers.factory();
    ComposeWizardController guided(*f.ref, std::nullopt, deps);
    ASSERT_TRUE(waitUntil([&] { return guided.post().has_value(); }));
    const QString held = QStringLiteral("Harbour lights, typed while the file was held");
    {
        FileHold hold(f.ref->read(appDatabaseProvider)->filePath());
        ASSERT_TRUE(hold.held());
        guided.onTitleChanged(held);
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
    ASSERT_TRUE(waitUntil([&] { return page->controller()->activePost()->title == held; }));
    EXPECT_EQ(title->toPlainText(), held);
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, ComposeHeldTitleTest, ::testing::Values(QSize(1280, 800), QSize(800, 600)),
    [](const ::testing::TestParamInfo<QSize>& info) {
        return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
    });

} // namespace
