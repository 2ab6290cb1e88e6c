/*
 * Checks when the main window first appears and where it is placed. showWithFirstPage() keeps it
 * hidden and leaves a callback in the host context; the callback or the time cap, whichever comes
 * first, shows the window, and the other then changes nothing. The geometry tests work out sizes
 * for made-up screens and then measure a window really shown, frame included.
 */
#include "support/platform_fakes.h"
#include "host/main_window.h"
#include "platform/host_interface.h"
#include "platform/method_channel.h"
#include "platform/platform_plugin_registry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

class MainWindowFirstPage : public ::testing::Test {
protected:
    PlatformPluginRegistry plugins;
    LocalMethodMessenger messenger;
    // Declared after the registry and the messenger because its initializer uses both.
    MainWindow window{plugins, messenger, std::make_unique<RecordingFileManagerReveal>()};
    HostContext context;
};

TEST_F(MainWindowFirstPage, TheWindowAppearsWithTheFirstPageNotBefore)
{
    window.showWithFirstPage(context, 200);
    ASSERT_NE(context.firstPageReady, nullptr);
    // Events only, no wait: a wait on a loaded machine could outlast the cap.
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.isVisible()) << "no frame before the library's first page";

    context.firstPageReady(&window);
    EXPECT_TRUE(window.isVisible());

    // Once shown, the window is the user's: the cap does not show it again.
    window.hide();
    // Waits past the 200 ms cap, so a timer still running would have shown the window again.
    QTest::qWait(300);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(MainWindowFirstPage, ASlowFirstPageShowsTheWindowAfterTheCap)
{
    window.showWithFirstPage(context, 50);
    EXPECT_FALSE(window.isVisible());
    // Returns as soon as the window shows; the 2000 ms only leave a slow machine room beyond the
    // 50 ms cap.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isVisible(); }, 2000));
    // The page that arrives later changes nothing.
    context.firstPageReady(&window);
    EXPECT_TRUE(window.isVisible());
}

TEST(MainWindowGeometry, OpensAtItsUsualSizeOrWithinASmallerScreen)
{
    struct Case {
        const char* name;
        QRect available;
        QSize size;
    };
    // The size is the usual 1280 by 820, cut where needed to the screen less 16 in width and 48 in
    // height. The laptop keeps 1280, since 1366 - 16 = 1350, but its height becomes 700 - 48 =
    // 652.
    const Case cases[] = {
        {"large screen", QRect(0, 0, 1920, 1050), QSize(1280, 820)},
        {"laptop with a dock", QRect(0, 25, 1366, 700), QSize(1280, 652)},
        {"small screen", QRect(0, 0, 800, 600), QSize(784, 552)},
        {"second screen to the right", QRect(1920, 0, 1024, 768), QSize(1008, 720)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect geometry = initialWindowGeometry(c.available);
        EXPECT_EQ(geometry.size(), c.size);
        // Moves only the top edge down by 32: on the laptop, whose area starts at 25, the window
        // may not begin above 57.
        EXPECT_TRUE(c.available.adjusted(0, 32, 0, 0).contains(geometry)) << "with room for the title bar above";
    }
}

TEST(MainWindowGeometry, TheWindowAndItsFrameFitTheScreenItOpensOn)
{
    PlatformPluginRegistry plugins;
    LocalMethodMessenger messenger;
    MainWindow window{plugins, messenger, std::make_unique<RecordingFileManagerReveal>()};
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // On a wider screen the usual width could fit unchanged, and the test would not show that it
    // is reduced.
    ASSERT_LT(available.width(), 1280) << "the test screen is smaller than the window's usual size";
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // frameGeometry() includes the title bar and borders, which geometry() leaves out, and is read
    // once the window is on screen and has its frame.
    const QRect frame = window.frameGeometry();
    EXPECT_TRUE(available.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                           << frame.height() << " on " << available.width() << "x"
                                           << available.height();
}

} // namespace
} // namespace corvanta
