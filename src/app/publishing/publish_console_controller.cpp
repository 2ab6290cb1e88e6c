/*
 * Follows three provider streams and combines the logs, the bundles and the filters into one
 * ConsoleView. A filter setter changes filters_ and calls recompute(), which rebuilds the view and
 * emits changed(). Log actions and the export reach the page through the callbacks in deps_. A
 * deletion is not applied to logs_ here: the list changes when the logs stream delivers again.
 */
#include "publishing/publish_console_controller.h"

#include "core/text.h"
#include "data/network/integration_providers.h"
#include "data/repos/repository_providers.h"
#include "data/repos/publish_log_repo.h"
#include "data/repos/stream_providers.h"

#include <QPointer>

namespace corvanta {

PublishConsoleController::PublishConsoleController(
    ProviderContainer& ref, PublishLogPageDeps deps, const std::optional<QString>& bundleId, QObject* parent)
    : QObject(parent), ref_(ref), deps_(std::move(deps))
{
    const QString trimmed = trimText(bundleId.value_or(QString()));
    // Set before the subscriptions, so the first view is already filtered; a blank id leaves the
    // filter off.
    if (!trimmed.isEmpty())
        filters_.bundleId = trimmed;
    QPointer<PublishConsoleController> self(this);
    logsSub_ = ref.listen(publishLogsStreamProvider, [self](auto, const AsyncValue<std::vector<PublishLog>>& v) {
        if (self) {
            self->logs_ = v;
            if (const auto* logs = v.valueOrNull())
                self->haystacks_.trim(logs->size());
            self->recompute();
        }
    });
    bundlesSub_ = ref.listen(bundlesStreamProvider, [self](auto, const AsyncValue<std::vector<Bundle>>& v) {
        if (self) {
            self->bundles_ = v;
            self->recompute();
        }
    });
    integrationsSub_ =
        ref.listen(integrationsProvider, [self](auto, const AsyncValue<std::vector<IntegrationStatusItem>>& v) {
            if (self) {
                self->integrations_ = v;
                // Integrations are no input of buildConsoleView(), so the signal is enough and the
                // view is not rebuilt.
                emit self->changed();
            }
        });
}

void PublishConsoleController::recompute()
{
    const auto* logs = logs_.valueOrNull();
    const auto* bundles = bundles_.valueOrNull();
    // Both lists are needed; while one is missing the view is emptied rather than half built.
    view_ = logs && bundles ? buildConsoleView(*logs, *bundles, filters_, &haystacks_) : ConsoleView{};
    emit changed();
}

std::vector<PublishLog> PublishConsoleController::visibleRows() const
{
    const auto& all = view_.filtered;
    // Taking the smaller of limit and size keeps the end iterator inside the list: 100 matches
    // give 40 rows, 12 give 12.
    return {all.begin(), all.begin() + std::min<std::ptrdiff_t>(kRowLimit, std::ptrdiff_t(all.size()))};
}

QString PublishConsoleController::selectedBundleValue() const
{
    // Reads the bundle held by the view, not the filter, so it is kAllBundles until both lists are
    // loaded, even if an id was given.
    return view_.bundle ? view_.bundle->id : kAllBundles;
}

void PublishConsoleController::setBundleValue(const QString& value)
{
    filters_.bundleId = value == kAllBundles ? std::nullopt : std::optional<QString>(value);
    recompute();
}

void PublishConsoleController::setPlatform(const QString& value)
{
    filters_.platform = value;
    recompute();
}

void PublishConsoleController::setStatus(const QString& value)
{
    filters_.status = value;
    recompute();
}

void PublishConsoleController::setMode(const QString& value)
{
    filters_.mode = value;
    recompute();
}

void PublishConsoleController::tapTile(const QString& platformKey)
{
    setPlatform(togglePlatformFilter(filters_.platform, platformKey));
}

void PublishConsoleController::setSearchText(const QString& text)
{
    const QString query = trimText(text);
    // Compared after trimming, so typing a space after "post" rebuilds nothing.
    if (query == filters_.query)
        return;
    filters_.query = query;
    recompute();
}

void PublishConsoleController::refreshIntegrations()
{
    ref_.invalidate(integrationsProvider);
}

void PublishConsoleController::handleLogAction(const PublishLog& log, PublishConsoleLogAction action)
{
    switch (action) {
    case PublishConsoleLogAction::openHistory:
        openHistory(log);
        break;
    case PublishConsoleLogAction::openExternal:
        openExternal(log);
        break;
    case PublishConsoleLogAction::deleteLog:
        runDetached(deleteLog(log));
        break;
    }
}

void PublishConsoleController::openHistory(const PublishLog& log)
{
    deps_.go(historyLocationForLog(log));
}

void PublishConsoleController::openExternal(const PublishLog& log)
{
    const QString url = trimText(log.externalUrl.value_or(QString()));
    if (url.isEmpty()) {
        deps_.showMessage(QStringLiteral("No external URL for this log"));
        return;
    }
    openLogUrl(deps_, url);
}

// The log is taken by value because the caller's reference may not outlive the wait for the
// answer.
Task<void> PublishConsoleController::deleteLog(PublishLog log)
{
    QPointer<PublishConsoleController> self(this);
    // The callbacks are copied and the repository is fetched before the first co_await, so later
    // steps do not reach into a controller that may be gone.
    const PublishLogPageDeps deps = deps_;
    auto repo = ref_.read(publishLogRepoProvider);
    const bool yes = co_await deps.confirm(QStringLiteral("Delete publish log?"),
        QStringLiteral("This permanently removes the publish log and syncs deletion."), QStringLiteral("Delete"));
    // A controller destroyed while the question is open counts as a no.
    if (!self || !yes)
        co_return;
    // Database errors propagate to the error boundary; the page keeps what it shows.
    co_await repo->deletePublishLog(log.id);
    // The deletion stands even when the page has gone meanwhile; just the message is dropped.
    if (self && deps.shown())
        deps.showMessage(QStringLiteral("Publish log deleted"));
}

void PublishConsoleController::exportCsv()
{
    const auto* logs = logs_.valueOrNull();
    const auto* bundles = bundles_.valueOrNull();
    if (!logs || !bundles || logs_.hasError() || bundles_.hasError()) {
        deps_.showMessage(QStringLiteral("Publish logs are still loading"));
        return;
    }
    // Exports the whole filtered list, not just visibleRows(): with 100 matches the page gets 40
    // rows and the CSV is built from 100.
    const ConsoleView view = buildConsoleView(*logs, *bundles, filters_, &haystacks_);
    if (view.filtered.empty()) {
        deps_.showMessage(QStringLiteral("No logs to export for current filters"));
        return;
    }
    deps_.copyText(publishLogCsv(view.filtered));
    if (deps_.shown())
        deps_.showMessage(QStringLiteral("Copied %1 logs as CSV").arg(view.filtered.size()));
}

} // namespace corvanta
