#include "core/pool_sharing.h"

#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace corvanta {

namespace {

struct SharedWork {
    SharedWork(std::size_t n, const std::function<void(std::size_t)>* w) : count(n), work(w) {}

    const std::size_t count;
    // Read only for an item taken, and the caller waits for every item taken: a helper that
    // starts after the last one finds nothing to take and never reads it.
    const std::function<void(std::size_t)>* const work;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable allDone;
    std::size_t finished = 0;
    std::exception_ptr error;
};

void takeItems(SharedWork& shared)
{
    for (;;) {
        const std::size_t item = shared.next.fetch_add(1);
        if (item >= shared.count)
            return;
        std::exception_ptr error;
        try {
            (*shared.work)(item);
        } catch (...) {
            error = std::current_exception();
        }
        const std::lock_guard lock(shared.mutex);
        if (error && !shared.error)
            shared.error = error;
        if (++shared.finished == shared.count)
            shared.allDone.notify_all();
    }
}

} // namespace

void forEachSharingPool(std::size_t count, const std::function<void(std::size_t)>& work)
{
    if (count == 0)
        return;
    auto shared = std::make_shared<SharedWork>(count, &work);
    QThreadPool* pool = QThreadPool::globalInstance();
    // Only threads free right now: a helper queued behind busy ones could be behind this one.
    for (std::size_t helpers = 1; helpers < count; ++helpers) {
        if (!pool->tryStart([shared] { takeItems(*shared); }))
            break;
    }
    takeItems(*shared);
    // What is left runs on helpers that have taken it, so the wait ends.
    std::unique_lock lock(shared->mutex);
    shared->allDone.wait(lock, [&] { return shared->finished == shared->count; });
    if (shared->error)
        std::rethrow_exception(shared->error);
}

} // namespace corvanta
