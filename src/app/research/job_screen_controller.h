#pragma once

#include "core/json.h"
#include "data/db/tables/projects_table.h"
#include "core/registry.h"
#include "core/task.h"

#include <QAbstractItemModel>
#include <QObject>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace corvanta {

class BrellowApi;

// What the two job pages (automation and topic research) share: one busy flag, one message, the
// availability of the configuration and run routes, the load, and the frame every backend
// operation runs in.
class JobScreenController : public QObject {
    Q_OBJECT
public:
    bool hasProject() const;
    bool isBusy() const { return busy_; }
    bool configRoutesAvailable() const { return configRoutesAvailable_; }
    bool runRoutesAvailable() const { return runRoutesAvailable_; }
    bool canRefresh() const { return !busy_; }
    bool canConfigure() const { return !busy_ && configRoutesAvailable_; }
    bool canUseRuns() const { return !busy_ && runRoutesAvailable_; }
    bool canRunNow() const { return canUseRuns() && hasConfig(); }
    // The notice or error shown at the top of the page.
    const std::optional<QString>& message() const { return message_; }

    virtual bool hasConfig() const = 0;
    // "Update Config" with a configuration, else the page's enabling label.
    virtual QString configureLabel() const = 0;
    // The run rows of the page's list.
    virtual QAbstractItemModel* runRows() const = 0;

    // Loads the active project's configuration and runs.
    Task<void> refresh();
    // Starts a manual run of the loaded configuration; nothing without one or with a blank id.
    Task<void> triggerRun();

    // The page's own texts and the list answers' flag keys.
    struct Texts {
        QString selectProject;
        QString statusFallback;
        QString configFallback;
        QString runsFallback;
        QString nothingAvailable;
        QString configCreated;
        QString configUpdated;
        // After a manual start; empty: no message.
        QString runStarted;
        const char* configFlag = "";
        const char* runsFlag = "";
    };

    // One backend operation: its request, then a reload, then the optional watch and message.
    struct Operation {
        // Started once the page is busy.
        std::function<Task<Json>()> request;
        // The run to follow after the reload, read from the answer; empty: none.
        std::function<QString(const Json&)> runToWatch;
        // The transient message at the end, from the answer; empty: none.
        std::function<QString(const Json&)> doneMessage;
        // Throws when the answer lacks what the page needs, before anything reloads; empty: any
        // answer will do.
        std::function<void(const Json&)> check;
        QString fallback;
        // Stops with the runs fallback as the message when the run routes are missing.
        bool needsRunRoutes = true;
    };

signals:
    void changed();

protected:
    // `showMessage` empty: the message host.
    JobScreenController(
        ProviderContainer& ref, Texts texts, std::function<void(const QString&)> showMessage, QObject* parent);

    // Sets busy and clears the message, runs `steps`, turns a failure into the message with
    // `fallback`, and clears busy at the end while the page exists. Every operation's awaits go
    // through here, so no coroutine returns from inside a try block.
    Task<void> runBusy(std::function<Task<void>()> steps, QString fallback);
    Task<void> perform(Operation operation);
    // The run routes' guard of the run operations: sets the runs fallback when they are missing.
    bool runRoutesMissing();

    virtual QString describeError(std::exception_ptr error, const QString& fallback) const = 0;
    virtual Task<Json> fetchConfigs(QString projectId) = 0;
    virtual Task<Json> fetchRuns(QString projectId) = 0;
    // Reads both answers in full before taking them, so a malformed record changes nothing.
    virtual void takeLists(const Json& configsAnswer, const Json& runsAnswer) = 0;
    virtual void clearLists() = 0;
    // Follows a started run; nothing by default.
    virtual Task<void> watchRun(QString runId);
    virtual std::optional<QString> loadedConfigId() const = 0;
    virtual Task<Json> createConfig(Json body) = 0;
    virtual Task<Json> updateConfig(QString configId, Json body) = 0;
    virtual Task<Json> startRun(Json body) = 0;
    // The run a manual start began, to be followed; empty: none.
    virtual QString startedRunId(const Json& answer) const;
    // Whether a manual start's answer must name the run it began; without one the start fails.
    virtual bool startNamesRun() const { return false; }

    // The active project when it may be configured; without the configuration routes the
    // message says so and there is none.
    std::optional<Project> projectToConfigure();
    // Saves the dialog's draft: an update of the loaded configuration, else a creation (decided
    // now, after the dialog). Built outside the coroutines: g++ 12 mishandles JSON temporaries there.
    template <typename Draft>
    Operation saveOperation(const Draft& draft)
    {
        return saveOperation(draft.toJson());
    }
    Operation saveOperation(Json body);

    // A run taken from a list answer without an id cannot be asked for: the request would name
    // another route.
    static void requireRunId(const QString& runId);
    // A run answer that holds no "run" object has nothing to show.
    static void requireRunObject(const Json& answer);

    std::shared_ptr<BrellowApi> api() const;
    void setMessage(std::optional<QString> text);
    void showMessage(const QString& text) const;

    ProviderContainer& ref_;
    Texts texts_;
    std::optional<QString> message_;

private:
    Task<void> loadSteps(QString projectId);
    Task<void> operationSteps(Operation operation);
    Operation triggerOperation(const QString& configId);

    std::function<void(const QString&)> showMessage_;
    bool busy_ = false;
    bool configRoutesAvailable_ = true;
    bool runRoutesAvailable_ = true;
    Subscription projectSub_;
};

} // namespace corvanta
