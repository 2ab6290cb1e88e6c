#pragma once

#include "core/registry.h"
#include "core/task.h"
#include "research/topic_research_models.h"

#include <QObject>
#include <functional>
#include <optional>
#include <vector>

namespace corvanta {

class BrellowApi;

// The rules of the topic research page without its widgets: one busy flag, one message, the
// route availability, and each operation against the research routes.
class TopicResearchScreenController : public QObject {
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

    bool hasProject() const;
    bool isBusy() const { return busy_; }
    const std::optional<QString>& message() const { return message_; }
    const std::optional<TopicResearchConfigModel>& config() const { return config_; }
    const std::vector<TopicResearchRunModel>& runs() const { return runs_; }
    bool configRoutesAvailable() const { return configRoutesAvailable_; }
    bool runRoutesAvailable() const { return runRoutesAvailable_; }

    QString configureLabel() const;
    bool canRefresh() const { return !busy_; }
    bool canConfigure() const { return !busy_ && configRoutesAvailable_; }
    bool canRunNow() const { return !busy_ && runRoutesAvailable_ && config_.has_value(); }
    bool canUseRuns() const { return !busy_ && runRoutesAvailable_; }
    QStringList configLines() const;
    static QString runTitle(const TopicResearchRunModel& run);
    static QString runSubtitle(const TopicResearchRunModel& run);
    // The run dialog's body, one entry per line or block.
    static QStringList topicLines(const TopicResearchTopicCard& card);

    TopicResearchConfigDraft initialDraft(const QString& projectId, const QString& projectName) const;

    Task<void> refresh();
    Task<void> upsertConfig();
    Task<void> triggerRun();
    Task<void> schedulerTick();
    Task<void> prune();
    Task<void> showRunDetails(QString runId);

signals:
    void changed();

private:
    std::shared_ptr<BrellowApi> api() const;
    void begin();
    void end();
    void setMessage(std::optional<QString> text);
    enum class RunOperation { trigger, tick, prune };
    // Runs one call with the run routes' guard, fallback and refresh.
    Task<void> runAction(RunOperation operation, QString configId);

    ProviderContainer& ref_;
    Deps deps_;
    bool busy_ = false;
    std::optional<QString> message_;
    std::optional<TopicResearchConfigModel> config_;
    std::vector<TopicResearchRunModel> runs_;
    bool configRoutesAvailable_ = true;
    bool runRoutesAvailable_ = true;
    Subscription projectSub_;
};

} // namespace corvanta
