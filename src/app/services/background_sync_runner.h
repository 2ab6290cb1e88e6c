#pragma once

#include "core/registry.h"
#include "core/task.h"

#include <QString>
#include <cstdint>
#include <memory>

namespace corvanta {

// What the root view logs of one finished sync run.
struct SyncSummaryFields {
    std::int64_t cursor = 0;
    std::int64_t pushedProjects = 0;
    std::int64_t pushedPosts = 0;
    std::int64_t pulledProjects = 0;
    std::int64_t pulledPosts = 0;

    bool operator==(const SyncSummaryFields&) const = default;
};

// The sync engine as the root view's background sync sees it.
class BackgroundSyncRunner {
public:
    virtual ~BackgroundSyncRunner() = default;
    // True while no sync cursor is stored yet (the account's first sync).
    virtual Task<bool> isFirstSyncPending() = 0;
    // One full two-way sync; throws when it fails.
    virtual Task<SyncSummaryFields> syncNow() = 0;
};

// The engine the background sync drives; none means there is nothing to run.
extern const Provider<std::shared_ptr<BackgroundSyncRunner>> backgroundSyncRunnerProvider;

// True while the first sync of an account runs; the root view sets it, pages show their
// first-sync state from it.
extern const StateProvider<bool> initialSyncInProgressProvider;

} // namespace corvanta
