#include "host/desktop_date_time_pickers.h"
#include "support/async_helpers.h"
#include "ui/kestrum_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QTableView>
#include <QTimeEdit>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::waitUntil;

QDialog* openPicker()
{
    QDialog* found = nullptr;
    waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible())
                found = d;
        return found != nullptr;
    });
    return found;
}

template <typename T>
struct Outcome {
    bool done = false;
    std::optional<T> value;
};

template <typename T>
QCoro::Task<void> collect(QCoro::Task<std::optional<T>> task, Outcome<T>& out)
{
    out.value = co_await std::move(task);
    out.done = true;
}

TEST(DesktopDateTimePickersTest, DateIsBoundedAndAnsweredOnAcceptOnly)
{
    DesktopDateTimePickers pickers;
    const QDate first(2026, 3, 1), initial(2026, 3, 5), last(2026, 4, 1);

    Outcome<QDate> picked;
    auto run = collect(pickers.pickDate(first, initial, last), picked);
    QDialog* dialog = openPicker();
    ASSERT_NE(dialog, nullptr);
    auto* calendar = dialog->findChild<QCalendarWidget*>();
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(calendar->selectedDate(), initial);
    calendar->setSelectedDate(QDate(2026, 5, 1)); // beyond the last day: kept inside
    EXPECT_EQ(calendar->selectedDate(), last);
    calendar->setSelectedDate(QDate(2026, 3, 20));
    dialog->accept();
    ASSERT_TRUE(waitUntil([&] { return picked.done; }));
    EXPECT_EQ(picked.value, QDate(2026, 3, 20));

    Outcome<QDate> cancelled;
    auto again = collect(pickers.pickDate(first, initial, last), cancelled);
    dialog = openPicker();
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return cancelled.done; }));
    EXPECT_FALSE(cancelled.value.has_value());
}

// The system speaks Chinese and the application's style sheet is on, as on a user's desktop.
class PickerLooksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        applyKestrumTheme(*qApp);
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    }
    void TearDown() override { QLocale::setDefault(before); }
    QLocale before;
};

TEST_F(PickerLooksTest, CalendarShowsEveryWeekInTheDialogsLanguage)
{
    DesktopDateTimePickers pickers;
    Outcome<QDate> picked;
    // May 2026 spans six calendar rows.
    auto run = collect(pickers.pickDate(QDate(2026, 1, 1), QDate(2026, 5, 31), QDate(2026, 12, 31)), picked);
    QDialog* dialog = openPicker();
    ASSERT_NE(dialog, nullptr);
    auto* calendar = dialog->findChild<QCalendarWidget*>();
    ASSERT_NE(calendar, nullptr);
    auto* view = calendar->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
    ASSERT_NE(view, nullptr);
    const int rows = view->model()->rowCount();
    ASSERT_EQ(rows, 7) << "the day names and six weeks";
    for (int row = 0; row < rows; ++row) {
        SCOPED_TRACE(row);
        EXPECT_LE(view->rowViewportPosition(row) + view->rowHeight(row), view->viewport()->height())
            << "the row lies inside the calendar";
        EXPECT_GE(view->rowHeight(row), view->fontMetrics().height()) << "and is tall enough for its text";
    }

    // Day names and buttons speak the same language.
    QString dayName;
    for (int column = 0; column < view->model()->columnCount() && dayName.isEmpty(); ++column)
        dayName = view->model()->index(0, column).data().toString();
    ASSERT_FALSE(dayName.isEmpty());
    EXPECT_EQ(dayName.at(0).script(), QChar::Script_Latin) << dayName.toStdString();
    QStringList buttons;
    for (QAbstractButton* b : dialog->findChild<QDialogButtonBox*>()->buttons())
        buttons << b->text();
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("OK")}));
    dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return picked.done; }));
}

TEST(DesktopDateTimePickersTest, TimeAnswersHourAndMinute)
{
    DesktopDateTimePickers pickers;
    Outcome<QTime> picked;
    auto run = collect(pickers.pickTime(QTime(9, 7, 33)), picked);
    QDialog* dialog = openPicker();
    ASSERT_NE(dialog, nullptr);
    auto* editor = dialog->findChild<QTimeEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->time(), QTime(9, 7));
    editor->setTime(QTime(18, 45));
    dialog->accept();
    ASSERT_TRUE(waitUntil([&] { return picked.done; }));
    EXPECT_EQ(picked.value, QTime(18, 45));
}

} // namespace
} // namespace corvanta
