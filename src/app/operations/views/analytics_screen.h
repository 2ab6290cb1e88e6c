#pragma once

#include "operations/analytics_rules.h"

#include <QWidget>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace corvanta {

class AnalyticsScreenController;
class Clock;
class ProviderContainer;

// How publishing went (from the local logs and queue) and how the application is used (the
// backend's summary) for a time window.
class AnalyticsScreen : public QWidget {
    Q_OBJECT
public:
    AnalyticsScreen(ProviderContainer& ref, std::shared_ptr<const Clock> clock, QWidget* parent = nullptr);
    ~AnalyticsScreen() override;

    AnalyticsScreenController* controller() const { return controller_; }
    QPushButton* exportButton() const { return export_; }
    QPushButton* windowChip(AnalyticsWindow window) const;
    QPushButton* allPostsChip() const { return allPosts_; }
    QPushButton* openQueueButton() const { return openQueue_; }
    QPushButton* openHistoryButton() const { return openHistory_; }
    QPushButton* windowHintButton() const { return hint_; }
    // The value shown on the metric card with this label.
    QString metricValue(const QString& label) const;
    // The body's loading or failure text; empty while the page shows its content.
    QString bodyMessage() const;
    // The dashboard's card value, or its message while loading or failed.
    QString dashboardValue(const QString& label) const;
    QString dashboardMessage() const;
    QStringList dashboardRowTexts() const;
    // The rows of the two split panels ("LINKEDIN 2"), or their empty text.
    QStringList platformRowTexts() const;
    QStringList modeRowTexts() const;
    QPushButton* platformRow(int index) const;
    QPushButton* modeRow(int index) const;
    QStringList trendRowTexts() const;

private:
    void render();
    void renderDashboard();

    ProviderContainer& ref_;
    AnalyticsScreenController* controller_ = nullptr;
    QPushButton* export_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QWidget* loading_ = nullptr;
    QLabel* failure_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* scroll_ = nullptr;
    std::vector<QPushButton*> windowChips_;
    QPushButton* allPosts_ = nullptr;
    std::vector<std::pair<QString, QLabel*>> metrics_;
    QPushButton* openQueue_ = nullptr;
    QPushButton* openHistory_ = nullptr;
    QPushButton* hint_ = nullptr;
    QVBoxLayout* dashboard_ = nullptr;
    QVBoxLayout* platforms_ = nullptr;
    QVBoxLayout* modes_ = nullptr;
    QVBoxLayout* trend_ = nullptr;
};

} // namespace corvanta
