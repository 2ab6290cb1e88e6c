#pragma once

#include "core/registry.h"
#include "core/task.h"
#include "research/automation_models.h"

#include <QObject>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace corvanta {

class BrellowApi;

// What the run details dialog shows.
struct AutomationRunDetails {
    QString requestedId;
    AutomationRunModel run;
    AutomationConfigModel config;
    std::vector<AutomationRunStep> steps;
    std::vector<AutomationRunOutput> outputs;

    // "Run Details · <id>", the requested id when the answer's run has none.
    QString title() const;
};

// The rules of the automation page without its widgets: its state (one busy flag and one
// message), the route availability, and every operation against the backend's job routes.
class AutomationScreenController : public QObject {
    Q_OBJECT
public:
    struct Deps {
        // Opens the configuration dialog: starting draft, post title, project name; the saved draft.
        std::function<Task<std::optional<AutomationConfigDraft>>(
            AutomationConfigDraft draft, std::optional<QString> postTitle, QString projectName)>
            askConfig;
        // Shows a run's details until closed; the output whose button was pressed, if any.
        std::function<Task<std::optional<AutomationRunOutput>>(AutomationRunDetails details)> showRunDetails;
        // Defaults: the message host, the clipboard, a timer wait that ends early when the page goes.
        std::function<void(const QString&)> showMessage;
        std::function<void(const QString&)> copyText;
        std::function<void(const QString& location)> navigate;
        std::function<Task<void>(std::chrono::milliseconds)> delay;
        // Default: the sync service of the registry.
        std::function<Task<void>()> syncNow;
    };

    static constexpr int kMaxPolls = 12;
    static constexpr std::chrono::milliseconds kPollInterval{2000};

    AutomationScreenController(ProviderContainer& ref, Deps deps, QObject* parent = nullptr);

    bool hasProject() const;
    bool isBusy() const { return busy_; }
    const std::optional<QString>& errorText() const { return errorText_; }
    const std::optional<AutomationConfigModel>& config() const { return config_; }
    const std::vector<AutomationRunModel>& runs() const { return runs_; }
    bool configRoutesAvailable() const { return configRoutesAvailable_; }
    bool runRoutesAvailable() const { return runRoutesAvailable_; }

    // The line under the configuration card, empty when every route is there.
    QString unsupportedLine() const;
    QString configureLabel() const;
    bool canRefresh() const { return !busy_; }
    bool canConfigure() const { return !busy_ && configRoutesAvailable_; }
    bool canRunNow() const { return !busy_ && runRoutesAvailable_ && config_.has_value(); }
    bool canUseRuns() const { return !busy_ && runRoutesAvailable_; }
    // The configuration card's lines below the status row.
    QStringList configLines() const;

    Task<void> refresh();
    Task<void> upsertConfig();
    Task<void> triggerRun();
    Task<void> runSchedulerTick();
    Task<void> pruneHistory();
    Task<void> approve(QString runId, QString action);
    Task<void> reject(QString runId);
    Task<void> showRunDetails(QString runId);
    Task<void> openOutput(AutomationRunOutput output, AutomationConfigModel config);

    AutomationConfigDraft buildInitialConfigDraft(const QString& projectId, const QString& projectName,
        const std::optional<QString>& postId, const std::optional<QString>& postTitle) const;
    static std::optional<QString> draftIdForOutput(const AutomationRunOutput& output);
    static QString outputActionLabel(const QString& entityType);

signals:
    void changed();

private:
    Task<void> pollRunUntilSettled(QString runId);
    std::shared_ptr<BrellowApi> api() const;
    void setBusy(bool busy);
    void setError(std::optional<QString> text);
    void message(const QString& text) const;
    // Sets busy and clears the message in one change.
    void begin();

    ProviderContainer& ref_;
    Deps deps_;
    bool busy_ = false;
    std::optional<QString> errorText_;
    std::optional<AutomationConfigModel> config_;
    std::vector<AutomationRunModel> runs_;
    bool configRoutesAvailable_ = true;
    bool runRoutesAvailable_ = true;
    Subscription projectSub_;
};

} // namespace corvanta
