#include "support/platform_fakes.h"
#include "host/main_window.h"
#include "platform/host_interface.h"
#include "platform/method_channel.h"
#include "platform/platform_plugin_registry.h"

#include <QTest>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

class MainWindowFirstPage : public ::testing::Test {
protected:
    PlatformPluginRegistry plugins;
    LocalMethodMessenger messenger;
    MainWindow window{plugins, messenger, std::make_unique<RecordingFileManagerReveal>()};
    HostContext context;
};

TEST_F(MainWindowFirstPage, TheWindowAppearsWithTheFirstPageNotBefore)
{
    window.showWithFirstPage(context, 200);
    ASSERT_NE(context.firstPageReady, nullptr);
    QTest::qWait(20);
    EXPECT_FALSE(window.isVisible()) << "no frame before the library's first page";

    context.firstPageReady(&window);
    EXPECT_TRUE(window.isVisible());

    // Once shown, the window is the user's: the cap does not show it again.
    window.hide();
    QTest::qWait(300);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(MainWindowFirstPage, ASlowFirstPageShowsTheWindowAfterTheCap)
{
    window.showWithFirstPage(context, 50);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isVisible(); }, 2000));
    // The page that arrives later changes nothing.
    context.firstPageReady(&window);
    EXPECT_TRUE(window.isVisible());
}

} // namespace
} // namespace corvanta
