/*
 * Runs the topic research screen on top of JobScreenController. It supplies the API requests,
 * texts and parsing for that base, keeps one configuration and the list of runs, and formats both
 * as display lines. takeLists() and clearLists() change that state together with the row model.
 * Saving and the run operations go through perform(), and loading run details through runBusy().
 * Coroutines that use the controller after a wait hold a QPointer and check it first, since the
 * controller can be destroyed in the meantime.
 */
#include "research/topic_research_screen_controller.h"

#include "core/transient_message_host.h"
#include "data/network/brellow_api.h"
#include "data/network/network_providers.h"
#include "data/repos/post_scope_providers.h"
#include "research/job_display.h"
#include "research/strict_json_reader.h"

#include <QPointer>

namespace corvanta {

namespace {
const QString kTopicsConfigFallback = QStringLiteral("Topics Research configuration is not available on this server yet.");
// Shared by the screen texts, the run operations and the details request, so a failure to reach
// runs reads the same wherever it appears.
const QString kTopicsRunsFallback = QStringLiteral("Topics Research runs are not available on this server yet.");

Json runObject(const Json& answer)
{
    // An answer without a "run" object becomes an empty object, which would parse into a run made
    // of defaults. That is why runSteps() calls requireRunObject() before using this.
    if (!answer.is_object())
        return Json::object();
    auto it = answer.find("run");
    return it != answer.end() && it->is_object() ? *it : Json::object();
}

JobScreenController::Texts topicResearchTexts()
{
    // Filled by position, so these must stay in the order in which Texts declares its members.
    return {
        QStringLiteral("Select a project to manage Topics Research."),
        QStringLiteral("Topics Research status is not available on this server yet."),
        kTopicsConfigFallback,
        kTopicsRunsFallback,
        QStringLiteral("Topics Research is not available on this server yet."),
        QStringLiteral("Topics Research enabled."),
        QStringLiteral("Topics Research updated."),
        QString(),
        "_topic_research_routes_available",
        "_topic_research_runs_available",
    };
}
} // namespace

// The base class is initialised before the members, so deps.showMessage is read while deps is
// still whole and the move into deps_ comes after it.
TopicResearchScreenController::TopicResearchScreenController(ProviderContainer& ref, Deps deps, QObject* parent)
    : JobScreenController(ref, topicResearchTexts(), deps.showMessage, parent), deps_(std::move(deps)),
      runModel_(new JobRunListModel<TopicResearchRunModel>(&TopicResearchScreenController::runRowData, this))
{}

QString TopicResearchScreenController::describeError(std::exception_ptr error, const QString& fallback) const
{
    return describeTopicResearchError(error, fallback);
}

Task<Json> TopicResearchScreenController::fetchConfigs(QString projectId)
{
    return api()->getTopicResearchConfigs(projectId);
}

Task<Json> TopicResearchScreenController::fetchRuns(QString projectId)
{
    return api()->listTopicResearchRuns(projectId);
}

void TopicResearchScreenController::takeLists(const Json& configsAnswer, const Json& runsAnswer)
{
    // Both answers are parsed before any member changes. If either throws, the old configuration,
    // runs and rows stay as they were.
    const auto configs = StrictJsonReader(configsAnswer)
                             .records<TopicResearchConfigModel>("configs", &TopicResearchConfigModel::fromJson);
    auto runs = StrictJsonReader(runsAnswer).records<TopicResearchRunModel>("runs", &TopicResearchRunModel::fromJson);
    // Only the first configuration is kept, yet the others were parsed as well, so a wrong kind in
    // a later one still fails the load. An empty list means research is off.
    config_ = configs.empty() ? std::nullopt : std::optional<TopicResearchConfigModel>(configs.front());
    runs_ = std::move(runs);
    runModel_->setRuns(runs_);
}

void TopicResearchScreenController::clearLists()
{
    config_.reset();
    runs_.clear();
    // The model is handed the empty list too, otherwise the rows of the previous project would
    // stay visible.
    runModel_->setRuns(runs_);
}

QVariant TopicResearchScreenController::runRowData(const TopicResearchRunModel& run, int role)
{
    switch (role) {
    case Qt::DisplayRole:
        return runTitle(run);
    case JobRunIdRole:
        return run.id;
    case JobRunStatusRole:
        return run.status;
    case JobRunLineRole:
        return runSubtitle(run);
    default:
        // An invalid QVariant tells Qt views that there is no data for the role, so they use their
        // defaults.
        return {};
    }
}

QString TopicResearchScreenController::configureLabel() const
{
    return config_ ? QStringLiteral("Update Config") : QStringLiteral("Enable Research");
}

QStringList TopicResearchScreenController::configLines() const
{
    // Without a configuration there is nothing to list, and the single OFF line stands in for the
    // whole block.
    if (!config_)
        return {QStringLiteral("Status: OFF")};
    const TopicResearchConfigModel& c = *config_;
    const TopicResearchInterestConfig& i = c.interestConfig;
    QStringList sources;
    for (const QString& mode : i.sourceModes)
        sources << labelize(mode);
    // Feeds appear as a count but subreddits by name, on a shared line. With the default policy
    // the last line reads "Limits: topics=10, sources/topic=3, freshness=7d".
    return {
        QStringLiteral("Status: ") + c.status.toUpper(),
        QStringLiteral("Next run: ") + formatJobTime(c.nextRunAt),
        QStringLiteral("Last run: ") + formatJobTime(c.lastRunAt),
        QStringLiteral("Keywords: ") + joinedOrDash(i.keywords),
        QStringLiteral("Sources: ") + joinedOrDash(sources),
        QStringLiteral("Auto-discovery: ") + (i.autoDiscoverSources ? QStringLiteral("ON") : QStringLiteral("OFF")),
        QStringLiteral("Feeds: ") + (i.feeds.isEmpty() ? QStringLiteral("-") : QString::number(i.feeds.size())) +
            QStringLiteral(" · Subreddits: ") + joinedOrDash(i.subreddits),
        QStringLiteral("Limits: topics=%1, sources/topic=%2, freshness=%3d")
            .arg(c.outputPolicy.maxTopics)
            .arg(c.outputPolicy.maxSourcesPerTopic)
            .arg(c.outputPolicy.freshnessDays),
    };
}

QString TopicResearchScreenController::runTitle(const TopicResearchRunModel& run)
{
    // A missing and a blank summary are treated alike, and the id then serves as the title so the
    // row can still be told apart.
    const QString summary = run.summary.value_or(QString()).trimmed();
    return summary.isEmpty() ? run.id : summary;
}

QString TopicResearchScreenController::runSubtitle(const TopicResearchRunModel& run)
{
    // The topic count is that of the parsed cards, so elements that were not objects are not
    // included.
    return QStringLiteral("trigger=%1 · topics=%2 · updated=%3")
        .arg(run.triggerType)
        .arg(run.topics.size())
        .arg(formatJobTime(run.updatedAt));
}

QStringList TopicResearchScreenController::topicLines(const TopicResearchTopicCard& card)
{
    // The topic and score lines are present for any card, and the rest depends on content. A score
    // of 0.876 shows as "Score 0.88".
    QStringList lines{card.topic, QStringLiteral("Score ") + QString::number(card.score, 'f', 2)};
    if (!card.whyNow.isEmpty())
        lines << card.whyNow;
    if (!card.angle.isEmpty())
        lines << QStringLiteral("Angle: ") + card.angle;
    for (const TopicResearchSourcePreview& source : card.sources) {
        QString line = QStringLiteral("- ") + source.title;
        if (!source.origin.trimmed().isEmpty())
            line += QStringLiteral(" · ") + source.origin;
        const QString url = source.url.value_or(QString());
        // The link goes after a line break inside the same entry, so one source remains one list
        // element even when it takes two lines.
        if (!url.trimmed().isEmpty())
            line += QLatin1Char('\n') + url;
        lines << line;
    }
    return lines;
}

TopicResearchConfigDraft TopicResearchScreenController::initialDraft(
    const QString& projectId, const QString& projectName) const
{
    // An existing configuration is edited as it stands; the project arguments matter only for a
    // new one.
    if (config_)
        return config_->toDraft();
    TopicResearchConfigDraft draft;
    draft.projectId = projectId;
    draft.status = QStringLiteral("active");
    draft.timezone = QStringLiteral("America/Los_Angeles");
    draft.preset = QStringLiteral("twice_weekly");
    // The same two slots that the form's presetSlots() gives for "twice_weekly"; change them
    // together.
    draft.slotList = {{QStringLiteral("tue"), 9, 0}, {QStringLiteral("thu"), 9, 0}};
    // The project name is the starting keyword, so a new configuration has something to search for
    // before the user types anything.
    draft.keywords = {projectName};
    draft.sourceModes = {QStringLiteral("internal_library"), QStringLiteral("manual_keywords"), QStringLiteral("rss")};
    return draft;
}

// Asks for a draft, prefilled from the current configuration or from defaults, then saves what
// comes back. Nothing is saved without a project, without a dialog callback or when the dialog
// returns no draft.
Task<void> TopicResearchScreenController::upsertConfig()
{
    const std::optional<Project> project = projectToConfigure();
    if (!project)
        co_return;
    // Taken before the first wait, while the controller is certainly alive.
    QPointer<TopicResearchScreenController> self(this);
    std::optional<TopicResearchConfigDraft> edited;
    if (deps_.askConfig) {
        // The task is a named local, so it lives in the coroutine frame for as long as the wait
        // lasts.
        auto ask = deps_.askConfig(initialDraft(project->id, project->name), project->name);
        edited = co_await std::move(ask);
    }
    // The controller is tested before saveOperation() and perform() are reached, because both are
    // called on it.
    if (!self || !edited)
        co_return;
    auto save = perform(saveOperation(*edited));
    co_await std::move(save);
}

std::optional<QString> TopicResearchScreenController::loadedConfigId() const
{
    // Empty until takeLists() has found a configuration, and again after clearLists().
    return config_ ? std::optional<QString>(config_->id) : std::nullopt;
}

Task<Json> TopicResearchScreenController::createConfig(Json body)
{
    return api()->createTopicResearchConfig(std::move(body));
}

Task<Json> TopicResearchScreenController::updateConfig(QString configId, Json body)
{
    return api()->updateTopicResearchConfig(std::move(configId), std::move(body));
}

Task<Json> TopicResearchScreenController::startRun(Json body)
{
    return api()->triggerTopicResearchRun(std::move(body));
}

// The run operations answer nothing and show no message.
JobScreenController::Operation TopicResearchScreenController::runOperation(std::function<Task<Json>()> request)
{
    // Only the fallback text and the request are set; the other members keep the defaults of
    // Operation.
    Operation op;
    op.fallback = kTopicsRunsFallback;
    op.request = std::move(request);
    return op;
}

Task<void> TopicResearchScreenController::schedulerTick()
{
    // api() is called when the request runs, not when the operation is built. The lambda captures
    // this, so the request must start while the controller exists.
    return perform(runOperation([this] { return api()->topicResearchSchedulerTick(); }));
}

Task<void> TopicResearchScreenController::prune()
{
    return perform(runOperation([this] { return api()->pruneTopicResearchRuns(); }));
}

Task<void> TopicResearchScreenController::showRunDetails(QString runId)
{
    // Ends quietly when the run routes are unavailable, before any busy state or request begins.
    if (!runRoutesAvailable())
        co_return;
    // The lambda holds its own copy of the id and runSteps() takes another by value, so the id
    // does not depend on the caller's string during the wait.
    auto load = runBusy([this, runId] { return runSteps(runId); }, kTopicsRunsFallback);
    co_await std::move(load);
}

Task<void> TopicResearchScreenController::runSteps(QString runId)
{
    // Guards the wait for the answer: once that returns, deps_ may be touched only if the
    // controller still exists.
    QPointer<TopicResearchScreenController> self(this);
    // Checked before the request is made, so the check does not depend on an answer.
    requireRunId(runId);
    auto call = api()->getTopicResearchRun(runId);
    const Json answer = co_await std::move(call);
    if (!self)
        co_return;
    requireRunObject(answer);
    const TopicResearchRunModel run = TopicResearchRunModel::fromJson(runObject(answer));
    // The callback is optional. The run is a local of this coroutine, so it stays valid until the
    // task that shows it has finished.
    if (deps_.showRun) {
        auto show = deps_.showRun(run);
        co_await std::move(show);
    }
}

} // namespace corvanta
