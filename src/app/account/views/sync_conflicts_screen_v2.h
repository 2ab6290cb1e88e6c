#pragma once

#include "account/sync_conflicts_screen_controller.h"
#include "core/instant.h"

#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QListView;
class QPushButton;

namespace corvanta {

class AsyncView;
class EmptyState;
class SyncConflictCardDelegate;
class SyncConflictResolver;

// The open sync conflicts as a live list; each can be settled by keeping the local version
// ("mine") or the remote one ("theirs"), or all at once after a confirmation. The rules live
// in SyncConflictsScreenController; this page renders it and forwards input.
class SyncConflictsScreenV2 : public QWidget {
    Q_OBJECT
public:
    using Body = SyncConflictsScreenController::Body;

    // A null resolver settles through the registry's sync engine. `back` is the app bar's way back
    // (see KestrumAppBar); without it the bar offers Home.
    SyncConflictsScreenV2(ProviderContainer& ref, std::shared_ptr<SyncConflictResolver> resolver,
        std::shared_ptr<const Clock> clock, QWidget* parent = nullptr, std::function<void()> back = {});

    Body body() const { return controller_->body(); }
    SyncConflictsScreenController* controller() const { return controller_; }
    SyncConflictListModel* model() const { return controller_->model(); }
    SyncConflictCardDelegate* delegate() const { return delegate_; }
    QListView* listView() const { return list_; }
    QLabel* summaryCount() const { return summaryCount_; }
    QPushButton* allMineButton() const { return allMine_; }
    QPushButton* allTheirsButton() const { return allTheirs_; }
    EmptyState* emptyState() const;
    EmptyState* errorState() const;

private:
    void render();
    void updateSpinner();

    SyncConflictsScreenController* controller_ = nullptr;
    AsyncView* body_ = nullptr;
    QLabel* summaryCount_ = nullptr;
    QPushButton* allMine_ = nullptr;
    QPushButton* allTheirs_ = nullptr;
    QListView* list_ = nullptr;
    SyncConflictCardDelegate* delegate_ = nullptr;
    QTimer spinTimer_;
};

// The page as the route shows it: the open conflicts of the app's database, settled through
// the sync engine, with its way back.
SyncConflictsScreenV2* buildSyncConflictsScreen(
    ProviderContainer& ref, QWidget* parent = nullptr, std::function<void()> back = {});

} // namespace corvanta
