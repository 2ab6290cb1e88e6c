#pragma once

#include <functional>
#include <memory>

namespace corvanta {

// A restartable one-shot timer behind an interface, so that waits of a few hundred
// milliseconds can be driven by hand in tests.
class OneShotTimer {
public:
    virtual ~OneShotTimer() = default;
    // (Re)starts the wait; `onTimeout` runs once when it ends.
    virtual void start(int delayMs, std::function<void()> onTimeout) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    // What is left of the wait while it runs; -1 when it does not.
    virtual int remainingMs() const = 0;
};

using OneShotTimerFactory = std::function<std::unique_ptr<OneShotTimer>()>;

// Timers on the Qt event loop of the calling thread.
OneShotTimerFactory qtOneShotTimers();

} // namespace corvanta
