// Long titles and descriptions on the guided compose page's sheet and version page, at both
// window sizes: a cut text ends with "…" and its tooltip holds it, and the "Pick project" sheet
// fits its window. With CORVANTA_SCREENSHOT_DIR set, each state is saved.

#include "support/frame_fixture.h"
#include "support/text_recording_device.h"

#include "data/repos/draft_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/variant_repo.h"
#include "ui/components/elided_label.h"
#include "wizard/views/platform_drill_in.h"
#include "wizard/views/project_picker_sheet.h"

#include <QDir>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// Each test builds its own oversized text, shows the real widget in a frame of the parameter's
// size, and lets the layout settle before measuring. Two kinds of evidence are then compared:
// widget geometry, and the texts that paintedWidgetTexts reports as drawn, which reveal elision
// that a label's own text may not. Screenshots come last and play no part in the layout checks.
const QChar kEllipsis(0x2026);

class WizardLongTextsTest : public ::testing::TestWithParam<QSize> {
protected:
    void SetUp() override { frame = std::make_unique<FrameFixture>(GetParam()); }
    void TearDown() override { frame.reset(); }

    // Does nothing unless the variable is set. The window size goes into the file name, as in
    // "wizard-version-long-title-1280x800.png", so the two runs of a test don't overwrite each
    // other.
    void shot(const QString& name, QWidget* widget)
    {
        const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        FrameFixture::settle();
        EXPECT_TRUE(widget->grab().save(QDir(dir).filePath(
            QStringLiteral("%1-%2x%3.png").arg(name).arg(GetParam().width()).arg(GetParam().height()))));
    }

    // Created before each test body and reset after it, so widgets local to a body are destroyed
    // while the frame they refer to still exists.
    std::unique_ptr<FrameFixture> frame;
};

// A project with a long description is listed by its first line, ending with "…", and the
// sheet never scrolls sideways or reaches past the window's right edge.
TEST_P(WizardLongTextsTest, ThePickProjectSheetFitsItsWindow)
{
    QString description;
    // The sentence has 63 characters, so the loop stops after 48 rounds at 3024, with no line
    // break anywhere.
    while (description.size() < 3000)
        description += QStringLiteral("A long description of tides, boats, nets and harbour mornings. ");
    Project harbour;
    harbour.id = QStringLiteral("p1");
    harbour.name = QStringLiteral("Harbour");
    harbour.description = description;
    harbour.status = QStringLiteral("active");
    Project plain;
    plain.id = QStringLiteral("p2");
    plain.name = QStringLiteral("Launch");
    plain.status = QStringLiteral("active");
    auto* sheet = new ProjectPickerSheet({harbour, plain}, QStringLiteral("p1"), &frame->window);
    sheet->open();
    FrameFixture::settle();
    auto* scroll = sheet->panel()->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    // A hidden bar can still have a range to scroll; a maximum of 0 shows that the content is no
    // wider than the viewport.
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    // Two projects give three rows, with Harbour at index 1. Stopping here on another count keeps
    // the indexing below in range.
    ASSERT_EQ(sheet->rows().size(), 3);
    for (QPushButton* row : sheet->rows()) {
        EXPECT_LE(row->mapTo(&frame->window, QPoint(row->width(), 0)).x(), frame->window.width())
            << row->accessibleName().toStdString();
        const auto lines = row->findChildren<ElidedLabel*>();
        ASSERT_EQ(lines.size(), 2) << "the name over its description";
        for (ElidedLabel* line : lines) {
            EXPECT_GE(line->height(), line->fontMetrics().height()) << line->text().toStdString();
            EXPECT_LE(line->geometry().bottom(), row->height()) << line->text().toStdString();
        }
        // QRect::bottom() is top + height - 1, so a name at top 8 and 20 high ends at 27, and the
        // description must start at 28 or lower.
        EXPECT_GT(lines[1]->geometry().top(), lines[0]->geometry().bottom()) << "the lines do not overlap";
        for (const auto& drawn : paintedWidgetTexts(row)) {
            // The shortened description must pass this too: a text that ends with "…" by elision
            // does not count as cut, while one clipped by its box does.
            EXPECT_FALSE(drawn.isCut()) << drawn.text.toStdString();
            EXPECT_LE(drawn.box.right(), row->width() + 0.5) << drawn.text.toStdString();
            EXPECT_LE(drawn.box.bottom(), row->height() + 0.5) << drawn.text.toStdString();
        }
    }
    const auto harbourTexts = paintedWidgetTexts(sheet->rows()[1]);
    ASSERT_EQ(harbourTexts.size(), 2u);
    EXPECT_EQ(harbourTexts[0].text, QStringLiteral("Harbour"));
    EXPECT_TRUE(harbourTexts[1].text.endsWith(kEllipsis)) << harbourTexts[1].text.toStdString();
    // Without its last character, the "…", the drawn line must be an exact beginning of the
    // description.
    EXPECT_TRUE(description.startsWith(harbourTexts[1].text.chopped(1)));
    EXPECT_TRUE(sheet->rows()[1]->toolTip().startsWith(QStringLiteral("Harbour\nA long description")));
    shot(QStringLiteral("wizard-pick-project-long-description"), &frame->window);
    sheet->reject();
}

// A version's page shows a long post title in two lines at most, the second ending with "…".
TEST_P(WizardLongTextsTest, AVersionPageShowsTwoLinesOfALongTitle)
{
    QString title;
    // Ten rounds of 60 characters reach 600; trimming the final space leaves 599.
    while (title.size() < 600)
        title += QStringLiteral("What the harbour taught us about shipping small things well ");
    title = title.trimmed();
    const QString draftId =
        await(frame->ref->read(draftRepoProvider)->createDraft(QStringLiteral("Draft"), std::nullopt, std::nullopt));
    auto variants = frame->ref->read(variantRepoProvider);
    const QString variantId =
        await(variants->createVariant(QStringLiteral("Lights on the water."), draftId, QStringLiteral("linkedin")));
    const Variant opened = *await(variants->getVariantById(variantId));
    // The draft was created without a post, so the long title reaches the page through this
    // argument.
    PlatformDrillIn drillIn(*frame->ref, opened, title, std::function<void()>([] {}));
    drillIn.resize(GetParam());
    drillIn.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&drillIn));
    FrameFixture::settle();
    auto* shown = drillIn.findChild<ElidedLabel*>(QStringLiteral("DrillInPostTitle"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->toolTip(), ElidedLabel::toolTipText(title));
    const auto lines = paintedWidgetTexts(shown);
    // Each drawn line is one entry, so this proves the two-line limit and also makes front() and
    // back() valid below.
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) {
        EXPECT_FALSE(line.isCut()) << line.text.toStdString();
        EXPECT_LE(line.box.bottom(), shown->height() + 0.5);
    }
    EXPECT_TRUE(lines.back().text.endsWith(kEllipsis)) << lines.back().text.toStdString();
    EXPECT_TRUE(title.startsWith(lines.front().text));
    // Integer division sets the bound: the editor must be taller than 266 pixels in the 800 high
    // window and 200 in the 600 high one.
    EXPECT_GT(drillIn.editor()->height(), GetParam().height() / 3) << "the editor keeps the page";
    shot(QStringLiteral("wizard-version-long-title"), &drillIn);
}

// Every TEST_P above runs once per size, and the generated suffix, such as "800x600", tells which
// size failed.
INSTANTIATE_TEST_SUITE_P(WindowSizes, WizardLongTextsTest, ::testing::Values(QSize(1280, 800), QSize(800, 600)),
    [](const ::testing::TestParamInfo<QSize>& info) {
        return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
    });

} // namespace
