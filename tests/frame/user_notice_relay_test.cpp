#include "frame/user_notice_relay.h"

#include "core/user_notices.h"
#include "core/transient_message_host.h"
#include "support/recording_hosts.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// What the sync engine tells the user reaches the main window's message host, once per text,
// also when it was posted before the window was there.
TEST(UserNoticeRelay, ShowsEachNoticeOnceIncludingThosePostedBeforeIt)
{
    auto host = std::make_shared<RecordingMessageHost>();
    ProviderContainer ref({messageHostProvider.overrideWithValue(std::shared_ptr<TransientMessageHost>(host))});
    const auto notices = ref.read(userNoticesProvider);
    EXPECT_TRUE(notices->post(QStringLiteral("early")));

    relayUserNotices(ref);
    EXPECT_FALSE(notices->post(QStringLiteral("early")));
    EXPECT_TRUE(notices->post(QStringLiteral("later")));
    EXPECT_EQ(host->texts(), (QStringList{"early", "later"}));
    ASSERT_EQ(host->messages.size(), 2u);
    EXPECT_TRUE(host->messages.back().showCloseIcon);
    EXPECT_GT(host->messages.back().durationMs, 4000) << "longer than a passing message";
}

} // namespace
