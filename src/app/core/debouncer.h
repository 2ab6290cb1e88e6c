#pragma once

#include "core/one_shot_timer.h"
#include "core/quit_coordinator.h"
#include "core/task.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

namespace corvanta {

// A delayed save: runs `save` once input has paused for `delayMs`; each schedule() restarts
// the wait. A pending save is never dropped: it runs at once on flush(), when the watched page
// hides or closes, and when the application quits (every debouncer joins the quit by itself).
// The write `save` starts is tracked, so the quit waits for it to finish, chains included;
// `name` tells in the log which write a quit waited for in vain.
class Debouncer : public QObject {
    Q_OBJECT
public:
    using Save = std::function<Task<void>()>;

    Debouncer(QString name, int delayMs, Save save, QObject* parent = nullptr);
    // With timers from `timers` (tests drive them by hand); Qt timers when it is empty.
    Debouncer(QString name, int delayMs, Save save, OneShotTimerFactory timers, QObject* parent = nullptr);

    void schedule();
    // The same with another wait this once (a switch saves sooner than typing).
    void schedule(int delayMs);
    // Runs a pending save now; nothing when none is pending.
    void flush();
    // Forgets a pending save.
    void cancel();
    bool isPending() const { return timer_->isActive(); }
    int delayMs() const { return delayMs_; }
    const QString& name() const { return name_; }
    // Its save's owner keeps a failed value and tries it again: a failure is logged under
    // `source`, not as an uncaught error (see QuitCoordinator::trackWrite).
    void setFailureSource(QString source) { failureSource_ = std::move(source); }

    // Flushes when `page` is hidden or closed.
    void flushWhenHidden(QObject* page);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fire();

    QString name_;
    QString failureSource_;
    Save save_;
    int delayMs_;
    std::unique_ptr<OneShotTimer> timer_;
    QPointer<QObject> page_;
    QuitCoordinator::Membership quit_;
};

} // namespace corvanta
