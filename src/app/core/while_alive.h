#pragma once

#include "core/task.h"

#include <QObject>
#include <QPointer>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace corvanta {

template <typename T>
class Settled;

// What every outcome of an awaited task says, valued or not.
class SettledOutcome {
public:
    // The owner was destroyed before the task ended: touch nothing of it. What the task
    // wrote stays.
    bool ownerGone() const { return ownerGone_; }
    bool failed() const { return error_ != nullptr; }
    std::exception_ptr error() const { return error_; }
    void rethrowIfFailed() const
    {
        if (error_)
            std::rethrow_exception(error_);
    }

private:
    template <typename U>
    friend Task<Settled<U>> whileAlive(QPointer<QObject> owner, Task<U> task);

    bool ownerGone_ = false;
    std::exception_ptr error_;
};

// How an awaited task ended for an owner (a page or its controller) that may have been
// destroyed while it ran. The task's failure is held, not thrown, so that one check after
// the wait covers both outcomes.
template <typename T>
class Settled : public SettledOutcome {
public:
    // The result; throws the task's failure when it failed.
    T& value()
    {
        rethrowIfFailed();
        return *value_;
    }
    T& operator*() { return value(); }
    T* operator->() { return &value(); }

private:
    template <typename U>
    friend Task<Settled<U>> whileAlive(QPointer<QObject> owner, Task<U> task);

    std::optional<T> value_;
};

template <>
class Settled<void> : public SettledOutcome {};

// Awaits `task` on behalf of `owner` and tells afterwards whether the owner still lives,
// replacing a QPointer check after the wait and the try/catch around it:
//     auto load = whileAlive(this, repo->load());
//     auto rows = co_await load;
//     if (rows.ownerGone())
//         co_return;
//     if (rows.failed()) ... else use(*rows);
// The owner is watched from the call on (a null owner counts as gone).
template <typename T>
Task<Settled<T>> whileAlive(QPointer<QObject> owner, Task<T> task)
{
    Settled<T> settled;
    try {
        if constexpr (std::is_void_v<T>)
            co_await task;
        else
            settled.value_.emplace(co_await task);
    } catch (...) {
        settled.error_ = std::current_exception();
    }
    settled.ownerGone_ = owner.isNull();
    co_return settled;
}

} // namespace corvanta
