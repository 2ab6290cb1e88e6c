#pragma once

#include "core/task.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace corvanta {

// Runs `fn` on a thread of the shared pool and resumes the awaiting coroutine on its own
// thread with the result, or with what `fn` threw. For pure work only: `fn` must not touch
// objects that live on the user-interface thread.
template <typename F>
auto runInBackground(F fn) -> Task<std::invoke_result_t<F&>>
{
    using R = std::invoke_result_t<F&>;
    struct Outcome {
        std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    // Results travel beside the future, never through it: no copy of large values, and
    // exceptions keep their type.
    QThreadPool::globalInstance()->start([promise, outcome, fn = std::move(fn)]() mutable {
        try {
            if constexpr (std::is_void_v<R>)
                fn();
            else
                outcome->value.emplace(fn());
        } catch (...) {
            outcome->error = std::current_exception();
        }
        promise->finish();
    });
    co_await done;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<R>)
        co_return std::move(*outcome->value);
}

} // namespace corvanta
