/*
 * Runs the packer on the global thread pool and hands closed batches to a coroutine through a
 * queue guarded by a mutex. The pump asks the source for a part, packs it without the lock, queues
 * what was closed and stops when enough batches wait. next() takes from the queue and starts a
 * pump again if none runs, or waits on a promise that the pump finishes. The shared state is held
 * by the stream, the pump and a waiting next(), so it outlives whichever ends first.
 */
#include "data/sync/push_batch_stream.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <deque>
#include <mutex>

namespace corvanta {

struct PushBatchStream::State {
    // At least 1: with 0 the pump would stop before its first part, and a waiting consumer would
    // not be woken.
    explicit State(PushOperationSource s, QSet<QString> kept, std::size_t limit)
        : source(std::move(s)), keptDirty(std::move(kept)), packer(keptDirty), ahead(std::max<std::size_t>(limit, 1))
    {}

    // Only the running pump touches these.
    PushOperationSource source;
    // The packer keeps a reference to this set, so it must be declared before the packer and the
    // state must not be moved.
    QSet<QString> keptDirty;
    PushBatchPacker packer;

    std::mutex mutex;
    const std::size_t ahead;
    std::deque<Item> ready;
    // True from the moment a pump is scheduled until it decides to stop, so that at most one
    // exists.
    bool running = false;
    bool done = false;
    bool cancelled = false;
    std::exception_ptr error;
    // Finished when a batch arrives or the packing ends, for a consumer that found none.
    std::shared_ptr<QPromise<void>> waiter;
};

PushBatchStream::PushBatchStream(PushOperationSource source, QSet<QString> postsKeptDirty, std::size_t ahead)
    : state_(std::make_shared<State>(std::move(source), std::move(postsKeptDirty), ahead))
{
    // Set before the start: set afterwards, it could overwrite the false of a pump that had
    // already paused, and nothing would start it again.
    state_->running = true;
    startPump(state_);
}

// Does not wait for the pump. A source call under way runs to its end, so what the source uses
// must live that long.
PushBatchStream::~PushBatchStream()
{
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
}

void PushBatchStream::startPump(std::shared_ptr<State> state)
{
    QThreadPool::globalInstance()->start([state = std::move(state)] { pump(state); });
}

void PushBatchStream::pump(const std::shared_ptr<State>& s)
{
    for (;;) {
        {
            // Checked between parts only, so the queue can pass the limit: with 3 of 4 waiting, a
            // part that closes 3 leaves 6.
            std::lock_guard lock(s->mutex);
            if (s->cancelled || s->ready.size() >= s->ahead) {
                s->running = false;
                return;
            }
        }
        std::vector<Item> closed;
        bool finished = false;
        std::exception_ptr error;
        try {
            auto operations = s->source(s->keptDirty);
            if (!operations) {
                finished = true;
                if (auto last = s->packer.finish())
                    closed.push_back(Item{std::move(*last), s->keptDirty});
            } else {
                for (auto& operation : *operations) {
                    if (auto batch = s->packer.add(std::move(operation)))
                        closed.push_back(Item{std::move(*batch), s->keptDirty});
                }
            }
        } catch (...) {
            // Batches closed before the throw are still queued and delivered first; what the
            // packer holds unfinished is not sent.
            error = std::current_exception();
            finished = true;
        }
        std::shared_ptr<QPromise<void>> wake;
        {
            std::lock_guard lock(s->mutex);
            for (Item& item : closed)
                s->ready.push_back(std::move(item));
            if (finished) {
                s->done = true;
                s->error = error;
                s->running = false;
            }
            if (!s->ready.empty() || finished)
                wake = std::move(s->waiter);
        }
        // Finished after the lock is released, so a woken consumer does not meet a mutex held
        // here.
        if (wake)
            wake->finish();
        if (finished)
            return;
    }
}

// There is one waiter slot, so a call must end before the next begins.
Task<std::optional<PushBatchStream::Item>> PushBatchStream::next()
{
    const std::shared_ptr<State> s = state_;
    for (;;) {
        QFuture<void> arrival;
        std::optional<Item> item;
        std::exception_ptr error;
        bool restart = false;
        bool over = false;
        {
            std::lock_guard lock(s->mutex);
            if (!s->ready.empty()) {
                item.emplace(std::move(s->ready.front()));
                s->ready.pop_front();
                restart = !s->running && !s->done && !s->cancelled;
                // Claimed under the lock, before the pump is started outside it.
                if (restart)
                    s->running = true;
            } else if (s->done) {
                over = true;
                error = s->error;
            } else {
                // Registered under the same lock that found the queue empty, so a batch cannot
                // arrive unnoticed in between.
                s->waiter = std::make_shared<QPromise<void>>();
                s->waiter->start();
                arrival = s->waiter->future();
            }
        }
        if (restart)
            startPump(s);
        if (item)
            co_return std::move(item);
        if (error)
            std::rethrow_exception(error);
        if (over)
            co_return std::nullopt;
        co_await arrival;
    }
}

} // namespace corvanta
