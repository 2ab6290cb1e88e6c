#include "ui/components/transient_message_overlay.h"

#include "core/task.h"
#include "ui/app_icons.h"
#include "ui/kestrum_theme.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace corvanta {

TransientMessageOverlay::TransientMessageOverlay(QWidget* window, OneShotTimerFactory timers)
    : QFrame(window), timer_(timers())
{
    setObjectName(QStringLiteral("TransientMessage"));
    setStyleSheet(
        QStringLiteral("QFrame#TransientMessage { background: %1; border: 1px solid %2; border-radius: 10px; }")
            .arg(KestrumColors::cardRaised.name(), KestrumColors::border.name()));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 6);
    shadow->setColor(QColor(0, 0, 0, 140));
    setGraphicsEffect(shadow);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, 8, 8);
    layout->setSpacing(8);
    text_ = new QLabel(this);
    text_->setWordWrap(true);
    text_->setMinimumHeight(32);
    layout->addWidget(text_, 1);
    action_ = new QPushButton(this);
    action_->setProperty("variant", "text");
    action_->setCursor(Qt::PointingHandCursor);
    layout->addWidget(action_);
    close_ = new QToolButton(this);
    close_->setIcon(appIcon(AppIcon::close, KestrumColors::textSecondary, false, 18));
    close_->setToolTip(QStringLiteral("Dismiss"));
    close_->setCursor(Qt::PointingHandCursor);
    layout->addWidget(close_);

    connect(close_, &QToolButton::clicked, this, &TransientMessageOverlay::dismiss);
    connect(action_, &QPushButton::clicked, this, [this] {
        auto callback = onAction_;
        dismiss();
        if (callback)
            runGuarded(callback);
    });

    window->installEventFilter(this);
    hide();
}

void TransientMessageOverlay::showMessage(const TransientMessage& message)
{
    text_->setText(message.text);
    onAction_ = message.action ? message.action->onPressed : std::function<void()>();
    action_->setVisible(message.action.has_value());
    if (message.action)
        action_->setText(message.action->label);
    close_->setVisible(message.showCloseIcon);
    timer_->stop();
    pendingMs_ = message.durationMs == TransientMessage::kUntilDismissed ? -1 : std::max(0, message.durationMs);
    show();
    raise();
    reposition();
    countDownWhenUncovered();
}

void TransientMessageOverlay::dismiss()
{
    timer_->stop();
    pendingMs_ = -1;
    stopWatchingCover();
    onAction_ = nullptr;
    hide();
}

void TransientMessageOverlay::countDownWhenUncovered()
{
    if (pendingMs_ < 0)
        return;
    // A dialog over the window (all of it on a small screen) would let the message run out
    // unseen.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != window() && modal->isVisible()) {
        if (modal != cover_) {
            stopWatchingCover();
            cover_ = modal;
            modal->installEventFilter(this);
            connect(modal, &QObject::destroyed, this, &TransientMessageOverlay::countDownWhenUncovered,
                Qt::QueuedConnection);
        }
        return;
    }
    stopWatchingCover();
    if (topLevel_ != window()) {
        if (topLevel_)
            topLevel_->removeEventFilter(this);
        topLevel_ = window();
        topLevel_->installEventFilter(this);
    }
    timer_->start(pendingMs_, [this] { dismiss(); });
    pendingMs_ = -1;
}

void TransientMessageOverlay::holdTimeUnderCover()
{
    if (!timer_->isActive())
        return;
    pendingMs_ = std::max(0, timer_->remainingMs());
    timer_->stop();
    // Once the dialog is up and on the modal stack, its closing gives the time back.
    QMetaObject::invokeMethod(this, &TransientMessageOverlay::countDownWhenUncovered, Qt::QueuedConnection);
}

void TransientMessageOverlay::stopWatchingCover()
{
    if (!cover_)
        return;
    cover_->removeEventFilter(this);
    disconnect(cover_, &QObject::destroyed, this, nullptr);
    cover_ = nullptr;
}

QString TransientMessageOverlay::text() const
{
    return text_->text();
}

bool TransientMessageOverlay::eventFilter(QObject* watched, QEvent* event)
{
    // Checked once the dialog has left the modal stack (another may have opened over it).
    if (watched == cover_ && event->type() == QEvent::Hide)
        QMetaObject::invokeMethod(this, &TransientMessageOverlay::countDownWhenUncovered, Qt::QueuedConnection);
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        reposition();
    if (watched == topLevel_ && event->type() == QEvent::WindowBlocked)
        holdTimeUnderCover();
    return QFrame::eventFilter(watched, event);
}

void TransientMessageOverlay::reposition()
{
    QWidget* window = parentWidget();
    if (!window)
        return;
    const int width = std::min(560, std::max(200, window->width() - 48));
    setFixedWidth(width);
    adjustSize();
    // Clear of the bottom bar on narrow windows.
    const int bottomGap = window->width() < 900 ? 64 + 16 : 24;
    move((window->width() - width) / 2, window->height() - height() - bottomGap);
    raise();
}

void OverlayMessageHost::show(const TransientMessage& message)
{
    if (overlay_)
        overlay_->showMessage(message);
}

void OverlayMessageHost::hideCurrent()
{
    if (overlay_)
        overlay_->dismiss();
}

} // namespace corvanta
