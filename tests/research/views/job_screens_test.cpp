#include "research/job_backend_fixture.h"
#include "support/frame_fixture.h"
#include "support/recording_hosts.h"

#include "frame/transient_message_host.h"
#include "frame/views/kestrum_shell_screen.h"
#include "research/automation_screen_controller.h"
#include "research/topic_research_screen_controller.h"
#include "research/views/automation_config_dialog.h"
#include "research/views/automation_screen.h"
#include "research/views/job_run_dialogs.h"
#include "research/views/topic_research_config_dialog.h"
#include "research/views/topic_research_screen.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// The main window over the fake job backend with one active project.
class JobScreensTest : public JobBackendFixture {
protected:
    void SetUp() override
    {
        JobBackendFixture::SetUp();
        frame = std::make_unique<FrameFixture>(QSize{1200, 900},
            std::vector<Override>{
                brellowApiProvider.overrideWithValue(api),
                activeProjectProvider.overrideWithValue(std::optional<Project>(project("p1", "Launch"))),
                activePostProvider.overrideWithValue(std::optional<Post>()),
                messageHostProvider.overrideWithValue(std::static_pointer_cast<TransientMessageHost>(messages)),
            });
    }
    void TearDown() override { frame.reset(); }

    template <typename Page>
    Page* push(Page* page)
    {
        const int loadsBefore = backend.count("GET", "/" + area + "/runs");
        frame->router().push(page);
        FrameFixture::settle();
        EXPECT_TRUE(waitUntil(
            [&] { return backend.count("GET", "/" + area + "/runs") > loadsBefore && !page->controller()->isBusy(); }));
        FrameFixture::settle();
        return page;
    }
    template <typename Dialog>
    Dialog* waitForDialog(QWidget* page)
    {
        Dialog* found = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            found = page->findChild<Dialog*>();
            return found && found->isVisible();
        }));
        return found;
    }
    static void click(QAbstractButton* b)
    {
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->isEnabled()) << b->text().toStdString();
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        FrameFixture::settle();
    }
    bool lastMessageIs(const QString& text) const
    {
        return !messages->texts().isEmpty() && messages->texts().back() == text;
    }

    std::shared_ptr<RecordingMessageHost> messages = std::make_shared<RecordingMessageHost>();
    std::unique_ptr<FrameFixture> frame;
};

Task<void> noWait(std::chrono::milliseconds)
{
    co_return;
}

} // namespace

TEST_F(JobScreensTest, AutomationPageEnablesRunsAndShowsDetails)
{
    frame->go("/automation");
    ASSERT_NE(frame->router().routeView()->findChild<AutomationScreen*>(), nullptr);

    auto* page = push(new AutomationScreen(*frame->ref, nullptr, noWait));
    EXPECT_TRUE(page->shownTexts().contains("Status: OFF"));
    EXPECT_TRUE(page->shownTexts().contains("No automation runs yet."));
    EXPECT_FALSE(page->button("Run Now")->isEnabled());

    click(page->button("Enable Auto Mode"));
    auto* dialog = waitForDialog<AutomationConfigDialog>(page);
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->slotRows().size(), 2);
    EXPECT_FALSE(dialog->slotRows()[0]->findChild<QComboBox*>("Weekday")->isEnabled());
    EXPECT_EQ(dialog->slotRows()[0]->findChild<QComboBox*>("Weekday")->currentText(), "TUE");
    EXPECT_FALSE(dialog->addSlotButton()->isVisibleTo(dialog));
    dialog->presetBox()->setCurrentIndex(dialog->presetBox()->findData("custom_weekly"));
    EXPECT_TRUE(dialog->addSlotButton()->isVisibleTo(dialog));
    click(dialog->addSlotButton());
    EXPECT_EQ(dialog->slotRows().size(), 3);
    click(dialog->saveButton());
    ASSERT_TRUE(waitUntil([&] { return lastMessageIs("Auto Mode configured and enabled."); }));
    const Json sent = backend.requestsTo("POST", "/automation/configs").at(0).json();
    EXPECT_EQ(sent["schedule"]["preset"], "custom_weekly");
    EXPECT_EQ(sent["schedule"]["slots"].size(), 3u);
    FrameFixture::settle();
    EXPECT_TRUE(page->shownTexts().contains("Status: ACTIVE"));

    click(page->button("Run Now"));
    ASSERT_TRUE(waitUntil([&] { return lastMessageIs("Automation run started."); }));
    FrameFixture::settle();
    ASSERT_NE(page->button("Approve + Queue"), nullptr);
    EXPECT_TRUE(page->shownTexts().contains("AWAITING REVIEW"));

    click(page->button("Details"));
    auto* details = waitForDialog<AutomationRunDetailsDialog>(page);
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->windowTitle(), "Run Details · r1");
    QStringList texts;
    for (QLabel* label : details->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("No steps recorded."));
    EXPECT_TRUE(texts.contains("No outputs recorded."));
    EXPECT_TRUE(page->controller()->isBusy()); // busy while the dialog is open
    click(details->closeButton());
    ASSERT_TRUE(waitUntil([&] { return !page->controller()->isBusy(); }));

    click(page->button("Approve + Queue"));
    ASSERT_TRUE(waitUntil([&] { return lastMessageIs("Run approved (QUEUE)."); }));
}

TEST_F(JobScreensTest, AutomationPageWithoutRoutesDisablesEverythingButRefresh)
{
    configListStatus = 404;
    runListStatus = 404;
    auto* page = push(new AutomationScreen(*frame->ref, nullptr, noWait));
    const QStringList texts = page->shownTexts();
    EXPECT_TRUE(texts.contains("Automation is not available on this server yet."));
    EXPECT_TRUE(texts.contains("This server does not support automation configuration yet."));
    for (const char* name : {"Enable Auto Mode", "Run Now", "Scheduler Tick", "Prune 180d"})
        EXPECT_FALSE(page->button(name)->isEnabled()) << name;
    EXPECT_TRUE(page->refreshButton()->isEnabled());
}

TEST_F(JobScreensTest, TopicResearchPageEnablesRunsAndShowsARun)
{
    area = "topic-research";
    settledStatus = "completed";
    frame->go("/topics-research");
    ASSERT_NE(frame->router().routeView()->findChild<TopicResearchScreen*>(), nullptr);

    auto* page = push(new TopicResearchScreen(*frame->ref));
    EXPECT_TRUE(page->shownTexts().contains("No research runs yet."));
    click(page->button("Enable Research"));
    auto* dialog = waitForDialog<TopicResearchConfigDialog>(page);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->slotRows().size(), 2);
    click(dialog->saveButton());
    ASSERT_TRUE(waitUntil([&] { return lastMessageIs("Topics Research enabled."); }));
    FrameFixture::settle();
    EXPECT_TRUE(page->shownTexts().contains("Sources: Internal Library, Manual Keywords, Rss"));

    click(page->button("Run Now"));
    ASSERT_TRUE(waitUntil([&] { return !page->controller()->runs().empty() && !page->controller()->isBusy(); }));
    FrameFixture::settle();
    QPushButton* card = nullptr;
    for (auto* b : page->findChildren<QPushButton*>("TopicResearchRunCard"))
        card = b;
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->text().startsWith("Manual run\ntrigger=manual · topics=0"));
    click(card);
    auto* run = waitForDialog<TopicResearchRunDialog>(page);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->windowTitle(), "Manual run");
    click(run->closeButton());
    ASSERT_TRUE(waitUntil([&] { return !page->controller()->isBusy(); }));
}

TEST_F(JobScreensTest, TopicResearchPageWithoutRoutesShowsNotAvailable)
{
    area = "topic-research";
    configListStatus = 404;
    runListStatus = 404;
    auto* page = push(new TopicResearchScreen(*frame->ref));
    const QStringList texts = page->shownTexts();
    EXPECT_TRUE(texts.contains("Topics Research is not available on this server yet."));
    EXPECT_TRUE(texts.contains("Status: OFF"));
    EXPECT_TRUE(texts.contains("No research runs yet."));
    for (const char* name : {"Enable Research", "Run Now", "Scheduler Tick", "Prune 180d"})
        EXPECT_FALSE(page->button(name)->isEnabled()) << name;
    EXPECT_TRUE(page->refreshButton()->isEnabled());
}
