#include "support/recording_hosts.h"
#include "support/frame_fixture.h"
#include "support/layout_settles.h"
#include "support/manual_timers.h"
#include "support/platform_fakes.h"
#include "sources/startup_journal_speech_bridge.h"
#include "sources/views/startup_journal_dialog.h"

#include "core/transient_message_host.h"
#include "ui/components/app_brand_icon.h"
#include "ui/components/empty_state.h"
#include "ui/components/flow_stepper.h"
#include "ui/components/kestrum_app_bar.h"
#include "ui/components/transient_message_overlay.h"
#include "ui/kestrum_theme.h"
#include "ui/side_drawer.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QDir>
#include <QMainWindow>
#include <QPainter>
#include <QPointer>
#include <cstdlib>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::FrameFixture;

struct EmptyStateCase {
    std::optional<QString> label;
    bool withCallback;
    bool expectButton;
};

TEST(EmptyStateView, ButtonOnlyWithBothLabelAndCallback)
{
    const EmptyStateCase cases[] = {
        {QStringLiteral("Add source"), true, true},
        {QStringLiteral("Add source"), false, false},
        {std::nullopt, true, false},
        {std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        int calls = 0;
        std::function<void()> callback;
        if (c.withCallback)
            callback = [&] { ++calls; };
        EmptyState view(AppIcon::book, "No sources yet", c.label, callback);
        view.show();
        EXPECT_EQ(view.message(), "No sources yet");
        EXPECT_EQ(view.actionButton() != nullptr, c.expectButton);
        if (view.actionButton()) {
            EXPECT_EQ(view.actionButton()->text(), *c.label);
            QTest::mouseClick(view.actionButton(), Qt::LeftButton);
            EXPECT_EQ(calls, 1);
        }
    }
}

// Given a whole page, the icon, message and button stay one group in its middle: the message
// does not grow (its centred text would drift away from the icon).
TEST(EmptyStateView, AGroupInTheMiddleOfMoreRoomThanItNeeds)
{
    for (const bool withButton : {false, true}) {
        QStackedWidget page;
        auto* view = new EmptyState(AppIcon::pencil, "Pick or create a post to start.",
            withButton ? std::optional<QString>(QStringLiteral("Start a post")) : std::nullopt, [] {});
        page.addWidget(view);
        page.resize(1000, 760);
        page.show();
        QCoreApplication::processEvents();
        QLabel* icon = nullptr;
        for (auto* label : view->findChildren<QLabel*>())
            if (!label->pixmap().isNull())
                icon = label;
        ASSERT_NE(icon, nullptr);
        QLabel* message = view->findChildren<QLabel*>().constLast();
        ASSERT_NE(message, icon);
        EXPECT_EQ(icon->height(), icon->sizeHint().height()) << withButton;
        EXPECT_EQ(message->height(), message->heightForWidth(message->width())) << withButton;
        EXPECT_EQ(message->geometry().top() - icon->geometry().bottom() - 1, 12) << "icon to text, " << withButton;
        QWidget* last = withButton ? static_cast<QWidget*>(view->actionButton()) : message;
        const int above = icon->geometry().top();
        const int below = view->height() - last->geometry().bottom() - 1;
        EXPECT_LE(std::abs(above - below), 1) << "centred: " << above << " above, " << below << " below";
    }
}

class StepperTest : public ::testing::Test {
protected:
    FlowStepper* make(int current, int highest)
    {
        stepper = std::make_unique<FlowStepper>(
            composeFlowSteps(), current, [this](int i) { taps.push_back(i); }, highest);
        stepper->resize(640, stepper->sizeHint().height());
        stepper->show();
        (void)QTest::qWaitForWindowExposed(stepper.get());
        return stepper.get();
    }
    void tap(int i) { QTest::mouseClick(stepper.get(), Qt::LeftButton, {}, stepper->dotRect(i).center()); }

    std::unique_ptr<FlowStepper> stepper;
    std::vector<int> taps;
};

TEST_F(StepperTest, StatesConnectorsAndTapsFollowCurrentAndHighestStep)
{
    make(2, 3);
    const FlowStepState expected[] = {FlowStepState::done, FlowStepState::done, FlowStepState::active,
        FlowStepState::upcoming, FlowStepState::upcoming};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(stepper->stepState(i), expected[i]) << i;
    ASSERT_EQ(stepper->connectorCount(), 4);
    EXPECT_EQ(stepper->connectorColor(0), KestrumColors::success);
    EXPECT_EQ(stepper->connectorColor(1), KestrumColors::success);
    EXPECT_EQ(stepper->connectorColor(2), KestrumColors::border);
    EXPECT_EQ(stepper->connectorColor(3), KestrumColors::border);

    tap(3);
    tap(4);
    tap(0);
    EXPECT_EQ(taps, (std::vector<int>{3, 0}));

    // Equal shares: every dot sits in its own fifth of the row, left to right.
    for (int i = 0; i + 1 < 5; ++i)
        EXPECT_LT(stepper->dotRect(i).right(), stepper->dotRect(i + 1).left());
    EXPECT_EQ(stepper->dotRect(0).size(), QSize(32, 32));
}

TEST_F(StepperTest, ActiveDotIsUntappableWhenBeyondTheHighestReached)
{
    make(3, 1);
    tap(3);
    tap(2);
    tap(1);
    EXPECT_EQ(taps, (std::vector<int>{1}));
    EXPECT_EQ(composeFlowSteps()[1].key, "source");
    EXPECT_EQ(composeFlowSteps()[4].label, "Publish");
}

TEST(BrandIcon, PackagedPictureElseTheDrawnFallback)
{
    AppBrandIcon packaged(28, 8);
    EXPECT_FALSE(packaged.usesFallback());
    EXPECT_EQ(packaged.size(), QSize(28, 28));

    AppBrandIcon missing(36, 8, nullptr, ":/assets/icons/missing.png");
    EXPECT_TRUE(missing.usesFallback());
    EXPECT_EQ(missing.size(), QSize(36, 36));
    QImage image(36, 36, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    missing.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The fallback is a dark rounded box with transparent corners.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_LT(QColor(image.pixel(6, 18)).lightness(), 60);
}

TEST(AppBar, HomeOnARoutePageBackOnAPushedPage)
{
    FrameFixture f;
    std::unique_ptr<KestrumAppBar> direct(buildKestrumAppBar(*f.ref, "History"));
    EXPECT_EQ(direct->title(), "History");
    EXPECT_EQ(direct->leadingButton()->toolTip(), "Home");

    f.go("/queue");
    auto* pushed = new QWidget();
    f.router().push(pushed);
    auto* action = new QToolButton();
    auto* bar = buildKestrumAppBar(*f.ref, "Voice & style", {action}, pushed);
    EXPECT_EQ(bar->leadingButton()->toolTip(), "Back");
    EXPECT_EQ(action->parentWidget(), bar);
    QTest::mouseClick(bar->leadingButton(), Qt::LeftButton);
    FrameFixture::settle();
    EXPECT_FALSE(f.router().canPop());
    EXPECT_EQ(f.router().location(), "/queue");

    QTest::mouseClick(direct->leadingButton(), Qt::LeftButton);
    FrameFixture::settle();
    EXPECT_EQ(f.router().location(), "/");
}

// The actions keep the page's margin from the window's edge, as the leading button does on
// the other side.
TEST(AppBar, ActionsKeepThePageMarginFromTheEdge)
{
    FrameFixture f;
    auto* action = new QPushButton(QStringLiteral("New project"));
    std::unique_ptr<KestrumAppBar> bar(buildKestrumAppBar(*f.ref, "Projects", {action}));
    for (const int width : {1060, 580}) {
        bar->resize(width, bar->height());
        bar->show();
        FrameFixture::settle();
        EXPECT_EQ(bar->width() - 1 - action->geometry().right(), 16) << "at " << width;
        EXPECT_GE(bar->leadingButton()->geometry().left(), 8);
    }
}

// Counts the times a widget is shown: a short message may come and go between two looks.
class ShowCounter final : public QObject {
public:
    explicit ShowCounter(QWidget* watched) { watched->installEventFilter(this); }
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            ++count;
        return false;
    }
};

TEST(MessageHost, OverlayShowsTextActionAndCloseAndHidesAfterItsDuration)
{
    FrameFixture f({800, 600});
    TransientMessageOverlay* overlay = f.frame->messageOverlay();
    int actions = 0;
    TransientMessage message;
    message.text = "Copied to clipboard.";
    message.durationMs = 80;
    message.action = TransientMessage::Action{"Undo", [&] { ++actions; }};
    message.showCloseIcon = true;
    f.ref->read(messageHostProvider)->show(message);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->text(), "Copied to clipboard.");
    EXPECT_TRUE(overlay->actionButton()->isVisible());
    EXPECT_TRUE(overlay->closeButton()->isVisible());
    EXPECT_LE(overlay->geometry().bottom(), f.frame->height() - 64) << "clear of the bottom bar";
    EXPECT_TRUE(testing::waitUntil([&] { return !overlay->isVisible(); }));
    EXPECT_EQ(actions, 0);

    message.durationMs = 10000;
    showTransientMessage(*f.ref, "Saved.");
    EXPECT_EQ(overlay->text(), "Saved.");
    EXPECT_FALSE(overlay->actionButton()->isVisible());
    EXPECT_FALSE(overlay->closeButton()->isVisible());

    f.ref->read(messageHostProvider)->show(message);
    QTest::mouseClick(overlay->actionButton(), Qt::LeftButton);
    EXPECT_EQ(actions, 1);
    EXPECT_FALSE(overlay->isVisible());

    f.ref->read(messageHostProvider)->show(message);
    QTest::mouseClick(overlay->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_EQ(actions, 1);

    // A lasting message outlives any timer until it is acted on.
    message.durationMs = TransientMessage::kUntilDismissed;
    f.ref->read(messageHostProvider)->show(message);
    QTest::qWait(150);
    EXPECT_TRUE(overlay->isVisible());
    QTest::mouseClick(overlay->actionButton(), Qt::LeftButton);
    EXPECT_EQ(actions, 2);
}

TEST(MessageHost, AMessageRaisedUnderAModalDialogRunsItsTimeOnceTheDialogsClose)
{
    FrameFixture f({800, 600});
    TransientMessageOverlay* overlay = f.frame->messageOverlay();
    // A dialog that covers the whole small window, and another one over it.
    auto* dialog = new QDialog(&f.window);
    dialog->resize(800, 600);
    dialog->open();
    auto* inner = new QDialog(dialog);
    inner->open();
    ASSERT_TRUE(testing::waitUntil([&] { return QApplication::activeModalWidget() == inner; }));

    TransientMessage message;
    message.text = "You are signed in, but this computer will not remember it.";
    message.durationMs = 30;
    ShowCounter shows(overlay);
    f.ref->read(messageHostProvider)->show(message);
    QTest::qWait(300); // ten times its duration
    EXPECT_TRUE(overlay->hasMessage()) << "not run out behind the dialogs";
    EXPECT_FALSE(overlay->isVisible()) << "drawn over the dialogs";

    inner->close();
    QTest::qWait(300);
    EXPECT_TRUE(overlay->hasMessage()) << "the outer dialog still covers the window";
    EXPECT_FALSE(overlay->isVisible());

    EXPECT_EQ(shows.count, 0);

    delete dialog; // closed by its page going away
    ASSERT_TRUE(testing::waitUntil([&] { return shows.count == 1; })) << "shown once the dialogs closed";
    EXPECT_EQ(overlay->text(), message.text);
    EXPECT_TRUE(testing::waitUntil([&] { return !overlay->hasMessage(); })) << "then its time runs";
    EXPECT_FALSE(overlay->isVisible());

    // With no dialog the time runs at once, and a dismissed message waits for nothing.
    f.ref->read(messageHostProvider)->show(message);
    EXPECT_TRUE(testing::waitUntil([&] { return !overlay->isVisible(); }));
    auto* later = new QDialog(&f.window);
    later->open();
    ASSERT_TRUE(testing::waitUntil([&] { return QApplication::activeModalWidget() == later; }));
    f.ref->read(messageHostProvider)->show(message);
    overlay->dismiss();
    delete later;
    QCoreApplication::processEvents();
    EXPECT_FALSE(overlay->isVisible());
}

// Notices raised while one waits under a dialog (a page replacing its own notice as it goes
// on, another page's) wait their turn behind it: once the dialog has gone each is shown, one at
// a time, with its time, and none is dropped; a failure among them comes first. One that only
// its reader ends offers its close button.
TEST(MessageHost, NoticesRaisedWhileOneWaitsUnderADialogAreQueuedNoneDropped)
{
    testing::ManualTimers timers;
    QMainWindow window;
    window.resize(800, 600);
    auto* frame = new QWidget(&window);
    window.setCentralWidget(frame);
    auto* overlay = new TransientMessageOverlay(frame, timers.factory());
    OverlayMessageHost host(overlay);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto* dialog = new QDialog(&window);
    dialog->open();
    ASSERT_TRUE(testing::waitUntil([&] { return QApplication::activeModalWidget() == dialog; }));
    int undos = 0;
    TransientMessage lasting;
    lasting.text = QStringLiteral("Regenerated 2 variants.");
    lasting.durationMs = TransientMessage::kUntilDismissed;
    lasting.action = TransientMessage::Action{QStringLiteral("Undo"), [&] { ++undos; }};
    host.show(lasting);
    // The way pages replace their own notice: the one on screen goes, the new one comes.
    host.hideCurrent();
    TransientMessage failedRun{QStringLiteral("Auto flow failed: the backend did not answer."), 4000, {}, true};
    failedRun.tone = MessageTone::failure;
    host.show(failedRun);
    host.show(TransientMessage{QStringLiteral("Copied 3 tags"), 4000});
    QCoreApplication::processEvents();
    EXPECT_FALSE(overlay->isVisible()) << "drawn over the dialog";
    EXPECT_EQ(overlay->waitingCount(), 2);

    dialog->accept();
    ASSERT_TRUE(testing::waitUntil([&] { return overlay->isVisible(); }));
    EXPECT_EQ(overlay->text(), QStringLiteral("Auto flow failed: the backend did not answer.")) << "the failure first";
    EXPECT_TRUE(overlay->closeButton()->isVisible());
    timers.elapse(3999);
    EXPECT_EQ(overlay->text(), QStringLiteral("Auto flow failed: the backend did not answer.")) << "its whole time";
    timers.elapse(1);
    EXPECT_EQ(overlay->text(), lasting.text) << "then the first raised";
    EXPECT_TRUE(overlay->actionButton()->isVisible());
    EXPECT_TRUE(overlay->closeButton()->isVisible()) << "a way on to the notices behind it";
    // Shown at last, it is not taken away by the next page replacing its own notice.
    host.hideCurrent();
    host.show(TransientMessage{QStringLiteral("Saved."), 4000});
    EXPECT_EQ(overlay->text(), lasting.text);
    EXPECT_EQ(overlay->waitingCount(), 2);
    timers.elapse(600000);
    EXPECT_EQ(overlay->text(), lasting.text) << "stays until its reader ends it";
    QTest::mouseClick(overlay->closeButton(), Qt::LeftButton);
    EXPECT_EQ(undos, 0);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->text(), QStringLiteral("Copied 3 tags"));
    EXPECT_FALSE(overlay->closeButton()->isVisible());
    timers.elapse(4000);
    EXPECT_EQ(overlay->text(), QStringLiteral("Saved."));
    timers.elapse(4000);
    EXPECT_FALSE(overlay->hasMessage());
    EXPECT_FALSE(overlay->isVisible());

    // With nothing waiting a new notice replaces the one on screen.
    host.show(TransientMessage{QStringLiteral("Saved."), 4000});
    host.show(TransientMessage{QStringLiteral("Copied 3 tags"), 4000});
    EXPECT_EQ(overlay->text(), QStringLiteral("Copied 3 tags"));
    EXPECT_EQ(overlay->waitingCount(), 0);
    delete dialog;
}

// A window with the overlay on manual timers, a dialog over it and a host to raise notices.
struct NoticeQueue {
    NoticeQueue()
    {
        window.resize(800, 600);
        auto* frame = new QWidget(&window);
        window.setCentralWidget(frame);
        overlay = new TransientMessageOverlay(frame, timers.factory());
        host = std::make_unique<OverlayMessageHost>(overlay);
        window.show();
    }
    bool openDialog()
    {
        dialog = new QDialog(&window);
        dialog->open();
        return testing::waitUntil([&] { return QApplication::activeModalWidget() == dialog; });
    }
    bool closeDialog()
    {
        delete dialog;
        return testing::waitUntil([&] { return overlay->isVisible(); });
    }
    // The texts shown from now on, each run to its end, until none is left.
    QStringList shownInTurn()
    {
        QStringList shown;
        while (overlay->hasMessage() && shown.size() < 50) {
            shown << overlay->text();
            if (overlay->closeButton()->isVisible()) {
                QTest::mouseClick(overlay->closeButton(), Qt::LeftButton);
                continue;
            }
            // One step at a time: the next message's time starts as this one's ends.
            const QString now = overlay->text();
            for (int step = 0; step < 1200 && overlay->hasMessage() && overlay->text() == now; ++step)
                timers.elapse(500);
        }
        return shown;
    }

    testing::ManualTimers timers;
    QMainWindow window;
    TransientMessageOverlay* overlay = nullptr;
    std::unique_ptr<OverlayMessageHost> host;
    QPointer<QDialog> dialog;
};

// A failure raised under a dialog behind fifteen ordinary notices is on screen as the dialog
// closes, before any time has run, and a failure raised while an ordinary notice without a time
// is up goes ahead of it; failures keep their order, and the ordinary ones follow, none dropped.
TEST(MessageHost, AFailureIsShownAheadOfTheOrdinaryNoticesWaiting)
{
    NoticeQueue q;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&q.window));
    ASSERT_TRUE(q.openDialog());
    QStringList ordinary;
    for (char letter = 'a'; letter < 'a' + 15; ++letter) {
        ordinary << QStringLiteral("Copied #tag-%1").arg(QLatin1Char(letter));
        q.host->show(TransientMessage{ordinary.back(), 4000});
    }
    const QString failed = QStringLiteral("Cover image failed: the backend did not answer.");
    TransientMessage failedCover{failed, 4000};
    failedCover.tone = MessageTone::failure;
    q.host->show(failedCover);
    TransientMessage lost;
    lost.text = QStringLiteral("A post on your account is too large to sync to this computer.");
    lost.durationMs = 15000;
    lost.tone = MessageTone::failure;
    q.host->show(lost);
    ASSERT_TRUE(q.closeDialog());
    EXPECT_EQ(q.overlay->text(), failed) << "on screen before any time has run";
    EXPECT_EQ(q.shownInTurn(), QStringList({failed, lost.text}) + ordinary);

    TransientMessage lasting;
    lasting.text = QStringLiteral("Queued variant");
    lasting.durationMs = TransientMessage::kUntilDismissed;
    ASSERT_TRUE(q.openDialog());
    q.host->show(lasting);
    q.host->show(TransientMessage{QStringLiteral("Saved."), 4000});
    ASSERT_TRUE(q.closeDialog());
    q.timers.elapse(3600000);
    ASSERT_EQ(q.overlay->text(), lasting.text);
    TransientMessage notStarted{QStringLiteral("Could not start a new post: the backend did not answer."), 4000};
    notStarted.tone = MessageTone::failure;
    q.host->show(notStarted);
    EXPECT_EQ(q.overlay->text(), QStringLiteral("Could not start a new post: the backend did not answer."))
        << "at once";
    // A page replacing its own notice does not take the failure away.
    q.host->hideCurrent();
    q.host->show(TransientMessage{QStringLiteral("Copied."), 4000});
    EXPECT_EQ(q.shownInTurn(), QStringList({QStringLiteral("Could not start a new post: the backend did not answer."),
                                   lasting.text, QStringLiteral("Saved."), QStringLiteral("Copied.")}));
}

// Ordinary notices not read yet under a dialog collapse to the newest of each kind (the same
// words but for their numbers); a notice without a time can always be closed.
TEST(MessageHost, OrdinaryNoticesWaitingUnderADialogKeepTheNewestOfEachKind)
{
    NoticeQueue q;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&q.window));
    ASSERT_TRUE(q.openDialog());
    for (const char* text : {"Copied 3 tags", "Saved.", "Copied 5 tags", "Title copied.", "Saved.", "Copied 6 tags"})
        q.host->show(TransientMessage{QString::fromUtf8(text), 4000});
    TransientMessage lasting;
    lasting.text = QStringLiteral("Regenerated 2 variants.");
    lasting.durationMs = TransientMessage::kUntilDismissed;
    lasting.action = TransientMessage::Action{QStringLiteral("Undo"), [] {}};
    q.host->show(lasting);
    ASSERT_TRUE(q.closeDialog());
    EXPECT_EQ(q.overlay->waitingCount(), 3);
    EXPECT_EQ(q.shownInTurn(), QStringList({QStringLiteral("Copied 6 tags"), QStringLiteral("Title copied."),
                                   QStringLiteral("Saved."), lasting.text}));

    q.host->show(lasting);
    EXPECT_EQ(q.overlay->waitingCount(), 0);
    EXPECT_TRUE(q.overlay->closeButton()->isVisible()) << "with nothing behind it";
    QTest::mouseClick(q.overlay->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(q.overlay->hasMessage());
}

// Two untimed notices of one kind, each with its own Undo, raised under a dialog (and again
// straight onto the screen), the page replacing its own notice as it does: each is shown in
// turn and each Undo undoes its own run.
TEST(MessageHost, NoticesWithAnActionAreNeverCollapsedIntoAnother)
{
    NoticeQueue q;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&q.window));
    for (const bool underDialog : {true, false}) {
        SCOPED_TRACE(underDialog ? "under a dialog" : "on screen");
        std::vector<int> undone(2, 0);
        const auto regenerated = [&undone](int run) {
            TransientMessage message;
            message.text = QStringLiteral("Regenerated %1 versions with AI.").arg(run + 2);
            message.durationMs = TransientMessage::kUntilDismissed;
            message.action = TransientMessage::Action{QStringLiteral("Undo"), [&undone, run] { ++undone[run]; }};
            return message;
        };
        if (underDialog) {
            ASSERT_TRUE(q.openDialog());
        }
        q.host->show(regenerated(0));
        q.host->hideCurrent();
        q.host->show(regenerated(1));
        q.host->show(TransientMessage{QStringLiteral("Copied 3 tags"), 4000});
        if (underDialog) {
            ASSERT_TRUE(q.closeDialog());
        }
        for (int run = 0; run < 2; ++run) {
            ASSERT_TRUE(q.overlay->isVisible());
            ASSERT_EQ(q.overlay->text(), regenerated(run).text);
            ASSERT_TRUE(q.overlay->actionButton()->isVisible());
            QTest::mouseClick(q.overlay->actionButton(), Qt::LeftButton);
        }
        EXPECT_EQ(undone, std::vector<int>({1, 1}));
        EXPECT_EQ(q.shownInTurn(), QStringList({QStringLiteral("Copied 3 tags")}));
    }
}

// Failures whose words say nothing of failing, raised with their tone under a dialog behind
// ordinary notices, are shown first, in the order raised.
TEST(MessageHost, AFailureRaisedWithItsToneGoesAheadWhateverItsWords)
{
    NoticeQueue q;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&q.window));
    ASSERT_TRUE(q.openDialog());
    const QStringList ordinary{QStringLiteral("Copied 3 tags"), QStringLiteral("Saved."), QStringLiteral("Draft created")};
    const QStringList failures{QStringLiteral("Saved version not found"), QStringLiteral("Log file not found: /tmp/x.log"),
        QStringLiteral("Selected image file is empty"), QStringLiteral("Invalid URL"),
        QStringLiteral("No draft found to backfill variants")};
    for (qsizetype i = 0; i < failures.size(); ++i) {
        q.host->show(TransientMessage{ordinary.at(i % ordinary.size()) + QStringLiteral(" #%1").arg(i), 4000});
        TransientMessage failure{failures.at(i), 4000};
        failure.tone = MessageTone::failure;
        q.host->show(failure);
    }
    ASSERT_TRUE(q.closeDialog());
    const QStringList shown = q.shownInTurn();
    ASSERT_GE(shown.size(), failures.size());
    EXPECT_EQ(shown.mid(0, failures.size()), failures);
}

// A notice is a failure because its raiser says so: words that read as one (or as none) change nothing.
TEST(MessageHost, FailuresAreToldByTheirRaiserNotByTheirWords)
{
    const char* const texts[] = {
        "Cover image failed: the backend did not answer.",
        "Couldn't load sources.",
        "Unable to open URL",
        "Saved version not found",
        "Revision prompt copied (3 failed checks)",
        "Publish failure logged.",
        "A post on your account is too large to sync to this computer.",
    };
    for (const char* text : texts) {
        TransientMessage message{QString::fromUtf8(text)};
        EXPECT_FALSE(reportsFailureOrLoss(message)) << text << ": no tone";
        message.tone = MessageTone::done;
        EXPECT_FALSE(reportsFailureOrLoss(message)) << text << ": done";
        message.tone = MessageTone::failure;
        EXPECT_TRUE(reportsFailureOrLoss(message)) << text << ": failure";
    }

    EXPECT_EQ(noticeKind(QStringLiteral("Copied 3 tags")), noticeKind(QStringLiteral("Copied 12 tags")));
    EXPECT_NE(noticeKind(QStringLiteral("Copied 3 tags")), noticeKind(QStringLiteral("Copied #tag")));
}

// The first-day journal opens half a second after the sign-in notice, over it: the notice, with
// what is left of its time, waits until the dialog has gone, however long it stays (or however
// it goes).
TEST(MessageHost, ADialogOpenedOverACountingMessageHoldsWhatIsLeftOfItsTime)
{
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "dialog deleted" : "dialog closed");
        testing::ManualTimers timers;
        QMainWindow window;
        window.resize(800, 600);
        auto* frame = new QWidget(&window);
        window.setCentralWidget(frame);
        auto* overlay = new TransientMessageOverlay(frame, timers.factory());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        TransientMessage message;
        message.text = "You are signed in, but this computer will not remember it.";
        message.durationMs = 4000;
        overlay->showMessage(message);
        timers.elapse(500);
        ASSERT_TRUE(overlay->isVisible());

        auto* dialog = new QDialog(&window);
        dialog->resize(800, 600);
        dialog->open();
        ASSERT_TRUE(testing::waitUntil([&] { return timers.activeCount() == 0; })) << "the time is held";
        timers.elapse(600000);
        EXPECT_TRUE(overlay->hasMessage()) << "not run out behind the dialog";
        EXPECT_FALSE(overlay->isVisible()) << "drawn over the dialog";

        if (deleted)
            delete dialog;
        else
            dialog->accept();
        ASSERT_TRUE(testing::waitUntil([&] { return timers.activeCount() == 1; })) << "counts again";
        EXPECT_TRUE(overlay->isVisible());
        EXPECT_EQ(overlay->text(), message.text);
        timers.elapse(3499);
        EXPECT_TRUE(overlay->isVisible()) << "what was left of its time, shown in full";
        timers.elapse(1);
        EXPECT_FALSE(overlay->isVisible());
        if (!deleted)
            delete dialog;
    }
}

// A new user's first start, at both sizes: the sign-in notice comes, then the journal prompt
// opens. The notice is never drawn over the prompt, which stands on a backdrop; it comes back
// when the prompt closes, with its close button, and on the Sources page it leaves "+ Add source"
// clear to click.
TEST(MessageHost, TheFirstStartsNoticeWaitsForTheJournalPromptAndLeavesAddSourceClear)
{
    applyKestrumTheme(*qApp);
    const auto bridge = StartupJournalSpeechBridge::create(std::make_shared<FakeSpeechRecognizer>());
    const QString notice =
        QStringLiteral("You are signed in, but this computer will not remember it: no keyring service answered. "
                       "Staying signed in needs a Secret Service keyring (GNOME Keyring, KWallet).");
    for (const QSize size : {QSize(800, 600), QSize(1280, 800)}) {
        SCOPED_TRACE(::testing::Message() << size.width() << "x" << size.height());
        FrameFixture f(size);
        TransientMessageOverlay* overlay = f.frame->messageOverlay();
        TransientMessage message;
        message.text = notice;
        message.durationMs = 15000;
        message.showCloseIcon = true;
        f.ref->read(messageHostProvider)->show(message);
        ASSERT_TRUE(overlay->isVisible());

        auto* dialog = new StartupJournalDialog(bridge, size, &f.window);
        dialog->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        FrameFixture::settle();
        EXPECT_FALSE(overlay->isVisible()) << "drawn over the prompt";
        auto* backdrop = f.frame->findChild<QWidget*>(QStringLiteral("ModalBackdrop"));
        ASSERT_NE(backdrop, nullptr);
        EXPECT_TRUE(backdrop->isVisible());
        EXPECT_EQ(backdrop->geometry(), f.frame->rect());

        dialog->reject();
        delete dialog;
        ASSERT_TRUE(testing::waitUntil([&] { return overlay->isVisible(); })) << "back once the prompt closed";
        EXPECT_FALSE(backdrop->isVisible());
        EXPECT_EQ(overlay->text(), notice);
        EXPECT_TRUE(overlay->closeButton()->isVisible());

        testing::LayoutWatch watch(&f.window);
        f.go(QStringLiteral("/sources"));
        auto* add = f.window.findChild<QPushButton*>(QStringLiteral("AddSourceButton"));
        ASSERT_NE(add, nullptr);
        ASSERT_TRUE(testing::waitUntil([&] { return add->isVisible(); }));
        ASSERT_TRUE(watch.settles()) << "placing the notice asks for another layout pass";
        ASSERT_TRUE(overlay->isVisible());
        EXPECT_TRUE(f.frame->rect().contains(overlay->geometry()));
        EXPECT_FALSE(overlay->geometry().intersects(QRect(add->mapTo(f.frame, QPoint()), add->size())))
            << "covers \"+ Add source\"";
        const QRect inner = add->rect().adjusted(2, 2, -2, -2);
        for (const QPoint at : {inner.topLeft(), inner.center(), inner.bottomRight()}) {
            QWidget* hit = f.window.childAt(add->mapTo(&f.window, at));
            EXPECT_TRUE(hit == add || add->isAncestorOf(hit)) << "a click there reaches the button";
        }
    }
}

// A side menu over a page is modal too: the notice, with what is left of its time, waits until it
// closes instead of lying over its scrim.
TEST(MessageHost, ANoticeWaitsForASideMenuOverThePage)
{
    FrameFixture f({800, 600});
    TransientMessageOverlay* overlay = f.frame->messageOverlay();
    auto* drawer = new SideDrawer(f.router().currentPage());
    TransientMessage message;
    message.text = QStringLiteral("You are signed in, but this computer will not remember it.");
    message.durationMs = 30;
    message.showCloseIcon = true;

    ShowCounter shows(overlay);
    drawer->open();
    f.ref->read(messageHostProvider)->show(message);
    QTest::qWait(300); // ten times its duration
    EXPECT_TRUE(overlay->hasMessage()) << "not run out behind the side menu";
    EXPECT_EQ(shows.count, 0) << "drawn over the side menu";
    drawer->reject();
    ASSERT_TRUE(testing::waitUntil([&] { return shows.count == 1; })) << "back once the menu closed";
    EXPECT_EQ(overlay->text(), message.text);
    EXPECT_TRUE(testing::waitUntil([&] { return !overlay->hasMessage(); })) << "then its time runs";

    message.durationMs = 15000;
    f.ref->read(messageHostProvider)->show(message);
    ASSERT_TRUE(overlay->isVisible());
    drawer->open();
    QCoreApplication::processEvents();
    EXPECT_FALSE(overlay->isVisible()) << "a menu opened over a shown notice hides it";
    drawer->reject();
    EXPECT_TRUE(testing::waitUntil([&] { return overlay->isVisible(); }));
}

// Writes the window with the sign-in notice under the first-day journal dialog, and once the
// dialog has closed, at both window sizes, to CORVANTA_SCREENSHOT_DIR when it is set.
TEST(MessageHost, ScreenshotsOfANoticeUnderAndAfterTheJournalDialog)
{
    const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "CORVANTA_SCREENSHOT_DIR not set";
    applyKestrumTheme(*qApp);
    const auto bridge = StartupJournalSpeechBridge::create(std::make_shared<FakeSpeechRecognizer>());
    for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
        const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        FrameFixture f(size);
        showTransientMessage(*f.ref,
            QStringLiteral("You are signed in, but this computer will not remember it: no keyring service answered. "
                           "Staying signed in needs a Secret Service keyring (GNOME Keyring, KWallet)."),
            4000);
        auto* dialog = new StartupJournalDialog(bridge, size, &f.window);
        dialog->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        FrameFixture::settle();
        // What the screen shows: the dialog over the window.
        QPixmap shot = f.window.grab();
        {
            QPainter painter(&shot);
            painter.drawPixmap(dialog->geometry().topLeft() - f.window.geometry().topLeft(), dialog->grab());
        }
        EXPECT_TRUE(shot.save(QDir(dir).filePath("notice-under-journal-" + tag + ".png")));
        dialog->reject();
        delete dialog;
        FrameFixture::settle();
        EXPECT_TRUE(f.frame->messageOverlay()->isVisible());
        EXPECT_TRUE(f.window.grab().save(QDir(dir).filePath("notice-after-journal-" + tag + ".png")));
    }
}

TEST(Theme, OneDarkPaletteFromTheSeedColour)
{
    applyKestrumTheme(*qApp);
    const QPalette palette = QApplication::palette();
    EXPECT_EQ(palette.color(QPalette::Window), QColor("#0E0F14"));
    EXPECT_EQ(palette.color(QPalette::Highlight), QColor("#2E90FA"));
    EXPECT_EQ(palette.color(QPalette::WindowText), QColor("#EDF0F7"));
    EXPECT_EQ(palette.color(QPalette::Base), QColor("#1F2130"));
    EXPECT_EQ(qApp->styleSheet(), kestrumStyleSheet());
    EXPECT_FALSE(kestrumStyleSheet().contains('@')) << "every colour role was filled in";
    EXPECT_TRUE(kestrumStyleSheet().contains("#0e0f14"));
}

TEST(MessageHost, PagesReachTheRecordingHostThroughTheRegistry)
{
    auto recording = std::make_shared<RecordingMessageHost>();
    ProviderContainer ref({messageHostProvider.overrideWithValue(recording)});
    showTransientMessage(ref, "Thought saved.", 4000);
    ASSERT_EQ(recording->messages.size(), 1u);
    EXPECT_EQ(recording->messages[0].text, "Thought saved.");
    EXPECT_EQ(recording->messages[0].durationMs, 4000);
}

} // namespace
} // namespace corvanta
