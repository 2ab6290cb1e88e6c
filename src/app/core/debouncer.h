#pragma once

#include "core/one_shot_timer.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

namespace corvanta {

// Runs an action once input has paused for `delayMs`; each schedule() restarts the wait. A
// pending run is never dropped: it runs at once on flush(), when the watched page hides or
// closes, and when the application is about to quit, so no typed word is lost.
class Debouncer : public QObject {
    Q_OBJECT
public:
    Debouncer(int delayMs, std::function<void()> action, QObject* parent = nullptr);
    // With timers from `timers` (tests drive them by hand); Qt timers when it is empty.
    Debouncer(int delayMs, std::function<void()> action, OneShotTimerFactory timers, QObject* parent = nullptr);

    void schedule();
    // Runs a pending action now; nothing when none is pending.
    void flush();
    // Forgets a pending action.
    void cancel();
    bool isPending() const { return timer_->isActive(); }
    int delayMs() const { return delayMs_; }

    // Flushes when `page` is hidden or closed.
    void flushWhenHidden(QObject* page);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fire();

    std::function<void()> action_;
    int delayMs_;
    std::unique_ptr<OneShotTimer> timer_;
    QPointer<QObject> page_;
};

} // namespace corvanta
