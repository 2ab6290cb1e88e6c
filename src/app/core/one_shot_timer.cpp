/*
 * Backs the timer interface with a single-shot QTimer whose timeout runs the stored callback, so
 * starting again replaces both the running wait and what happens at its end.
 */
#include "core/one_shot_timer.h"

#include <QTimer>

namespace corvanta {

namespace {

class QtOneShotTimer final : public OneShotTimer {
public:
    QtOneShotTimer()
    {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (onTimeout_)
                onTimeout_();
        });
    }
    void start(int delayMs, std::function<void()> onTimeout) override
    {
        onTimeout_ = std::move(onTimeout);
        timer_.start(delayMs);
    }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }
    // QTimer answers -1 while inactive and 0 once the wait is overdue.
    int remainingMs() const override { return timer_.remainingTime(); }

private:
    QTimer timer_;
    std::function<void()> onTimeout_;
};

} // namespace

OneShotTimerFactory qtOneShotTimers()
{
    return [] { return std::unique_ptr<OneShotTimer>(std::make_unique<QtOneShotTimer>()); };
}

} // namespace corvanta
