#include "research/topic_research_screen_controller.h"

#include "data/network/brellow_api.h"
#include "data/network/network_providers.h"
#include "data/repos/post_scope_providers.h"
#include "frame/transient_message_host.h"
#include "research/job_display.h"
#include "research/strict_json_reader.h"

#include <QPointer>

namespace corvanta {

namespace {
const QString kStatusFallback = QStringLiteral("Topics Research status is not available on this server yet.");
const QString kConfigFallback = QStringLiteral("Topics Research configuration is not available on this server yet.");
const QString kRunsFallback = QStringLiteral("Topics Research runs are not available on this server yet.");

Json manualTriggerBody(const QString& configId)
{
    Json body = Json::object();
    body["config_id"] = toStd(configId);
    body["trigger_type"] = "manual";
    return body;
}

Json runObject(const Json& answer)
{
    if (!answer.is_object())
        return Json::object();
    auto it = answer.find("run");
    return it != answer.end() && it->is_object() ? *it : Json::object();
}
} // namespace

TopicResearchScreenController::TopicResearchScreenController(ProviderContainer& ref, Deps deps, QObject* parent)
    : QObject(parent), ref_(ref), deps_(std::move(deps))
{
    if (!deps_.showMessage)
        deps_.showMessage = [&ref](const QString& text) {
            ref.read(messageHostProvider)->show(TransientMessage{text, 4000, std::nullopt, false});
        };
    QPointer<TopicResearchScreenController> self(this);
    projectSub_ = ref_.listen(activeProjectProvider, [self](const auto&, const auto&) {
        if (self)
            emit self->changed();
    });
}

bool TopicResearchScreenController::hasProject() const
{
    return ref_.read(activeProjectProvider).has_value();
}

std::shared_ptr<BrellowApi> TopicResearchScreenController::api() const
{
    return ref_.read(brellowApiProvider);
}

void TopicResearchScreenController::begin()
{
    busy_ = true;
    message_.reset();
    emit changed();
}

void TopicResearchScreenController::end()
{
    busy_ = false;
    emit changed();
}

void TopicResearchScreenController::setMessage(std::optional<QString> text)
{
    message_ = std::move(text);
    emit changed();
}

QString TopicResearchScreenController::configureLabel() const
{
    return config_ ? QStringLiteral("Update Config") : QStringLiteral("Enable Research");
}

QStringList TopicResearchScreenController::configLines() const
{
    if (!config_)
        return {QStringLiteral("Status: OFF")};
    const TopicResearchConfigModel& c = *config_;
    const TopicResearchInterestConfig& i = c.interestConfig;
    QStringList sources;
    for (const QString& mode : i.sourceModes)
        sources << labelize(mode);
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
    const QString summary = run.summary.value_or(QString()).trimmed();
    return summary.isEmpty() ? run.id : summary;
}

QString TopicResearchScreenController::runSubtitle(const TopicResearchRunModel& run)
{
    return QStringLiteral("trigger=%1 · topics=%2 · updated=%3")
        .arg(run.triggerType)
        .arg(run.topics.size())
        .arg(formatJobTime(run.updatedAt));
}

QStringList TopicResearchScreenController::topicLines(const TopicResearchTopicCard& card)
{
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
        if (!url.trimmed().isEmpty())
            line += QLatin1Char('\n') + url;
        lines << line;
    }
    return lines;
}

TopicResearchConfigDraft TopicResearchScreenController::initialDraft(
    const QString& projectId, const QString& projectName) const
{
    if (config_)
        return config_->toDraft();
    TopicResearchConfigDraft draft;
    draft.projectId = projectId;
    draft.status = QStringLiteral("active");
    draft.timezone = QStringLiteral("America/Los_Angeles");
    draft.preset = QStringLiteral("twice_weekly");
    draft.slotList = {{QStringLiteral("tue"), 9, 0}, {QStringLiteral("thu"), 9, 0}};
    draft.keywords = {projectName};
    draft.sourceModes = {QStringLiteral("internal_library"), QStringLiteral("manual_keywords"), QStringLiteral("rss")};
    return draft;
}

Task<void> TopicResearchScreenController::refresh()
{
    const std::optional<Project> project = ref_.read(activeProjectProvider);
    if (!project) {
        message_ = QStringLiteral("Select a project to manage Topics Research.");
        config_.reset();
        runs_.clear();
        emit changed();
        co_return;
    }
    QPointer<TopicResearchScreenController> self(this);
    begin();
    const std::shared_ptr<BrellowApi> client = api();
    try {
        auto configsCall = client->getTopicResearchConfigs(project->id);
        const Json configsAnswer = co_await std::move(configsCall);
        if (!self)
            co_return;
        auto runsCall = client->listTopicResearchRuns(project->id);
        const Json runsAnswer = co_await std::move(runsCall);
        if (!self)
            co_return;
        std::vector<TopicResearchConfigModel> configs;
        for (const Json& item : StrictJsonReader(configsAnswer).objects("configs"))
            configs.push_back(TopicResearchConfigModel::fromJson(item));
        std::vector<TopicResearchRunModel> runs;
        for (const Json& item : StrictJsonReader(runsAnswer).objects("runs"))
            runs.push_back(TopicResearchRunModel::fromJson(item));
        config_ = configs.empty() ? std::nullopt : std::optional<TopicResearchConfigModel>(configs.front());
        runs_ = std::move(runs);
        configRoutesAvailable_ = routeFlagAvailable(configsAnswer, "_topic_research_routes_available");
        runRoutesAvailable_ = routeFlagAvailable(runsAnswer, "_topic_research_runs_available");
        if (configRoutesAvailable_ && runRoutesAvailable_)
            message_.reset();
        else if (configRoutesAvailable_)
            message_ = kRunsFallback;
        else if (runRoutesAvailable_)
            message_ = kConfigFallback;
        else
            message_ = QStringLiteral("Topics Research is not available on this server yet.");
    } catch (...) {
        if (!self)
            co_return;
        message_ = describeTopicResearchError(std::current_exception(), kStatusFallback);
    }
    if (self)
        end();
}

Task<void> TopicResearchScreenController::upsertConfig()
{
    const std::optional<Project> project = ref_.read(activeProjectProvider);
    if (!project)
        co_return;
    if (!configRoutesAvailable_) {
        setMessage(kConfigFallback);
        co_return;
    }
    QPointer<TopicResearchScreenController> self(this);
    std::optional<TopicResearchConfigDraft> edited;
    if (deps_.askConfig) {
        auto ask = deps_.askConfig(initialDraft(project->id, project->name), project->name);
        edited = co_await std::move(ask);
    }
    if (!self || !edited)
        co_return;
    const std::optional<QString> configId = config_ ? std::optional<QString>(config_->id) : std::nullopt;
    begin();
    const std::shared_ptr<BrellowApi> client = api();
    try {
        if (configId) {
            auto call = client->updateTopicResearchConfig(*configId, edited->toJson());
            co_await std::move(call);
        } else {
            auto call = client->createTopicResearchConfig(edited->toJson());
            co_await std::move(call);
        }
        if (!self)
            co_return;
        co_await refresh();
        if (!self)
            co_return;
        deps_.showMessage(
            configId ? QStringLiteral("Topics Research updated.") : QStringLiteral("Topics Research enabled."));
    } catch (...) {
        if (!self)
            co_return;
        message_ = describeTopicResearchError(std::current_exception(), kConfigFallback);
    }
    if (self)
        end();
}

Task<void> TopicResearchScreenController::runAction(RunOperation operation, QString configId)
{
    if (operation == RunOperation::trigger && configId.isEmpty())
        co_return;
    if (!runRoutesAvailable_) {
        setMessage(kRunsFallback);
        co_return;
    }
    QPointer<TopicResearchScreenController> self(this);
    begin();
    const std::shared_ptr<BrellowApi> client = api();
    try {
        if (operation == RunOperation::trigger) {
            auto call = client->triggerTopicResearchRun(manualTriggerBody(configId));
            co_await std::move(call);
        } else if (operation == RunOperation::tick) {
            auto call = client->topicResearchSchedulerTick();
            co_await std::move(call);
        } else {
            auto call = client->pruneTopicResearchRuns();
            co_await std::move(call);
        }
        if (!self)
            co_return;
        co_await refresh();
    } catch (...) {
        if (!self)
            co_return;
        message_ = describeTopicResearchError(std::current_exception(), kRunsFallback);
    }
    if (self)
        end();
}

Task<void> TopicResearchScreenController::triggerRun()
{
    return runAction(RunOperation::trigger, config_ ? config_->id.trimmed() : QString());
}

Task<void> TopicResearchScreenController::schedulerTick()
{
    return runAction(RunOperation::tick, {});
}

Task<void> TopicResearchScreenController::prune()
{
    return runAction(RunOperation::prune, {});
}

Task<void> TopicResearchScreenController::showRunDetails(QString runId)
{
    if (!runRoutesAvailable_)
        co_return;
    QPointer<TopicResearchScreenController> self(this);
    begin();
    const std::shared_ptr<BrellowApi> client = api();
    try {
        auto call = client->getTopicResearchRun(runId);
        const Json answer = co_await std::move(call);
        if (!self)
            co_return;
        const TopicResearchRunModel run = TopicResearchRunModel::fromJson(runObject(answer));
        if (deps_.showRun) {
            auto show = deps_.showRun(run);
            co_await std::move(show);
        }
    } catch (...) {
        if (!self)
            co_return;
        message_ = describeTopicResearchError(std::current_exception(), kRunsFallback);
    }
    if (self)
        end();
}

} // namespace corvanta
