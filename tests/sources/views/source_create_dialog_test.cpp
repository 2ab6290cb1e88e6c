// "Add source" takes the height its form needs within the screen it opens on; only what does
// not fit scrolls.
#include "sources/views/source_create_dialog.h"
#include "support/frame_fixture.h"
#include "ui/dialog_fit.h"

#include <QComboBox>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// Stored type keys that choose() looks up as item data, not the texts shown in the type box.
const char* const kTypes[] = {"note", "url", "custom"};

class SourceCreateDialogSize : public ::testing::Test {
protected:
    SourceCreateDialog* open(const QRect& screen)
    {
        // The screen override ends when this function returns, so the dialog is built, opened and
        // settled under it. Code that needs the same screen later must set its own override.
        const ScopedDialogScreen scoped(screen);
        auto* dialog = new SourceCreateDialog(std::nullopt, std::nullopt, {}, {}, &f.window);
        dialog->open();
        FrameFixture::settle();
        return dialog;
    }
    static void choose(SourceCreateDialog* dialog, const char* type)
    {
        // The settle lets the form lay itself out for the new type before a test reads the scroll
        // range.
        dialog->typeBox()->setCurrentIndex(dialog->typeBox()->findData(QString::fromLatin1(type)));
        FrameFixture::settle();
    }
    static QScrollBar* formBar(SourceCreateDialog* dialog)
    {
        auto* scroll = dialog->findChild<QScrollArea*>();
        // Null when the dialog has no scroll area, which is why the tests assert on it before
        // reading the range.
        return scroll ? scroll->verticalScrollBar() : nullptr;
    }

    FrameFixture f{QSize(1280, 800)};
};

TEST_F(SourceCreateDialogSize, ALargeScreenShowsTheWholeFormForEveryType)
{
    std::unique_ptr<SourceCreateDialog> dialog(open(QRect(0, 0, 1280, 800)));
    ASSERT_NE(formBar(dialog.get()), nullptr);
    for (const char* type : kTypes) {
        SCOPED_TRACE(type);
        choose(dialog.get(), type);
        // A maximum of 0 means the content is no taller than the viewport, so nothing can be
        // scrolled.
        EXPECT_EQ(formBar(dialog.get())->maximum(), 0) << "the form scrolls on a screen with room for it";
    }
}

TEST_F(SourceCreateDialogSize, ASmallScreenGivesTheFormAllItsRoomAndScrollsTheRest)
{
    const QRect screen(0, 0, 800, 600);
    std::unique_ptr<SourceCreateDialog> dialog(open(screen));
    ASSERT_NE(formBar(dialog.get()), nullptr);
    const QRect room = [&] {
        // The room has to be measured for the same 800x600 screen, and the override inside open()
        // is already gone.
        const ScopedDialogScreen scoped(screen);
        return dialogRoom(dialog.get());
    }();
    ASSERT_GT(formBar(dialog.get())->maximum(), 0) << "the form is taller than this screen";
    // Scrolling alone would also pass for a dialog that stayed too short. The equal height shows
    // that it took all the room first.
    EXPECT_EQ(dialog->height(), room.height()) << "it scrolls only once the screen has no room left";
}

// Writes the dialog at both screen sizes to CORVANTA_SCREENSHOT_DIR when it is set.
TEST_F(SourceCreateDialogSize, Screenshots)
{
    const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "CORVANTA_SCREENSHOT_DIR not set";
    for (const QRect& screen : {QRect(0, 0, 1280, 800), QRect(0, 0, 800, 600)}) {
        std::unique_ptr<SourceCreateDialog> dialog(open(screen));
        choose(dialog.get(), "url");
        ASSERT_TRUE(dialog->grab().save(
            QDir(dir).filePath(QStringLiteral("add-source-%1x%2.png").arg(screen.width()).arg(screen.height()))));
    }
}

} // namespace
