#include "ui/confirm_action_dialog.h"

#include "ui/dialog_request.h"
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
    setWindowTitle(title);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(12);

    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("ConfirmTitle"));
    heading->setProperty("role", "heading");
    heading->setWordWrap(true);
    layout->addWidget(heading);

    auto* body = new QLabel(text, this);
    body->setObjectName(QStringLiteral("ConfirmText"));
    body->setProperty("role", "secondary");
    body->setWordWrap(true);
    body->setMinimumWidth(320);
    body->setMaximumWidth(440);
    layout->addWidget(body);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    cancel_ = new QPushButton(cancelLabel, this);
    cancel_->setProperty("variant", "text");
    confirm_ = new QPushButton(confirmLabel, this);
    if (tone == Tone::destructive) {
        confirm_->setProperty("variant", "text");
        confirm_->setStyleSheet(QStringLiteral("color: %1;").arg(KestrumColors::danger.name()));
    } else {
        confirm_->setProperty("variant", "filled");
        confirm_->setDefault(true);
    }
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);
    layout->addSpacing(4);
    layout->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);
}

Task<bool> ConfirmActionDialog::ask(QWidget* parent, const QString& title, const QString& text,
    const QString& confirmLabel, Tone tone, const QString& cancelLabel)
{
    auto ask = askAccepted(new ConfirmActionDialog(title, text, confirmLabel, tone, cancelLabel, parent));
    const bool confirmed = co_await ask;
    co_return confirmed;
}

} // namespace corvanta
