#pragma once

#include "core/instant.h"
#include "core/registry.h"
#include "core/task.h"
#include "data/db/live_query.h"
#include "data/db/tables/sync_conflicts_table.h"

#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;

namespace corvanta {

class CircularProgressIndicator;
class EmptyState;
class SyncConflictCardDelegate;
class SyncConflictListModel;
class SyncConflictResolver;

// The open sync conflicts as a live list; each can be settled by keeping the local version
// ("mine") or the remote one ("theirs"), or all at once after a confirmation. It writes
// nothing itself: the resolver does, and the list redraws as conflicts leave it.
class SyncConflictsScreenV2 : public QWidget {
    Q_OBJECT
public:
    enum class Body { loading, failed, empty, list };

    SyncConflictsScreenV2(ProviderContainer& ref, LiveQuery<std::vector<SyncConflict>> openConflicts,
        std::shared_ptr<SyncConflictResolver> resolver, std::shared_ptr<const Clock> clock, QWidget* parent = nullptr);
    ~SyncConflictsScreenV2() override;

    Body body() const;
    SyncConflictListModel* model() const { return model_; }
    SyncConflictCardDelegate* delegate() const { return delegate_; }
    QListView* listView() const { return list_; }
    QLabel* summaryCount() const { return summaryCount_; }
    QPushButton* allMineButton() const { return allMine_; }
    QPushButton* allTheirsButton() const { return allTheirs_; }
    EmptyState* emptyState() const { return empty_; }
    EmptyState* errorState() const { return error_; }

    // Keeps one side of one conflict (a card's "Keep mine" / "Keep theirs").
    void keepMine(const QString& conflictId);
    void keepTheirs(const QString& conflictId);
    void togglePayloads(const QString& conflictId);
    // Settles every conflict shown, after asking ("All mine" / "All theirs").
    void resolveAll(bool keepLocal);
    // Discards the live list and subscribes again.
    void retry();

private:
    void subscribe();
    void onConflicts(const AsyncValue<std::vector<SyncConflict>>& value);
    void showBody(Body body);
    Task<void> resolveOne(QString conflictId, bool keepLocal);
    Task<void> resolveMany(std::vector<QString> conflictIds, bool keepLocal);
    void updateSpinner();

    ProviderContainer& ref_;
    LiveQuery<std::vector<SyncConflict>> query_;
    std::shared_ptr<SyncConflictResolver> resolver_;
    std::shared_ptr<const Clock> clock_;
    Subscription subscription_;

    QStackedWidget* stack_ = nullptr;
    CircularProgressIndicator* loading_ = nullptr;
    EmptyState* error_ = nullptr;
    EmptyState* empty_ = nullptr;
    QWidget* listPage_ = nullptr;
    QLabel* summaryCount_ = nullptr;
    QPushButton* allMine_ = nullptr;
    QPushButton* allTheirs_ = nullptr;
    QListView* list_ = nullptr;
    SyncConflictListModel* model_ = nullptr;
    SyncConflictCardDelegate* delegate_ = nullptr;
    QTimer spinTimer_;
};

// The page as the route shows it: the open conflicts of the app's database, settled through
// the sync engine.
SyncConflictsScreenV2* buildSyncConflictsScreen(ProviderContainer& ref, QWidget* parent = nullptr);

} // namespace corvanta
