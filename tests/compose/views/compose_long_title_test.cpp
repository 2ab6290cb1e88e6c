// A post with a very long title on the classic compose page, at both window sizes: the title row
// keeps to three lines, so the editor stays where a short title leaves it, and the closed post
// picker ends the title with "…" and holds it in its tooltip. With CORVANTA_SCREENSHOT_DIR set,
// the page is saved.

#include "compose/views/compose_screen.h"
#include "config/app_providers.h"
#include "data/repos/post_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/project_repo.h"
#include "data/repos/repository_providers.h"
#include "frame/views/kestrum_shell_screen.h"
#include "support/frame_fixture.h"
#include "ui/components/elided_combo_box.h"
#include "ui/components/elided_label.h"

#include <QDir>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

class ComposeLongTitleTest : public ::testing::TestWithParam<QSize> {};

TEST_P(ComposeLongTitleTest, TheTitleRowKeepsToThreeLinesAndThePickerEndsWithAnEllipsis)
{
    FrameFixture f(GetParam(), {appRuntimeConfigProvider.overrideWithValue(AppRuntimeConfig{})});
    const QString project = await(f.ref->read(projectRepoProvider)->createProject("Harbour", ""));
    auto posts = f.ref->read(postRepoProvider);
    const QString short_ = QStringLiteral("Harbour lights");
    const QString post = await(
        posts->createPost(NewPost{.projectId = project, .title = short_, .contentType = "general_post"}));
    setActivePostSelection(*f.ref, post, project);
    f.go("/compose?wizard=1");
    auto* shell = f.current<KestrumShellScreen>();
    ASSERT_NE(shell, nullptr);
    auto* page = qobject_cast<ComposeScreen*>(shell->pageContent());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !page->controller()->state().isLoading && page->controller()->state().draftId; }));
    FrameFixture::settle();
    QWidget* content = page->editor()->parentWidget()->window();
    const auto editorTop = [&] { return page->editor()->mapTo(content, QPoint()).y(); };
    const int shortTop = editorTop();
    QWidget* row = page->section(ComposeSection::postTitleRow);
    ASSERT_NE(row, nullptr);
    const int shortRow = row->height();
    // Cards above the editor that work from the title (suggested tags and titles) may take
    // another row of chips; only the title row's own height is under test.
    const auto othersHeight = [&] {
        int sum = 0;
        for (int s = 0; s < int(ComposeSection::draftEditor); ++s) {
            QWidget* w = page->section(ComposeSection(s));
            if (w && w != row && w->isVisible())
                sum += w->height();
        }
        return sum;
    };
    const int shortOthers = othersHeight();

    QString title;
    while (title.size() < 20000)
        title += QStringLiteral("What the harbour taught us about shipping small things well. ");
    title = title.trimmed();
    PostsCompanion base;
    base.title = short_;
    PostsCompanion edit;
    edit.title = title;
    await(posts->saveEdit(post, base, edit));
    ElidedComboBox* picker = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto* box : page->findChildren<ElidedComboBox*>())
            // The post list holds the start of a long title.
            if (box->isVisible() && box->currentText().size() > 500 && title.startsWith(box->currentText().left(500)))
                picker = box;
        return picker != nullptr;
    }));
    FrameFixture::settle();

    const int line = row->fontMetrics().lineSpacing();
    EXPECT_LE(row->height(), shortRow + 2 * line + 2) << "three lines at most";
    EXPECT_LE(editorTop() - (othersHeight() - shortOthers), shortTop + 2 * line + 2)
        << "the editor stays near where it was";
    EXPECT_TRUE(picker->shownText().endsWith(QChar(0x2026))) << picker->shownText().toStdString();
    EXPECT_TRUE(title.startsWith(picker->shownText().chopped(1)));
    EXPECT_EQ(picker->toolTip(), ElidedLabel::toolTipText(picker->currentText()));

    const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        EXPECT_TRUE(f.window.grab().save(QDir(dir).filePath(
            QStringLiteral("compose-long-title-%1x%2.png").arg(GetParam().width()).arg(GetParam().height()))));
    }
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, ComposeLongTitleTest, ::testing::Values(QSize(1280, 800), QSize(800, 600)),
    [](const ::testing::TestParamInfo<QSize>& info) {
        return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
    });

} // namespace
