#pragma once

#include "core/task.h"

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace corvanta {

// A task that runs once and that any number of callers can await; each gets the same
// outcome (value or exception). Used for single-flight work: a caller that arrives while
// the work runs joins it instead of starting another.
template <typename T = void>
class SharedTask {
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;

    struct State {
        bool done = false;
        std::optional<Stored> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
        void await_resume() const noexcept {}
    };

public:
    SharedTask() = default;
    // Starts the work at once.
    explicit SharedTask(Task<T> task) : state_(std::make_shared<State>())
    {
        runDetached(drive(state_, std::move(task)));
    }

    bool isValid() const { return state_ != nullptr; }
    bool isDone() const { return state_ && state_->done; }
    // True while the work runs.
    bool isPending() const { return state_ && !state_->done; }

    Task<T> wait() const
    {
        auto state = state_;
        // A named awaiter: g++ 12 destroys a temporary one twice.
        Awaiter awaiter{state};
        co_await awaiter;
        if (state->error)
            std::rethrow_exception(state->error);
        // A copy for each waiter: QCoro moves from any non-const lvalue handed to co_return.
        if constexpr (!std::is_void_v<T>)
            co_return T(*state->value);
    }

private:
    static Task<void> drive(std::shared_ptr<State> state, Task<T> task)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                state->value = true;
            } else {
                state->value = co_await std::move(task);
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
        auto waiters = std::move(state->waiters);
        state->waiters.clear();
        for (auto h : waiters)
            h.resume();
    }

    std::shared_ptr<State> state_;
};

} // namespace corvanta
