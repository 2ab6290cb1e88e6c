/*
 * Checks that the share intent controller can be started repeatedly, disposed without a start and
 * run with a missing or throwing logger, reporting lack of support just once.
 */
#include "services/share_intent_ingest_controller.h"

#include "support/async_helpers.h"

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

TEST(ShareIntentIngest, StartingLogsOnceThatSharingIsNotSupported)
{
    LogRecorder log;
    ShareIntentIngestController controller(log.sink());
    EXPECT_FALSE(controller.isStarted());
    await(controller.start());
    // The repeated start must add no line, so exactly one is expected below.
    await(controller.start());
    EXPECT_TRUE(controller.isStarted());
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].level, "INFO");
    EXPECT_EQ(log.lines[0].message, "share_intent.not_supported_platform");
    EXPECT_EQ(log.lines[0].fields, (Json{{"platform", "macos"}}));

    await(controller.dispose());
    EXPECT_TRUE(ShareIntentReceiver::instance().isEmpty());
}

TEST(ShareIntentIngest, NeverFailsWithoutALoggerOrAStart)
{
    // Disposing must also finish when nothing was started.
    ShareIntentIngestController unstarted;
    await(unstarted.dispose());

    ShareIntentIngestController controller;
    await(controller.start());
    EXPECT_TRUE(controller.isStarted());

    FrameLog failing;
    // The exception must stay inside start(): the await returns normally and the controller still
    // counts as started.
    failing.info = [](const QString&, const Json&) { throw std::runtime_error("disk full"); };
    ShareIntentIngestController withFailingLog(failing);
    await(withFailingLog.start());
    EXPECT_TRUE(withFailingLog.isStarted());
}
