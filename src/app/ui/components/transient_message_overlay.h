#pragma once

#include "core/one_shot_timer.h"
#include "core/transient_message_host.h"

#include <QFrame>
#include <QPointer>

class QLabel;
class QPushButton;
class QToolButton;

namespace corvanta {

// The bar at the bottom of the main window that shows transient messages: the text, an
// optional action and an optional close button. It hides itself after the duration, counted only
// while no modal dialog covers the window: a message raised under a dialog starts counting when
// the dialog closes, and a dialog that opens over a counting message holds what is left of its
// time until it closes.
class TransientMessageOverlay : public QFrame {
    Q_OBJECT
public:
    // Floats over `window`, following its size.
    explicit TransientMessageOverlay(QWidget* window, OneShotTimerFactory timers = qtOneShotTimers());

    void showMessage(const TransientMessage& message);
    void dismiss();

    QString text() const;
    QPushButton* actionButton() const { return action_; }
    QToolButton* closeButton() const { return close_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reposition();
    // Starts the pending countdown, or waits for the modal dialog that covers the window.
    void countDownWhenUncovered();
    void stopWatchingCover();
    // A dialog opened over the window: what is left of the time waits for it.
    void holdTimeUnderCover();

    QLabel* text_ = nullptr;
    QPushButton* action_ = nullptr;
    QToolButton* close_ = nullptr;
    std::unique_ptr<OneShotTimer> timer_;
    std::function<void()> onAction_;
    int pendingMs_ = -1; // the duration not yet counted; -1 for none
    QPointer<QWidget> cover_;
    // The top-level window, which alone hears that a dialog blocks it.
    QPointer<QWidget> topLevel_;
};

// The registry's message host backed by the overlay; drops messages once it is gone.
class OverlayMessageHost final : public TransientMessageHost {
public:
    explicit OverlayMessageHost(TransientMessageOverlay* overlay) : overlay_(overlay) {}
    void show(const TransientMessage& message) override;
    void hideCurrent() override;

private:
    QPointer<TransientMessageOverlay> overlay_;
};

} // namespace corvanta
