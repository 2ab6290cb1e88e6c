#pragma once

#include "core/registry.h"
#include "data/db/app_database.h"
#include "data/network/integration_status.h"
#include "publishing/publish_log_actions.h"
#include "publishing/publish_log_rules.h"

#include <QObject>
#include <optional>
#include <vector>

namespace corvanta {

// The publish console without its widgets: follows the logs, bundles and integrations, holds
// the filters and runs the log actions and the export.
class PublishConsoleController : public QObject {
    Q_OBJECT
public:
    static constexpr int kRowLimit = 40;
    static inline const QString kAllBundles = QStringLiteral("__all_bundles__");

    PublishConsoleController(ProviderContainer& ref, PublishLogPageDeps deps, const std::optional<QString>& bundleId,
        QObject* parent = nullptr);

    const AsyncValue<std::vector<PublishLog>>& logs() const { return logs_; }
    const AsyncValue<std::vector<Bundle>>& bundles() const { return bundles_; }
    const AsyncValue<std::vector<IntegrationStatusItem>>& integrations() const { return integrations_; }
    const ConsoleFilters& filters() const { return filters_; }
    // Recomputed on every change of a list or a filter; empty until logs and bundles are loaded.
    const ConsoleView& view() const { return view_; }
    std::vector<PublishLog> visibleRows() const;
    QString selectedBundleValue() const;

    void setBundleValue(const QString& value);
    void setPlatform(const QString& value);
    void setStatus(const QString& value);
    void setMode(const QString& value);
    void tapTile(const QString& platformKey);
    // The trimmed text; redraws only when the query changes.
    void setSearchText(const QString& text);
    void refreshIntegrations();

    void handleLogAction(const PublishLog& log, PublishConsoleLogAction action);
    void openHistory(const PublishLog& log);
    void openExternal(const PublishLog& log);
    Task<void> deleteLog(PublishLog log);
    void exportCsv();

signals:
    void changed();

private:
    void recompute();

    ProviderContainer& ref_;
    PublishLogPageDeps deps_;
    ConsoleFilters filters_;
    AsyncValue<std::vector<PublishLog>> logs_ = AsyncValue<std::vector<PublishLog>>::loading();
    AsyncValue<std::vector<Bundle>> bundles_ = AsyncValue<std::vector<Bundle>>::loading();
    AsyncValue<std::vector<IntegrationStatusItem>> integrations_ =
        AsyncValue<std::vector<IntegrationStatusItem>>::loading();
    ConsoleHaystackCache haystacks_;
    ConsoleView view_;
    Subscription logsSub_, bundlesSub_, integrationsSub_;
};

} // namespace corvanta
