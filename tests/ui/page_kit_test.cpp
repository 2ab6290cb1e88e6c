/*
 * Drives the parts that pages are built from, acting on them as a page or a user would. List tests
 * feed a model whole deliveries and count the row signals it turns them into. Dialog and sheet
 * tests start a task, act on the widget and then await the answer. Where the exact moment matters,
 * timers are moved by hand. The quit coordinator is shared by the process, so the test that
 * requests a quit waits until it has ended.
 */
#include "support/async_helpers.h"
#include "support/manual_timers.h"

#include "core/busy_guard.h"
#include "core/debouncer.h"
#include "core/keyed_list_model.h"
#include "core/registry.h"
#include "ui/async_view.h"
#include "ui/bottom_sheet.h"
#include "ui/circular_progress_indicator.h"
#include "ui/components/empty_state.h"
#include "ui/confirm_action_dialog.h"
#include "ui/dialog_request.h"
#include "ui/form_dialog_frame.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::await;
using testing::waitUntil;
using testing::ManualTimers;

// The key says which row this is across deliveries. The comparison takes in the text too, so a row
// with the same key and other text is unequal.
struct Item {
    QString key;
    QString text;
    bool operator==(const Item&) const = default;
};

class ItemModel final : public KeyedListModel<Item> {
public:
    ItemModel() : KeyedListModel<Item>([](const Item& i) { return i.key; }) {}

protected:
    QVariant rowData(const Item& row, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(row.key + u':' + row.text) : QVariant();
    }
};

// One row per character: "abc" gives rows a, b and c. They share the same text, so two deliveries
// built with the default differ only in which keys they hold and in what order.
std::vector<Item> items(const QString& keys, const QString& text = QStringLiteral("x"))
{
    std::vector<Item> out;
    for (const QChar k : keys)
        out.push_back({QString(k), text});
    return out;
}

QString keysOf(const ItemModel& model)
{
    QString out;
    for (const Item& i : model.rows())
        out += i.key;
    return out;
}

// Rows a spy's signals (rowsRemoved, rowsInserted) covered, and how many signals there were.
std::pair<int, int> rowsAndSignals(const QSignalSpy& spy)
{
    int rows = 0;
    // Arguments 1 and 2 are the first and last row, both included, so a signal for rows 0 to 2
    // counts 2 - 0 + 1 = 3.
    for (const QList<QVariant>& signal : spy)
        rows += signal.at(2).toInt() - signal.at(1).toInt() + 1;
    return {rows, int(spy.count())};
}

TEST(KeyedListModel, DeliveriesBecomeRemovesMovesInsertsAndChangesNeverAReset)
{
    struct Case {
        const char* before;
        const char* after;
        std::pair<int, int> removes; // rows, signals
        std::pair<int, int> inserts;
        int moves;
    };
    // Adjacent rows have to share a signal: emptying "abc" is three rows in one. For "abcd" to
    // "dxcb", a leaves, x arrives, and turning b, c, d into d, c, b takes two moves.
    const Case cases[] = {
        {"abc", "abc", {0, 0}, {0, 0}, 0},
        {"abc", "xabc", {0, 0}, {1, 1}, 0},
        {"abc", "abcx", {0, 0}, {1, 1}, 0},
        {"abc", "ac", {1, 1}, {0, 0}, 0},
        {"abc", "", {3, 1}, {0, 0}, 0},
        {"", "abc", {0, 0}, {3, 1}, 0},
        {"abc", "cab", {0, 0}, {0, 0}, 1},
        {"abcd", "dxcb", {1, 1}, {1, 1}, 2},
        // A longer page whose closing row gave way: one block out, one block in.
        {"abc-", "abcdef", {1, 1}, {3, 1}, 0},
        {"abcdef", "ab", {4, 1}, {0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " -> " + c.after);
        ItemModel model;
        model.setRows(items(QString::fromLatin1(c.before)));
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        // On a reset a view drops its selection, so the model has to reach the new list through
        // row signals alone.
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.setRows(items(QString::fromLatin1(c.after)));
        EXPECT_EQ(keysOf(model), QString::fromLatin1(c.after));
        EXPECT_EQ(rowsAndSignals(removed), c.removes);
        EXPECT_EQ(rowsAndSignals(inserted), c.inserts);
        EXPECT_EQ(moved.count(), c.moves);
        EXPECT_EQ(reset.count(), 0);
    }

    // A changed row is updated in place; unchanged rows are not touched.
    ItemModel model;
    model.setRows(items(QStringLiteral("abc")));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    auto next = items(QStringLiteral("abc"));
    next[1].text = QStringLiteral("new");
    model.setRows(next);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.front().front().toModelIndex().row(), 1);
    EXPECT_EQ(model.index(1).data().toString(), "b:new");
}

TEST(KeyedListModel, ALiveListKeepsSelectionAndScrollAcrossADelivery)
{
    // Holds the provider's sink once the provider has been started, which lets the test push
    // deliveries from outside. It is empty until then, so the model has to follow before the first
    // push.
    auto push = std::make_shared<std::optional<Emitter<std::vector<Item>>>>();
    const StreamProvider<std::vector<Item>> live(
        QStringLiteral("live"), [push](Ref&, Emitter<std::vector<Item>> sink) { *push = sink; });
    ProviderContainer container;
    ItemModel model;
    Subscription following = model.follow(container, live);

    std::vector<Item> rows;
    for (int i = 0; i < 60; ++i)
        rows.push_back({QStringLiteral("k%1").arg(i), QStringLiteral("row")});
    (*push)->data(rows);
    ASSERT_EQ(model.rowCount(), 60);

    QListView view;
    view.setModel(&model);
    view.resize(200, 150);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setCurrentIndex(model.index(model.rowOf(QStringLiteral("k30"))));
    // Set after the current row, because making a row current may scroll to it.
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
    const int scroll = view.verticalScrollBar()->value();
    ASSERT_GT(scroll, 0);

    // New rows at the end, one gone above, one changed: the selection follows its key.
    rows.erase(rows.begin() + 2);
    // k2 has just been erased, so index 40 now holds k41.
    rows[40].text = QStringLiteral("edited");
    rows.push_back({QStringLiteral("k60"), QStringLiteral("row")});
    rows.push_back({QStringLiteral("k61"), QStringLiteral("row")});
    (*push)->data(rows);
    (*push)->error(std::make_exception_ptr(StateError(QStringLiteral("ignored by the rows"))));

    // 60 rows less k2 plus k60 and k61 make 61. The error pushed last must leave them in place.
    EXPECT_EQ(model.rowCount(), 61);
    const QModelIndexList selected = view.selectionModel()->selectedIndexes();
    ASSERT_EQ(selected.size(), 1);
    // k30 has moved from row 30 to row 29, so it is checked by key and not by row number.
    EXPECT_EQ(model.keyAt(selected.front().row()), "k30");
    EXPECT_EQ(model.keyAt(view.currentIndex().row()), "k30");
    EXPECT_NEAR(view.verticalScrollBar()->value(), scroll, 30); // at most about the row that left
}

Task<void> countDebouncedRun(int* runs)
{
    ++*runs;
    co_return;
}

TEST(Debouncer, RestartsAndNeverDropsAPendingRun)
{
    int runs = 0;
    ManualTimers timers;
    Debouncer debouncer(
        QStringLiteral("counter"), 40, [&runs] { return countDebouncedRun(&runs); }, timers.factory());
    debouncer.schedule();
    // The first schedule would have run at 40. The restart at 25 moves that to 65, so nothing has
    // run at 50, and the last 15 bring it due.
    timers.elapse(25);
    debouncer.schedule(); // restarts the wait
    timers.elapse(25);
    EXPECT_EQ(runs, 0);
    timers.elapse(15);
    ASSERT_TRUE(waitUntil([&] { return runs == 1; }));
    timers.elapse(60);
    EXPECT_EQ(runs, 1);

    // On demand; a second flush has nothing to run.
    debouncer.schedule();
    debouncer.flush();
    debouncer.flush();
    // Checked without waiting: the run has to be counted by the time flush() returns.
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(debouncer.isPending());

    // Cancel forgets.
    debouncer.schedule();
    debouncer.cancel();
    timers.elapse(60);
    EXPECT_EQ(runs, 2);

    // At application quit.
    debouncer.schedule();
    QuitCoordinator::instance().requestQuit();
    EXPECT_EQ(runs, 3);
    EXPECT_TRUE(waitUntil([] { return !QuitCoordinator::instance().isQuitting(); }));
}

TEST(Debouncer, FlushesWhenItsPageHidesOrCloses)
{
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "close" : "hide");
        int runs = 0;
        QWidget page;
        QString saved;
        auto* field = new QLineEdit(&page);
        // Declared last, so it is destroyed first, while the page, field and text its callback
        // uses still exist. The wait of 10'000 is far longer than the test takes, so the run seen
        // below comes from hiding or closing the page.
        Debouncer debouncer(
            QStringLiteral("field"), 10'000,
            [&]() -> Task<void> {
                // Read when the run starts, not when it was scheduled. The lambda is an ordinary
                // function that hands on another task, so the text is taken during the call
                // itself.
                saved = field->text();
                return countDebouncedRun(&runs);
            },
            &page);
        debouncer.flushWhenHidden(&page);
        page.show();
        QTest::keyClicks(field, QStringLiteral("last words"));
        debouncer.schedule();
        if (close)
            page.close();
        else
            page.hide();
        EXPECT_EQ(saved, "last words");
        EXPECT_FALSE(debouncer.isPending());
    }
}

TEST(BusyGuard, OneRunAtATimeAndTheLeaseMayOutliveTheGuard)
{
    std::vector<bool> seen;
    std::optional<BusyGuard::Lease> outliving;
    {
        BusyGuard guard([&seen](bool busy) { seen.push_back(busy); });
        {
            auto lease = guard.tryAcquire();
            ASSERT_TRUE(lease);
            EXPECT_TRUE(guard.isBusy());
            EXPECT_FALSE(guard.tryAcquire());
        }
        EXPECT_FALSE(guard.isBusy());
        // Moves the lease out to the enclosing scope, so the guard is destroyed while it is still
        // held.
        outliving.emplace(std::move(*guard.tryAcquire()));
    }
    outliving.reset(); // the guard's page is gone: no call back into it
    // true from the first lease, false when its block ends, true from the second. The refused
    // attempt adds nothing, and neither does releasing the second lease after the guard is gone.
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
}

TEST(AsyncViewStates, FollowTheValue)
{
    int retries = 0;
    auto* content = new QLabel(QStringLiteral("rows"));
    // No fixed error text is given, so an error shows the exception's own message, and the
    // callback puts a retry button on the error state.
    AsyncView view(content, {AppIcon::check, QStringLiteral("Nothing here."), std::nullopt, [&retries] { ++retries; }});
    view.resize(300, 300);
    view.show();
    using V = AsyncValue<std::vector<int>>;
    const std::function<bool(const std::vector<int>&)> isEmpty = [](const auto& v) { return v.empty(); };

    view.showValue(V::loading(), isEmpty);
    EXPECT_EQ(view.state(), AsyncView::State::loading);
    EXPECT_TRUE(view.spinner()->isVisible());
    EXPECT_EQ(view.shownEmptyState(), nullptr);

    view.showValue(V::error(std::make_exception_ptr(StateError(QStringLiteral("disk on fire")))), isEmpty);
    EXPECT_EQ(view.state(), AsyncView::State::error);
    ASSERT_NE(view.shownEmptyState(), nullptr);
    EXPECT_EQ(view.shownEmptyState()->message(), "Bad state: disk on fire");
    view.shownEmptyState()->actionButton()->click();
    EXPECT_EQ(retries, 1);

    view.showValue(V::data({}), isEmpty);
    EXPECT_EQ(view.state(), AsyncView::State::empty);
    EXPECT_EQ(view.shownEmptyState()->message(), "Nothing here.");

    const V rows = V::data({1, 2});
    view.showValue(rows, isEmpty);
    EXPECT_EQ(view.state(), AsyncView::State::data);
    EXPECT_TRUE(content->isVisible());
    // A refresh that keeps the earlier rows does not flash the spinner.
    view.showValue(V::loading().withPreviousOf(rows), isEmpty);
    EXPECT_EQ(view.state(), AsyncView::State::data);

    // With a fixed error text, what showError() is given is not displayed.
    AsyncView fixed(new QWidget, {AppIcon::check, QString(), QStringLiteral("Couldn't load."), {}});
    fixed.showError(QStringLiteral("raw text"));
    EXPECT_EQ(fixed.errorState()->message(), "Couldn't load.");
    EXPECT_EQ(fixed.errorState()->actionButton(), nullptr); // no retry given, no button
}

// A small dialog with an answer of its own.
class NameDialog : public QDialog {
public:
    explicit NameDialog(QWidget* parent) : QDialog(parent), field(new QLineEdit(this)) {}
    // Only an accepted dialog answers, so text typed before an Escape is not returned.
    std::optional<QString> answer() const
    {
        return result() == Accepted ? std::optional<QString>(field->text()) : std::nullopt;
    }
    QLineEdit* field;
};

TEST(AskDialog, AnswersWithoutANestedLoopAndNothingWhenDismissedOrDestroyed)
{
    QWidget window;
    window.resize(400, 300);
    window.show();

    for (const int way : {0, 1, 2}) {
        SCOPED_TRACE(way);
        // Turns null when the dialog is deleted, which makes both the delete below and the later
        // clean-up visible.
        QPointer<NameDialog> dialog = new NameDialog(&window);
        auto task = askDialog(dialog.data());
        // The call came back at once with the dialog up: nobody spun an event loop inside it.
        EXPECT_FALSE(task.isReady());
        EXPECT_TRUE(dialog->isVisible());
        dialog->field->setText(QStringLiteral("Ada"));
        if (way == 0)
            dialog->accept();
        else if (way == 1)
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            delete dialog.data();
        const std::optional<QString> answer = await(std::move(task));
        EXPECT_EQ(answer, way == 0 ? std::optional<QString>(QStringLiteral("Ada")) : std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return dialog.isNull(); })); // deleted after answering
    }

    // The confirm dialog on the same path.
    for (const bool confirm : {true, false}) {
        auto ask = ConfirmActionDialog::ask(&window, QStringLiteral("Delete?"), QStringLiteral("Gone for good."),
            QStringLiteral("Delete"), ConfirmActionDialog::Tone::destructive);
        EXPECT_FALSE(ask.isReady());
        auto* shown = window.findChild<ConfirmActionDialog*>();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->findChild<QLabel*>(QStringLiteral("ConfirmText"))->text(), "Gone for good.");
        (confirm ? shown->confirmButton() : shown->cancelButton())->click();
        EXPECT_EQ(await(std::move(ask)), confirm);
        // Must be gone before the next pass, or the lookup above could find this dialog again.
        ASSERT_TRUE(waitUntil([&] { return window.findChild<ConfirmActionDialog*>() == nullptr; }));
    }
}

TEST(FormDialogFrame, HeadingBodyAndButtonsInOrderEnterConfirmsCancelRejects)
{
    QWidget window;
    window.show();
    for (const bool confirm : {true, false}) {
        SCOPED_TRACE(confirm);
        auto* dialog = new QDialog(&window);
        FormDialogFrame frame(dialog, QStringLiteral("Rename post"));
        auto* field = new QLineEdit(dialog);
        frame.body()->addWidget(field);
        QPushButton* cancel = frame.addButton(QStringLiteral("Cancel"), FormDialogFrame::Button::cancel);
        QPushButton* save = frame.addButton(QStringLiteral("Save"), FormDialogFrame::Button::confirm);
        // The test wires up the confirm button itself. Cancel is left unconnected here, so
        // rejecting is up to the frame.
        QObject::connect(save, &QPushButton::clicked, dialog, &QDialog::accept);

        EXPECT_EQ(dialog->windowTitle(), "Rename post");
        EXPECT_EQ(frame.heading()->text(), "Rename post");
        EXPECT_TRUE(save->isDefault());
        EXPECT_FALSE(cancel->isDefault());
        auto ask = askAccepted(dialog);
        // Positions mean little until the dialog has been shown and laid out. mapTo() then puts
        // widgets with different parents into the dialog's coordinates.
        ASSERT_TRUE(waitUntil([&] { return dialog->isVisible(); }));
        EXPECT_LT(frame.heading()->mapTo(dialog, QPoint()).y(), field->mapTo(dialog, QPoint()).y());
        EXPECT_LT(field->mapTo(dialog, QPoint()).y(), save->mapTo(dialog, QPoint()).y());
        EXPECT_LT(cancel->mapTo(dialog, QPoint()).x(), save->mapTo(dialog, QPoint()).x());
        if (confirm) {
            field->setFocus();
            // The line edit leaves Return to the dialog, which clicks its default button, so this
            // goes through save and its connection.
            QTest::keyClick(field, Qt::Key_Return);
        } else {
            cancel->click();
        }
        EXPECT_EQ(await(std::move(ask)), confirm);
    }
}

class PickSheet : public BottomSheet {
public:
    // The numbers are shares of the window's height: the sheet opens at 0.5 and can be dragged up
    // to 0.8, which gives 300 and 480 in a window 600 high.
    explicit PickSheet(QWidget* window) : BottomSheet(window, {0.5, 0.3, 0.8})
    {
        pick = new QPushButton(QStringLiteral("Pick"), panel());
        body()->addWidget(pick);
        connect(pick, &QPushButton::clicked, this, [this] {
            // Set before accept(), so the answer is complete by the time the sheet reports its
            // result.
            picked = QStringLiteral("blue");
            accept();
        });
    }
    // A dismissed sheet has result 0 and answers nothing, even if a value was picked.
    std::optional<QString> answer() const { return result() ? picked : std::nullopt; }
    QPushButton* pick;
    std::optional<QString> picked;
};

TEST(BottomSheetPanel, OpensAtItsInitialHeightDragsWithinItsLimitsAndAnswers)
{
    QWidget window;
    window.resize(400, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto* sheet = new PickSheet(&window);
    auto ask = askDialog(sheet);
    EXPECT_FALSE(ask.isReady());
    EXPECT_EQ(sheet->geometry(), window.rect()); // the scrim covers the page
    EXPECT_EQ(sheet->panelHeight(), 300);
    EXPECT_EQ(sheet->panel()->geometry().bottom(), window.rect().bottom());

    const QPoint grip = sheet->grip()->rect().center();
    QTest::mousePress(sheet->grip(), Qt::LeftButton, {}, grip);
    // Built by hand so the left button counts as held during the move; the argument before it is
    // empty because a move presses nothing itself. Going 60 up turns 300 into 360.
    QMouseEvent up(QEvent::MouseMove, QPointF(grip.x(), grip.y() - 60),
        sheet->grip()->mapToGlobal(QPointF(grip.x(), grip.y() - 60)), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(sheet->grip(), &up);
    EXPECT_EQ(sheet->panelHeight(), 360);
    // Asks for more than the window is high, so the height stops at 0.8 x 600 = 480.
    QMouseEvent far(QEvent::MouseMove, QPointF(grip.x(), grip.y() - 900),
        sheet->grip()->mapToGlobal(QPointF(grip.x(), grip.y() - 900)), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(sheet->grip(), &far);
    EXPECT_EQ(sheet->panelHeight(), 480); // the highest share
    QTest::mouseRelease(sheet->grip(), Qt::LeftButton);

    window.resize(400, 1000);
    // 480 of 600 is a share of 0.8, so a window 1000 high gives 800.
    EXPECT_EQ(sheet->panelHeight(), 800); // keeps its share of a resized window

    sheet->pick->click();
    EXPECT_EQ(await(std::move(ask)), QStringLiteral("blue"));

    // A click on the scrim dismisses: nothing.
    auto* other = new PickSheet(&window);
    auto dismissed = askDialog(other);
    // The panel opens over the lower half of the window, so a point 10 pixels from the top lies on
    // the scrim.
    QTest::mouseClick(other, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(await(std::move(dismissed)), std::nullopt);
}

} // namespace
} // namespace corvanta
