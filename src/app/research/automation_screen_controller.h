#pragma once

#include "research/automation_models.h"
#include "research/job_run_list_model.h"
#include "research/job_screen_controller.h"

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
class AutomationScreenController : public JobScreenController {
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
        // Default: the message host, ahead of ordinary messages.
        std::function<void(const QString&)> showFailure;
        std::function<void(const QString&)> copyText;
        std::function<void(const QString& location)> navigate;
        std::function<Task<void>(std::chrono::milliseconds)> delay;
        // Default: the sync service of the registry.
        std::function<Task<void>()> syncNow;
    };

    static constexpr int kMaxPolls = 12;
    static constexpr std::chrono::milliseconds kPollInterval{2000};

    AutomationScreenController(ProviderContainer& ref, Deps deps, QObject* parent = nullptr);

    const std::optional<QString>& errorText() const { return message_; }
    const std::optional<AutomationConfigModel>& config() const { return config_; }
    const std::vector<AutomationRunModel>& runs() const { return runs_; }
    // The runs as list rows, kept in step with runs().
    JobRunListModel<AutomationRunModel>* runModel() const { return runModel_; }
    // What a run row shows: its id, status chip, the trigger/spend/updated line, the summary,
    // and the review actions while it awaits review.
    static QVariant runRowData(const AutomationRunModel& run, int role);

    // The line under the configuration card, empty when every route is there.
    QString unsupportedLine() const;
    QString configureLabel() const override;
    bool hasConfig() const override { return config_.has_value(); }
    QAbstractItemModel* runRows() const override { return runModel_; }
    // The configuration card's lines below the status row.
    QStringList configLines() const;

    Task<void> upsertConfig();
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

protected:
    QString describeError(std::exception_ptr error, const QString& fallback) const override;
    Task<Json> fetchConfigs(QString projectId) override;
    Task<Json> fetchRuns(QString projectId) override;
    void takeLists(const Json& configsAnswer, const Json& runsAnswer) override;
    void clearLists() override;
    // Polls the run until it settles, at most kMaxPolls times; silent on failure.
    Task<void> watchRun(QString runId) override;
    std::optional<QString> loadedConfigId() const override;
    Task<Json> createConfig(Json body) override;
    Task<Json> updateConfig(QString configId, Json body) override;
    Task<Json> startRun(Json body) override;
    QString startedRunId(const Json& answer) const override;
    bool startNamesRun() const override { return true; }

private:
    struct ChosenOutput {
        AutomationRunOutput output;
        AutomationConfigModel config;
    };
    Task<void> pollSteps(QString runId);
    Task<void> detailsSteps(QString runId, std::shared_ptr<std::optional<ChosenOutput>> chosen);

    Deps deps_;
    std::optional<AutomationConfigModel> config_;
    std::vector<AutomationRunModel> runs_;
    JobRunListModel<AutomationRunModel>* runModel_ = nullptr;
};

} // namespace corvanta
