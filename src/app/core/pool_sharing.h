#pragma once

#include <cstddef>
#include <functional>

namespace corvanta {

// Calls `work(i)` once for every i below `count` and returns when every call has returned
// (rethrowing the first error). The calling thread does the work itself, helped by threads
// of the shared pool that are free at that moment; it never waits for work still queued
// behind busy pool threads, so a task already running on the pool may call it even when
// that pool has only one thread.
void forEachSharingPool(std::size_t count, const std::function<void(std::size_t)>& work);

} // namespace corvanta
