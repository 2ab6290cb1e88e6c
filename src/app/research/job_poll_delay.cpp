#include "research/job_poll_delay.h"

#include <QCoroSignal>
#include <QPointer>
#include <QCoroTimer>
#include <QTimer>
#include <memory>

namespace corvanta {

Task<void> waitUnlessGone(QObject* owner, std::chrono::milliseconds delay)
{
    const QPointer<QObject> watched(owner);
    if (!watched)
        co_return;
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    QObject::connect(watched.data(), &QObject::destroyed, timer.get(), [t = timer.get()] { t->start(0); });
    timer->start(delay);
    // The timer's own awaiter: awaiting its timeout signal binds a reference to the signal's
    // private tag, which Qt passes as a null pointer.
    co_await *timer;
}

} // namespace corvanta
