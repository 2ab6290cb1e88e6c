/*
 * Drives the automation page in a window over a fake job backend and checks what it shows when a
 * route answers 200 with HTML. open() builds a new frame with overridden providers, pushes a page
 * and waits for its first load. The test then swaps one route at a time for the HTML answer,
 * clicks a button and reads the texts back. Routes must be reset before each open(), because the
 * backend outlives the frame.
 */
#include "research/job_backend_fixture.h"
#include "support/frame_fixture.h"
#include "support/recording_hosts.h"

#include "core/transient_message_host.h"
#include "research/automation_screen_controller.h"
#include "research/views/automation_screen.h"

#include <QDir>
#include <QPushButton>
#include <QToolButton>
#include <QTest>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// Finishes at once whatever duration it is given, so a page handed this wait loses no test time.
Task<void> noPollWait(std::chrono::milliseconds)
{
    co_return;
}

// The automation page in the main window, over a job backend that answers a route with a
// page that is not its answer.
class JobAnswerScreensTest : public JobBackendFixture {
protected:
    void open(QSize size)
    {
        // Destroys the old window first; make_unique alone would build the new one while the old
        // still stood.
        frame.reset();
        frame = std::make_unique<FrameFixture>(size,
            std::vector<Override>{
                brellowApiProvider.overrideWithValue(api),
                activeProjectProvider.overrideWithValue(std::optional<Project>(project("p1", "Launch"))),
                activePostProvider.overrideWithValue(std::optional<Post>()),
                messageHostProvider.overrideWithValue(std::static_pointer_cast<TransientMessageHost>(messages)),
            });
        // The backend keeps counting across window sizes, so the wait compares with the count
        // before the push.
        const int loads = backend.count("GET", "/automation/runs");
        page = new AutomationScreen(*frame->ref, nullptr, noPollWait);
        frame->router().push(page);
        ASSERT_TRUE(
            waitUntil([&] { return backend.count("GET", "/automation/runs") > loads && !page->controller()->isBusy(); }));
        FrameFixture::settle();
    }
    void TearDown() override { frame.reset(); }

    void save(const QString& name, QSize size)
    {
        const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        FrameFixture::settle();
        EXPECT_TRUE(frame->window.grab().save(
            QDir(dir).filePath(QStringLiteral("%1-%2x%3.png").arg(name).arg(size.width()).arg(size.height()))));
    }

    std::shared_ptr<RecordingMessageHost> messages = std::make_shared<RecordingMessageHost>();
    std::unique_ptr<FrameFixture> frame;
    AutomationScreen* page = nullptr;
};

} // namespace

// An HTML page with status 200 on "Run Now" and on Refresh: the page says it could not read the
// answer and keeps Auto Mode as it was shown, at both window sizes.
TEST_F(JobAnswerScreensTest, AnHtmlAnswerIsToldAsAFailureAndAutoModeStaysOn)
{
    addConfig(Json{{"id", "c1"}, {"project_id", "p1"}, {"status", "active"}});
    addRun(Json{{"id", "r1"}, {"status", "completed"}, {"trigger_type", "manual"}, {"summary", "Earlier run"}});
    const FakeResponse html =
        FakeResponse::text(200, "<html><body>Please sign in to the network</body></html>", "text/html");
    const QString unreadable = "The server sent an answer that could not be read.";
    for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
        SCOPED_TRACE(size.width());
        resetRoutes();
        open(size);
        ASSERT_TRUE(page->shownTexts().contains("Status: ACTIVE"));
        // The message host is shared by both sizes, so only texts added after this point belong to
        // this pass.
        const qsizetype messagesBefore = messages->texts().size();

        backend.on("POST", "/automation/runs/trigger", html);
        QTest::mouseClick(page->button("Run Now"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return page->shownTexts().contains(unreadable); }));
        FrameFixture::settle();
        EXPECT_TRUE(page->shownTexts().contains("Status: ACTIVE"));
        EXPECT_NE(page->button("Update Config"), nullptr);
        EXPECT_EQ(page->button("Enable Auto Mode"), nullptr);
        EXPECT_FALSE(messages->texts().mid(messagesBefore).contains("Automation run started."));
        EXPECT_EQ(runCount(), 1);
        save("automation-unreadable-trigger", size);

        // Puts the trigger route back, so the configuration list is the one route that fails
        // during the refresh.
        resetRoutes();
        backend.on("GET", "/automation/configs", html);
        // The unreadable text may still stand from the trigger and the page is idle before the
        // click, so only a higher request count proves that the refresh ran.
        const int loads = backend.count("GET", "/automation/configs");
        QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil(
            [&] { return !page->controller()->isBusy() && backend.count("GET", "/automation/configs") > loads; }));
        FrameFixture::settle();
        EXPECT_TRUE(page->shownTexts().contains(unreadable));
        EXPECT_TRUE(page->shownTexts().contains("Status: ACTIVE"));
        // "Status: OFF" is what the page shows without a configuration, so a failed load must not
        // be taken for an empty list.
        EXPECT_FALSE(page->shownTexts().contains("Status: OFF"));
        EXPECT_EQ(page->button("Enable Auto Mode"), nullptr);
        save("automation-unreadable-refresh", size);
    }
}
