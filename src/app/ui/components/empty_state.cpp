/*
 * Builds a placeholder as one centred column, put together entirely in the constructor: icon,
 * message and, when there is something to run, a button. The message label is kept so that
 * message() can read the text back from it. A click runs the callback through runGuarded().
 */
#include "ui/components/empty_state.h"

#include "core/task.h"
#include "ui/kestrum_theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace corvanta {

EmptyState::EmptyState(AppIcon icon, const QString& message, std::optional<QString> actionLabel,
    std::function<void()> onAction, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("EmptyState"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    // Given more room than it needs, the group stays together in the middle.
    layout->addStretch(1);

    auto* iconLabel = new QLabel(this);
    iconLabel->setPixmap(appIcon(icon, KestrumColors::muted, false, 40).pixmap(40, 40));
    iconLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(iconLabel, 0, Qt::AlignHCenter);
    layout->addSpacing(12);

    message_ = new QLabel(message, this);
    message_->setProperty("role", "secondary");
    message_->setAlignment(Qt::AlignCenter);
    // The minimum width set below is the one-line width plus 8 pixels, capped at 360: a 200-pixel
    // message gets 208, a 500-pixel one gets 360 and wraps.
    message_->setWordWrap(true);
    // Wrapped labels ask for too little width inside a minimal layout; short messages keep one line.
    message_->setMinimumWidth(std::min(message_->fontMetrics().horizontalAdvance(message) + 8, 360));
    layout->addWidget(message_);

    if (actionLabel && onAction) {
        layout->addSpacing(16);
        button_ = new QPushButton(*actionLabel, this);
        button_->setProperty("variant", "filled");
        button_->setCursor(Qt::PointingHandCursor);
        // The lambda holds its own copy of the callback, so it stays valid for as long as the
        // connection does.
        connect(button_, &QPushButton::clicked, this, [onAction] { runGuarded(onAction); });
        layout->addWidget(button_, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
}

QString EmptyState::message() const
{
    return message_->text();
}

} // namespace corvanta
