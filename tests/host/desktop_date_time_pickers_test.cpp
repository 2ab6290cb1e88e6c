#include "host/desktop_date_time_pickers.h"
#include "support/async_helpers.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDialog>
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
