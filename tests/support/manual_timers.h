/*
 * Runs one-shot timers on a counter instead of a real clock. The timers made by the factory and
 * the ManualTimers object share one state, which holds the current time and a list of plain
 * pointers to the living timers. Starting a timer only notes its due time; callbacks run inside
 * elapse(), on its caller's thread.
 */
#pragma once

#include "core/one_shot_timer.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace corvanta::testing {

// One-shot timers that only run when a test says so: elapse(ms) moves their time forward and
// fires every timer whose wait has ended, in order.
class ManualTimers {
public:
    OneShotTimerFactory factory()
    {
        return [state = state_]() -> std::unique_ptr<OneShotTimer> {
            auto timer = std::make_unique<Timer>(state);
            state->timers.push_back(timer.get());
            return timer;
        };
    }

    void elapse(int ms)
    {
        const long long until = state_->now + ms;
        for (;;) {
            Timer* next = nullptr;
            // With equal due times the strict comparison keeps the timer created first, whatever
            // order they were started in.
            for (Timer* t : state_->timers)
                if (t->active && t->due <= until && (!next || t->due < next->due))
                    next = t;
            if (!next)
                break;
            // Time stands at the due moment while the callback runs, so a timer restarted there
            // counts from it: from 0, elapse(100) fires a self-restarting 30 ms timer at 30, 60
            // and 90.
            state_->now = next->due;
            next->active = false;
            // A copy, because the callback may restart its timer, which replaces onTimeout, or
            // destroy it.
            auto fire = next->onTimeout;
            if (fire)
                fire();
        }
        state_->now = until;
    }

    int activeCount() const
    {
        return int(
            std::count_if(state_->timers.begin(), state_->timers.end(), [](const Timer* t) { return t->active; }));
    }

private:
    struct State;
    struct Timer final : OneShotTimer {
        explicit Timer(std::shared_ptr<State> s) : state(std::move(s)) {}
        // The list does not own the timers, so a dying one must leave it or elapse() would follow
        // a dangling pointer.
        ~Timer() override { std::erase(state->timers, this); }
        void start(int delayMs, std::function<void()> callback) override
        {
            onTimeout = std::move(callback);
            due = state->now + delayMs;
            active = true;
        }
        void stop() override { active = false; }
        bool isActive() const override { return active; }
        int remainingMs() const override { return active ? int(due - state->now) : -1; }

        std::shared_ptr<State> state;
        std::function<void()> onTimeout;
        long long due = 0;
        bool active = false;
    };
    struct State {
        long long now = 0;
        std::vector<Timer*> timers;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace corvanta::testing
