#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <exception>
#include <functional>

namespace corvanta {

template <typename T = void>
using Task = QCoro::Task<T>;

// The one place escaping exceptions end up. Start-up points it at the logger; until then,
// and in tests that set nothing, errors go to the diagnostic console.
using ErrorBoundaryHandler = std::function<void(std::exception_ptr error, const QString& source)>;
void setErrorBoundaryHandler(ErrorBoundaryHandler handler);
void reportToErrorBoundary(std::exception_ptr error, const QString& source = QStringLiteral("run_zoned_guarded"));

// Starts a task that nobody awaits. An exception escaping it reaches the error boundary
// instead of terminating the process.
void runDetached(Task<void> task);

// Runs a callable from a slot or event handler, routing anything it throws to the boundary.
template <typename F>
void runGuarded(F&& f) noexcept
{
    try {
        std::forward<F>(f)();
    } catch (...) {
        reportToErrorBoundary(std::current_exception());
    }
}

// Page liveness after an await: whileAlive (core/while_alive.h) when the failure is handled
// there too, else
//     QPointer<MyPage> self(this);
//     auto rows = co_await repo->load();
//     if (!self) co_return;   // the page has closed; what was written stays

} // namespace corvanta
