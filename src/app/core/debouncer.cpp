/*
 * Delays a save with a one-shot timer, which is also the record of whether a save is pending. The
 * timer running out, a watched page going away and the quit all end in fire(), which starts the
 * tracked write; the last two go through flush() and do nothing when the timer is idle.
 */
#include "core/debouncer.h"

#include <QEvent>

namespace corvanta {

Debouncer::Debouncer(QString name, int delayMs, Save save, QObject* parent)
    : Debouncer(std::move(name), delayMs, std::move(save), OneShotTimerFactory(), parent)
{}

Debouncer::Debouncer(QString name, int delayMs, Save save, OneShotTimerFactory timers, QObject* parent)
    : QObject(parent), name_(std::move(name)), save_(std::move(save)), delayMs_(delayMs)
{
    timer_ = timers ? timers() : qtOneShotTimers()();
    // Joined after timer_ is set, because the flush() that the quit calls reads it.
    quit_ = QuitCoordinator::instance().join(name_, [this] { flush(); });
}

void Debouncer::schedule()
{
    schedule(delayMs_);
}

void Debouncer::schedule(int delayMs)
{
    timer_->start(delayMs, [this] { fire(); });
}

void Debouncer::fire()
{
    runGuarded([this] { runTrackedWrite(name_, save_(), failureSource_); });
}

void Debouncer::flush()
{
    if (!timer_->isActive())
        return;
    // Stopped first, so the timer does not run the same save a second time.
    timer_->stop();
    fire();
}

void Debouncer::cancel()
{
    timer_->stop();
}

void Debouncer::flushWhenHidden(QObject* page)
{
    // One page is watched at a time; passing null ends the watching.
    if (page_)
        page_->removeEventFilter(this);
    page_ = page;
    if (page)
        page->installEventFilter(this);
}

bool Debouncer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == page_ && (event->type() == QEvent::Hide || event->type() == QEvent::Close))
        flush();
    return QObject::eventFilter(watched, event);
}

} // namespace corvanta
