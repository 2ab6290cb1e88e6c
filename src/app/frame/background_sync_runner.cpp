#include "frame/background_sync_runner.h"

#include "data/repos/repository_providers.h"
#include "data/repos/style_profile_repo.h"
#include "data/sync/sync_providers.h"
#include "data/sync/sync_service.h"

#include <QPointer>

namespace corvanta {

namespace {

SyncSummaryFields summaryFieldsOf(const SyncSummary& s)
{
    return SyncSummaryFields{s.cursor, s.pushedProjects, s.pushedPosts, s.pulledProjects, s.pulledPosts};
}

// A default voice profile this device made before the account's own arrived gives way to it.
Task<void> yieldMadeDefaultProfile(std::shared_ptr<StyleProfileRepo> profiles)
{
    co_await profiles->yieldMadeDefault();
}

} // namespace

SyncEngineBackgroundRunner::SyncEngineBackgroundRunner(
    std::function<std::shared_ptr<SyncService>()> engine, std::function<Task<void>()> afterRun)
    : engine_(std::move(engine)), afterRun_(std::move(afterRun))
{}

Task<bool> SyncEngineBackgroundRunner::isFirstSyncPending()
{
    const std::shared_ptr<SyncService> engine = engine_();
    auto check = engine->isFirstSyncPending();
    const bool pending = co_await std::move(check);
    co_return pending;
}

Task<SyncSummaryFields> SyncEngineBackgroundRunner::syncNow()
{
    // Held for the whole run: the engine must outlive it.
    const std::shared_ptr<SyncService> engine = engine_();
    auto run = engine->syncNow();
    const SyncSummary summary = co_await std::move(run);
    if (afterRun_) {
        try {
            auto after = afterRun_();
            co_await std::move(after);
        } catch (...) {
            // Tried again after the next run.
        }
    }
    co_return summaryFieldsOf(summary);
}

const Provider<std::shared_ptr<BackgroundSyncRunner>> backgroundSyncRunnerProvider(
    QStringLiteral("backgroundSyncRunnerProvider"), [](Ref& ref) -> std::shared_ptr<BackgroundSyncRunner> {
        // The engine (and with it the database) is made at the first run, not at start-up.
        QPointer<ProviderContainer> container(&ref.container());
        return std::make_shared<SyncEngineBackgroundRunner>(
            [container]() -> std::shared_ptr<SyncService> {
                if (!container)
                    throw StateError(QStringLiteral("The registry is gone."));
                return container->read(syncServiceProvider);
            },
            [container]() -> Task<void> {
                if (!container)
                    throw StateError(QStringLiteral("The registry is gone."));
                return yieldMadeDefaultProfile(container->read(styleProfileRepoProvider));
            });
    });

} // namespace corvanta
