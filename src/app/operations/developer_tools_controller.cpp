/*
 * Holds the state behind the developer tools: website feed keys, sync runs, live counts,
 * integrations and the debug setting. Container listeners and user actions change this state and
 * then emit changed(). Actions that wait run as coroutines and check a guarded pointer before
 * touching members again, since the controller may have been destroyed meanwhile. The copy actions
 * turn current state into text and hand it to functions in Deps, which also supply the dialogs.
 */
#include "operations/developer_tools_controller.h"
#include "core/transient_message_host.h"

#include "account/auth_providers.h"
#include "config/app_providers.h"
#include "core/exception.h"
#include "data/network/integration_providers.h"
#include "data/network/network_providers.h"
#include "data/repos/stream_providers.h"
#include "data/sync/sync_providers.h"
#include "data/sync/sync_service.h"

#include <QFile>
#include <QFileInfo>

namespace corvanta {

// A session that uses admin authentication is refused even though it is authenticated.
bool canManageWebsiteKeys(const AuthState& state)
{
    return state.status == AuthStatus::authenticated && !state.usesAdminAuth();
}

DeveloperToolsController::DeveloperToolsController(ProviderContainer& ref, Deps deps, QObject* parent)
    : QObject(parent), ref_(&ref), deps_(std::move(deps))
{
    if (!deps_.clock)
        deps_.clock = systemClock();
    // A missing setting and a failing read both leave debug mode off, so neither stops
    // construction.
    try {
        debugEnabled_ =
            ref.read(preferencesStoreProvider)->getBool(QStringLiteral("settings.debug_enabled")).value_or(false);
    } catch (...) {
        debugEnabled_ = false;
    }
    debugLoading_ = false;

    watchCounts();
    QPointer<DeveloperToolsController> self(this);
    subscriptions_.push_back(ref.listen(
        authStateProvider,
        [self](const std::optional<AuthState>&, const AuthState& state) {
            if (!self)
                return;
            emit self->changed();
            // loadKeys sets keysLoaded_ after success and failure alike, so once a load has
            // finished, later sign-in changes do not request the list again.
            if (canManageWebsiteKeys(state) && !self->keysLoaded_)
                runDetached(self->loadKeys());
        },
        true));
}

DeveloperToolsController::~DeveloperToolsController() = default;

void DeveloperToolsController::watchCounts()
{
    ProviderContainer& ref = *ref_;
    QPointer<DeveloperToolsController> self(this);
    // Registers a listener that writes the length of a stream's list into the chosen field. While
    // the stream has no value the field is empty, which keeps "unknown" apart from a count of 0.
    // This lambda may capture by reference because it is used only inside this method; the
    // listener captures by value because it stays behind.
    auto count = [&](const auto& provider, std::optional<int> DiagnosticsCounts::*field) {
        subscriptions_.push_back(ref.listen(
            provider,
            [self, field](const auto&, const auto& value) {
                // One read of the guarded pointer: GCC loses track of a second one through the
                // member pointer and reports a write out of bounds.
                DeveloperToolsController* const me = self.data();
                if (!me)
                    return;
                const auto* list = value.valueOrNull();
                me->counts_.*field = list ? std::optional<int>(static_cast<int>(list->size())) : std::nullopt;
                emit me->changed();
            },
            true));
    };
    count(sourceItemsStreamProvider, &DiagnosticsCounts::sourceItems);
    count(allDraftsStreamProvider, &DiagnosticsCounts::drafts);
    count(allVariantsStreamProvider, &DiagnosticsCounts::variants);
    count(postsStreamProvider, &DiagnosticsCounts::posts);
    count(projectsStreamProvider, &DiagnosticsCounts::projects);
    count(bundlesStreamProvider, &DiagnosticsCounts::bundles);
    count(publishLogsStreamProvider, &DiagnosticsCounts::publishLogs);
    count(scheduledPostsStreamProvider, &DiagnosticsCounts::scheduledPosts);
    subscriptions_.push_back(ref.listen(
        openSyncConflictsStreamProvider,
        [self](const auto&, const AsyncValue<std::vector<SyncConflict>>& value) {
            if (!self)
                return;
            const auto* list = value.valueOrNull();
            // Unlike the counts above, this one falls back to 0 when the stream has no value.
            self->counts_.openSyncConflicts = list ? static_cast<int>(list->size()) : 0;
            emit self->changed();
        },
        true));
    subscriptions_.push_back(ref.listen(
        integrationsProvider,
        [self](const auto&, const AsyncValue<std::vector<IntegrationStatusItem>>& value) {
            if (!self)
                return;
            // Keeps the full value beside the two numbers derived from it: five items with two
            // connected give 5 and 2.
            self->integrations_ = value;
            const auto* list = value.valueOrNull();
            if (list) {
                int connected = 0;
                for (const auto& item : *list)
                    connected += item.connected ? 1 : 0;
                self->counts_.integrations = static_cast<int>(list->size());
                self->counts_.connectedIntegrations = connected;
            } else {
                self->counts_.integrations.reset();
                self->counts_.connectedIntegrations.reset();
            }
            emit self->changed();
        },
        true));
}

bool DeveloperToolsController::canManageKeys() const
{
    return ref_ && canManageWebsiteKeys(ref_->read(authStateProvider));
}

QString DeveloperToolsController::expiryChipText() const
{
    if (!expiry_)
        return QStringLiteral("No expiration");
    return QStringLiteral("Expires ") + formatDeveloperToolsTime(expiry_);
}

bool DeveloperToolsController::canRevoke(const BlogFeedApiKey& key) const
{
    // A key whose revocation is pending is excluded, so the same request is not offered twice.
    return isActiveWebsiteKey(key) && revokingId_ != key.id;
}

Task<void> DeveloperToolsController::loadKeys()
{
    // Checked here because createKey and revokeKey also end in this method, after waits in which
    // the sign-in may have changed.
    if (!canManageKeys())
        co_return;
    QPointer<DeveloperToolsController> self(this);
    keysLoading_ = true;
    keyError_.reset();
    emit changed();
    std::exception_ptr failure;
    // The answer lands in a local first, because after the wait the controller and its keys_ may
    // no longer exist. On failure the earlier keys_ stay in place beside the error text.
    decltype(keys_) keys;
    try {
        auto api = ref_->read(brellowApiProvider);
        auto request = api->listBlogFeedApiKeys();
        keys = co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    keysLoading_ = false;
    keysLoaded_ = true;
    if (failure)
        keyError_ = websiteKeyErrorText(failure);
    else
        keys_ = std::move(keys);
    emit changed();
}

Task<void> DeveloperToolsController::createKey()
{
    if (creating_.isBusy() || !ref_)
        co_return;
    const QString name = name_.trimmed();
    const QStringList origins = parseWebsiteKeyOrigins(origins_);
    // Checked before the lease is taken, so a form error leaves the controller free for the next
    // attempt.
    if (const auto error = websiteKeyFormError(name, origins)) {
        keyError_ = *error;
        emit changed();
        co_return;
    }
    QPointer<DeveloperToolsController> self(this);
    std::optional<BusyGuard::Lease> creating = creating_.tryAcquire();
    keyError_.reset();
    emit changed();
    std::exception_ptr failure;
    try {
        auto api = ref_->read(brellowApiProvider);
        auto request = api->createBlogFeedApiKey(origins, expiry_, name);
        CreatedBlogFeedApiKey created = co_await std::move(request);
        if (!self)
            co_return;
        // The form is emptied only after the request has succeeded; a failed one keeps name,
        // origins and expiry for another try.
        name_.clear();
        origins_.clear();
        emit formCleared();
        // Released before the dialog opens, so the controller is not busy while the token is on
        // show.
        creating.reset();
        expiry_.reset();
        // Puts the new key first and drops an older entry with the same id: creating c over a, b
        // gives c, a, b.
        std::vector<BlogFeedApiKey> next{created.key};
        for (const auto& key : keys_)
            if (key.id != created.key.id)
                next.push_back(key);
        keys_ = std::move(next);
        keysLoaded_ = true;
        emit changed();
        // The token is moved to the dialog and not stored in the controller; keys_ receives
        // created.key alone.
        auto dialog = deps_.showToken(std::move(created.token));
        co_await std::move(dialog);
        if (!self)
            co_return;
        // Replaces the locally built list with the server's; loadKeys puts a failed request into
        // keyError_ itself.
        auto reload = loadKeys();
        co_await std::move(reload);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    creating.reset();
    keyError_ = websiteKeyErrorText(failure);
    emit changed();
}

Task<void> DeveloperToolsController::pickExpiry()
{
    if (!deps_.pickDate)
        co_return;
    QPointer<DeveloperToolsController> self(this);
    // One clock reading serves both the first allowed day and the initial day, so they cannot
    // disagree around midnight. The last allowed day is 3650 days on, ten years of 365 days.
    const Instant now = deps_.clock->now();
    const QDate today = now.toLocalDateTime().date();
    auto ask = deps_.pickDate(today, websiteKeyExpiryInitialDate(expiry_, now), today.addDays(3650));
    const std::optional<QDate> day = co_await std::move(ask);
    if (!self || !day)
        co_return;
    expiry_ = websiteKeyExpiryFromDay(*day);
    emit changed();
}

void DeveloperToolsController::clearExpiry()
{
    expiry_.reset();
    emit changed();
}

// Takes the key by value, because keys_ can be replaced while the coroutine waits and a reference
// into it would dangle.
Task<void> DeveloperToolsController::revokeKey(BlogFeedApiKey key)
{
    if (!ref_)
        co_return;
    QPointer<DeveloperToolsController> self(this);
    auto ask = deps_.confirmRevoke(QStringLiteral("Revoke website feed key?"), websiteKeyRevokeText(key));
    const bool confirmed = co_await std::move(ask);
    // The question can stay open for long, so the controller and the container are both checked
    // again.
    if (!self || !confirmed || !ref_)
        co_return;
    revokingId_ = key.id;
    keyError_.reset();
    emit changed();
    std::exception_ptr failure;
    try {
        auto api = ref_->read(brellowApiProvider);
        auto request = api->revokeBlogFeedApiKey(key.id);
        co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    revokingId_.reset();
    if (failure) {
        keyError_ = websiteKeyErrorText(failure);
        emit changed();
        co_return;
    }
    // Marks the key at once, so it reads as revoked before the reload ends and even if the reload
    // fails.
    for (auto& k : keys_)
        if (k.id == key.id)
            k.status = QStringLiteral("revoked");
    emit changed();
    deps_.showMessage(QStringLiteral("Website feed key revoked"));
    auto reload = loadKeys();
    co_await std::move(reload);
}

void DeveloperToolsController::copyPrefix(const BlogFeedApiKey& key)
{
    if (key.tokenPrefix.isEmpty())
        return;
    deps_.copyText(key.tokenPrefix);
    deps_.showMessage(QStringLiteral("Token prefix copied"));
}

// Writes the same preference the constructor reads, so the choice carries over to the next
// controller.
Task<void> DeveloperToolsController::setDebugEnabled(bool enabled)
{
    if (!ref_)
        co_return;
    debugEnabled_ = enabled;
    emit changed();
    ref_->read(preferencesStoreProvider)->setBool(QStringLiteral("settings.debug_enabled"), enabled);
    deps_.log.logInfo(QStringLiteral("settings.debug_mode_changed"), Json{{"enabled", enabled}});
    co_return;
}

QString DeveloperToolsController::logFilePath() const
{
    return deps_.logFilePath ? deps_.logFilePath() : QString();
}

void DeveloperToolsController::copyLogPath()
{
    const QString path = logFilePath();
    deps_.copyText(path);
    deps_.showMessage(QStringLiteral("Log path copied: ") + path);
}

void DeveloperToolsController::showLogs()
{
    const QString path = logFilePath();
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        tellFailure(deps_, QStringLiteral("Log file not found: ") + path);
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        tellFailure(deps_, QStringLiteral("Unable to open logs: ") + file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    // readAll() does not throw and may return part of the data, so a read error shows only through
    // error().
    if (file.error() != QFileDevice::NoError) {
        tellFailure(deps_, QStringLiteral("Unable to open logs: ") + file.errorString());
        return;
    }
    deps_.showLogs(buildLogDisplayTail(QString::fromUtf8(bytes)));
}

Task<void> DeveloperToolsController::runSync()
{
    // syncing_ admits one run at a time and is cleared after the wait on both outcomes.
    if (syncing_ || !ref_)
        co_return;
    QPointer<DeveloperToolsController> self(this);
    const Instant start = deps_.clock->now();
    syncing_ = true;
    lastError_.reset();
    emit changed();
    std::optional<SyncSummary> summary;
    std::optional<QString> failure;
    std::optional<QString> shownFailure;
    try {
        auto service = ref_->read(syncServiceProvider);
        auto run = service->syncNow();
        summary = co_await std::move(run);
    } catch (...) {
        // The run list is a diagnostic record and keeps the detail; the status line says it plainly.
        failure = describeException(std::current_exception());
        shownFailure = userErrorText(std::current_exception());
    }
    if (!self)
        co_return;
    const Instant end = deps_.clock->now();
    // Whole milliseconds with the rest cut off: 1,234,567 microseconds give 1234.
    const std::int64_t durationMs = (end.micros() - start.micros()) / 1000;
    syncing_ = false;
    lastRunAt_ = end;
    // Without a summary the catch block has run, so shownFailure holds a value and may be
    // dereferenced. A failed run leaves the earlier lastSummary_ in place.
    if (summary) {
        lastSummary_ = summary;
        addSyncRun(runs_, SyncRunEntry{end, durationMs, true, summary, std::nullopt});
    } else {
        lastError_ = QStringLiteral("Sync failed: ") + *shownFailure;
        addSyncRun(runs_, SyncRunEntry{end, durationMs, false, std::nullopt, failure});
    }
    emit changed();
    // ref_ is tested again because slots connected to changed() may have run since the last check.
    if (summary && ref_)
        ref_->invalidate(integrationsProvider);
}

void DeveloperToolsController::copySyncRuns()
{
    if (runs_.empty())
        return;
    deps_.copyText(syncRunsCsv(runs_));
    deps_.showMessage(QStringLiteral("Copied %1 sync runs").arg(runs_.size()));
}

void DeveloperToolsController::copyDiagnosticsJson()
{
    if (!ref_)
        return;
    DiagnosticsSnapshot snapshot;
    snapshot.generatedAt = deps_.clock->now();
    snapshot.apiBaseUrl = ref_->read(apiBaseUrlProvider);
    snapshot.logFile = logFilePath();
    snapshot.debugEnabled = debugEnabled_;
    snapshot.lastRunAt = lastRunAt_;
    snapshot.lastError = lastError_;
    snapshot.lastSummary = lastSummary_;
    // These are the live counts kept by watchCounts, so an empty field means its stream has no
    // value at this moment.
    snapshot.counts = counts_;
    snapshot.runs = runs_;
    deps_.copyText(diagnosticsJson(snapshot));
    deps_.showMessage(QStringLiteral("Diagnostics copied as JSON"));
}

void DeveloperToolsController::refreshIntegrations()
{
    // The listener in watchCounts takes in the new value and updates integrations_ and its two
    // counts.
    if (ref_)
        ref_->invalidate(integrationsProvider);
}

} // namespace corvanta
