#pragma once

#include "core/instant.h"
#include "core/task.h"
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

class EmptyState;
class JournalContextService;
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
// and switches their mirroring into the style profile, through the registry's journal store.
// Every change ends with a fresh load, so the list always shows what the store kept.
class JournalScreenV2 : public QWidget {
    Q_OBJECT
public:
    static constexpr int kListLimit = 40;

    explicit JournalScreenV2(
        ProviderContainer& ref, std::shared_ptr<const Clock> clock = systemClock(), QWidget* parent = nullptr);

    const std::optional<std::vector<JournalThoughtEntry>>& thoughts() const { return thoughts_; }
    bool isLoading() const { return loading_; }
    const std::optional<QString>& error() const { return error_; }
    bool isSyncEnabled() const { return syncEnabled_; }

    QToolButton* menuButton() const { return menuButton_; }
    // The overflow menu's entries as they stand now (rebuilt whenever it opens).
    QMenu* menu() const { return menu_; }
    QWidgetAction* syncAction() const { return syncAction_; }
    QWidgetAction* clearAction() const { return clearAction_; }
    QPushButton* addButton() const { return add_; }
    QLabel* countLine() const { return countLine_; }
    EmptyState* emptyState() const { return emptyState_; }
    std::vector<JournalThoughtRow*> rows() const;
    KestrumAppBar* appBar() const { return appBar_; }

    Task<void> load();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::shared_ptr<JournalContextService> journal() const;
    void render();
    void rebuildMenu();
    void placeAddButton();
    Task<void> add();
    Task<void> edit(JournalThoughtEntry entry);
    Task<void> remove(JournalThoughtEntry entry);
    Task<void> toggleSync();
    Task<void> clearAll();

    ProviderContainer& ref_;
    std::shared_ptr<const Clock> clock_;
    std::optional<std::vector<JournalThoughtEntry>> thoughts_;
    std::optional<QString> error_;
    bool loading_ = true;
    bool syncEnabled_ = false;

    QVBoxLayout* root_ = nullptr;
    KestrumAppBar* appBar_ = nullptr;
    QToolButton* menuButton_ = nullptr;
    QMenu* menu_ = nullptr;
    QWidgetAction* syncAction_ = nullptr;
    QWidgetAction* clearAction_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QWidget* progress_ = nullptr;
    QWidget* content_ = nullptr; // the error, the empty state or the list
    QLabel* countLine_ = nullptr;
    EmptyState* emptyState_ = nullptr;
    QPushButton* add_ = nullptr;
};

} // namespace corvanta
