/*
 * Exercises the automation and topic research pages in a window over a fake job backend, from
 * button clicks to the requests sent and the texts and rows shown. Each test seeds configurations,
 * runs or status codes, then pushes a page, which loads at once, so seeding and the choice of area
 * come first. Widget buttons are clicked directly, while the buttons of run rows are painted and
 * are hit through rectangles computed by the delegate. Messages are recorded in one host that
 * survives a change of window, and waits on them or on the controller's busy state keep the steps
 * in order.
 */
#include "sources/views/post_scope_header.h"
#include "research/job_backend_fixture.h"
#include "support/frame_fixture.h"
#include "support/list_row_checks.h"
#include "support/recording_hosts.h"
#include "support/text_recording_device.h"
#include "support/wheel_events.h"

#include "core/transient_message_host.h"
#include "frame/views/kestrum_shell_screen.h"
#include "research/automation_screen_controller.h"
#include "research/topic_research_screen_controller.h"
#include "research/job_run_list_model.h"
#include "research/views/automation_config_dialog.h"
#include "research/views/automation_run_delegate.h"
#include "research/views/automation_screen.h"
#include "research/views/job_run_dialogs.h"
#include "research/views/job_row_painting.h"
#include "research/views/job_run_list_view.h"
#include "research/views/job_widgets.h"
#include "research/views/topic_research_config_dialog.h"
#include "research/views/topic_research_screen.h"
#include "ui/components/kestrum_app_bar.h"
#include "ui/kestrum_theme.h"

#include <QComboBox>
#include <QDir>
#include <QLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <thread>
#include <chrono>
#include <atomic>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// The main window over the fake job backend with one active project.
class JobScreensTest : public JobBackendFixture {
protected:
    // Gives each test a large window to start with; tests about small windows call openWindow()
    // again with their own size.
    void SetUp() override
    {
        JobBackendFixture::SetUp();
        openWindow(QSize{1200, 900});
    }
    // Replaces the window and its provider overrides but keeps the backend and the message host,
    // so seeded runs and recorded messages carry over. Page pointers from the earlier window must
    // not be used afterwards.
    void openWindow(QSize size)
    {
        frame.reset();
        frame = std::make_unique<FrameFixture>(size,
            std::vector<Override>{
                brellowApiProvider.overrideWithValue(api),
                activeProjectProvider.overrideWithValue(std::optional<Project>(project("p1", "Launch"))),
                activePostProvider.overrideWithValue(std::optional<Post>()),
                messageHostProvider.overrideWithValue(std::static_pointer_cast<TransientMessageHost>(messages)),
            });
    }
    void TearDown() override { frame.reset(); }

    // Shows the page and returns once its first load is done. The area must already name the
    // routes this page uses, since the wait counts GET requests to that area's runs. With
    // "automation" set, a topic research page would never satisfy it.
    template <typename Page>
    Page* push(Page* page)
    {
        const int loadsBefore = backend.count("GET", "/" + area + "/runs");
        frame->router().push(page);
        FrameFixture::settle();
        // Both halves are needed: the count shows that this page asked for its runs, and the idle
        // controller shows that the answers have been handled. Idle alone could also be true
        // before the load began.
        EXPECT_TRUE(waitUntil(
            [&] { return backend.count("GET", "/" + area + "/runs") > loadsBefore && !page->controller()->isBusy(); }));
        FrameFixture::settle();
        return page;
    }
    // Looks for the dialog among the page's children until one is visible. A timeout records a
    // failure but does not stop the caller, which therefore checks the result for null before
    // using it.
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
    // Refuses a missing or disabled button, because a mouse click on a disabled one would pass
    // silently and the failure would only show up later as a timeout.
    static void click(QAbstractButton* b)
    {
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->isEnabled()) << b->text().toStdString();
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        FrameFixture::settle();
    }
    // What the list view hands its delegate for `row`.
    static QStyleOptionViewItem rowOption(QListView* list, int row)
    {
        QStyleOptionViewItem option;
        // visualRect() is in viewport coordinates, so rectangles the delegate derives from this
        // option can be clicked on the viewport without conversion.
        option.rect = list->visualRect(list->model()->index(row, 0));
        option.font = list->font();
        option.widget = list;
        return option;
    }
    // An empty rectangle means that the row does not offer the button, so it fails here instead of
    // clicking at a meaningless point.
    static void clickIn(QListView* list, const QRect& rect)
    {
        ASSERT_FALSE(rect.isEmpty());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        FrameFixture::settle();
    }
    // Asks the delegate where it places the action for this row and clicks the centre. No widget
    // exists for the button, so page->button() cannot find it.
    static void clickRunButton(AutomationScreen* page, int row, AutomationRunDelegate::Action action)
    {
        QListView* list = page->runList();
        clickIn(list, page->runDelegate()->buttonRect(rowOption(list, row), list->model()->index(row, 0), action));
    }
    // The scope bar stands directly under the app bar, at the top of the page's one scrolling
    // column.
    static void expectScopeBarFirstUnderTheAppBar(JobScreenView* page)
    {
        // Positions are checked by layout index: the app bar at 0, the scroll area at 1, and the
        // scope header at 0 of the column inside the scroll area. The header therefore scrolls
        // with the content.
        ASSERT_EQ(page->layout()->itemAt(0)->widget(), static_cast<QWidget*>(page->appBar()));
        ASSERT_EQ(page->layout()->itemAt(1)->widget(), static_cast<QWidget*>(page->pageScroll()));
        QWidget* column = page->pageScroll()->widget();
        ASSERT_NE(column->layout(), nullptr);
        EXPECT_NE(qobject_cast<PostScopeHeader*>(column->layout()->itemAt(0)->widget()), nullptr);
    }
    // Compares only the newest message, so an equal text from an earlier step is hidden once
    // another message follows. The empty check comes first because back() needs at least one
    // element.
    bool lastMessageIs(const QString& text) const
    {
        return !messages->texts().isEmpty() && messages->texts().back() == text;
    }

    std::shared_ptr<RecordingMessageHost> messages = std::make_shared<RecordingMessageHost>();
    std::unique_ptr<FrameFixture> frame;
};

// Completes without suspending, so the automation page's waits take no real time.
Task<void> noWait(std::chrono::milliseconds)
{
    co_return;
}

} // namespace

// Status pills are small text: both the pill widget and the pill painted in a run row stay
// below the body text they stand beside.
TEST(JobStatusChips, AreSmallerThanTheBodyText)
{
    applyKestrumTheme(*qApp);
    QWidget page;
    auto* body = new QLabel(QStringLiteral("Status: ACTIVE"), &page);
    auto* chip = buildStatusChip(QStringLiteral("active"), &page);
    page.show();
    // Style sheet fonts are applied when a widget is polished, so both are polished before their
    // sizes are read.
    body->ensurePolished();
    chip->ensurePolished();
    const int bodyPixels = QFontInfo(body->font()).pixelSize();
    EXPECT_LT(QFontInfo(chip->font()).pixelSize(), bodyPixels);
    // The division is on integers: a 14 pixel body gives 42 / 4 = 10, so with the check above a
    // chip of 10 to 13 pixels passes.
    EXPECT_GE(QFontInfo(chip->font()).pixelSize(), bodyPixels * 3 / 4) << "still readable";
    EXPECT_TRUE(chip->font().bold());

    const QFont rowFont = body->font();
    // The painted pill may exceed the text line by at most 3 pixels, which keeps it from making
    // the row noticeably taller.
    EXPECT_LT(jobStatusChipSize(rowFont, QStringLiteral("completed")).height(), QFontMetrics(rowFont).height() + 4);
    EXPECT_EQ(QFontInfo(jobStatusChipFont(rowFont)).pixelSize(), QFontInfo(chip->font()).pixelSize())
        << "the painted pill and the pill widget speak alike";
}

TEST_F(JobScreensTest, AutomationPageEnablesRunsAndShowsDetails)
{
    frame->go("/automation");
    ASSERT_NE(frame->router().routeView()->findChild<AutomationScreen*>(), nullptr);

    auto* page = push(new AutomationScreen(*frame->ref, nullptr, noWait));
    expectScopeBarFirstUnderTheAppBar(page);
    // No configuration was seeded, so the page starts as off and "Run Now" stays disabled until
    // Auto Mode has been enabled.
    EXPECT_TRUE(page->shownTexts().contains("Status: OFF"));
    EXPECT_TRUE(page->shownTexts().contains("No automation runs yet."));
    EXPECT_FALSE(page->button("Run Now")->isEnabled());

    click(page->button("Enable Auto Mode"));
    auto* dialog = waitForDialog<AutomationConfigDialog>(page);
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->slotRows().size(), 2);
    // Under the preset the dialog opens with, the weekdays are fixed and no slot can be added.
    // Only the custom weekly preset, chosen below, brings up the add button.
    EXPECT_FALSE(dialog->slotRows()[0]->findChild<QComboBox*>("Weekday")->isEnabled());
    EXPECT_EQ(dialog->slotRows()[0]->findChild<QComboBox*>("Weekday")->currentText(), "TUE");
    EXPECT_FALSE(dialog->addSlotButton()->isVisibleTo(dialog));
    dialog->presetBox()->setCurrentIndex(dialog->presetBox()->findData("custom_weekly"));
    EXPECT_TRUE(dialog->addSlotButton()->isVisibleTo(dialog));
    click(dialog->addSlotButton());
    EXPECT_EQ(dialog->slotRows().size(), 3);
    click(dialog->saveButton());
    ASSERT_TRUE(waitUntil([&] { return lastMessageIs("Auto Mode configured and enabled."); }));
    // Reads the body the backend received rather than the dialog's state: the two initial slots
    // plus the added one must arrive as three, together with the chosen preset.
    const Json sent = backend.requestsTo("POST", "/automation/configs").at(0).json();
    EXPECT_EQ(sent["schedule"]["preset"], "custom_weekly");
    EXPECT_EQ(sent["schedule"]["slots"].size(), 3u);
    FrameFixture::settle();
    EXPECT_TRUE(page->shownTexts().contains("Status: ACTIVE"));

    click(page->button("Run Now"));
    ASSERT_TRUE(waitUntil([&] { return lastMessageIs("Automation run started."); }));
    FrameFixture::settle();
    // The run is a painted row with the review actions, not a widget of its own.
    QListView* list = page->runList();
    ASSERT_TRUE(list->isVisibleTo(page));
    ASSERT_EQ(list->model()->rowCount(), 1);
    EXPECT_TRUE(rowsFitViewport(*list));
    const QModelIndex row = list->model()->index(0, 0);
    EXPECT_EQ(row.data(JobRunStatusRole).toString(), "awaiting_review");
    // The review action is painted inside the row, so a lookup among the page's widgets finds
    // nothing even though the run awaits review.
    EXPECT_EQ(page->button("Approve + Queue"), nullptr);
    EXPECT_FALSE(page->shownTexts().contains("No automation runs yet."));
    EXPECT_FALSE(
        page->runDelegate()->buttonRect(rowOption(list, 0), row, AutomationRunDelegate::Action::reject).isEmpty());

    clickRunButton(page, 0, AutomationRunDelegate::Action::details);
    auto* details = waitForDialog<AutomationRunDetailsDialog>(page);
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->windowTitle(), "Run Details · r1");
    QStringList texts;
    for (QLabel* label : details->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("No steps recorded."));
    EXPECT_TRUE(texts.contains("No outputs recorded."));
    EXPECT_TRUE(page->controller()->isBusy()); // busy while the dialog is open
    // The row's buttons ignore taps while the page is busy.
    clickRunButton(page, 0, AutomationRunDelegate::Action::approveQueue);
    // The tap must be dropped, not queued: the count is still 0 here, and the same tap after the
    // dialog closes is the one that sends the approval.
    EXPECT_EQ(backend.count("POST", "/automation/runs/r1/approve"), 0);
    click(details->closeButton());
    // Closing the dialog lets the controller finish its open task. Tapping before it is idle would
    // be ignored just like the tap above.
    ASSERT_TRUE(waitUntil([&] { return !page->controller()->isBusy(); }));

    clickRunButton(page, 0, AutomationRunDelegate::Action::approveQueue);
    ASSERT_TRUE(waitUntil([&] { return lastMessageIs("Run approved (QUEUE)."); }));
    EXPECT_EQ(backend.requestsTo("POST", "/automation/runs/r1/approve").at(0).json()["action"], "queue");
    FrameFixture::settle();
    // Settled: the same row, now without the review actions.
    ASSERT_EQ(list->model()->rowCount(), 1);
    // An empty rectangle is how the delegate says that an action is not offered, so the approved
    // row no longer has a place to click for reject.
    EXPECT_TRUE(page->runDelegate()
                    ->buttonRect(rowOption(list, 0), list->model()->index(0, 0), AutomationRunDelegate::Action::reject)
                    .isEmpty());
}

TEST_F(JobScreensTest, AutomationPageWithoutRoutesDisablesEverythingButRefresh)
{
    // Both statuses are set before the push because the page loads its lists as soon as it is
    // shown. A 404 on a list is read as a server without the feature, which gives a notice instead
    // of an ordinary error.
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
    // Must precede the push, which waits for a request to this area's runs.
    area = "topic-research";
    settledStatus = "completed";
    frame->go("/topics-research");
    ASSERT_NE(frame->router().routeView()->findChild<TopicResearchScreen*>(), nullptr);

    auto* page = push(new TopicResearchScreen(*frame->ref));
    expectScopeBarFirstUnderTheAppBar(page);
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
    // Waits on the controller rather than on a message. Idle alone would not do, as the controller
    // can still be idle with an empty list right after the click.
    ASSERT_TRUE(waitUntil([&] { return !page->controller()->runs().empty() && !page->controller()->isBusy(); }));
    FrameFixture::settle();
    QListView* list = page->runList();
    ASSERT_EQ(list->model()->rowCount(), 1);
    const QModelIndex row = list->model()->index(0, 0);
    EXPECT_EQ(row.data(Qt::DisplayRole).toString(), "Manual run");
    // Only the start of the line is compared, which leaves whatever follows the topic count free
    // to change.
    EXPECT_TRUE(row.data(JobRunLineRole).toString().startsWith("trigger=manual · topics=0"));
    // Here the row itself opens the run, so the click goes to the middle of the whole row and not
    // to a painted button.
    clickIn(list, list->visualRect(row));
    auto* run = waitForDialog<TopicResearchRunDialog>(page);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->windowTitle(), "Manual run");
    clickIn(list, list->visualRect(row)); // busy while the dialog is open: the row ignores the tap
    // One request comes from the first tap. A second would mean that the busy page had accepted
    // the tap made while the dialog was open.
    EXPECT_EQ(backend.count("GET", "/topic-research/runs/r1"), 1);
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
    // Missing routes leave the page without a configuration, so it shows the same "OFF" and empty
    // list as a fresh project, with the notice above telling the difference.
    EXPECT_TRUE(texts.contains("Status: OFF"));
    EXPECT_TRUE(texts.contains("No research runs yet."));
    for (const char* name : {"Enable Research", "Run Now", "Scheduler Tick", "Prune 180d"})
        EXPECT_FALSE(page->button(name)->isEnabled()) << name;
    EXPECT_TRUE(page->refreshButton()->isEnabled());
}

// A run's id is drawn whole beside its status chip whenever the row has room, at both window sizes.
TEST_F(JobScreensTest, AutomationRunIdsAreDrawnWholeWhereTheyFit)
{
    // The ids cover a 40 character one, a very short one, and one made of wide letters. The last
    // would be cut if its width were estimated from the number of characters.
    const std::string ids[] = {"run_8f3c2a71-4be9-4d0e-9b7a-2c51f0e6d9aa", "r2", "mmmmwwww"};
    for (const auto& id : ids)
        addRun(Json{{"id", id}, {"status", "completed"}, {"trigger_type", "manual"}});
    for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
        SCOPED_TRACE(size.width());
        openWindow(size);
        area = "automation";
        auto* page = push(new AutomationScreen(*frame->ref, nullptr, noWait));
        ASSERT_EQ(page->runList()->model()->rowCount(), 3);
        QStringList drawn;
        // Checks the texts as they are painted, since shortening happens during drawing and the
        // model would return the full id either way.
        for (const auto& text : paintedRowTexts(page->runList())) {
            EXPECT_FALSE(text.isCut()) << text.text.toStdString();
            drawn << text.text;
        }
        for (const auto& id : ids)
            EXPECT_TRUE(drawn.contains(QString::fromStdString(id))) << id << " in " << drawn.join('|').toStdString();
    }
}

// In a small window the scope card scrolls away with the rest of the page, and a wheel over
// the card scrolls the page, so the configuration and the runs get the room.
// "Run Now" and the other run buttons are disabled while the run is asked for. The focus stays
// on the page, where it was scrolled to, instead of moving on to "Project screen" at its top: a
// Space typed meanwhile opens nothing, and the focus is back on "Run Now" afterwards.
TEST_F(JobScreensTest, RunNowKeepsTheFocusOnThePageWhileTheRunIsAskedFor)
{
    addConfig(Json{{"id", "c1"}, {"project_id", "p1"}, {"status", "active"}});
    // Four runs make the page taller than the 600 pixel window, which gives the scroll bar a range
    // for the test to work with.
    for (int i = 0; i < 4; ++i)
        addRun(Json{{"id", "r" + std::to_string(i + 1)}, {"status", "completed"}, {"trigger_type", "manual"},
            {"summary", "Manual run"}});
    openWindow(QSize(800, 600));
    frame->window.activateWindow();
    // The application has a focus widget only while one of its windows is active, so the focus
    // checks below depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame->window));
    // Shared between the test and the backend's handler, which must run on another thread: it
    // blocks until the test sets this flag.
    std::atomic<bool> answer{false};
    int n = 0;
    for (const bool research : {false, true}) {
        SCOPED_TRACE(research ? "topic research" : "automation");
        area = research ? "topic-research" : "automation";
        answer = false;
        const Json run{{"id", "new" + std::to_string(++n)}, {"status", "completed"}, {"trigger_type", "manual"},
            {"summary", "Manual run"}};
        backend.on("POST", "/" + area + "/runs/trigger", [this, &answer, run](const RecordedRequest&) {
            // Holds the answer back so that the page can be examined while the request is open.
            // The wait ends after 6000 × 10 ms = 60 seconds at the latest, so a test that stops
            // early does not hang for good.
            for (int i = 0; i < 6000 && !answer; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // The run is stored before the answer goes out, so a reload that follows the answer
            // already finds it in the list.
            addRun(run);
            return FakeResponse::json(200, Json{{"run", run}});
        });
        JobScreenView* page = nullptr;
        // The two pages have different controller types, so the busy check is wrapped while the
        // concrete type is known and the rest of the loop works on the common base.
        std::function<bool()> busy;
        if (research) {
            auto* topics = push(new TopicResearchScreen(*frame->ref));
            busy = [topics] { return topics->controller()->isBusy(); };
            page = topics;
        } else {
            auto* automation = push(new AutomationScreen(*frame->ref, nullptr, noWait));
            busy = [automation] { return automation->controller()->isBusy(); };
            page = automation;
        }
        QPushButton* runNow = page->button("Run Now");
        ASSERT_NE(runNow, nullptr);
        QScrollBar* bar = page->pageScroll()->verticalScrollBar();
        // Goes to the end first, then back just far enough to show the button. This leaves the
        // page scrolled down, so an unwanted jump to the top can be noticed.
        bar->setValue(bar->maximum());
        page->pageScroll()->ensureWidgetVisible(runNow);
        FrameFixture::settle();
        const int scrolled = bar->value();
        ASSERT_GT(scrolled, 0) << "the scope card is out of sight";

        QTest::mouseClick(runNow, Qt::LeftButton, {}, runNow->rect().center());
        ASSERT_TRUE(waitUntil([&] { return !runNow->isEnabled(); }));
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        // Qt passes the focus on when the focused button is disabled, and that could land on a
        // button at the top of the page. The page itself must hold the focus instead.
        EXPECT_EQ(focused, page) << focused->metaObject()->className() << " " << focused->objectName().toStdString();
        // A scroll area brings a newly focused child into view, so a changed scroll value would
        // also reveal that the focus had wandered.
        EXPECT_EQ(bar->value(), scrolled);
        // Space presses a focused button. Sent to whatever holds the focus now, it would open
        // another page if that were a navigation button.
        QTest::keyClick(focused, Qt::Key_Space);
        FrameFixture::settle();
        EXPECT_EQ(frame->router().currentPage(), page) << "the Space opened another page";

        // Lets the waiting handler answer, which ends the period in which the buttons are
        // disabled.
        answer = true;
        // Automation watches the started run and reloads, busy again, before it tells the start.
        ASSERT_TRUE(waitUntil([&] {
            return !busy() && runNow->isEnabled() && (research || lastMessageIs("Automation run started."));
        }));
        FrameFixture::settle();
        EXPECT_EQ(QApplication::focusWidget(), runNow)
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
        EXPECT_EQ(bar->value(), scrolled);
        frame->router().pop();
        FrameFixture::settle();
        // Removes the blocking trigger route before the next pass installs one for the other area.
        resetRoutes();
    }
}

TEST_F(JobScreensTest, TheWholePageScrollsTheScopeCardWithIt)
{
    addConfig(Json{{"id", "c1"}, {"project_id", "p1"}, {"status", "active"}});
    for (int i = 0; i < 4; ++i)
        addRun(Json{{"id", "r" + std::to_string(i + 1)}, {"status", "completed"}, {"trigger_type", "manual"},
            {"summary", "Manual run"}});
    openWindow(QSize(800, 600));
    for (const bool research : {false, true}) {
        SCOPED_TRACE(research ? "topic research" : "automation");
        area = research ? "topic-research" : "automation";
        // The cast gives both branches one type; the conditional could not otherwise join two
        // unrelated page pointers.
        JobScreenView* page = research ? static_cast<JobScreenView*>(push(new TopicResearchScreen(*frame->ref)))
                                       : push(new AutomationScreen(*frame->ref, nullptr, noWait));
        auto* scope = page->findChild<PostScopeHeader*>();
        ASSERT_NE(scope, nullptr);
        QScrollBar* bar = page->pageScroll()->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0) << "the runs reach below a small window";
        // More than 400 of the window's 600 pixels must scroll, which a scope card fixed above the
        // scroll area would eat into.
        EXPECT_GT(page->pageScroll()->viewport()->height(), 400) << "the room under the app bar scrolls";
        // Measured relative to the page, not to the scrolled column, where the card's position
        // stays the same however far the page moves.
        const int top = scope->mapTo(page, QPoint()).y();
        // The wheel turns over the card itself, so the check fails if the card swallows the event
        // instead of letting the page scroll.
        turnWheelOver(scope, 2);
        FrameFixture::settle();
        EXPECT_GT(bar->value(), 0);
        EXPECT_LT(scope->mapTo(page, QPoint()).y(), top) << "the card moved up with the page";
        frame->router().pop();
        FrameFixture::settle();
    }
}

// Writes both job pages with a configuration and runs in several states, at both window sizes,
// to CORVANTA_SCREENSHOT_DIR when it is set.
TEST_F(JobScreensTest, Screenshots)
{
    const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "CORVANTA_SCREENSHOT_DIR not set";
    addConfig(Json{{"id", "c1"}, {"project_id", "p1"}, {"status", "active"}});
    // Assigned by index, so r1 awaits review and r4 is still running, and one picture shows rows
    // with and without review actions.
    const char* statuses[] = {"awaiting_review", "completed", "failed", "running"};
    for (int i = 0; i < 4; ++i)
        addRun(Json{{"id", "r" + std::to_string(i + 1)}, {"status", statuses[i]}, {"trigger_type", "manual"},
            {"summary", "Manual run"}});
    for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
        // Goes into each file name, for example automation-scrolled-800x600.png, so the two sizes
        // do not overwrite each other.
        const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        openWindow(size);
        area = "automation";
        auto* automation = push(new AutomationScreen(*frame->ref, nullptr, noWait));
        ASSERT_TRUE(frame->window.grab().save(QDir(dir).filePath("automation-" + tag + ".png")));
        // Scrolled to its end, the scope card gone up with the page.
        QScrollBar* bar = automation->pageScroll()->verticalScrollBar();
        bar->setValue(bar->maximum());
        FrameFixture::settle();
        ASSERT_TRUE(frame->window.grab().save(QDir(dir).filePath("automation-scrolled-" + tag + ".png")));
        // A new window keeps the scrolled automation page out of the next picture.
        openWindow(size);
        area = "topic-research";
        push(new TopicResearchScreen(*frame->ref));
        ASSERT_TRUE(frame->window.grab().save(QDir(dir).filePath("topic-research-" + tag + ".png")));
    }
}
