#include "host/desktop_date_time_pickers.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCoroSignal>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPointer>
#include <QTimeEdit>
#include <QVBoxLayout>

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
