/*
 * Drives the automation screen: it loads a project's configuration and runs, saves the
 * configuration, starts, watches and reviews runs, and opens what they produced. The base
 * JobScreenController supplies shared steps such as perform(), runBusy() and refresh(); this class
 * adds the API calls, answer checks and wording. Loaded answers end up in config_ and runs_, from
 * which the labels and the row model draw. Coroutines here can outlast the controller, so those
 * that use members after a co_await first test that it still exists. Dialogs, navigation and sync
 * come in through deps_.
 */
#include "research/automation_screen_controller.h"

#include "core/platform_providers.h"
#include "data/network/brellow_api.h"
#include "data/network/network_providers.h"
#include "data/repos/post_scope_providers.h"
#include "data/sync/sync_providers.h"
#include "data/sync/sync_service.h"
#include "core/transient_message_host.h"
#include "research/job_display.h"
#include "research/job_poll_delay.h"
#include "research/strict_json_reader.h"
#include "platform/clipboard.h"
#include "core/while_alive.h"

#include <QPointer>
#include <QUrl>

namespace corvanta {

namespace {
const QString kConfigFallback = QStringLiteral("Automation configuration is not available on this server yet.");
const QString kRunsFallback = QStringLiteral("Automation runs are not available on this server yet.");

QString componentOf(const QString& id)
{
    // Encoding keeps characters such as & and # in an id from ending the query value early: "a&b"
    // becomes "a%26b".
    return QString::fromUtf8(QUrl::toPercentEncoding(id));
}

// Gives an empty string for a non-object, a missing id, an id that is not text and a blank one, so
// callers have a single case to test.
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
    // The object test is repeated before the iterator is used, because the lookup by key was made
    // only for an object. A missing or null count reads as 0.
    if (!answer.is_object() || it == answer.end() || it->is_null())
        return QStringLiteral("0");
    return detailValueText(*it);
}

// Returns an empty object instead of failing, so a fromJson can parse the result and fall back to
// its defaults.
Json memberObject(const Json& answer, const char* key)
{
    if (!answer.is_object())
        return Json::object();
    auto it = answer.find(key);
    return it != answer.end() && it->is_object() ? *it : Json::object();
}

// The run an approve or reject answer speaks of: under "run", or the answer itself.
QString answeredRunId(const Json& answer)
{
    const QString nested = firstTrimmedId(memberObject(answer, "run"));
    return nested.isEmpty() ? firstTrimmedId(answer) : nested;
}

// Counts are reported as sent; an answer without them reports nothing, which must not read as
// "nothing to do".
void requireCounts(const Json& answer, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        auto it = answer.is_object() ? answer.find(key) : answer.end();
        // A count sent as text, such as "3", is refused as well; only a JSON number passes.
        if (!answer.is_object() || it == answer.end() || !it->is_number())
            throw FormatException(QStringLiteral("The answer holds no \"%1\".").arg(QString::fromUtf8(key)));
    }
}

void requireRunNamed(const Json& answer)
{
    if (answeredRunId(answer).isEmpty())
        throw FormatException(QStringLiteral("The review answer names no run."));
}

bool settled(const QString& status)
{
    // awaiting_review ends the watch too, since the next step is then a call to approve() or
    // reject(). Any status not listed, such as queued, keeps the polling going.
    return status == QLatin1String("completed") || status == QLatin1String("rejected") ||
        status == QLatin1String("failed") || status == QLatin1String("awaiting_review");
}

JobScreenController::Texts automationTexts()
{
    // Filled by position, so the order must follow the members of JobScreenController::Texts.
    return {
        QStringLiteral("Select a project to manage Auto Mode."),
        QStringLiteral("Automation status is not available on this server yet."),
        kConfigFallback,
        kRunsFallback,
        QStringLiteral("Automation is not available on this server yet."),
        QStringLiteral("Auto Mode configured and enabled."),
        QStringLiteral("Auto Mode configuration updated."),
        QStringLiteral("Automation run started."),
        "_automation_routes_available",
        "_automation_runs_available",
    };
}
} // namespace

QString AutomationRunDetails::title() const
{
    // An answer that leaves out the run's id still gets a full title, from the id that was asked
    // for.
    return QStringLiteral("Run Details · ") + (run.id.isEmpty() ? requestedId : run.id);
}

// The base class is built first, so deps.showMessage is read before deps_ takes the rest by move.
// The body gives delay, copyText and syncNow defaults where they are empty; askConfig,
// showRunDetails, showFailure and navigate may stay empty and are tested where they are used. The
// defaults hold the container by reference, so it has to outlive their use.
AutomationScreenController::AutomationScreenController(ProviderContainer& ref, Deps deps, QObject* parent)
    : JobScreenController(ref, automationTexts(), deps.showMessage, parent), deps_(std::move(deps)),
      runModel_(new JobRunListModel<AutomationRunModel>(&AutomationScreenController::runRowData, this))
{
    QPointer<AutomationScreenController> self(this);
    if (!deps_.delay)
        deps_.delay = [self](std::chrono::milliseconds ms) { return waitUnlessGone(self.data(), ms); };
    if (!deps_.copyText)
        deps_.copyText = [&ref](const QString& text) { requirePlatformPlugin<Clipboard>(ref).setText(text); };
    if (!deps_.syncNow)
        deps_.syncNow = [&ref]() -> Task<void> {
            // The service is held in a local, so nothing is read through the lambda's capture
            // after the wait.
            auto sync = ref.read(syncServiceProvider);
            co_await sync->syncNow();
        };
}

QString AutomationScreenController::describeError(std::exception_ptr error, const QString& fallback) const
{
    return describeAutomationError(error, fallback);
}

Task<Json> AutomationScreenController::fetchConfigs(QString projectId)
{
    return api()->getAutomationConfigs(projectId);
}

Task<Json> AutomationScreenController::fetchRuns(QString projectId)
{
    return api()->listAutomationRuns(projectId);
}

void AutomationScreenController::takeLists(const Json& configsAnswer, const Json& runsAnswer)
{
    // Both answers are parsed before any member changes, so a JsonTypeError from either leaves the
    // old configuration and runs in place. The screen works with the first configuration in the
    // answer and ignores further ones.
    const auto configs =
        StrictJsonReader(configsAnswer).records<AutomationConfigModel>("configs", &AutomationConfigModel::fromJson);
    auto runs = StrictJsonReader(runsAnswer).records<AutomationRunModel>("runs", &AutomationRunModel::fromJson);
    config_ = configs.empty() ? std::nullopt : std::optional<AutomationConfigModel>(configs.front());
    runs_ = std::move(runs);
    runModel_->setRuns(runs_);
}

void AutomationScreenController::clearLists()
{
    config_.reset();
    runs_.clear();
    // The model has to be told as well, since clearing runs_ does not by itself notify a view.
    runModel_->setRuns(runs_);
}

QVariant AutomationScreenController::runRowData(const AutomationRunModel& run, int role)
{
    switch (role) {
    case Qt::DisplayRole:
    case JobRunIdRole:
        return run.id;
    case JobRunStatusRole:
        return run.status;
    case JobRunLineRole:
        // The three-argument arg() fills all places in one pass, so a trigger type containing "%2"
        // is not replaced again. A spend of 0.5 shows as $0.50.
        return QStringLiteral("trigger=%1 · spend=$%2 · updated=%3")
            .arg(run.triggerType, QString::number(run.spendUsd, 'f', 2), formatJobTime(run.updatedAt));
    case JobRunSummaryRole:
        // A missing summary and a blank one both become an empty string, so the view sees one
        // case.
        return run.summary.value_or(QString()).trimmed();
    case JobRunAwaitingReviewRole:
        return run.status == QLatin1String("awaiting_review");
    default:
        return {};
    }
}

QString AutomationScreenController::unsupportedLine() const
{
    // Configuration comes first: when both kinds of route are missing, only this line is shown. An
    // empty result means that both are available.
    if (!configRoutesAvailable())
        return QStringLiteral("This server does not support automation configuration yet.");
    if (!runRoutesAvailable())
        return QStringLiteral("This server does not support automation runs yet.");
    return {};
}

QString AutomationScreenController::configureLabel() const
{
    return config_ ? QStringLiteral("Update Config") : QStringLiteral("Enable Auto Mode");
}

QStringList AutomationScreenController::configLines() const
{
    // Without a configuration this is the only line, and the code below can rely on config_ being
    // set.
    if (!config_)
        return {QStringLiteral("Status: OFF")};
    const AutomationConfigModel& c = *config_;
    QString schedule = QStringLiteral("Schedule: ") + labelize(c.schedule.preset);
    // Slots on Tuesday and Thursday at nine append " · Tue 9:00 AM, Thu 9:00 AM"; without slots
    // the preset's name stands alone.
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

AutomationConfigDraft AutomationScreenController::buildInitialConfigDraft(const QString& projectId,
    const QString& projectName, const std::optional<QString>& postId, const std::optional<QString>& postTitle) const
{
    // An existing configuration wins, and the project and post arguments are then ignored; they
    // only seed a new one.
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
    // The same two slots that AutomationConfigForm::presetSlots() gives for twice_weekly. Keep
    // them in step, because for a fixed preset the form saves its own slots and not these.
    draft.slotList = {{QStringLiteral("tue"), 9, 0}, {QStringLiteral("thu"), 9, 0}};
    const QString title = postTitle.value_or(QString()).trimmed();
    // With no post, or a post whose title is blank, the project name becomes the first keyword.
    draft.keywords = {title.isEmpty() ? projectName : title};
    draft.sourceModes = {QStringLiteral("manual_keywords")};
    draft.platforms = {QStringLiteral("x"), QStringLiteral("linkedin")};
    draft.maxVariants = 2;
    draft.maxCoverCandidates = 2;
    draft.maxCanonical = 1;
    draft.budgetUsdCap = 1.0;
    return draft;
}

// Goes from the chosen project through the dialog to the save. The active post supplies the id and
// keyword of a new configuration and the title handed to the dialog. Without an askConfig
// callback, or with an empty answer from it, nothing is saved.
Task<void> AutomationScreenController::upsertConfig()
{
    const std::optional<Project> project = projectToConfigure();
    if (!project)
        co_return;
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
    // The controller can be destroyed while the dialog is open, so self is tested before perform()
    // touches the object.
    if (!self || !edited)
        co_return;
    auto save = perform(saveOperation(*edited));
    co_await std::move(save);
}

std::optional<QString> AutomationScreenController::loadedConfigId() const
{
    // The draft carries no id of its own, so the id of the loaded configuration comes from here.
    return config_ ? std::optional<QString>(config_->id) : std::nullopt;
}

Task<Json> AutomationScreenController::createConfig(Json body)
{
    return api()->createAutomationConfig(std::move(body));
}

Task<Json> AutomationScreenController::updateConfig(QString configId, Json body)
{
    return api()->updateAutomationConfig(std::move(configId), std::move(body));
}

Task<Json> AutomationScreenController::startRun(Json body)
{
    return api()->triggerAutomationRun(std::move(body));
}

QString AutomationScreenController::startedRunId(const Json& answer) const
{
    // Looks under "run" only, unlike answeredRunId(), which also accepts an id on the answer
    // itself. An empty result means that no run was named.
    return firstTrimmedId(memberObject(answer, "run"));
}

Task<void> AutomationScreenController::watchRun(QString runId)
{
    // Silent: a failure only ends the watch; the caller still reports the start.
    try {
        // pollSteps() is a coroutine of its own, so a failed wait, request, parse or refresh
        // inside it arrives at this one catch.
        auto poll = pollSteps(runId);
        co_await std::move(poll);
    } catch (...) {}
}

Task<void> AutomationScreenController::pollSteps(QString runId)
{
    QPointer<AutomationScreenController> self(this);
    // Waits first and asks afterwards, so the first request goes out one interval after the start.
    // The loop ends at a settled status, when the controller is gone or after kMaxPolls rounds,
    // even if the run is still going.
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
        // An answer without a run object reads as an empty run with status queued, which is not
        // settled, so the polling goes on.
        const AutomationRunModel run = AutomationRunModel::fromJson(memberObject(answer, "run"));
        // The lists are reloaded before the status is tested, so the last round also brings the
        // settled state onto the screen.
        auto reload = refresh();
        co_await std::move(reload);
        if (!self || settled(run.status))
            co_return;
    }
}

Task<void> AutomationScreenController::runSchedulerTick()
{
    // The operation only describes the tick: what to send, how to check the answer, which run to
    // follow and what to report. perform() in the base class carries it out.
    Operation op;
    op.fallback = kRunsFallback;
    op.request = [this] { return api()->automationSchedulerTick(); };
    op.runToWatch = [](const Json& answer) {
        const std::vector<Json> started = StrictJsonReader(answer).objects("runs");
        // Of several started runs the first is picked for watching; an empty id stands for none.
        return started.empty() ? QString() : firstTrimmedId(started.front());
    };
    // The check asks for the same count that doneMessage prints, so a missing number counts as an
    // error and not as "executed=0".
    op.check = [](const Json& answer) { requireCounts(answer, {"executed_count"}); };
    op.doneMessage = [](const Json& answer) {
        return QStringLiteral("Scheduler tick done. executed=") + countText(answer, "executed_count");
    };
    return perform(std::move(op));
}

Task<void> AutomationScreenController::pruneHistory()
{
    Operation op;
    op.fallback = kRunsFallback;
    op.request = [this] { return api()->pruneAutomationRuns(); };
    // Both counts have to be there: an answer with only deleted_runs fails the check.
    op.check = [](const Json& answer) { requireCounts(answer, {"deleted_runs", "deleted_steps"}); };
    op.doneMessage = [](const Json& answer) {
        return QStringLiteral("Pruned runs=%1, steps=%2")
            .arg(countText(answer, "deleted_runs"), countText(answer, "deleted_steps"));
    };
    return perform(std::move(op));
}

Task<void> AutomationScreenController::approve(QString runId, QString action)
{
    Operation op;
    op.fallback = kRunsFallback;
    // This method is no coroutine and its parameters end when it returns, so the lambda copies the
    // id and the action instead of referring to them. requireRunId() sits inside so that a bad id
    // fails as part of the operation, like a failed request.
    op.request = [this, runId, action] {
        requireRunId(runId);
        return api()->approveAutomationRun(runId, action);
    };
    op.check = requireRunNamed;
    op.doneMessage = [action](const Json&) { return QStringLiteral("Run approved (%1).").arg(action.toUpper()); };
    return perform(std::move(op));
}

Task<void> AutomationScreenController::reject(QString runId)
{
    Operation op;
    op.fallback = kRunsFallback;
    // Follows the same path as approve(), with no action to send or report.
    op.request = [this, runId] {
        requireRunId(runId);
        return api()->rejectAutomationRun(runId);
    };
    op.check = requireRunNamed;
    op.doneMessage = [](const Json&) { return QStringLiteral("Run rejected."); };
    return perform(std::move(op));
}

Task<void> AutomationScreenController::showRunDetails(QString runId)
{
    if (runRoutesMissing())
        co_return;
    QPointer<AutomationScreenController> self(this);
    // The choice made in the dialog has to travel out of runBusy(), whose callback yields no
    // value. Through the shared pointer the callback's coroutine and this one own the same slot,
    // so it stays valid whichever ends first.
    auto chosen = std::make_shared<std::optional<ChosenOutput>>();
    auto load = runBusy([this, runId, chosen] { return detailsSteps(runId, chosen); }, kRunsFallback);
    co_await std::move(load);
    // The dialog is closed by now; the output opens after it.
    if (self && *chosen) {
        auto open = openOutput((*chosen)->output, (*chosen)->config);
        co_await std::move(open);
    }
}

// Runs inside runBusy(): fetches one run, gathers its details, shows them and leaves the picked
// output in chosen. The parameters are taken by value because the coroutine can outlive the
// expression that called it.
Task<void> AutomationScreenController::detailsSteps(QString runId, std::shared_ptr<std::optional<ChosenOutput>> chosen)
{
    QPointer<AutomationScreenController> self(this);
    requireRunId(runId);
    auto call = api()->getAutomationRun(runId);
    const Json answer = co_await std::move(call);
    if (!self)
        co_return;
    requireRunObject(answer);
    AutomationRunDetails details;
    details.requestedId = runId;
    details.run = AutomationRunModel::fromJson(memberObject(answer, "run"));
    // With no config in the answer this holds defaults and no postId, and openOutput() then copies
    // a cover asset's id instead of opening a post's history.
    details.config = AutomationConfigModel::fromJson(memberObject(answer, "config"));
    const StrictJsonReader reader(answer);
    details.steps = reader.records<AutomationRunStep>("steps", AutomationRunStep::fromJson);
    details.outputs = reader.records<AutomationRunOutput>("outputs", AutomationRunOutput::fromJson);
    // Steps and outputs at the top level of the answer win, and those inside the run are used only
    // where the top level has none. The two lists are decided separately.
    if (details.steps.empty())
        details.steps = details.run.steps;
    if (details.outputs.empty())
        details.outputs = details.run.outputs;
    if (!deps_.showRunDetails)
        co_return;
    // Copied before details is moved into the dialog, because the choice below still needs it.
    const AutomationConfigModel config = details.config;
    auto show = deps_.showRunDetails(std::move(details));
    const std::optional<AutomationRunOutput> output = co_await std::move(show);
    // Writes only to the shared slot and touches no member, so self need not be tested after the
    // dialog.
    if (output)
        *chosen = ChosenOutput{*output, config};
}

Task<void> AutomationScreenController::openOutput(AutomationRunOutput output, AutomationConfigModel config)
{
    // The sync comes before any navigation, and a failed one ends the method with a message
    // instead of opening a page.
    auto sync = whileAlive(this, deps_.syncNow());
    const auto synced = co_await sync;
    // This has to be asked before anything else, because the failure branch and the navigation
    // below both use members.
    if (synced.ownerGone())
        co_return;
    if (synced.failed()) {
        const QString text = QStringLiteral("Sync failed before opening output: ") + userErrorText(synced.error());
        if (deps_.showFailure)
            deps_.showFailure(text);
        else
            showFailureMessage(ref_, text);
        co_return;
    }
    // Capturing this is enough here, as no co_await follows and the method runs to its end without
    // a pause.
    auto go = [this](const QString& location) {
        if (deps_.navigate)
            deps_.navigate(location);
    };
    // The type picks the target page; a type not listed below opens nothing and shows no message.
    const QString& type = output.entityType;
    if (type == QLatin1String("draft")) {
        go(QStringLiteral("/compose?draftId=") + componentOf(output.entityId));
    } else if (type == QLatin1String("variant")) {
        // A variant "d42_linkedin" opens the draft "d42". An id from which no draft can be derived
        // goes to the history with the variant's full id.
        if (const std::optional<QString> draftId = draftIdForOutput(output))
            go(QStringLiteral("/compose?draftId=") + componentOf(*draftId));
        else
            go(QStringLiteral("/history?variantId=") + componentOf(output.entityId));
    } else if (type == QLatin1String("scheduled_post")) {
        go(QStringLiteral("/queue"));
    } else if (type == QLatin1String("publish_log")) {
        go(QStringLiteral("/history"));
    } else if (type == QLatin1String("cover_asset")) {
        // The history page needs a post id, so without one the asset's id goes to the clipboard
        // instead.
        if (config.postId && !config.postId->isEmpty()) {
            go(QStringLiteral("/history?postId=") + componentOf(*config.postId));
        } else {
            if (deps_.copyText)
                deps_.copyText(output.entityId);
            showMessage(QStringLiteral("Cover asset ID copied."));
        }
    }
}

std::optional<QString> AutomationScreenController::draftIdForOutput(const AutomationRunOutput& output)
{
    if (output.entityType == QLatin1String("draft"))
        return output.entityId;
    if (output.entityType != QLatin1String("variant"))
        return std::nullopt;
    // A variant's draft id is what stands before the platform suffix. The suffixes repeat
    // AutomationConfigForm::platformChoices(), so a new platform needs an entry in both. None is
    // the ending of another, so their order does not matter.
    for (const char* suffix : {"_x", "_linkedin", "_reddit", "_instagram"}) {
        const QString s = QString::fromLatin1(suffix);
        // The size test refuses an id that is nothing but a suffix: "_x" would otherwise give an
        // empty draft id.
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
    // Drafts and variants end here, as does any type not named above.
    return QStringLiteral("Open");
}

} // namespace corvanta
