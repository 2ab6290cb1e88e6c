// Long titles and descriptions on the Sources page's sheets and dialogs and in the projects
// workspace's header, at both window sizes: a cut text ends with "…" and its tooltip holds it,
// a sheet shows its entries whole, and a header shows a bounded part of a long description with
// a way to read all of it. With CORVANTA_SCREENSHOT_DIR set, each state is saved.

#include "support/frame_fixture.h"
#include "support/text_recording_device.h"

#include "data/repos/post_repo.h"
#include "data/repos/project_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/source_repo.h"
#include "sources/views/project_screen.h"
#include "sources/views/source_list_model.h"
#include "sources/views/source_row_menu_sheet.h"
#include "sources/views/source_scope_dialog.h"
#include "sources/views/source_scope_section_widget.h"
#include "sources/views/sources_screen_v2.h"
#include "ui/async_view.h"
#include "ui/components/elided_combo_box.h"
#include "ui/components/elided_label.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// A single character, so `chopped(1)` later removes the whole mark and leaves just the visible
// part of the title.
const QChar kEllipsis(0x2026);
const QString kLongTitle = QStringLiteral(
    "What the harbour taught us about shipping small things well, week after week, through storms and calm");

// The parameter is the window size, so each test body runs once per size against a frame of its
// own.
class LongTextsTest : public ::testing::TestWithParam<QSize> {
protected:
    void SetUp() override { frame = std::make_unique<FrameFixture>(GetParam()); }
    void TearDown() override { frame.reset(); }

    // Searches the window's whole child tree and skips hidden dialogs. If several match, the last
    // one found wins. On a timeout the failure is recorded but the test goes on, and the result is
    // null, so callers must assert on it before use.
    template <typename Dialog>
    Dialog* waitForDialog()
    {
        Dialog* found = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            for (Dialog* d : frame->window.findChildren<Dialog*>())
                if (d->isVisible())
                    found = d;
            return found != nullptr;
        }));
        return found;
    }

    // The window, or a dialog of its own.
    void shot(const QString& name, QWidget* widget = nullptr)
    {
        // An unset variable reads as empty, which makes the call do nothing in an ordinary run.
        const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        FrameFixture::settle();
        // The size goes into the name so the runs don't overwrite each other: "sources-row-menu"
        // becomes "sources-row-menu-1280x800.png" and "sources-row-menu-800x600.png".
        EXPECT_TRUE((widget ? widget : &frame->window)->grab().save(QDir(dir).filePath(
            QStringLiteral("%1-%2x%3.png").arg(name).arg(GetParam().width()).arg(GetParam().height()))));
    }

    // The one text `widget` paints, drawn whole inside the widget.
    static QString paintedLine(QWidget* widget)
    {
        // A gtest ASSERT can't be used in a function that returns a value, so the count is a soft
        // check and the empty case returns early, before `front()` would be undefined.
        const auto texts = paintedWidgetTexts(widget);
        EXPECT_EQ(texts.size(), 1u);
        if (texts.empty())
            return {};
        EXPECT_FALSE(texts.front().isCut()) << texts.front().text.toStdString();
        // Half a pixel of slack, because the painted box has fractional coordinates while the
        // widget's width is whole.
        EXPECT_LE(texts.front().box.right(), widget->width() + 0.5) << texts.front().text.toStdString();
        return texts.front().text;
    }

    std::unique_ptr<FrameFixture> frame;
};

// The row menu shows "Assign scope" with its second line; the assign dialog ends the post's long
// title with "…" on its closed picker and on its "Attached to" line, whose tooltip holds it.
TEST_P(LongTextsTest, TheRowMenuAndTheAssignDialogShowLongTitlesWhole)
{
    const QString projectId =
        await(frame->ref->read(projectRepoProvider)->createProject(QStringLiteral("Harbour"), QString()));
    await(frame->ref->read(postRepoProvider)->createPost({.projectId = projectId, .title = kLongTitle}));
    await(frame->ref->read(sourceRepoProvider)
              ->createSourceItem({.type = QStringLiteral("note"), .title = QStringLiteral("Tide tables")}));
    frame->go(QStringLiteral("/sources"));
    auto* page = frame->window.findChild<SourcesScreenV2*>();
    ASSERT_NE(page, nullptr);
    // `itemAt(0)` is dereferenced below, so the row must have reached the model first.
    ASSERT_TRUE(waitUntil([&] { return page->model()->rowCount() == 1; }));

    // Started without waiting for it to finish, since the test itself has to click in the sheet
    // that it opens.
    runDetached(page->openRowMenu(*page->model()->itemAt(0)));
    auto* sheet = waitForDialog<SourceRowMenuSheet>();
    ASSERT_NE(sheet, nullptr);
    FrameFixture::settle();
    // Both entries whole, one under the other, inside the window.
    EXPECT_GE(sheet->panel()->height(), sheet->panel()->minimumSizeHint().height());
    QPushButton* assignEntry = sheet->assignEntry();
    QPushButton* deleteEntry = sheet->deleteEntry();
    EXPECT_GE(assignEntry->height(), 2 * assignEntry->fontMetrics().height()) << "two lines: the entry and its hint";
    EXPECT_LE(assignEntry->geometry().bottom(), deleteEntry->geometry().top());
    // The button's bottom edge is mapped into window coordinates, because its own geometry is
    // relative to its parent and says nothing about fitting the window.
    EXPECT_LE(deleteEntry->mapTo(&frame->window, QPoint(0, deleteEntry->height())).y(), frame->window.height());
    shot(QStringLiteral("sources-row-menu"));

    QTest::mouseClick(sheet->assignEntry(), Qt::LeftButton);
    auto* assign = waitForDialog<SourceScopeDialog>();
    ASSERT_NE(assign, nullptr);
    SourceScopeSectionWidget* section = assign->scopeSection();
    // Entries are found by the level stored as their data, so the test doesn't depend on their
    // order or labels.
    const int post = section->scopeBox()->findData(int(SourceScopeLevel::post));
    section->scopeBox()->setCurrentIndex(post);
    // `setCurrentIndex` doesn't emit `activated`, which Qt reserves for a choice made by the user,
    // so the test emits it to act as one.
    emit section->scopeBox()->activated(post);
    FrameFixture::settle();
    // The combo box still holds the full title; shortening affects what is painted, not the item's
    // text.
    ASSERT_EQ(section->postBox()->currentText(), kLongTitle);

    auto* picker = qobject_cast<ElidedComboBox*>(section->postBox());
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->shownText().endsWith(kEllipsis)) << picker->shownText().toStdString();
    // What remains without the mark must be the start of the title, which rules out a cut in the
    // middle or at the front.
    EXPECT_TRUE(kLongTitle.startsWith(picker->shownText().chopped(1)));
    EXPECT_EQ(picker->toolTip(), kLongTitle);

    QLabel* attached = section->scopeDescription();
    // `text()` stays whole here as well, so the cut can be seen only in what the label paints,
    // which `paintedLine` reads.
    EXPECT_EQ(attached->text(), QStringLiteral("Attached to ") + kLongTitle);
    EXPECT_EQ(attached->toolTip(), attached->text());
    const QString drawn = paintedLine(attached);
    EXPECT_TRUE(drawn.endsWith(kEllipsis)) << drawn.toStdString();
    EXPECT_TRUE(attached->text().startsWith(drawn.chopped(1))) << drawn.toStdString();
    // A long title must not widen the dialog past its window, which matters most at 800 pixels.
    EXPECT_LE(assign->frameGeometry().width(), frame->window.width());
    shot(QStringLiteral("sources-assign-long-title"), assign);
    assign->reject();
}

// A 20,000-character description shows its first three lines ending with "…"; "Show all"
// opens it whole and "Show less" closes it again.
TEST_P(LongTextsTest, TheProjectHeaderShowsThreeLinesOfALongDescription)
{
    // The sentence has 72 characters, so the loop stops after 278 copies, at 20,016. Trimming
    // takes off the last space and leaves 20,015, so the labels can be compared with this string
    // exactly.
    QString description;
    while (description.size() < 20000)
        description += QStringLiteral("Notes from the harbour about tides, boats and the people who mend nets. ");
    description = description.trimmed();
    auto projects = frame->ref->read(projectRepoProvider);
    await(projects->createProject(QStringLiteral("Harbour"), description));
    frame->go(QStringLiteral("/projects"));
    auto* page = frame->window.findChild<ProjectScreen*>();
    ASSERT_NE(page, nullptr);
    // The one project shows its card without being picked.
    ASSERT_TRUE(waitUntil([&] { return page->projectCard()->isVisible(); }));
    FrameFixture::settle();

    QLabel* shown = page->projectDescription();
    const int line = shown->fontMetrics().lineSpacing();
    EXPECT_EQ(shown->text(), description);
    EXPECT_LE(shown->height(), 3 * line);
    // The card must stay under 400 pixels in the larger window and under 300 in the smaller.
    EXPECT_LT(page->projectCard()->height(), GetParam().height() / 2) << "the header leaves room for the page";
    const auto lines = paintedWidgetTexts(shown);
    // One painted text per line. This has to be an assertion, because `back()` needs at least one
    // entry.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines.back().text.endsWith(kEllipsis));
    // The "…" belongs to the painted text, so a line that ends with it still counts as uncut
    // unless the widget clips it.
    for (const auto& l : lines)
        EXPECT_FALSE(l.isCut()) << l.text.toStdString();
    QPushButton* toggle = page->descriptionToggle();
    ASSERT_TRUE(toggle->isVisible());
    EXPECT_EQ(toggle->text(), QStringLiteral("Show all"));
    shot(QStringLiteral("project-header-long-description"));

    QTest::mouseClick(toggle, Qt::LeftButton);
    FrameFixture::settle();
    // The whole text has a label of its own, and the toggle swaps which of the two is visible.
    QLabel* whole = page->wholeDescription();
    ASSERT_TRUE(whole->isVisible());
    EXPECT_FALSE(shown->isVisible());
    EXPECT_EQ(whole->text(), description);
    // Twenty lines is a loose lower bound, far above the three-line limit, so it holds at either
    // width.
    EXPECT_GT(whole->height(), 20 * line);
    EXPECT_EQ(toggle->text(), QStringLiteral("Show less"));
    shot(QStringLiteral("project-header-whole-description"));
    QTest::mouseClick(toggle, Qt::LeftButton);
    FrameFixture::settle();
    EXPECT_FALSE(whole->isVisible());
    ASSERT_TRUE(shown->isVisible());
    EXPECT_LE(shown->height(), 3 * line);

    // A short description has nothing to open.
    const QString projectId = page->controller()->project()->id;
    // Both companions set just the description: `base` carries the value the edit started from and
    // `edit` the new one.
    ProjectsCompanion edit;
    edit.description = std::optional<QString>(QStringLiteral("Tides."));
    ProjectsCompanion base;
    base.description = std::optional<QString>(description);
    await(projects->saveEdit(projectId, base, edit));
    // The saved text reaches the label some time after the write finishes, so the test waits for
    // it.
    ASSERT_TRUE(waitUntil([&] { return shown->text() == QStringLiteral("Tides."); }));
    FrameFixture::settle();
    EXPECT_FALSE(toggle->isVisible());
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, LongTextsTest, ::testing::Values(QSize(1280, 800), QSize(800, 600)),
    [](const ::testing::TestParamInfo<QSize>& info) {
        // gtest accepts only letters, digits and underscores in these names, hence the "x" in
        // "1280x800".
        return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
    });

} // namespace
