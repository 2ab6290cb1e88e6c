#pragma once

#include "core/one_shot_timer.h"
#include "core/transient_message_host.h"

#include <QFrame>
#include <QPointer>
#include <deque>

class QLabel;
class QPushButton;
class QToolButton;

namespace corvanta {

// Declares a page's main-action area (its bottom bar, its floating button), once, where the page
// builds it: while it is shown a transient message never covers it, and sits beside it or
// above it instead.
void keepClearOfMessages(QWidget* control);

// The bar at the bottom of the main window that shows transient messages: the text, an
// optional action and a close button (always on a message without a time). It hides itself after
// the duration, counted only while no modal dialog covers the window. It is never drawn over a
// modal dialog: a message raised under a dialog waits, hidden, until the dialog closes, and a
// dialog that opens over a shown message hides it with what is left of its time until it closes.
// One without a time takes a strip of its own at the window's bottom, where it covers no control
// of the page (the page above it shrinks while it is up). A failure or loss goes ahead of every ordinary message; of the ordinary messages not read yet
// only the newest of each kind is kept; every one that carries an action is kept.
class TransientMessageOverlay : public QFrame {
    Q_OBJECT
public:
    // Floats over `window`, following its size.
    explicit TransientMessageOverlay(QWidget* window, OneShotTimerFactory timers = qtOneShotTimers());

    void showMessage(const TransientMessage& message);
    // Ends the current message (its close button, its action, its time); the next waiting one
    // follows.
    void dismiss();
    // Ends the message on screen that was raised straight onto it, if any: one that waited (under
    // a dialog, behind others) may not have been read yet and stays, as does a failure and one
    // without a time that carries an action.
    void dismissShown();
    // Places the message again, clear of the controls now shown (after a page change).
    void placeAgain();

    QString text() const;
    // A message is up: shown, or waiting for a dialog over the window to close.
    bool hasMessage() const { return current_; }
    // Messages raised while another waited, in the order they will be shown.
    int waitingCount() const { return int(waiting_.size()); }
    QPushButton* actionButton() const { return action_; }
    QToolButton* closeButton() const { return close_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // `waited`: it waited under a dialog or behind other messages, and is not replaced before its
    // time (nor is a failure).
    void present(const TransientMessage& message, bool waited);
    void updateCloseButton();
    // The current message with what is left of its time, to be shown again later.
    TransientMessage whatIsLeftOfCurrent() const;
    void reposition();
    // An untimed message is up over a window whose layout can give it room.
    bool holdsStrip() const;
    // Gives the window's bottom `height` of its own (the page above it shrinks), or gives it back.
    void reserveStrip(int height);
    void releaseStrip();
    // Shows the message and counts down what is left of its time, or hides it until the modal
    // dialog that covers the window closes.
    void showWhenUncovered();
    void stopWatchingCover();
    void watchTopLevel();
    // A dialog opened over the window: the message and what is left of its time wait for it.
    void holdUnderCover();
    void holdTime();
    // A side menu or bottom sheet open in the window.
    bool panelOpen() const;

    QLabel* text_ = nullptr;
    QPushButton* action_ = nullptr;
    QToolButton* close_ = nullptr;
    std::unique_ptr<OneShotTimer> timer_;
    std::function<void()> onAction_;
    int pendingMs_ = -1; // the duration not yet counted; -1 for none
    bool current_ = false;
    TransientMessage currentMessage_;
    bool currentWaited_ = false;
    std::deque<TransientMessage> waiting_;
    // The controls kept clear that are watched for moves.
    QList<QPointer<QWidget>> keptClear_;
    QPointer<QWidget> cover_;
    // The top-level window, which alone hears that a dialog blocks it.
    QPointer<QWidget> topLevel_;
    // The height of the strip reserved below the page, and the layout's margins without it.
    int stripHeight_ = 0;
    QMargins marginsWithoutStrip_;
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
