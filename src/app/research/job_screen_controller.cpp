/*
 * Runs the load and every backend operation of a job page inside one frame that sets the busy
 * flag, awaits the steps and turns a thrown failure into the page's message. An operation passes
 * from perform() through runBusy() to operationSteps(), which sends the request, checks the
 * answer, reloads through refresh(), then follows the run and shows the closing text. Derived
 * pages supply the requests, the parsing and the error wording through virtual methods. The
 * controller can be destroyed during any await, so members are touched afterwards only once it is
 * known to exist.
 */
#include "research/job_screen_controller.h"

#include "core/exception.h"
#include "core/transient_message_host.h"
#include "core/while_alive.h"
#include "data/network/brellow_api.h"
#include "data/network/network_providers.h"
#include "data/repos/post_scope_providers.h"
#include "research/job_display.h"

#include <QPointer>

namespace corvanta {

namespace {
// Answers are read leniently, so a page that is not JSON (a proxy's HTML, an empty body) arrives
// as an empty map; taken as is it would read as "no configuration, no runs".
void requireList(const Json& answer, const char* key)
{
    // Only the key's presence is tested here; reading its value is left to takeLists().
    if (!answer.is_object() || !answer.contains(key))
        throw FormatException(QStringLiteral("The list answer holds no \"%1\".").arg(QString::fromUtf8(key)));
}

// A stored configuration comes back with its id, on its own or under "config"; anything else
// (a proxy's page, an error object with status 200) stored nothing the page could show.
void requireSavedConfig(const Json& answer)
{
    // A nested "config" object wins over the outer one: {"config":{"id":"7"}} and {"id":"7"} both
    // pass, while {"id":7} fails because the id must be a non-blank string.
    const Json* config = &answer;
    if (answer.is_object()) {
        auto it = answer.find("config");
        if (it != answer.end() && it->is_object())
            config = &*it;
    }
    auto id = config->is_object() ? config->find("id") : config->end();
    if (!config->is_object() || id == config->end() || !id->is_string() ||
        fromStd(id->get<std::string>()).trimmed().isEmpty())
        throw FormatException(QStringLiteral("The configuration answer names no configuration."));
}
} // namespace

JobScreenController::JobScreenController(
    ProviderContainer& ref, Texts texts, std::function<void(const QString&)> showMessage, QObject* parent)
    : QObject(parent), ref_(ref), texts_(std::move(texts)), showMessage_(std::move(showMessage))
{
    // The default captures the registry by reference, as ref_ does, so the registry must outlive
    // the controller.
    if (!showMessage_)
        showMessage_ = [&ref](const QString& text) {
            ref.read(messageHostProvider)->show(TransientMessage{text, 4000, std::nullopt, false});
        };
    // The view switches with the project at once; the data waits for the next load.
    QPointer<JobScreenController> self(this);
    projectSub_ = ref_.listen(activeProjectProvider, [self](const auto&, const auto&) {
        if (self)
            emit self->changed();
    });
}

bool JobScreenController::hasProject() const
{
    return ref_.read(activeProjectProvider).has_value();
}

std::shared_ptr<BrellowApi> JobScreenController::api() const
{
    return ref_.read(brellowApiProvider);
}

void JobScreenController::setMessage(std::optional<QString> text)
{
    message_ = std::move(text);
    emit changed();
}

void JobScreenController::showMessage(const QString& text) const
{
    if (showMessage_)
        showMessage_(text);
}

bool JobScreenController::runRoutesMissing()
{
    // The flag starts out true and changes only when a load succeeds, so run operations are let
    // through until an answer has said otherwise.
    if (runRoutesAvailable_)
        return false;
    setMessage(texts_.runsFallback);
    return true;
}

Task<void> JobScreenController::watchRun(QString)
{
    co_return;
}

Task<void> JobScreenController::runBusy(std::function<Task<void>()> steps, QString fallback)
{
    busy_ = true;
    message_.reset();
    emit changed();
    // A failure of the steps comes back as a result instead of being thrown here, so busy_ is
    // cleared on success and failure alike. When the owner is gone, nothing of `this` may be
    // touched, not even to clear the flag.
    auto run = whileAlive(this, steps());
    const auto ran = co_await run;
    if (ran.ownerGone())
        co_return;
    if (ran.failed())
        message_ = describeError(ran.error(), fallback);
    busy_ = false;
    emit changed();
}

Task<void> JobScreenController::refresh()
{
    const std::optional<Project> project = ref_.read(activeProjectProvider);
    // Without a project there is nothing to fetch, so the old rows are dropped and busy_ is left
    // as it was.
    if (!project) {
        message_ = texts_.selectProject;
        clearLists();
        emit changed();
        co_return;
    }
    auto load = runBusy([this, id = project->id] { return loadSteps(id); }, texts_.statusFallback);
    co_await std::move(load);
}

Task<void> JobScreenController::loadSteps(QString projectId)
{
    QPointer<JobScreenController> self(this);
    auto configsCall = fetchConfigs(projectId);
    const Json configsAnswer = co_await std::move(configsCall);
    if (!self)
        co_return;
    auto runsCall = fetchRuns(projectId);
    const Json runsAnswer = co_await std::move(runsCall);
    if (!self)
        co_return;
    // Both answers are checked before either is taken, so a bad runs answer cannot leave new
    // configurations beside old runs. A throw here leaves lists and flags as they were, and
    // runBusy() sets the message.
    requireList(configsAnswer, "configs");
    requireList(runsAnswer, "runs");
    takeLists(configsAnswer, runsAnswer);
    configRoutesAvailable_ = routeFlagAvailable(configsAnswer, texts_.configFlag);
    runRoutesAvailable_ = routeFlagAvailable(runsAnswer, texts_.runsFlag);
    // No changed() is needed here: runBusy() emits it once these steps return, with lists, flags
    // and message already in place.
    if (configRoutesAvailable_ && runRoutesAvailable_)
        message_.reset();
    else if (configRoutesAvailable_)
        message_ = texts_.runsFallback;
    else if (runRoutesAvailable_)
        message_ = texts_.configFallback;
    else
        message_ = texts_.nothingAvailable;
}

Task<void> JobScreenController::perform(Operation operation)
{
    // This guard has to come before runBusy(), which would set the page busy and send the request.
    if (operation.needsRunRoutes && runRoutesMissing())
        co_return;
    // Copied first because the next line moves the operation into the lambda.
    const QString fallback = operation.fallback;
    auto run = runBusy([this, operation = std::move(operation)] { return operationSteps(operation); }, fallback);
    co_await std::move(run);
}

Task<void> JobScreenController::operationSteps(Operation operation)
{
    QPointer<JobScreenController> self(this);
    auto call = operation.request();
    const Json answer = co_await std::move(call);
    if (!self)
        co_return;
    // A throw here ends the operation before the reload, the watch and the closing text; the
    // runBusy() started by perform() makes it the message.
    if (operation.check)
        operation.check(answer);
    // refresh() runs its own runBusy() inside the outer one. A failed load therefore becomes
    // message_ without throwing here, and the steps below still follow. With a project active,
    // busy_ is already false again when the watch begins, so the page can be used while a run is
    // followed.
    auto reload = refresh();
    co_await std::move(reload);
    if (!self)
        co_return;
    const QString runId = operation.runToWatch ? operation.runToWatch(answer) : QString();
    if (!runId.isEmpty()) {
        auto watch = watchRun(runId);
        co_await std::move(watch);
        if (!self)
            co_return;
    }
    const QString done = operation.doneMessage ? operation.doneMessage(answer) : QString();
    if (!done.isEmpty())
        showMessage(done);
}

void JobScreenController::requireRunId(const QString& runId)
{
    // Blank counts as missing, so an id of spaces is refused as well.
    if (runId.trimmed().isEmpty())
        throw FormatException(QStringLiteral("The run has no id."));
}

void JobScreenController::requireRunObject(const Json& answer)
{
    auto it = answer.is_object() ? answer.find("run") : answer.end();
    if (!answer.is_object() || it == answer.end() || !it->is_object())
        throw FormatException(QStringLiteral("The run answer holds no \"run\"."));
}

// The empty default means no run is followed. A page whose startNamesRun() returns true must
// override this, or the check in triggerOperation() would reject every start.
QString JobScreenController::startedRunId(const Json&) const
{
    return {};
}

std::optional<Project> JobScreenController::projectToConfigure()
{
    std::optional<Project> project = ref_.read(activeProjectProvider);
    // The message is set only when a project exists but its configuration routes do not; with no
    // project the caller gets nullopt and the message stays unchanged.
    if (project && !configRoutesAvailable_) {
        setMessage(texts_.configFallback);
        return std::nullopt;
    }
    return project;
}

JobScreenController::Operation JobScreenController::saveOperation(Json body)
{
    // Read once and captured, so the request and the closing text agree. After a creation the
    // reload may load the new configuration, and asking again then would report an update.
    const std::optional<QString> configId = loadedConfigId();
    Operation op;
    // Saving needs only the configuration routes, so missing run routes must not stop it.
    op.needsRunRoutes = false;
    op.fallback = texts_.configFallback;
    op.request = [this, configId, body = std::move(body)] {
        return configId ? updateConfig(*configId, body) : createConfig(body);
    };
    op.check = requireSavedConfig;
    op.doneMessage = [configId, texts = texts_](
                         const Json&) { return configId ? texts.configUpdated : texts.configCreated; };
    return op;
}

Task<void> JobScreenController::triggerRun()
{
    // A missing id and a blank one both end here quietly, with no message and no request;
    // otherwise the trimmed id is what gets sent.
    const QString configId = loadedConfigId().value_or(QString()).trimmed();
    if (configId.isEmpty())
        co_return;
    auto run = perform(triggerOperation(configId));
    co_await std::move(run);
}

// Built outside the coroutines: g++ 12 mishandles JSON temporaries inside them.
JobScreenController::Operation JobScreenController::triggerOperation(const QString& configId)
{
    Json body = Json::object();
    body["config_id"] = toStd(configId);
    body["trigger_type"] = "manual";
    Operation op;
    op.fallback = texts_.runsFallback;
    op.request = [this, body = std::move(body)] { return startRun(body); };
    op.runToWatch = [this](const Json& answer) { return startedRunId(answer); };
    // The check runs before the reload, so a start whose answer names no run is reported as a
    // failure rather than silently going unwatched.
    if (startNamesRun())
        op.check = [this](const Json& answer) {
            if (startedRunId(answer).isEmpty())
                throw FormatException(QStringLiteral("The run start answer names no run."));
        };
    op.doneMessage = [text = texts_.runStarted](const Json&) { return text; };
    return op;
}

} // namespace corvanta
