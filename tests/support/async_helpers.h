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
// QCoro::waitFor never returns when the task fails, so errors are caught here and rethrown
// once the nested loop has ended. A plain function, not a lambda: the references must stay
// valid across the suspension.
template <typename T, typename Slot>
QCoro::Task<void> runToEnd(QCoro::Task<T>& task, Slot& slot, std::exception_ptr& error, bool& done, QEventLoop& loop)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await task;
        else
            slot.emplace(co_await task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}
} // namespace detail

// Runs a task to its end on a nested event loop and returns its result (rethrows its error).
template <typename T>
T await(QCoro::Task<T>&& task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> slot;
    auto runner = detail::runToEnd(task, slot, error, done, loop);
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*slot);
}

// Processes events until `done` holds or the bounded wait runs out; returns `done()`.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000)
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
