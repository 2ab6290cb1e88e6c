#include "research/automation_screen_controller.h"

#include "core/platform_providers.h"
#include "data/network/brellow_api.h"
#include "data/network/network_providers.h"
#include "data/repos/post_scope_providers.h"
#include "data/sync/sync_providers.h"
#include "data/sync/sync_service.h"
#include "frame/transient_message_host.h"
#include "research/job_display.h"
#include "research/job_poll_delay.h"
#include "research/strict_json_reader.h"
#include "platform/clipboard.h"

#include <QPointer>
#include <QUrl>

namespace corvanta {

namespace {
const QString kStatusFallback = QStringLiteral("Automation status is not available on this server yet.");
const QString kConfigFallback = QStringLiteral("Automation configuration is not available on this server yet.");
const QString kRunsFallback = QStringLiteral("Automation runs are not available on this server yet.");

QString componentOf(const QString& id)
{
    return QString::fromUtf8(QUrl::toPercentEncoding(id));
}

QString firstTrimmedId(const Json& object)
{
    if (!object.is_object())
        return {};
    auto it = object.find("id");
    return it != object.end() && it->is_string() ? fromStd(it->get<std::string>()).trimmed() : QString();
}

QString countText(const Json& answer, const char* key)
{
    auto it = answer.is_object() ? answer.find(key) : answer.end();
    if (!answer.is_object() || it == answer.end() || it->is_null())
        return QStringLiteral("0");
    return detailValueText(*it);
}

Json memberObject(const Json& answer, const char* key)
{
    if (!answer.is_object())
        return Json::object();
    auto it = answer.find(key);
    return it != answer.end() && it->is_object() ? *it : Json::object();
}

// Built outside the coroutines: g++ 12 mishandles JSON temporaries inside them.
Json manualTriggerBody(const QString& configId)
{
    Json body = Json::object();
    body["config_id"] = toStd(configId);
    body["trigger_type"] = "manual";
    return body;
}

bool settled(const QString& status)
{
    return status == QLatin1String("completed") || status == QLatin1String("rejected") ||
        status == QLatin1String("failed") || status == QLatin1String("awaiting_review");
}
} // namespace

QString AutomationRunDetails::title() const
{
    return QStringLiteral("Run Details · ") + (run.id.isEmpty() ? requestedId : run.id);
}

AutomationScreenController::AutomationScreenController(ProviderContainer& ref, Deps deps, QObject* parent)
    : QObject(parent), ref_(ref), deps_(std::move(deps))
{
    QPointer<AutomationScreenController> self(this);
    if (!deps_.delay)
        deps_.delay = [self](std::chrono::milliseconds ms) { return waitUnlessGone(self.data(), ms); };
    if (!deps_.showMessage)
        deps_.showMessage = [&ref](const QString& text) {
            ref.read(messageHostProvider)->show(TransientMessage{text, 4000, std::nullopt, false});
        };
    if (!deps_.copyText)
        deps_.copyText = [&ref](const QString& text) { requirePlatformPlugin<Clipboard>(ref).setText(text); };
    if (!deps_.syncNow)
        deps_.syncNow = [&ref]() -> Task<void> {
            auto sync = ref.read(syncServiceProvider);
            co_await sync->syncNow();
        };
    // The view switches with the project at once; the data waits for the next load.
    projectSub_ = ref_.listen(activeProjectProvider, [self](const auto&, const auto&) {
        if (self)
            emit self->changed();
    });
}

bool AutomationScreenController::hasProject() const
{
    return ref_.read(activeProjectProvider).has_value();
}

std::shared_ptr<BrellowApi> AutomationScreenController::api() const
{
    return ref_.read(brellowApiProvider);
}

void AutomationScreenController::setBusy(bool busy)
{
    busy_ = busy;
    emit changed();
}

void AutomationScreenController::setError(std::optional<QString> text)
{
    errorText_ = std::move(text);
    emit changed();
}

void AutomationScreenController::begin()
{
    busy_ = true;
    errorText_.reset();
    emit changed();
}

void AutomationScreenController::message(const QString& text) const
{
    if (deps_.showMessage)
        deps_.showMessage(text);
}

QString AutomationScreenController::unsupportedLine() const
{
    if (!configRoutesAvailable_)
        return QStringLiteral("This server does not support automation configuration yet.");
    if (!runRoutesAvailable_)
        return QStringLiteral("This server does not support automation runs yet.");
    return {};
}

QString AutomationScreenController::configureLabel() const
{
    return config_ ? QStringLiteral("Update Config") : QStringLiteral("Enable Auto Mode");
}

QStringList AutomationScreenController::configLines() const
{
    if (!config_)
        return {QStringLiteral("Status: OFF")};
    const AutomationConfigModel& c = *config_;
    QString schedule = QStringLiteral("Schedule: ") + labelize(c.schedule.preset);
    if (!c.schedule.slotList.empty()) {
        QStringList labels;
        for (const AutomationScheduleSlot& slot : c.schedule.slotList)
            labels << slot.label();
        schedule += QStringLiteral(" · ") + labels.join(QStringLiteral(", "));
    }
    QStringList sources;
    for (const QString& mode : c.topicConfig.sourceModes)
        sources << labelize(mode);
    QStringList platforms;
    for (const QString& platform : c.outputPolicy.platforms)
        platforms << platform.toUpper();
    const AutomationOutputPolicy& p = c.outputPolicy;
    return {
        QStringLiteral("Status: ") + c.status.toUpper(),
        QStringLiteral("Review: ") + labelize(c.reviewMode),
        QStringLiteral("Next run: ") + formatJobTime(c.nextRunAt),
        QStringLiteral("Last run: ") + formatJobTime(c.lastRunAt),
        schedule,
        QStringLiteral("Keywords: ") + joinedOrDash(c.topicConfig.keywords),
        QStringLiteral("Sources: ") + joinedOrDash(sources),
        QStringLiteral("Platforms: ") + joinedOrDash(platforms),
        QStringLiteral("Limits: variants=%1, covers=%2, canonical=%3, budget=$%4")
            .arg(p.maxVariants)
            .arg(p.maxCoverCandidates)
            .arg(p.maxCanonical)
            .arg(QString::number(p.budgetUsdCap, 'f', 2)),
    };
}

Task<void> AutomationScreenController::refresh()
{
    const std::optional<Project> project = ref_.read(activeProjectProvider);
    if (!project) {
        errorText_ = QStringLiteral("Select a project to manage Auto Mode.");
        config_.reset();
        runs_.clear();
        emit changed();
        co_return;
    }
    QPointer<AutomationScreenController> self(this);
    begin();
    const std::shared_ptr<BrellowApi> client = api();
    try {
        auto configsCall = client->getAutomationConfigs(project->id);
        const Json configsAnswer = co_await std::move(configsCall);
        if (!self)
            co_return;
        auto runsCall = client->listAutomationRuns(project->id);
        const Json runsAnswer = co_await std::move(runsCall);
        if (!self)
            co_return;
        std::vector<AutomationConfigModel> configs;
        for (const Json& item : StrictJsonReader(configsAnswer).objects("configs"))
            configs.push_back(AutomationConfigModel::fromJson(item));
        std::vector<AutomationRunModel> runs;
        for (const Json& item : StrictJsonReader(runsAnswer).objects("runs"))
            runs.push_back(AutomationRunModel::fromJson(item));
        config_ = configs.empty() ? std::nullopt : std::optional<AutomationConfigModel>(configs.front());
        runs_ = std::move(runs);
        configRoutesAvailable_ = routeFlagAvailable(configsAnswer, "_automation_routes_available");
        runRoutesAvailable_ = routeFlagAvailable(runsAnswer, "_automation_runs_available");
        if (configRoutesAvailable_ && runRoutesAvailable_)
            errorText_.reset();
        else if (configRoutesAvailable_)
            errorText_ = kRunsFallback;
        else if (runRoutesAvailable_)
            errorText_ = kConfigFallback;
        else
            errorText_ = QStringLiteral("Automation is not available on this server yet.");
    } catch (...) {
        if (!self)
            co_return;
        errorText_ = describeAutomationError(std::current_exception(), kStatusFallback);
    }
    if (self)
        setBusy(false);
}

AutomationConfigDraft AutomationScreenController::buildInitialConfigDraft(const QString& projectId,
    const QString& projectName, const std::optional<QString>& postId, const std::optional<QString>& postTitle) const
{
    if (config_)
        return config_->toDraft();
    AutomationConfigDraft draft;
    draft.projectId = projectId;
    draft.postId = postId;
    draft.status = QStringLiteral("active");
    draft.timezone = kDefaultJobTimezone;
    draft.reviewMode = QStringLiteral("always");
    draft.reviewTtlHours = 72;
    draft.preset = QStringLiteral("twice_weekly");
    draft.slotList = {{QStringLiteral("tue"), 9, 0}, {QStringLiteral("thu"), 9, 0}};
    const QString title = postTitle.value_or(QString()).trimmed();
    draft.keywords = {title.isEmpty() ? projectName : title};
    draft.sourceModes = {QStringLiteral("manual_keywords")};
    draft.platforms = {QStringLiteral("x"), QStringLiteral("linkedin")};
    draft.maxVariants = 2;
    draft.maxCoverCandidates = 2;
    draft.maxCanonical = 1;
    draft.budgetUsdCap = 1.0;
    return draft;
}

Task<void> AutomationScreenController::upsertConfig()
{
    const std::optional<Project> project = ref_.read(activeProjectProvider);
    if (!project)
        co_return;
    if (!configRoutesAvailable_) {
        setError(kConfigFallback);
        co_return;
    }
    const std::optional<Post> post = ref_.read(activePostProvider);
    const std::optional<QString> postId = post ? std::optional<QString>(post->id) : std::nullopt;
    const std::optional<QString> postTitle = post ? std::optional<QString>(post->title) : std::nullopt;
    const AutomationConfigDraft start = buildInitialConfigDraft(project->id, project->name, postId, postTitle);
    QPointer<AutomationScreenController> self(this);
    std::optional<AutomationConfigDraft> edited;
    if (deps_.askConfig) {
        auto ask = deps_.askConfig(start, postTitle, project->name);
        edited = co_await std::move(ask);
    }
    if (!self || !edited)
        co_return;
    begin();
    const std::shared_ptr<BrellowApi> client = api();
    const std::optional<QString> configId = config_ ? std::optional<QString>(config_->id) : std::nullopt;
    try {
        if (configId) {
            auto call = client->updateAutomationConfig(*configId, edited->toJson());
            co_await std::move(call);
        } else {
            auto call = client->createAutomationConfig(edited->toJson());
            co_await std::move(call);
        }
        if (!self)
            co_return;
        co_await refresh();
        if (!self)
            co_return;
        message(configId ? QStringLiteral("Auto Mode configuration updated.")
                         : QStringLiteral("Auto Mode configured and enabled."));
    } catch (...) {
        if (!self)
            co_return;
        errorText_ = describeAutomationError(std::current_exception(), kConfigFallback);
    }
    if (self)
        setBusy(false);
}

Task<void> AutomationScreenController::triggerRun()
{
    const QString configId = config_ ? config_->id.trimmed() : QString();
    if (configId.isEmpty())
        co_return;
    if (!runRoutesAvailable_) {
        setError(kRunsFallback);
        co_return;
    }
    QPointer<AutomationScreenController> self(this);
    begin();
    const std::shared_ptr<BrellowApi> client = api();
    try {
        auto call = client->triggerAutomationRun(manualTriggerBody(configId));
        const Json answer = co_await std::move(call);
        if (!self)
            co_return;
        const QString runId = firstTrimmedId(memberObject(answer, "run"));
        co_await refresh();
        if (!self)
            co_return;
        if (!runId.isEmpty()) {
            co_await pollRunUntilSettled(runId);
            if (!self)
                co_return;
        }
        message(QStringLiteral("Automation run started."));
    } catch (...) {
        if (!self)
            co_return;
        errorText_ = describeAutomationError(std::current_exception(), kRunsFallback);
    }
    if (self)
        setBusy(false);
}

Task<void> AutomationScreenController::pollRunUntilSettled(QString runId)
{
    QPointer<AutomationScreenController> self(this);
    // Silent: a failure only ends the watch; the caller still reports the start.
    try {
        for (int poll = 0; poll < kMaxPolls; ++poll) {
            if (!self)
                co_return;
            auto wait = deps_.delay(kPollInterval);
            co_await std::move(wait);
            if (!self)
                co_return;
            auto call = api()->getAutomationRun(runId);
            const Json answer = co_await std::move(call);
            if (!self)
                co_return;
            const AutomationRunModel run = AutomationRunModel::fromJson(memberObject(answer, "run"));
            co_await refresh();
            if (!self || settled(run.status))
                co_return;
        }
    } catch (...) {}
}

Task<void> AutomationScreenController::runSchedulerTick()
{
    if (!runRoutesAvailable_) {
        setError(kRunsFallback);
        co_return;
    }
    QPointer<AutomationScreenController> self(this);
    begin();
    const std::shared_ptr<BrellowApi> client = api();
    try {
        auto call = client->automationSchedulerTick();
        const Json answer = co_await std::move(call);
        if (!self)
            co_return;
        co_await refresh();
        if (!self)
            co_return;
        const std::vector<Json> started = StrictJsonReader(answer).objects("runs");
        const QString runId = started.empty() ? QString() : firstTrimmedId(started.front());
        if (!runId.isEmpty()) {
            co_await pollRunUntilSettled(runId);
            if (!self)
                co_return;
        }
        message(QStringLiteral("Scheduler tick done. executed=") + countText(answer, "executed_count"));
    } catch (...) {
        if (!self)
            co_return;
        errorText_ = describeAutomationError(std::current_exception(), kRunsFallback);
    }
    if (self)
        setBusy(false);
}

Task<void> AutomationScreenController::pruneHistory()
{
    if (!runRoutesAvailable_) {
        setError(kRunsFallback);
        co_return;
    }
    QPointer<AutomationScreenController> self(this);
    begin();
    const std::shared_ptr<BrellowApi> client = api();
    try {
        auto call = client->pruneAutomationRuns();
        const Json answer = co_await std::move(call);
        if (!self)
            co_return;
        co_await refresh();
        if (!self)
            co_return;
        message(QStringLiteral("Pruned runs=%1, steps=%2")
                    .arg(countText(answer, "deleted_runs"), countText(answer, "deleted_steps")));
    } catch (...) {
        if (!self)
            co_return;
        errorText_ = describeAutomationError(std::current_exception(), kRunsFallback);
    }
    if (self)
        setBusy(false);
}

Task<void> AutomationScreenController::approve(QString runId, QString action)
{
    if (!runRoutesAvailable_) {
        setError(kRunsFallback);
        co_return;
    }
    QPointer<AutomationScreenController> self(this);
    begin();
    const std::shared_ptr<BrellowApi> client = api();
    try {
        auto call = client->approveAutomationRun(runId, action);
        co_await std::move(call);
        if (!self)
            co_return;
        co_await refresh();
        if (!self)
            co_return;
        message(QStringLiteral("Run approved (%1).").arg(action.toUpper()));
    } catch (...) {
        if (!self)
            co_return;
        errorText_ = describeAutomationError(std::current_exception(), kRunsFallback);
    }
    if (self)
        setBusy(false);
}

Task<void> AutomationScreenController::reject(QString runId)
{
    if (!runRoutesAvailable_) {
        setError(kRunsFallback);
        co_return;
    }
    QPointer<AutomationScreenController> self(this);
    begin();
    const std::shared_ptr<BrellowApi> client = api();
    try {
        auto call = client->rejectAutomationRun(runId);
        co_await std::move(call);
        if (!self)
            co_return;
        co_await refresh();
        if (!self)
            co_return;
        message(QStringLiteral("Run rejected."));
    } catch (...) {
        if (!self)
            co_return;
        errorText_ = describeAutomationError(std::current_exception(), kRunsFallback);
    }
    if (self)
        setBusy(false);
}

Task<void> AutomationScreenController::showRunDetails(QString runId)
{
    if (!runRoutesAvailable_) {
        setError(kRunsFallback);
        co_return;
    }
    QPointer<AutomationScreenController> self(this);
    begin();
    const std::shared_ptr<BrellowApi> client = api();
    std::optional<AutomationRunOutput> chosen;
    std::optional<AutomationConfigModel> chosenConfig;
    try {
        auto call = client->getAutomationRun(runId);
        const Json answer = co_await std::move(call);
        if (!self)
            co_return;
        AutomationRunDetails details;
        details.requestedId = runId;
        details.run = AutomationRunModel::fromJson(memberObject(answer, "run"));
        details.config = AutomationConfigModel::fromJson(memberObject(answer, "config"));
        const StrictJsonReader reader(answer);
        details.steps = reader.records<AutomationRunStep>("steps", AutomationRunStep::fromJson);
        details.outputs = reader.records<AutomationRunOutput>("outputs", AutomationRunOutput::fromJson);
        if (details.steps.empty())
            details.steps = details.run.steps;
        if (details.outputs.empty())
            details.outputs = details.run.outputs;
        if (deps_.showRunDetails) {
            const AutomationConfigModel config = details.config;
            auto show = deps_.showRunDetails(std::move(details));
            chosen = co_await std::move(show);
            chosenConfig = config;
        }
        if (!self)
            co_return;
    } catch (...) {
        if (!self)
            co_return;
        errorText_ = describeAutomationError(std::current_exception(), kRunsFallback);
    }
    if (!self)
        co_return;
    setBusy(false);
    // The dialog is closed by now; the output opens after it.
    if (chosen && chosenConfig)
        co_await openOutput(*chosen, *chosenConfig);
}

Task<void> AutomationScreenController::openOutput(AutomationRunOutput output, AutomationConfigModel config)
{
    QPointer<AutomationScreenController> self(this);
    if (!self)
        co_return;
    try {
        auto sync = deps_.syncNow();
        co_await std::move(sync);
    } catch (...) {
        if (self)
            message(
                QStringLiteral("Sync failed before opening output: ") + describeException(std::current_exception()));
        co_return;
    }
    if (!self)
        co_return;
    auto go = [this](const QString& location) {
        if (deps_.navigate)
            deps_.navigate(location);
    };
    const QString& type = output.entityType;
    if (type == QLatin1String("draft")) {
        go(QStringLiteral("/compose?draftId=") + componentOf(output.entityId));
    } else if (type == QLatin1String("variant")) {
        if (const std::optional<QString> draftId = draftIdForOutput(output))
            go(QStringLiteral("/compose?draftId=") + componentOf(*draftId));
        else
            go(QStringLiteral("/history?variantId=") + componentOf(output.entityId));
    } else if (type == QLatin1String("scheduled_post")) {
        go(QStringLiteral("/queue"));
    } else if (type == QLatin1String("publish_log")) {
        go(QStringLiteral("/history"));
    } else if (type == QLatin1String("cover_asset")) {
        if (config.postId && !config.postId->isEmpty()) {
            go(QStringLiteral("/history?postId=") + componentOf(*config.postId));
        } else {
            if (deps_.copyText)
                deps_.copyText(output.entityId);
            message(QStringLiteral("Cover asset ID copied."));
        }
    }
}

std::optional<QString> AutomationScreenController::draftIdForOutput(const AutomationRunOutput& output)
{
    if (output.entityType == QLatin1String("draft"))
        return output.entityId;
    if (output.entityType != QLatin1String("variant"))
        return std::nullopt;
    for (const char* suffix : {"_x", "_linkedin", "_reddit", "_instagram"}) {
        const QString s = QString::fromLatin1(suffix);
        if (output.entityId.endsWith(s) && output.entityId.size() > s.size())
            return output.entityId.left(output.entityId.size() - s.size());
    }
    return std::nullopt;
}

QString AutomationScreenController::outputActionLabel(const QString& entityType)
{
    if (entityType == QLatin1String("scheduled_post"))
        return QStringLiteral("Queue");
    if (entityType == QLatin1String("publish_log"))
        return QStringLiteral("History");
    if (entityType == QLatin1String("cover_asset"))
        return QStringLiteral("Copy ID");
    return QStringLiteral("Open");
}

} // namespace corvanta
