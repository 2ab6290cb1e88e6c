#include "core/task.h"

#include "core/exception.h"

#include <QDebug>
#include <mutex>

namespace corvanta {

namespace {
std::mutex handlerMutex;
ErrorBoundaryHandler& handlerSlot()
{
    static ErrorBoundaryHandler handler;
    return handler;
}

Task<void> guard(Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        reportToErrorBoundary(std::current_exception());
    }
}
} // namespace

void setErrorBoundaryHandler(ErrorBoundaryHandler handler)
{
    std::lock_guard lock(handlerMutex);
    handlerSlot() = std::move(handler);
}

void reportToErrorBoundary(std::exception_ptr error, const QString& source)
{
    ErrorBoundaryHandler handler;
    {
        std::lock_guard lock(handlerMutex);
        handler = handlerSlot();
    }
    if (handler) {
        try {
            handler(error, source);
            return;
        } catch (...) {
            // The boundary must not throw; fall through to the console.
        }
    }
    qWarning().noquote() << source << describeException(error);
}

void runDetached(Task<void> task)
{
    // The wrapper coroutine keeps itself alive until it finishes, even though its
    // Task handle is dropped here.
    auto detached = guard(std::move(task));
    Q_UNUSED(detached);
}

} // namespace corvanta
