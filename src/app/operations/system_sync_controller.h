#pragma once

#include "core/instant.h"
#include "core/registry.h"
#include "core/task.h"
#include "data/sync/sync_summary.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace corvanta {

// The relative stamp of the page's last sync run: "just now", "30s ago", "5m ago", "3h ago",
// "6d ago", then the run's local month and day ("Mar 7").
QString systemSyncStamp(Instant now, Instant runAt);
// "Pushed P · Pulled Q" over posts, drafts, variants, source items and scheduled posts.
QString systemSyncSummaryText(const SyncSummary& summary);
// "N open · needs review", or "All clean." without open conflicts.
QString syncConflictsSubtitle(int openConflicts);
// What the page says when the database's folder is not the user's alone (`why` names the folder).
QString databaseFolderWarningText(const QString& why);
// What the user is told of sync records this device lost (tables it could not read, made anew).
QString syncRecordsLostText(std::int64_t entries, Instant at);

// The System page's sync card, the count of open sync conflicts, which it follows while it
// lives, and whether others may change the database's folder. Its own flag keeps a second press from starting a run while one is going on. What it
// shows is lost when the page closes.
class SystemSyncController : public QObject {
    Q_OBJECT
public:
    using SyncRunner = std::function<Task<SyncSummary>()>;
    SystemSyncController(
        ProviderContainer& ref, SyncRunner runSync, std::shared_ptr<const Clock> clock, QObject* parent = nullptr);

    bool isSyncing() const { return syncing_; }
    const std::optional<SyncSummary>& summary() const { return summary_; }
    const std::optional<QString>& error() const { return error_; }
    const std::optional<Instant>& lastRunAt() const { return lastRunAt_; }

    enum class Pill { none, ok, failed };
    Pill pill() const;
    // "Last run …", or empty before the first run of this page.
    QString lastRunText() const;

    // Nothing while a run of this page is going on.
    Task<void> runSync();

    // 0 while the list is loading or failed.
    int openConflictCount() const { return openConflicts_; }
    // What sync records this device lost, told until the file holds none lost; none when none.
    const std::optional<QString>& recordsLostText() const { return recordsLost_; }

    // Empty while the database's folder is the user's alone (or the file is not open yet).
    const QString& databaseFolderWarning() const { return folderWarning_; }

signals:
    // The sync card changed.
    void changed();
    void openConflictCountChanged();
    void databaseFolderWarningChanged();

private:
    SyncRunner runSync_;
    std::shared_ptr<const Clock> clock_;
    bool syncing_ = false;
    std::optional<SyncSummary> summary_;
    std::optional<QString> error_;
    std::optional<Instant> lastRunAt_;
    int openConflicts_ = 0;
    QString folderWarning_;
    Subscription conflictsSub_;
    ProviderContainer* ref_;
    std::optional<QString> recordsLost_;
    Subscription lossSub_;
};

} // namespace corvanta
