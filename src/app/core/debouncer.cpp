#include "core/debouncer.h"

#include "core/task.h"

#include <QCoreApplication>
#include <QEvent>

namespace corvanta {

Debouncer::Debouncer(int delayMs, std::function<void()> action, QObject* parent)
    : Debouncer(delayMs, std::move(action), OneShotTimerFactory(), parent)
{}

Debouncer::Debouncer(int delayMs, std::function<void()> action, OneShotTimerFactory timers, QObject* parent)
    : QObject(parent), action_(std::move(action)), delayMs_(delayMs)
{
    timer_ = timers ? timers() : qtOneShotTimers()();
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &Debouncer::flush);
}

void Debouncer::schedule()
{
    timer_->start(delayMs_, [this] { fire(); });
}

void Debouncer::fire()
{
    runGuarded(action_);
}

void Debouncer::flush()
{
    if (!timer_->isActive())
        return;
    timer_->stop();
    fire();
}

void Debouncer::cancel()
{
    timer_->stop();
}

void Debouncer::flushWhenHidden(QObject* page)
{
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
