/*
 * Carries one version check from the request to the update dialog. The runner awaits the service,
 * logs the result, asks the gate whether a prompt is due and hands the presenter an actions
 * object, which turns the dialog's buttons into outcomes. One visible flag keeps a second dialog
 * from opening over the first. The runner can be destroyed while a request, a retry or a dialog is
 * pending, so each of these paths checks a guarded pointer before it touches members.
 */
#include "frame/version_prompt_controller.h"

#include "core/exception.h"
#include "core/text.h"
#include "platform/app_info.h"
#include "platform/link_opener.h"
#include "platform/preferences_store.h"
#include "config/app_providers.h"
#include "data/network/network_providers.h"
#include "core/platform_providers.h"
#include "core/external_link.h"

#include <QTimer>

namespace corvanta {

namespace {
} // namespace

VersionPromptModel versionPromptModelFor(const VersionCheckResult& result)
{
    VersionPromptModel m;
    // Everything but a mandatory result gets the optional wording and can be dismissed; a result
    // that requires nothing is expected to be held back by the gate.
    m.mandatory = result.requirement == VersionUpdateRequirement::mandatory;
    m.title = m.mandatory ? QString::fromUtf8("Update required") : QString::fromUtf8("Update available");
    const QString message = trimText(result.message.value_or(QString()));
    if (!message.isEmpty())
        m.text = message;
    else if (m.mandatory)
        m.text = QString::fromUtf8("This app version is no longer supported. Update to continue.");
    else
        m.text = QString::fromUtf8("A new app version is available. Update when you can.");
    m.link = trimText(result.updateUrl.value_or(QString()));
    m.showLater = !m.mandatory;
    m.dismissible = !m.mandatory;
    return m;
}

bool openUpdateLink(LinkOpener& opener, const QString& link)
{
    const auto url = safeExternalWebUrl(link);
    if (!url)
        return false;
    // An exception from the opener counts as "not opened", so the button handlers have a single
    // kind of failure to answer.
    try {
        return opener.openExternal(*url);
    } catch (...) {
        return false;
    }
}

// The model is built from the stored result, as the parameter has been moved from by then; this
// needs result_ declared before model_. The store and the opener are held by reference and must
// outlive the dialog's use of this object.
VersionPromptActions::VersionPromptActions(
    VersionCheckResult result, PreferencesStore& store, VersionPromptGate gate, LinkOpener& opener)
    : result_(std::move(result)), model_(versionPromptModelFor(result_)), store_(store), gate_(std::move(gate)),
      opener_(opener)
{}

VersionPromptOutcome VersionPromptActions::later()
{
    gate_.markOptionalDismissed(store_, result_);
    return {true, std::nullopt};
}

// Nothing is snoozed here, so an optional update that was opened but not installed can be offered
// again at the next check.
VersionPromptOutcome VersionPromptActions::updateNow()
{
    const bool opened = openUpdateLink(opener_, model_.link);
    if (model_.mandatory) {
        if (opened)
            return {false, std::nullopt};
        return {false, QString::fromUtf8("Unable to open update link. Contact support.")};
    }
    if (opened)
        return {true, std::nullopt};
    return {true, QString::fromUtf8("Unable to open update link.")};
}

VersionCheckRunner::VersionCheckRunner(Deps deps, QObject* parent) : QObject(parent), deps_(std::move(deps))
{}

Task<void> VersionCheckRunner::run()
{
    QPointer<VersionCheckRunner> self(this);
    // Held by value: the runner may be gone when the request returns.
    const FrameLog log = deps_.log;
    try {
        // Thrown inside the try, so a missing store is logged like any other failed check.
        if (!deps_.store)
            throw StateError(QString::fromUtf8("Preferences store is not available."));
        // The service is a local of this coroutine and not a member, so it stays in place during
        // the request even if the runner is deleted.
        const VersionCheckService service = deps_.makeService();
        const VersionCheckResult result = co_await service.checkForUpdate();
        log.logInfo(QString::fromUtf8("version.check.completed"),
            Json{{"result", toStd(versionUpdateRequirementName(result.requirement))},
                {"current_version", toStd(result.currentVersion)}, {"latest_version", textOrNull(result.latestVersion)},
                {"minimum_supported_version", textOrNull(result.minimumSupportedVersion)},
                {"update_url", textOrNull(result.updateUrl)}});
        // The log line above uses only locals and is written either way; from here on members are
        // read, which needs a living runner.
        if (!self)
            co_return;
        const bool due = deps_.gate.shouldPrompt(*deps_.store, result);
        // Without a presenter the check still runs and logs, but shows nothing.
        if (!deps_.presenter || !deps_.presenter->isRootShown() || !due || promptVisible_)
            co_return;
        showPrompt(result);
    } catch (...) {
        log.logException(std::current_exception(), QString::fromUtf8("version.check"));
    }
}

void VersionCheckRunner::showPrompt(const VersionCheckResult& result)
{
    // Tested again because a retry enters here later, when the root view may have gone or a dialog
    // may already be open.
    if (!deps_.presenter->isRootShown() || promptVisible_)
        return;
    if (!deps_.presenter->hasNavigator()) {
        deps_.log.logInfo(QString::fromUtf8("version.prompt.navigator_unavailable"));
        QPointer<VersionCheckRunner> self(this);
        // Tries again after each delay until a navigator exists, the root view has gone or a
        // prompt is visible. The result is captured by copy, since the reference ends with this
        // call, and the timer is dropped with the runner.
        QTimer::singleShot(deps_.navigatorRetryMs, this, [self, result] {
            // The catch in run() no longer surrounds a call made by the timer, hence the guard of
            // its own.
            if (self && self->deps_.presenter->isRootShown())
                runGuarded([&] { self->showPrompt(result); });
        });
        return;
    }
    auto actions = std::make_shared<VersionPromptActions>(result, *deps_.store, deps_.gate, *deps_.linkOpener);
    // Set before presenting: if the dialog closed during present(), setting the flag afterwards
    // would leave it true and block later prompts.
    setPromptVisible(true);
    QPointer<VersionCheckRunner> self(this);
    try {
        deps_.presenter->present(actions, [self] {
            if (self)
                self->setPromptVisible(false);
        });
    } catch (...) {
        // No dialog came up, so the flag is taken back before the error goes on to the caller.
        setPromptVisible(false);
        throw;
    }
}

void VersionCheckRunner::setPromptVisible(bool visible)
{
    if (promptVisible_ == visible)
        return;
    promptVisible_ = visible;
    emit promptVisibleChanged(visible);
}

// The gate keeps its defaults: the system clock and the 7-day snooze. The result holds bare
// pointers, so the registry, the plugins and the presenter must outlive the runner's use of them.
VersionCheckRunner::Deps versionCheckDepsFrom(ProviderContainer& ref, VersionPromptPresenter* presenter, FrameLog log)
{
    VersionCheckRunner::Deps deps;
    deps.store = ref.read(preferencesStoreProvider).get();
    deps.linkOpener = &requirePlatformPlugin<LinkOpener>(ref);
    AppInfo* info = &requirePlatformPlugin<AppInfo>(ref);
    ProviderContainer* container = &ref;
    // Base URL, client and version are read when the check runs, not when the dependencies are
    // gathered.
    deps.makeService = [container, info] {
        return VersionCheckService(container->read(apiBaseUrlProvider), container->read(rawHttpClientProvider),
            [info] { return composeCurrentVersion(info->version(), info->buildNumber()); });
    };
    deps.presenter = presenter;
    deps.log = std::move(log);
    return deps;
}

} // namespace corvanta
