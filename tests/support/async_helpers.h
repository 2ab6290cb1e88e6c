#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace corvanta::testing {

namespace detail {
// QCoro::waitFor never returns when the task throws; catch the error inside the task instead.
template <typename T>
QCoro::Task<std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>> captureError(
    QCoro::Task<T> task, std::exception_ptr& error)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            co_return true;
        } else {
            co_return std::optional<T>(co_await std::move(task));
        }
    } catch (...) {
        error = std::current_exception();
    }
    co_return {};
}
} // namespace detail

// Runs a task to its end on a nested event loop and returns its result (rethrows its error).
template <typename T>
T await(QCoro::Task<T>&& task)
{
    std::exception_ptr error;
    auto result = QCoro::waitFor(detail::captureError(std::move(task), error));
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

// A whole multi-step flow (the auto flow runs a dozen requests and database writes) takes tens of
// seconds in the unoptimised sanitized build on a loaded machine; its waits get this bound.
inline constexpr int kWholeFlowBoundMs = 300000;

// Processes events until `done` holds or the bounded wait runs out; returns `done()`. The
// default bound is far above what any wait needs on a loaded machine: it only ends a test
// whose condition never comes.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(1);
    }
    return true;
}

} // namespace corvanta::testing
