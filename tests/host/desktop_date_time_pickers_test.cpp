/*
 * Runs the date and time pickers as coroutines and plays the user from outside. collect() starts a
 * pick and files its answer in an Outcome, openPicker() finds the dialog that appeared, and the
 * test edits, accepts or rejects it and then waits for the outcome to be done. The fixture adds
 * the application theme and a Chinese default locale; its tests measure rows and read pixels from
 * grabbed widgets, because clipped weeks, wrong colours and undimmed days show only in what is
 * drawn.
 */
#include "host/desktop_date_time_pickers.h"
#include "support/async_helpers.h"
#include "ui/kestrum_theme.h"

#include <QAbstractButton>
#include <algorithm>
#include <QApplication>
#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QTest>
#include <QTableView>
#include <QTimeEdit>
#include <QToolButton>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::waitUntil;

// Waits for a visible top-level dialog and can return null, so callers check the result. It does
// not tell dialogs apart, so only one should be on screen when it is called.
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

// done is kept apart from value because a cancelled pick also answers, with an empty value.
template <typename T>
struct Outcome {
    bool done = false;
    std::optional<T> value;
};

// Starts running at once, as QCoro tasks do, and continues when the picker answers. It writes
// through a reference, so the outcome has to outlive the coroutine; done is set last, so whoever
// sees it finds the value in place.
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
    // The answer is the day selected last, not the initial 5 March or the 1 April that the
    // out-of-range selection was held to.
    EXPECT_EQ(picked.value, QDate(2026, 3, 20));

    Outcome<QDate> cancelled;
    auto again = collect(pickers.pickDate(first, initial, last), cancelled);
    dialog = openPicker();
    ASSERT_NE(dialog, nullptr);
    // The initial day is still selected here, yet rejecting answers with no date instead of that
    // day.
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

    // Opens the date picker on May 2026, which spans six calendar rows, with its last day (on
    // the sixth) selected; the calendar once its dialog is on screen.
    QCalendarWidget* openSixWeekMonth()
    {
        // Clears the last outcome, since a done flag left from an earlier pick would let
        // closePicker() return before this one has ended. 1 May 2026 is a Friday: in weeks that
        // start on Sunday five cells precede it, and 5 + 31 = 36 is one more than five rows hold,
        // so the 31st falls on the sixth.
        picked = {};
        run.emplace(collect(pickers.pickDate(QDate(2026, 1, 1), QDate(2026, 5, 31), QDate(2026, 12, 31)), picked));
        dialog = openPicker();
        if (!dialog || !QTest::qWaitForWindowExposed(dialog))
            return nullptr;
        return dialog->findChild<QCalendarWidget*>();
    }
    // Rejects the dialog and waits for the coroutine to end, so that it no longer writes to picked
    // when the fixture goes away or the next pick starts.
    void closePicker()
    {
        dialog->reject();
        ASSERT_TRUE(waitUntil([&] { return picked.done; }));
    }

    // Built with the fixture, ahead of SetUp(), so it holds the default locale from before the
    // change.
    QLocale before;
    DesktopDateTimePickers pickers;
    Outcome<QDate> picked;
    std::optional<QCoro::Task<void>> run;
    QDialog* dialog = nullptr;
};

// Qt marks weekends in pure red, whatever the palette.
bool pureRed(const QColor& c)
{
    // The limits leave some room around full red: (255, 0, 0) counts, a softer (220, 90, 90) does
    // not.
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
}

TEST_F(PickerLooksTest, CalendarShowsEveryWeekInTheDialogsLanguage)
{
    QCalendarWidget* calendar = openSixWeekMonth();
    ASSERT_NE(calendar, nullptr);
    auto* view = calendar->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
    ASSERT_NE(view, nullptr);
    const int rows = view->model()->rowCount();
    ASSERT_EQ(rows, 7) << "the day names and six weeks";
    for (int row = 0; row < rows; ++row) {
        SCOPED_TRACE(row);
        EXPECT_GE(view->rowViewportPosition(row), 0) << "the row's top is not scrolled away";
        EXPECT_LE(view->rowViewportPosition(row) + view->rowHeight(row), view->viewport()->height())
            << "the row's bottom lies inside the calendar";
        EXPECT_GE(view->rowHeight(row), view->fontMetrics().height()) << "and it is tall enough for its text";
    }

    // Day names and buttons speak the same language.
    QString dayName;
    // Takes the first header cell that has text, so an empty leading column does not matter.
    for (int column = 0; column < view->model()->columnCount() && dayName.isEmpty(); ++column)
        dayName = view->model()->index(0, column).data().toString();
    ASSERT_FALSE(dayName.isEmpty());
    // A Chinese day name would start with a Han character, so a Latin one shows that the calendar
    // does not follow the default locale.
    EXPECT_EQ(dayName.at(0).script(), QChar::Script_Latin) << dayName.toStdString();
    QStringList buttons;
    for (QAbstractButton* b : dialog->findChild<QDialogButtonBox*>()->buttons())
        buttons << b->text();
    // Sorted so that the order in which the box lists its buttons plays no part.
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("OK")}));
    closePicker();
}

TEST_F(PickerLooksTest, CalendarTakesTheApplicationsColours)
{
    QCalendarWidget* calendar = openSixWeekMonth();
    ASSERT_NE(calendar, nullptr);
    const QPalette theme = kestrumPalette();

    // The month bar lies on the theme's raised surface, not on the highlight colour.
    auto* bar = calendar->findChild<QWidget*>(QStringLiteral("qt_calendar_navigationbar"));
    ASSERT_NE(bar, nullptr);
    const QImage barImage = bar->grab().toImage();
    // Sampled one pixel below the top edge, to meet the bar's background and not the month and
    // year in its middle.
    EXPECT_EQ(barImage.pixelColor(barImage.width() / 2, 1), theme.color(QPalette::AlternateBase));

    // The month arrows and the weekend days are drawn in the theme's text colours.
    for (const char* name : {"qt_calendar_prevmonth", "qt_calendar_nextmonth"}) {
        SCOPED_TRACE(name);
        auto* arrow = calendar->findChild<QToolButton*>(QString::fromLatin1(name));
        ASSERT_NE(arrow, nullptr);
        const QImage icon = arrow->icon().pixmap(arrow->iconSize()).toImage();
        int inked = 0;
        // Only fully opaque pixels are compared, because the smoothed edges of the arrow are
        // partly transparent.
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                if (const QColor c = icon.pixelColor(x, y); c.alpha() == 255) {
                    ++inked;
                    EXPECT_EQ(c.rgb(), theme.color(QPalette::ButtonText).rgb()) << x << "," << y;
                }
        // Without this an empty icon would pass, as the loop would have had nothing to compare.
        EXPECT_GT(inked, 0) << "the arrow shows";
    }
    const QImage grid = calendar->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"))->grab().toImage();
    int red = 0;
    for (int y = 0; y < grid.height(); ++y)
        for (int x = 0; x < grid.width(); ++x)
            red += pureRed(grid.pixelColor(x, y)) ? 1 : 0;
    EXPECT_EQ(red, 0) << "no weekend marks in Qt's red";
    closePicker();
}

// The brightest ink in `rect` of `image`: a day's digits in the colour they are drawn in.
int brightestInk(const QImage& image, const QRect& rect)
{
    // Takes the digits to be lighter than their cell; on a light background this would measure the
    // background instead.
    int brightest = 0;
    // QRect's bottom() and right() are the last pixels inside the rectangle, hence the inclusive
    // comparisons.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            brightest = std::max(brightest, image.pixelColor(x, y).lightness());
    return brightest;
}

// The other months' days and the days before the first allowed one are drawn dimmer than
// every day that can be chosen.
TEST_F(PickerLooksTest, DaysThatCannotBeChosenLookUnavailable)
{
    // Opens its own range instead of using openSixWeekMonth(), because the first allowed day has
    // to fall inside the month shown for some of its days to be disabled.
    picked = {};
    run.emplace(collect(pickers.pickDate(QDate(2026, 5, 10), QDate(2026, 5, 20), QDate(2026, 12, 31)), picked));
    dialog = openPicker();
    ASSERT_TRUE(dialog && QTest::qWaitForWindowExposed(dialog));
    auto* view = dialog->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
    ASSERT_NE(view, nullptr);
    const QImage grid = view->grab().toImage();
    int dimmestChoosable = 255;
    int brightestUnavailable = 0;
    int unavailable = 0;
    // Row 0 holds the day names.
    for (int row = 1; row < view->model()->rowCount(); ++row) {
        for (int column = 0; column < view->model()->columnCount(); ++column) {
            const QModelIndex index = view->model()->index(row, column);
            const int day = index.data().toInt();
            // A cell gives only a day number, so its row decides the month. May has no day above
            // 20 in the first two week rows and none below 15 from the fifth on: a 28 in row 1 is
            // April's, a 3 in row 6 is June's.
            const bool otherMonth = (row <= 2 && day > 20) || (row >= 5 && day < 15);
            if (!otherMonth && day == 20)
                continue; // the selected day has its own fill
            // Trimmed by two pixels on each side to keep the cell's edges out of the measurement.
            const QRect cell = view->visualRect(index).adjusted(2, 2, -2, -2);
            const int ink = brightestInk(grid, cell);
            if (otherMonth || day < 10) {
                ++unavailable;
                // Only May 1-9 have to be disabled in the model as well; days of other months are
                // judged by their ink alone.
                EXPECT_FALSE(!otherMonth && index.flags().testFlag(Qt::ItemIsEnabled)) << day;
                brightestUnavailable = std::max(brightestUnavailable, ink);
            } else {
                dimmestChoosable = std::min(dimmestChoosable, ink);
            }
        }
    }
    // May itself gives nine such days, so a higher count shows that days of the neighbouring
    // months were measured too.
    EXPECT_GT(unavailable, 9) << "May 2026 opens on a Friday: April's last days and May 1-9";
    // Compares the worst cases with a margin of 40 on the 0-255 lightness scale: if the brightest
    // unavailable day reaches 150, the dimmest choosable one has to be above 190.
    EXPECT_LT(brightestUnavailable + 40, dimmestChoosable)
        << "unavailable days are drawn as brightly as the days that can be chosen";
    closePicker();
}

// Writes the date picker on the themed application, in English and under a Chinese system
// locale, to CORVANTA_SCREENSHOT_DIR when it is set.
TEST_F(PickerLooksTest, Screenshots)
{
    const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "CORVANTA_SCREENSHOT_DIR not set";
    for (const QLocale& locale :
        {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::Chinese, QLocale::China)}) {
        // Set before the picker opens, so that the dialog is built under this locale; TearDown()
        // restores the earlier default.
        QLocale::setDefault(locale);
        ASSERT_NE(openSixWeekMonth(), nullptr);
        // The locale name keeps the two files apart: date-picker-en_US.png and
        // date-picker-zh_CN.png.
        ASSERT_TRUE(dialog->grab().save(QDir(dir).filePath(QStringLiteral("date-picker-%1.png").arg(locale.name()))));
        closePicker();
    }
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
    // The 33 seconds are dropped: the editor holds 09:07:00.
    EXPECT_EQ(editor->time(), QTime(9, 7));
    editor->setTime(QTime(18, 45));
    dialog->accept();
    ASSERT_TRUE(waitUntil([&] { return picked.done; }));
    EXPECT_EQ(picked.value, QTime(18, 45));
}

} // namespace
} // namespace corvanta
