#pragma once

#include "core/instant.h"
#include "core/task.h"
#include "sources/journal_screen_controller.h"
#include "sources/journal_thought_entry.h"

#include <QFrame>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class QWidgetAction;

namespace corvanta {

class AsyncView;
class EmptyState;
class KestrumAppBar;
class ProviderContainer;

// One thought on the journal page: when it was written, a delete button and the text; a
// click anywhere else edits it.
class JournalThoughtRow : public QFrame {
    Q_OBJECT
public:
    JournalThoughtRow(const JournalThoughtEntry& entry, Instant now, std::function<void()> onEdit,
        std::function<void()> onDelete, QWidget* parent = nullptr);
    const JournalThoughtEntry& entry() const { return entry_; }
    QLabel* stampLabel() const { return stamp_; }
    QLabel* textLabel() const { return text_; }
    QToolButton* deleteButton() const { return delete_; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    JournalThoughtEntry entry_;
    std::function<void()> onEdit_;
    QLabel* stamp_ = nullptr;
    QLabel* text_ = nullptr;
    QToolButton* delete_ = nullptr;
};

// The journal page: lists the thoughts newest first and adds, edits, deletes and clears them
// and switches their mirroring into the style profile. The rules live in
// JournalScreenController; this page renders it and forwards input.
class JournalScreenV2 : public QWidget {
    Q_OBJECT
public:
    explicit JournalScreenV2(
        ProviderContainer& ref, std::shared_ptr<const Clock> clock = systemClock(), QWidget* parent = nullptr);

    JournalScreenController* controller() const { return controller_; }
    const std::optional<std::vector<JournalThoughtEntry>>& thoughts() const { return controller_->thoughts(); }
    bool isLoading() const { return controller_->isLoading(); }
    const std::optional<QString>& error() const { return controller_->error(); }
    bool isSyncEnabled() const { return controller_->isSyncEnabled(); }

    QToolButton* menuButton() const { return menuButton_; }
    // The overflow menu's entries as they stand now (rebuilt whenever it opens).
    QMenu* menu() const { return menu_; }
    QWidgetAction* syncAction() const { return syncAction_; }
    QWidgetAction* clearAction() const { return clearAction_; }
    QPushButton* addButton() const { return add_; }
    QLabel* countLine() const { return countLine_; }
    // The empty or error state on show, else null.
    EmptyState* emptyState() const;
    std::vector<JournalThoughtRow*> rows() const;
    KestrumAppBar* appBar() const { return appBar_; }

    // Reads the journal again; ends once the new listing is shown.
    Task<void> load();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void render();
    void rebuildMenu();
    void placeAddButton();

    ProviderContainer& ref_;
    std::shared_ptr<const Clock> clock_;
    JournalScreenController* controller_ = nullptr;

    QVBoxLayout* root_ = nullptr;
    KestrumAppBar* appBar_ = nullptr;
    QToolButton* menuButton_ = nullptr;
    QMenu* menu_ = nullptr;
    QWidgetAction* syncAction_ = nullptr;
    QWidgetAction* clearAction_ = nullptr;
    AsyncView* body_ = nullptr;
    QScrollArea* list_ = nullptr;
    QLabel* countLine_ = nullptr;
    QPushButton* add_ = nullptr;
};

} // namespace corvanta
