/*
 * Plays the feedback question that follows a publish, from the flow's start to its rating, bug
 * report or dismissal, with fakes for the backend, rating prompt, messages and clock. A test
 * starts the flow as a detached coroutine, answers the dialogs it puts on the page, and waits for
 * the flag that marks its end. The publish count and the last action live in the preferences, so
 * several flows within one test build on each other.
 */
#include "publishing/views/post_publish_feedback_flow.h"

#include "core/transient_message_host.h"
#include "frame/app_review_service.h"
#include "operations/bug_report_screenshot_picker.h"
#include "operations/bug_report_service.h"
#include "operations/install_id_source.h"
#include "operations/views/feedback_dialog.h"
#include "platform/app_info.h"
#include "support/auth_fixture.h"
#include "support/platform_fakes.h"
#include "support/recording_hosts.h"
#include "ui/bottom_sheet.h"
#include "ui/kestrum_theme.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

class FeedbackFlowTest : public AuthFixture {
protected:
    FeedbackFlowTest()
    {
        applyKestrumTheme(*qApp);
        backend.on("POST", "/bug-reports", FakeResponse::json(201, Json{{"report", {{"id", "r-42"}}}}));
        BugReportService::Deps deps;
        deps.api = std::make_shared<BrellowApi>(backend.baseUrl(), plain, authClient, session);
        deps.installIds = std::make_shared<InstallIdSource>(prefs);
        // The return type is written out because a lambda would otherwise return by value and copy
        // the object instead of referring to the fixture's member.
        deps.appInfo = [this]() -> const AppInfo& { return appInfo; };
        // The casts hand the services interface pointers to the same fakes that the fixture keeps,
        // so a test can advance the clock or read the messages while the services use them.
        ref = std::make_unique<ProviderContainer>(std::vector<Override>{
            appReviewServiceProvider.overrideWithValue(
                std::make_shared<AppReviewService>(rating, prefs, std::static_pointer_cast<const Clock>(clock))),
            messageHostProvider.overrideWithValue(std::static_pointer_cast<TransientMessageHost>(messages)),
            bugReportServiceProvider.overrideWithValue(std::make_shared<BugReportService>(std::move(deps))),
            bugReportScreenshotPickerProvider.overrideWithValue(BugReportScreenshotPicker(
                [] { return pickBugReportScreenshot(std::make_shared<ScriptedOpenSavePanels>()); })),
        });
        page.resize(1000, 800);
        page.show();
    }
    // Drops the container and its services while the fakes and the base fixture's backend and
    // session are still alive.
    ~FeedbackFlowTest() override { ref.reset(); }

    // Deferred deletions are sent by hand, because processEvents() does not deliver them when no
    // event loop is running. A leftover dialog could otherwise be found by waitForChild() in place
    // of the new one.
    void startFlow()
    {
        // Windows of the previous flow are gone before the next one starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Cleared before the launch, since a flow that asks nothing may already end, and set the
        // flag, during the call below.
        done = false;
        runDetached([](FeedbackFlowTest* self) -> Task<void> {
            auto flow = maybeShowPostPublishFeedbackFlow(&self->page, *self->ref, QStringLiteral("/queue"));
            co_await flow;
            self->done = true;
        }(this));
    }

    // An empty name matches a child of the type under any name. The result can be null after a
    // timeout, so callers check it.
    template <typename W>
    W* waitForChild(const QString& name = {})
    {
        W* found = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            found = page.findChild<W*>(name);
            return found && found->isVisible();
        }));
        return found;
    }

    // Publishes until the question is due and answers the dialog with `choice`.
    void answerQuestion(PostPublishFeedbackChoice choice)
    {
        // The flow must already be running, so startFlow() comes first. A failed ASSERT leaves
        // this helper but not the test that called it.
        auto* dialog = waitForChild<PostPublishFeedbackDialog>();
        ASSERT_NE(dialog, nullptr);
        QTest::mouseClick(dialog->button(choice), Qt::LeftButton);
    }

    QWidget page;
    FixedAppInfo appInfo{"Corvanta", "1.0.0", "1"};
    std::shared_ptr<FakeRatingPrompt> rating = std::make_shared<FakeRatingPrompt>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Instant::fromSeconds(1'700'000'000));
    std::shared_ptr<RecordingMessageHost> messages = std::make_shared<RecordingMessageHost>();
    std::unique_ptr<ProviderContainer> ref;
    bool done = false;
};

} // namespace

TEST_F(FeedbackFlowTest, AskedFromTheThirdPublishAndNeverAgainAfterRating)
{
    // Each flow counts as one publish: the first and second end without a question, and the third
    // one asks.
    for (int publish = 1; publish <= 2; ++publish) {
        startFlow();
        ASSERT_TRUE(waitUntil([&] { return done; }));
        EXPECT_EQ(page.findChild<PostPublishFeedbackDialog*>(), nullptr) << "publish " << publish;
    }
    startFlow();
    answerQuestion(PostPublishFeedbackChoice::rateApp);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(rating->requests, 1);
    EXPECT_EQ(messages->texts(), QStringList{"Thanks for rating the app."});

    // A whole year, 31,536,000 seconds, shows that a rating ends the questions for good and does
    // not merely pause them that long.
    clock->advanceSeconds(365 * 86400);
    startFlow();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(page.findChild<PostPublishFeedbackDialog*>(), nullptr);
}

TEST_F(FeedbackFlowTest, NeedsWorkLeadsToABugReportWithTheFlowsRoute)
{
    // A stored count of 5 is past the third publish, so the first flow of this test asks at once.
    prefs->setInt(AppReviewService::kPublishSuccessCountKey, 5);
    startFlow();
    answerQuestion(PostPublishFeedbackChoice::needsWork);
    auto* sheet = waitForChild<BottomSheet>(QStringLiteral("NeedsWorkSheet"));
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->findChild<QPushButton*>("NeedsWorkReportBug"), Qt::LeftButton);

    auto* dialog = waitForChild<FeedbackDialog>();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->messageField(), QStringLiteral("The composer did not open"));
    QTest::mouseClick(dialog->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(messages->texts(), QStringList{"Bug report sent: r-42"});
    const auto sent = backend.requestsTo("POST", "/bug-reports");
    ASSERT_EQ(sent.size(), 1u);
    // The route is the one startFlow() passes in, carried through the question, the sheet and the
    // report dialog.
    EXPECT_EQ(sent[0].json()["route"], "/queue");
    EXPECT_EQ(sent[0].json()["category"], "bug_report");
    EXPECT_EQ(prefs->getString(AppReviewService::kLastActionKey), "needs_work");

    // Closing the sheet ends the flow without a message (the needs-work pause is over).
    clock->advanceSeconds(91 * 86400);
    startFlow();
    answerQuestion(PostPublishFeedbackChoice::needsWork);
    auto* again = waitForChild<BottomSheet>(QStringLiteral("NeedsWorkSheet"));
    ASSERT_NE(again, nullptr);
    QTest::mouseClick(again->findChild<QPushButton*>("NeedsWorkClose"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // The one message is still the report sent earlier, so closing the sheet added none.
    EXPECT_EQ(messages->texts().size(), 1);
}

TEST_F(FeedbackFlowTest, NotNowIsRecordedAsDismissed)
{
    prefs->setInt(AppReviewService::kPublishSuccessCountKey, 5);
    startFlow();
    // This choice ends the flow directly, with no sheet to close in between.
    answerQuestion(PostPublishFeedbackChoice::notNow);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(prefs->getString(AppReviewService::kLastActionKey), "dismissed");
    EXPECT_TRUE(messages->texts().isEmpty());
}
