#pragma once

#include "core/keyed_list_model.h"

#include "publishing/queue_screen_controller.h"

#include <QWidget>

class QMenu;
class QPushButton;

namespace corvanta {

class AsyncView;
class EmptyState;
class RowClickListView;

class QueueListModel : public KeyedListModel<QueueListEntry> {
public:
    explicit QueueListModel(QObject* parent)
        : KeyedListModel<QueueListEntry>([](const QueueListEntry& e) { return e.key(); }, parent)
    {}

protected:
    QVariant rowData(const QueueListEntry& row, int role) const override
    {
        if (role == Qt::DisplayRole)
            return row.kind == QueueListEntry::Kind::heading ? row.heading : row.title;
        return {};
    }
};

// The queue: pending scheduled posts, posted logs and failed logs in three tabs, across every
// project. Rules live in QueueScreenController; this page draws and forwards input.
class QueueScreenV2 : public QWidget {
    Q_OBJECT
public:
    explicit QueueScreenV2(ProviderContainer& ref, QWidget* parent = nullptr);

    QueueScreenController* controller() const { return controller_; }
    QPushButton* tabButton(QueueTab tab) const { return tabs_[int(tab)]; }
    QPushButton* logsButton() const { return logs_; }
    RowClickListView* list() const { return list_; }
    QueueListModel* model() const { return model_; }
    // The empty or error state on show, else null.
    EmptyState* shownEmptyState() const;
    // Row of the entry with the key ("s:<id>", "l:<id>", "h:<LABEL>"), or -1.
    int rowOf(const QString& key) const;

    // What a click at a point inside a row does (public so tests hit the painted buttons).
    void clickRow(int row, const QPoint& inRow);
    // The rectangle of a row's "Record result" or menu button, inside the row.
    QRect recordButtonRect(int row) const;
    QRect menuButtonRect(int row) const;
    // Opens the row's menu ("More actions" or "Log actions") and returns it.
    QMenu* openRowMenu(int row);

private:
    void render();
    void runItemAction(const ScheduledPost& item, QueuePublishItemAction action);

    ProviderContainer& ref_;
    QueueScreenController* controller_ = nullptr;
    QPushButton* tabs_[3] = {};
    QPushButton* logs_ = nullptr;
    AsyncView* body_ = nullptr;
    RowClickListView* list_ = nullptr;
    QueueListModel* model_ = nullptr;
};

} // namespace corvanta
