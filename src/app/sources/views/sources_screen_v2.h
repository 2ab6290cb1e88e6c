#pragma once

#include "core/task.h"
#include "data/db/tables/source_items_table.h"

#include <QWidget>

#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QTimer;

namespace corvanta {

class AsyncView;
class ProviderContainer;
class SourceListModel;
class SourcesScreenController;

// The sources library: search, type chips, the paged list and "Add source". Rules and data
// live in SourcesScreenController; this page renders it and forwards input.
class SourcesScreenV2 : public QWidget {
    Q_OBJECT
public:
    explicit SourcesScreenV2(ProviderContainer& ref, QWidget* parent = nullptr);

    SourcesScreenController* controller() const { return controller_; }
    QLineEdit* searchField() const { return search_; }
    const std::vector<QPushButton*>& chips() const { return chips_; }
    QListView* list() const { return list_; }
    SourceListModel* model() const { return model_; }
    AsyncView* body() const { return body_; }
    QPushButton* addButton() const { return add_; }

    // What a tap, a long press and the "Load more" row do (tests drive these like input).
    void activateRow(int row);
    Task<void> openRowMenu(SourceItem item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void render();
    void placeAddButton();

    ProviderContainer& ref_;
    SourcesScreenController* controller_ = nullptr;
    QLineEdit* search_ = nullptr;
    std::vector<QPushButton*> chips_;
    SourceListModel* model_ = nullptr;
    QListView* list_ = nullptr;
    AsyncView* body_ = nullptr;
    QPushButton* add_ = nullptr;
    // A press held this long opens the row menu instead of the preview.
    QTimer* longPress_ = nullptr;
    int pressedRow_ = -1;
    bool longPressed_ = false;
    int shownDeliveries_ = -1;
    QString shownFilter_;
};

} // namespace corvanta
