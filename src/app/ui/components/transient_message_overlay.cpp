#include "ui/components/transient_message_overlay.h"

#include "core/task.h"
#include "ui/app_icons.h"
#include "ui/kestrum_theme.h"
#include "ui/scrim_overlay.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <algorithm>

namespace corvanta {

void keepClearOfMessages(QWidget* control)
{
    control->setProperty("keepClearOfMessages", true);
}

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
    if (!current_) {
        present(message, false);
        return;
    }
    // A message that waits has not been read yet: the new one comes after it. Nor is an action
    // that only its reader ends taken away by what comes next.
    const bool queueing = isHidden() || !waiting_.empty() || currentWaited_ ||
        (currentMessage_.action && currentMessage_.durationMs == TransientMessage::kUntilDismissed);
    const bool failure = reportsFailureOrLoss(message);
    if (failure && !reportsFailureOrLoss(currentMessage_)) {
        // The ordinary message it goes ahead of comes back after it, with what is left of its time;
        // one raised straight onto the screen with a time is replaced as any new message replaces it.
        if (queueing || currentMessage_.durationMs == TransientMessage::kUntilDismissed)
            waiting_.push_front(whatIsLeftOfCurrent());
        present(message, queueing);
        return;
    }
    if (!queueing) {
        present(message, false);
        return;
    }
    if (failure) {
        // Behind the failures raised before it, ahead of every ordinary message.
        const auto firstOrdinary = std::find_if(waiting_.begin(), waiting_.end(),
            [](const TransientMessage& waiting) { return !reportsFailureOrLoss(waiting); });
        waiting_.insert(firstOrdinary, message);
        updateCloseButton();
        return;
    }
    // Of the ordinary messages not read yet only the newest of a kind is kept; one with an action
    // (an Undo) stands for nothing but itself.
    const QString kind = noticeKind(message.text);
    const auto sameKind = [&kind, &message](const TransientMessage& other) {
        return !message.action && !other.action && !reportsFailureOrLoss(other) && noticeKind(other.text) == kind;
    };
    waiting_.erase(std::remove_if(waiting_.begin(), waiting_.end(), sameKind), waiting_.end());
    if (isHidden() && sameKind(currentMessage_)) {
        present(message, true);
        return;
    }
    waiting_.push_back(message);
    updateCloseButton();
}

TransientMessage TransientMessageOverlay::whatIsLeftOfCurrent() const
{
    TransientMessage left = currentMessage_;
    if (left.durationMs == TransientMessage::kUntilDismissed)
        return left;
    if (timer_->isActive())
        left.durationMs = std::max(0, timer_->remainingMs());
    else if (pendingMs_ >= 0)
        left.durationMs = pendingMs_;
    return left;
}

void TransientMessageOverlay::present(const TransientMessage& message, bool waited)
{
    currentMessage_ = message;
    // A failure is not replaced before its time either: what comes after it waits.
    currentWaited_ = waited || reportsFailureOrLoss(message);
    text_->setText(message.text);
    onAction_ = message.action ? message.action->onPressed : std::function<void()>();
    action_->setVisible(message.action.has_value());
    if (message.action)
        action_->setText(message.action->label);
    timer_->stop();
    pendingMs_ = message.durationMs == TransientMessage::kUntilDismissed ? -1 : std::max(0, message.durationMs);
    current_ = true;
    updateCloseButton();
    showWhenUncovered();
}

void TransientMessageOverlay::updateCloseButton()
{
    // One that no time ends always offers a way to end it.
    const bool untimed = currentMessage_.durationMs == TransientMessage::kUntilDismissed;
    close_->setVisible(current_ && (currentMessage_.showCloseIcon || untimed));
}

void TransientMessageOverlay::dismiss()
{
    timer_->stop();
    pendingMs_ = -1;
    current_ = false;
    currentMessage_ = TransientMessage();
    stopWatchingCover();
    onAction_ = nullptr;
    hide();
    if (!waiting_.empty()) {
        const TransientMessage next = std::move(waiting_.front());
        waiting_.pop_front();
        present(next, true);
    }
    if (!holdsStrip())
        releaseStrip();
}

void TransientMessageOverlay::dismissShown()
{
    const bool lastingAction =
        currentMessage_.action && currentMessage_.durationMs == TransientMessage::kUntilDismissed;
    if (current_ && !isHidden() && !currentWaited_ && !lastingAction)
        dismiss();
}

void TransientMessageOverlay::placeAgain()
{
    if (isVisible())
        reposition();
}

void TransientMessageOverlay::showWhenUncovered()
{
    if (!current_)
        return;
    watchTopLevel();
    // Drawn over a dialog it would cover what the dialog asks; left counting, it would run out
    // unseen.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != window() && modal->isVisible()) {
        currentWaited_ = true;
        hide();
        if (modal != cover_) {
            stopWatchingCover();
            cover_ = modal;
            modal->installEventFilter(this);
            connect(modal, &QObject::destroyed, this, &TransientMessageOverlay::showWhenUncovered,
                Qt::QueuedConnection);
        }
        return;
    }
    stopWatchingCover();
    // A panel's closing sends its window the event that brings the message back.
    if (panelOpen()) {
        currentWaited_ = true;
        holdTime();
        hide();
        return;
    }
    show();
    reposition();
    if (pendingMs_ >= 0 && !timer_->isActive()) {
        timer_->start(pendingMs_, [this] { dismiss(); });
        pendingMs_ = -1;
    }
}

void TransientMessageOverlay::watchTopLevel()
{
    if (topLevel_ == window())
        return;
    if (topLevel_)
        topLevel_->removeEventFilter(this);
    topLevel_ = window();
    topLevel_->installEventFilter(this);
}

void TransientMessageOverlay::holdTime()
{
    if (!timer_->isActive())
        return;
    pendingMs_ = std::max(0, timer_->remainingMs());
    timer_->stop();
}

bool TransientMessageOverlay::panelOpen() const
{
    const QList<ScrimOverlay*> panels = window()->findChildren<ScrimOverlay*>();
    return std::any_of(panels.begin(), panels.end(), [](ScrimOverlay* panel) { return panel->isOpen(); });
}

void TransientMessageOverlay::holdUnderCover()
{
    if (!current_)
        return;
    currentWaited_ = true;
    holdTime();
    hide();
    // Once the dialog is up and on the modal stack, its closing brings the message back.
    QMetaObject::invokeMethod(this, &TransientMessageOverlay::showWhenUncovered, Qt::QueuedConnection);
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
    const QEvent::Type type = event->type();
    // Checked once the dialog has left the modal stack (another may have opened over it).
    if (watched == cover_ && type == QEvent::Hide)
        QMetaObject::invokeMethod(this, &TransientMessageOverlay::showWhenUncovered, Qt::QueuedConnection);
    if (watched == parentWidget() && (type == QEvent::Resize || type == QEvent::LayoutRequest))
        placeAgain();
    if (watched == topLevel_ && type == QEvent::WindowBlocked)
        holdUnderCover();
    if (watched == topLevel_ && type == ScrimOverlay::openedOrClosedEvent())
        showWhenUncovered();
    if ((type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show || type == QEvent::Hide) &&
        keptClear_.contains(qobject_cast<QWidget*>(watched)))
        QMetaObject::invokeMethod(this, &TransientMessageOverlay::placeAgain, Qt::QueuedConnection);
    return QFrame::eventFilter(watched, event);
}

bool TransientMessageOverlay::holdsStrip() const
{
    return current_ && currentMessage_.durationMs == TransientMessage::kUntilDismissed && parentWidget() &&
        parentWidget()->layout();
}

void TransientMessageOverlay::reserveStrip(int height)
{
    QWidget* host = parentWidget();
    QLayout* layout = host ? host->layout() : nullptr;
    if (!layout || height == stripHeight_)
        return;
    if (stripHeight_ == 0)
        marginsWithoutStrip_ = layout->contentsMargins();
    // What the page showed at its bottom stays in sight: each scrolled view that loses height
    // scrolls on by as much.
    struct Shrinking {
        QPointer<QAbstractScrollArea> area;
        int height;
    };
    std::vector<Shrinking> areas;
    for (QAbstractScrollArea* area : host->findChildren<QAbstractScrollArea*>())
        if (area->isVisible())
            areas.push_back({area, area->viewport()->height()});
    QMargins margins = marginsWithoutStrip_;
    margins.setBottom(margins.bottom() + height);
    layout->setContentsMargins(margins);
    stripHeight_ = height;
    layout->activate();
    for (const Shrinking& shrinking : areas) {
        if (!shrinking.area)
            continue;
        const int lost = shrinking.height - shrinking.area->viewport()->height();
        if (lost > 0)
            shrinking.area->verticalScrollBar()->setValue(shrinking.area->verticalScrollBar()->value() + lost);
    }
}

void TransientMessageOverlay::releaseStrip()
{
    QWidget* host = parentWidget();
    if (stripHeight_ == 0 || !host || !host->layout())
        return;
    host->layout()->setContentsMargins(marginsWithoutStrip_);
    stripHeight_ = 0;
}

void TransientMessageOverlay::reposition()
{
    QWidget* host = parentWidget();
    if (!host)
        return;
    constexpr int kMargin = 16;
    constexpr int kGap = 12;
    // Narrower than this a message beside a control would wrap into a column.
    constexpr int kMinWidthBeside = 280;
    const auto heightAt = [this](int width) {
        return hasHeightForWidth() ? heightForWidth(width) : sizeHint().height();
    };
    const int width = std::min(560, std::max(200, host->width() - 48));
    if (holdsStrip()) {
        // One that only its reader ends would lie over the page for as long as it is up: it takes
        // a strip of its own below the page instead.
        constexpr int kStripGap = 8;
        const int height = heightAt(width);
        reserveStrip(height + 2 * kStripGap);
        setFixedWidth(width);
        resize(width, height);
        move((host->width() - width) / 2, host->height() - height - kStripGap);
        raise();
        return;
    }
    releaseStrip();
    // Clear of the bottom bar on narrow windows.
    const int bottomGap = host->width() < 900 ? 64 + 16 : 24;
    int height = heightAt(width);
    QRect place((host->width() - width) / 2, host->height() - height - bottomGap, width, height);

    keptClear_.removeAll(nullptr);
    QList<QRect> clears;
    for (QWidget* control : host->findChildren<QWidget*>()) {
        if (!control->property("keepClearOfMessages").toBool())
            continue;
        if (!keptClear_.contains(control)) {
            keptClear_.append(control);
            control->installEventFilter(this);
        }
        if (control->isVisible())
            clears.append(QRect(control->mapTo(host, QPoint()), control->size()).adjusted(-kGap, -kGap, kGap, kGap));
    }
    // Moved clear of one area it may meet another (a floating button above a bottom bar): places
    // again until it meets none. Each move only narrows it or lifts it, so this ends.
    for (int pass = 0; pass <= clears.size(); ++pass) {
        bool moved = false;
        for (const QRect& clear : clears) {
            if (!place.intersects(clear))
                continue;
            moved = true;
            // Beside the area while there is room for a readable line, else above it.
            const int room = clear.left() - kMargin;
            if (room >= kMinWidthBeside) {
                const int besideWidth = std::min(place.width(), room);
                height = heightAt(besideWidth);
                const int left = std::max(kMargin, std::min(place.left(), clear.left() - besideWidth));
                place = QRect(left, place.bottom() + 1 - height, besideWidth, height);
            } else {
                place.moveBottom(clear.top() - 1);
            }
        }
        if (!moved)
            break;
    }
    // Set once: a size that changes asks the frame for another layout pass, which places this
    // again.
    setFixedWidth(place.width());
    resize(place.size());
    move(place.topLeft());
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
        overlay_->dismissShown();
}

} // namespace corvanta
