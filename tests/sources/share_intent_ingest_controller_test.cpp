/*
 * Checks a share-intent controller that reports sharing as unsupported on this platform: starting
 * it logs one notice, and neither a missing logger nor a throwing one stops it. The last test gets
 * the controller through the factory held by a provider.
 */
#include "sources/share_intent_ingest_controller.h"

#include "support/async_helpers.h"

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

TEST(ShareIntentIngest, StartingLogsOnceThatSharingIsNotSupported)
{
    LogRecorder log;
    ShareIntentIngestController controller(log.sink());
    EXPECT_FALSE(controller.isStarted());
    controller.start();
    // The second start must add no line; a repeat would break the size check below.
    controller.start();
    EXPECT_TRUE(controller.isStarted());
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].level, "INFO");
    EXPECT_EQ(log.lines[0].message, "share_intent.not_supported_platform");
    EXPECT_EQ(log.lines[0].fields, (Json{{"platform", "macos"}}));

    controller.dispose();
    EXPECT_TRUE(ShareIntentReceiver::instance().isEmpty());
}

TEST(ShareIntentIngest, NeverFailsWithoutALoggerOrAStart)
{
    ShareIntentIngestController unstarted;
    unstarted.dispose();

    ShareIntentIngestController controller;
    controller.start();
    EXPECT_TRUE(controller.isStarted());

    FrameLog failing;
    // The sink throws from info, so start() has to swallow the exception and still count as
    // started.
    failing.info = [](const QString&, const Json&) { throw std::runtime_error("disk full"); };
    ShareIntentIngestController withFailingLog(failing);
    withFailingLog.start();
    EXPECT_TRUE(withFailingLog.isStarted());
}

TEST(ShareIntentIngest, TheRootViewsFactoryMakesTheIngestController)
{
    ProviderContainer ref;
    const ShareIntentControllerFactory make = ref.read(shareIntentControllerFactoryProvider);
    ASSERT_TRUE(make);
    const std::shared_ptr<ShareIntentController> controller = make();
    EXPECT_NE(dynamic_cast<ShareIntentIngestController*>(controller.get()), nullptr);
    // A second call returns another object, so two callers do not share one controller.
    EXPECT_NE(make(), controller);
}
