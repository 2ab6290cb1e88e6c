/*
 * Fills a FormDialogFrame with a heading, a wrapped text and two buttons, and turns the answer
 * into a bool. The constructor ties the confirm button to accept(), and ask() awaits askAccepted()
 * on a new dialog and passes its result on. Callers that use ask() need no handling of the dialog
 * itself.
 */
#include "ui/confirm_action_dialog.h"

#include "ui/dialog_request.h"
#include "ui/form_dialog_frame.h"
#include "ui/kestrum_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

ConfirmActionDialog::ConfirmActionDialog(const QString& title, const QString& text, const QString& confirmLabel,
    Tone tone, const QString& cancelLabel, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ConfirmActionDialog"));
    FormDialogFrame frame(this, title);
    QLabel* heading = frame.heading();
    heading->setObjectName(QStringLiteral("ConfirmTitle"));
    heading->setWordWrap(true);

    auto* body = new QLabel(text, this);
    body->setObjectName(QStringLiteral("ConfirmText"));
    body->setProperty("role", "secondary");
    body->setWordWrap(true);
    // A wrapping label has no firm width of its own; these bounds keep the lines between 320 and
    // 440 pixels.
    body->setMinimumWidth(320);
    body->setMaximumWidth(440);
    frame.body()->addWidget(body);
    frame.body()->addSpacing(4);

    cancel_ = frame.addButton(cancelLabel, FormDialogFrame::Button::cancel);
    // The tone changes just the button's look. Both branches must set confirm_, which the connect
    // below uses.
    if (tone == Tone::destructive) {
        confirm_ = frame.addButton(confirmLabel, FormDialogFrame::Button::text);
        confirm_->setStyleSheet(QStringLiteral("color: %1;").arg(KestrumColors::danger.name()));
    } else {
        confirm_ = frame.addButton(confirmLabel, FormDialogFrame::Button::confirm);
    }

    connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);
}

Task<bool> ConfirmActionDialog::ask(QWidget* parent, const QString& title, const QString& text,
    const QString& confirmLabel, Tone tone, const QString& cancelLabel)
{
    // The coroutine suspends at co_await, so the event loop keeps running while the dialog is
    // open.
    auto ask = askAccepted(new ConfirmActionDialog(title, text, confirmLabel, tone, cancelLabel, parent));
    const bool confirmed = co_await ask;
    co_return confirmed;
}

} // namespace corvanta
