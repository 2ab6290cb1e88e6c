#pragma once

#include "research/job_run_list_model.h"
#include "research/job_screen_controller.h"
#include "research/topic_research_models.h"

#include <functional>
#include <optional>
#include <vector>

namespace corvanta {

class BrellowApi;

// The rules of the topic research page without its widgets: one busy flag, one message, the
// route availability, and each operation against the research routes.
class TopicResearchScreenController : public JobScreenController {
    Q_OBJECT
public:
    struct Deps {
        // Opens the configuration dialog with the starting draft and project name.
        std::function<Task<std::optional<TopicResearchConfigDraft>>(TopicResearchConfigDraft, QString projectName)>
            askConfig;
        // Shows a run until its dialog closes.
        std::function<Task<void>(TopicResearchRunModel run)> showRun;
        // Default: the message host.
        std::function<void(const QString&)> showMessage;
    };

    TopicResearchScreenController(ProviderContainer& ref, Deps deps, QObject* parent = nullptr);

    const std::optional<TopicResearchConfigModel>& config() const { return config_; }
    const std::vector<TopicResearchRunModel>& runs() const { return runs_; }
    // The runs as list rows, kept in step with runs().
    JobRunListModel<TopicResearchRunModel>* runModel() const { return runModel_; }
    // What a run row shows: runTitle, runSubtitle as its line, and its id.
    static QVariant runRowData(const TopicResearchRunModel& run, int role);

    QString configureLabel() const override;
    bool hasConfig() const override { return config_.has_value(); }
    QAbstractItemModel* runRows() const override { return runModel_; }
    QStringList configLines() const;
    static QString runTitle(const TopicResearchRunModel& run);
    static QString runSubtitle(const TopicResearchRunModel& run);
    // The run dialog's body, one entry per line or block.
    static QStringList topicLines(const TopicResearchTopicCard& card);

    TopicResearchConfigDraft initialDraft(const QString& projectId, const QString& projectName) const;

    Task<void> upsertConfig();
    Task<void> schedulerTick();
    Task<void> prune();
    Task<void> showRunDetails(QString runId);

protected:
    QString describeError(std::exception_ptr error, const QString& fallback) const override;
    Task<Json> fetchConfigs(QString projectId) override;
    Task<Json> fetchRuns(QString projectId) override;
    void takeLists(const Json& configsAnswer, const Json& runsAnswer) override;
    void clearLists() override;
    std::optional<QString> loadedConfigId() const override;
    Task<Json> createConfig(Json body) override;
    Task<Json> updateConfig(QString configId, Json body) override;
    Task<Json> startRun(Json body) override;

private:
    Operation runOperation(std::function<Task<Json>()> request);
    Task<void> runSteps(QString runId);

    Deps deps_;
    std::optional<TopicResearchConfigModel> config_;
    std::vector<TopicResearchRunModel> runs_;
    JobRunListModel<TopicResearchRunModel>* runModel_ = nullptr;
};

} // namespace corvanta
