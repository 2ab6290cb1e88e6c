#include "host/desktop_date_time_pickers.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCoroSignal>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QIconEngine>
#include <QLayout>
#include <QPainter>
#include <QPointer>
#include <QTableView>
#include <QTextCharFormat>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace corvanta {

namespace {

// The application speaks English outside its sign-in screen; the pickers do too, whatever the
// system's language, so day names and buttons never mix two languages in one dialog.
QLocale pickerLocale()
{
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

QDialog* pickerDialog(const QString& title, QWidget* editor)
{
    auto* dialog = new QDialog(QApplication::activeWindow());
    dialog->setWindowTitle(title);
    dialog->setLocale(pickerLocale());
    auto* layout = new QVBoxLayout(dialog);
    editor->setParent(dialog);
    editor->setLocale(pickerLocale());
    layout->addWidget(editor);
    // Named here rather than standard buttons, whose texts a desktop theme may translate.
    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return dialog;
}

// A chevron in the application's text colour, drawn at whatever size the button asks for.
class ChevronIcon final : public QIconEngine {
public:
    ChevronIcon(bool pointsLeft, QColor normal, QColor disabled)
        : pointsLeft_(pointsLeft), normal_(normal), disabled_(disabled)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        const qreal side = std::min(rect.width(), rect.height()) * 0.5;
        const QPointF centre = QRectF(rect).center();
        const qreal reach = pointsLeft_ ? side / 4 : -side / 4;
        const QPointF points[] = {centre + QPointF(reach, -side / 2), centre + QPointF(-reach, 0),
            centre + QPointF(reach, side / 2)};
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(mode == QIcon::Disabled ? disabled_ : normal_, std::max(1.5, side / 4), Qt::SolidLine,
            Qt::RoundCap, Qt::RoundJoin));
        painter->drawPolyline(points, 3);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        QPixmap pixmap(size * scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, pixmap.rect(), mode, state);
        painter.end();
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }

    QIconEngine* clone() const override { return new ChevronIcon(*this); }

private:
    bool pointsLeft_;
    QColor normal_;
    QColor disabled_;
};

// Days that cannot be chosen look it: the other months' days take the disabled text colour of
// the calendar's palette, and Qt draws the days outside the allowed range in the enabled text
// colour unless told otherwise. The grid shows at most six weeks, so the six weeks on either
// side of the range are all it can show of them.
void markUnavailableDays(QCalendarWidget* calendar)
{
    QTextCharFormat unavailable;
    unavailable.setForeground(calendar->palette().brush(QPalette::Disabled, QPalette::Text));
    constexpr int shown = 6 * 7;
    for (int day = 1; day <= shown; ++day) {
        calendar->setDateTextFormat(calendar->minimumDate().addDays(-day), unavailable);
        calendar->setDateTextFormat(calendar->maximumDate().addDays(day), unavailable);
    }
}

// Qt's calendar paints its month bar in the highlight colour with bright green arrows, marks
// weekends in pure red, and sizes itself without the frame the style sheet gives its grid, so
// its last week is cut. Here it takes the application's colours and room for the day names and
// six whole weeks. Called once the calendar is in its dialog: the dialog's locale resets the
// month bar.
void fitCalendar(QCalendarWidget* calendar)
{
    calendar->ensurePolished();
    const QPalette palette = calendar->palette();
    calendar->setStyleSheet(
        QStringLiteral("QWidget#qt_calendar_navigationbar { background: palette(alternate-base); }"));
    QTextCharFormat weekend = calendar->weekdayTextFormat(Qt::Saturday);
    weekend.setForeground(palette.brush(QPalette::Text));
    calendar->setWeekdayTextFormat(Qt::Saturday, weekend);
    calendar->setWeekdayTextFormat(Qt::Sunday, weekend);
    const QColor arrow = palette.color(QPalette::ButtonText);
    const QColor arrowDisabled = palette.color(QPalette::Disabled, QPalette::ButtonText);
    const bool rtl = calendar->layoutDirection() == Qt::RightToLeft;
    if (auto* previous = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_prevmonth")))
        previous->setIcon(QIcon(new ChevronIcon(!rtl, arrow, arrowDisabled)));
    if (auto* next = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_nextmonth")))
        next->setIcon(QIcon(new ChevronIcon(rtl, arrow, arrowDisabled)));

    markUnavailableDays(calendar);

    auto* grid = calendar->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
    auto* bar = calendar->findChild<QWidget*>(QStringLiteral("qt_calendar_navigationbar"));
    if (!grid || !bar)
        return;
    calendar->ensurePolished();
    // The day names and six weeks, each a line of text with some air.
    constexpr int rows = 7;
    const int row = std::max(grid->verticalHeader()->minimumSectionSize(), grid->fontMetrics().height() + 8);
    grid->verticalHeader()->setMinimumSectionSize(row);
    int chrome = calendar->contentsMargins().top() + calendar->contentsMargins().bottom();
    if (const QLayout* layout = calendar->layout())
        chrome += layout->contentsMargins().top() + layout->contentsMargins().bottom() + std::max(0, layout->spacing());
    calendar->setMinimumHeight(chrome + bar->sizeHint().height() + 2 * grid->frameWidth() + rows * row);
}

// Opens the dialog and waits for it; true only when it was accepted and still exists.
QCoro::Task<bool> accepted(QPointer<QDialog> dialog)
{
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    co_return dialog&& result == QDialog::Accepted;
}

} // namespace

QCoro::Task<std::optional<QDate>> DesktopDateTimePickers::pickDate(QDate first, QDate initial, QDate last)
{
    auto* calendar = new QCalendarWidget;
    calendar->setDateRange(first, last);
    calendar->setSelectedDate(initial);
    QPointer<QDialog> dialog = pickerDialog(QStringLiteral("Pick a date"), calendar);
    fitCalendar(calendar);
    QObject::connect(calendar, &QCalendarWidget::activated, dialog.data(), &QDialog::accept);
    auto wait = accepted(dialog);
    const bool ok = co_await wait;
    if (!dialog)
        co_return std::nullopt;
    const QDate picked = calendar->selectedDate();
    dialog->deleteLater();
    if (!ok)
        co_return std::nullopt;
    co_return picked;
}

QCoro::Task<std::optional<QTime>> DesktopDateTimePickers::pickTime(QTime initial)
{
    auto* editor = new QTimeEdit(QTime(initial.hour(), initial.minute()));
    editor->setDisplayFormat(QStringLiteral("HH:mm"));
    QPointer<QDialog> dialog = pickerDialog(QStringLiteral("Pick a time"), editor);
    auto wait = accepted(dialog);
    const bool ok = co_await wait;
    if (!dialog)
        co_return std::nullopt;
    const QTime picked = editor->time();
    dialog->deleteLater();
    if (!ok)
        co_return std::nullopt;
    co_return QTime(picked.hour(), picked.minute());
}

} // namespace corvanta
