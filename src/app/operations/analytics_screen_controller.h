#pragma once

#include "core/instant.h"
#include "core/registry.h"
#include "operations/analytics_rules.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvanta {

// The analytics page's state: the window, the all-posts flag and the watched lists. It reads
// only; its actions copy to the clipboard or navigate.
class AnalyticsScreenController : public QObject {
    Q_OBJECT
public:
    struct Deps {
        std::shared_ptr<const Clock> clock;
        std::function<void(const QString& text)> copyText;
        std::function<void(const QString& text)> showMessage;
        std::function<void(const QString& location)> go;
        // Whether the page is still shown (messages only then).
        std::function<bool()> shown = [] { return true; };
    };

    AnalyticsScreenController(ProviderContainer& ref, Deps deps, QObject* parent = nullptr);
    ~AnalyticsScreenController() override;

    AnalyticsWindow window() const { return window_; }
    void setWindow(AnalyticsWindow window);
    bool allPosts() const { return allPosts_; }
    void setAllPosts(bool allPosts);

    const AsyncValue<std::vector<PublishLog>>& logs() const { return logs_; }
    const AsyncValue<std::vector<ScheduledPost>>& scheduledPosts() const { return scheduled_; }
    const AsyncValue<Json>& summary() const { return summary_; }
    std::optional<QString> activePostId() const { return activePostId_; }
    // Both lists loaded.
    bool isLoaded() const;
    // The local numbers for the current window and scope (empty lists while loading).
    AnalyticsOutcomeView view() const;

    // "/history?..." for the drill-down, optionally narrowed to a platform or a mode.
    QString historyLocation(const QString& platform = {}, const QString& mode = {}) const;
    void openHistory(const QString& platform = {}, const QString& mode = {});
    void openQueue();
    bool canCopyWindowHint() const;
    void copyWindowHint();
    void exportCsv();

signals:
    void changed();

private:
    void watchSummary();

    QPointer<ProviderContainer> ref_;
    Deps deps_;
    AnalyticsWindow window_ = AnalyticsWindow::days30;
    bool allPosts_ = true;
    AsyncValue<std::vector<PublishLog>> logs_ = AsyncValue<std::vector<PublishLog>>::loading();
    AsyncValue<std::vector<ScheduledPost>> scheduled_ = AsyncValue<std::vector<ScheduledPost>>::loading();
    AsyncValue<Json> summary_ = AsyncValue<Json>::loading();
    std::optional<QString> activePostId_;
    std::vector<Subscription> subscriptions_;
    Subscription summarySub_;
};

} // namespace corvanta
