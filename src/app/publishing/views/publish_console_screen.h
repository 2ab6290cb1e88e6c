#pragma once

#include "publishing/publish_console_controller.h"

#include <QWidget>

class QComboBox;
class QFont;
class QModelIndex;
class QPainter;
class QRectF;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QToolButton;
class QStackedWidget;

namespace corvanta {

class AsyncView;
class HorizontalScrollRow;
class PublishLogListModel;
class IntegrationListModel;

// The badge of a log's platform: the platform's chip, or a dark square with the key's initial.
QWidget* publishConsolePlatformChip(const QString& platformKey, QWidget* parent = nullptr);
void paintPublishConsolePlatformChip(QPainter& painter, const QRectF& box, const QFont& base, const QString& key);

// The publish console: integration health, then the publish logs with metrics, filters,
// at most 40 rows and their actions. Rules live in PublishConsoleController.
class PublishConsoleScreen : public QWidget {
    Q_OBJECT
public:
    PublishConsoleScreen(ProviderContainer& ref, const std::optional<QString>& bundleId, QWidget* parent = nullptr);
    PublishConsoleScreen(ProviderContainer& ref, const std::optional<QString>& bundleId, PublishLogPageDeps deps,
        QWidget* parent = nullptr);

    PublishConsoleController* controller() const { return controller_; }
    QPushButton* exportButton() const { return export_; }
    QPushButton* queueButton() const { return queue_; }
    QLineEdit* searchField() const { return search_; }
    QComboBox* bundleBox() const { return bundle_; }
    QListView* logList() const { return list_; }
    QListView* integrationStrip() const { return strip_; }
    QLabel* visibleLabel() const { return visible_; }
    QLabel* metricsLabel() const { return metrics_; }
    QLabel* emptyLabel() const { return empty_; }
    // The integration strip, or its loading, failure or empty state.
    AsyncView* integrationsView() const { return integrationsView_; }
    // The log surface, or the loading or failure of the logs or bundles.
    AsyncView* logsView() const { return logsView_; }
    // The chips of a choice row ("Platform", "Status", "Mode") as they stand.
    QList<QPushButton*> chips(const QString& row) const;
    // The sideways-scrolling row that holds those chips.
    HorizontalScrollRow* chipRow(const QString& row) const;

private:
    void render();
    void renderChips(QHBoxLayout* row, const QStringList& options, const QString& selected, int kind);
    void showLogMenu(const QModelIndex& index);

    ProviderContainer& ref_;
    PublishConsoleController* controller_ = nullptr;
    QPushButton* export_ = nullptr;
    QPushButton* queue_ = nullptr;
    QListView* strip_ = nullptr;
    IntegrationListModel* stripModel_ = nullptr;
    AsyncView* integrationsView_ = nullptr;
    AsyncView* logsView_ = nullptr;
    QWidget* surface_ = nullptr;
    QLabel* visible_ = nullptr;
    QLabel* metrics_ = nullptr;
    QLineEdit* search_ = nullptr;
    QComboBox* bundle_ = nullptr;
    HorizontalScrollRow* chipScrolls_[3] = {};
    QHBoxLayout* chipRows_[3] = {};
    QListView* list_ = nullptr;
    PublishLogListModel* model_ = nullptr;
    QLabel* empty_ = nullptr;
};

} // namespace corvanta
