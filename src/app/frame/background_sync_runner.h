#pragma once

#include "core/registry.h"
#include "core/task.h"

#include <QString>
#include <cstdint>
#include <functional>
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

class SyncService;

// The application's sync engine behind the runner; `engine` is asked at every call.
// `afterRun`, if given, follows every successful run (its failure is not the run's).
class SyncEngineBackgroundRunner final : public BackgroundSyncRunner {
public:
    explicit SyncEngineBackgroundRunner(
        std::function<std::shared_ptr<SyncService>()> engine, std::function<Task<void>()> afterRun = {});
    Task<bool> isFirstSyncPending() override;
    Task<SyncSummaryFields> syncNow() override;

private:
    std::function<std::shared_ptr<SyncService>()> engine_;
    std::function<Task<void>()> afterRun_;
};

// The engine the background sync drives (the application's sync engine); none means there
// is nothing to run.
extern const Provider<std::shared_ptr<BackgroundSyncRunner>> backgroundSyncRunnerProvider;

} // namespace corvanta
