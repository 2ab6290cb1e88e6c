#include "frame/app_duties_controller.h"

#include "core/json.h"
#include "core/quit_coordinator.h"
#include "core/text.h"

#include <QRandomGenerator>

#include <algorithm>

namespace corvanta {

namespace {

Json reasonFields(const QString& reason)
{
    return Json{{"reason", toStd(reason)}};
}

Json summaryFields(const QString& reason, const SyncSummaryFields& s)
{
    return Json{{"reason", toStd(reason)}, {"cursor", s.cursor}, {"pushed_projects", s.pushedProjects},
        {"pushed_posts", s.pushedPosts}, {"pulled_projects", s.pulledProjects}, {"pulled_posts", s.pulledPosts}};
}

Json charsFields(qsizetype chars)
{
    return Json{{"chars", std::int64_t(chars)}};
}

} // namespace

// Callbacks and running tasks hold this state, never the controller, so that they may
// outlive it; after dispose() they leave the host alone.
struct AppDutiesController::Impl : std::enable_shared_from_this<Impl> {
    explicit Impl(Deps d) : deps(std::move(d)) {}

    Deps deps;
    std::shared_ptr<ShareIntentController> shareIntent;
    std::unique_ptr<DutyTimer> backgroundSyncTimer;
    Subscription authStateSub;
    // The wait for the signed-in account's kept words.
    Subscription keptWordsSub;
    bool syncInFlight = false;
    // A sign-in came while a run was in flight.
    bool signInSyncWaiting = false;
    bool backgroundSyncEnabled = false;
    // How long after its tick the background run starts, and which timer the delayed run
    // belongs to (a run delayed past a sign-out is dropped).
    int syncPhaseMs = 0;
    std::uint64_t syncTimerGeneration = 0;
    bool versionCheckScheduled = false;
    // "App opened" and the version check wait for the first frame of a real page.
    bool frameDutiesWaiting = false;
    bool journalHandled = false;
    bool journalVisible = false;
    bool disposed = false;

    bool isShown() const { return !disposed && deps.host && deps.host->isShown(); }

    AuthStatus authStatus() const
    {
        return deps.currentAuthStatus ? deps.currentAuthStatus() : AuthStatus::initializing;
    }

    void afterNextFrame(std::function<void(Impl&)> fn)
    {
        if (disposed || !deps.host)
            return;
        std::weak_ptr<Impl> weak = weak_from_this();
        deps.host->afterNextFrame([weak, fn] {
            auto self = weak.lock();
            if (self && !self->disposed)
                runGuarded([&] { fn(*self); });
        });
    }

    void scheduleVersionCheck()
    {
        if (versionCheckScheduled)
            return;
        versionCheckScheduled = true;
        afterNextFrame([](Impl& self) {
            if (self.deps.runVersionCheck)
                self.deps.runVersionCheck();
        });
    }

    // While the stored sign-in is restored only a spinner is on screen: its frame is not the
    // one the user waits for, so the frame duties keep off it (network set-up, database open).
    void scheduleFrameDuties(AuthStatus status)
    {
        if (status == AuthStatus::initializing) {
            frameDutiesWaiting = true;
            return;
        }
        frameDutiesWaiting = false;
        afterNextFrame([](Impl& self) {
            if (self.deps.trackAppOpened)
                self.deps.trackAppOpened();
        });
        scheduleVersionCheck();
    }

    void onAuthStateChanged(std::optional<AuthStatus> previous, AuthStatus next)
    {
        if (disposed)
            return;
        if (frameDutiesWaiting && next != AuthStatus::initializing)
            scheduleFrameDuties(next);
        if (next != AuthStatus::authenticated) {
            keptWordsSub.close();
            signInSyncWaiting = false;
            disableBackgroundSync();
        } else {
            // Repeated notifications while signed in (a new profile, a refreshed token) start nothing.
            if (!previous || *previous != AuthStatus::authenticated)
                startSyncAfterKeptWords();
            scheduleStartupJournalPrompt();
        }
        if (next != AuthStatus::initializing && deps.firstPageReady)
            runGuarded(std::exchange(deps.firstPageReady, {}));
    }

    void startSyncAfterKeptWords()
    {
        std::weak_ptr<Impl> weak = weak_from_this();
        auto start = [weak] {
            auto self = weak.lock();
            if (!self || self->disposed || self->authStatus() != AuthStatus::authenticated)
                return;
            self->enableBackgroundSync();
            runDetached(self->runSync(QStringLiteral("auth_transition")));
        };
        keptWordsSub.close();
        if (deps.whenKeptWordsIn)
            keptWordsSub = deps.whenKeptWordsIn(std::move(start));
        else
            start();
    }

    void enableBackgroundSync()
    {
        if (backgroundSyncEnabled || disposed || !deps.host)
            return;
        backgroundSyncEnabled = true;
        const std::uint64_t generation = ++syncTimerGeneration;
        std::weak_ptr<Impl> weak = weak_from_this();
        backgroundSyncTimer = deps.host->startPeriodic(kBackgroundSyncPeriodMs, [weak, generation] {
            if (auto self = weak.lock(); self && !self->disposed)
                self->onBackgroundTick(generation);
        });
    }

    void onBackgroundTick(std::uint64_t generation)
    {
        syncPhaseMs = nextSyncPhase(syncPhaseMs);
        if (syncPhaseMs == 0) {
            runDetached(runSync(QStringLiteral("background_timer")));
            return;
        }
        std::weak_ptr<Impl> weak = weak_from_this();
        deps.host->runAfter(syncPhaseMs, [weak, generation] {
            auto self = weak.lock();
            if (self && !self->disposed && self->backgroundSyncEnabled && self->syncTimerGeneration == generation)
                runDetached(self->runSync(QStringLiteral("background_timer")));
        });
    }

    // A random walk, turned back at both ends of its range: runs stay about a period apart.
    int nextSyncPhase(int phase) const
    {
        const int step = std::clamp(deps.backgroundSyncDrift
                ? deps.backgroundSyncDrift()
                : int(QRandomGenerator::global()->bounded(-kBackgroundSyncDriftMs, kBackgroundSyncDriftMs + 1)),
            -kBackgroundSyncDriftMs, kBackgroundSyncDriftMs);
        const int last = kBackgroundSyncPeriodMs - kBackgroundSyncDriftMs;
        int next = phase + step;
        if (next < 0)
            next = -next;
        if (next > last)
            next = 2 * last - next;
        return std::clamp(next, 0, last);
    }

    void disableBackgroundSync()
    {
        backgroundSyncEnabled = false;
        ++syncTimerGeneration;
        syncPhaseMs = 0;
        backgroundSyncTimer.reset();
    }

    void setInitialSync(bool value) const
    {
        try {
            if (deps.setInitialSyncInProgress)
                deps.setInitialSyncInProgress(value);
        } catch (...) {
            deps.log.logException(std::current_exception(), QStringLiteral("auth.autosync"));
        }
    }

    Task<void> runSync(QString reason)
    {
        if (!deps.sync)
            co_return;
        if (syncInFlight) {
            // The run of an account that has just left ends at its next request: the sign-in's
            // own run comes after it.
            if (reason == QLatin1String("auth_transition"))
                signInSyncWaiting = true;
            co_return;
        }
        auto self = shared_from_this();
        const std::shared_ptr<BackgroundSyncRunner> runner = deps.sync;
        syncInFlight = true;
        bool markedInitial = false;
        // Every step is inside: a failure of any of them must not leave the flag set, or
        // background sync would stop for the rest of the run.
        try {
            auto pending = runner->isFirstSyncPending();
            const bool firstSync = co_await std::move(pending);
            if (firstSync) {
                markedInitial = true;
                setInitialSync(true);
            }
            auto run = runner->syncNow();
            const SyncSummaryFields summary = co_await std::move(run);
            deps.log.logInfo(QStringLiteral("auth.autosync.completed"), summaryFields(reason, summary));
        } catch (...) {
            // A run the quit stopped is no failure.
            if (!QuitCoordinator::instance().isQuitting())
                deps.log.logException(std::current_exception(), QStringLiteral("auth.autosync"), reasonFields(reason));
        }
        syncInFlight = false;
        if (markedInitial)
            setInitialSync(false);
        if (std::exchange(signInSyncWaiting, false) && !disposed && authStatus() == AuthStatus::authenticated)
            runDetached(runSync(QStringLiteral("auth_transition")));
    }

    void scheduleStartupJournalPrompt()
    {
        if (journalHandled || journalVisible)
            return;
        afterNextFrame([](Impl& self) { runDetached(self.maybeShowJournalPrompt()); });
    }

    void retryJournalPromptAfter(int delayMs)
    {
        if (disposed || !deps.host)
            return;
        std::weak_ptr<Impl> weak = weak_from_this();
        deps.host->runAfter(delayMs, [weak] {
            if (auto self = weak.lock(); self && self->isShown())
                self->scheduleStartupJournalPrompt();
        });
    }

    Task<void> maybeShowJournalPrompt()
    {
        auto self = shared_from_this();
        if (!isShown() || journalHandled || journalVisible)
            co_return;
        if (authStatus() != AuthStatus::authenticated)
            co_return;
        if (deps.isVersionPromptVisible && deps.isVersionPromptVisible()) {
            retryJournalPromptAfter(kJournalRetryWhileVersionPromptMs);
            co_return;
        }
        const std::shared_ptr<StartupJournalPrompter> journal = deps.journal;
        if (!journal) {
            journalHandled = true;
            co_return;
        }
        auto dueCheck = journal->shouldShowToday();
        const bool due = co_await std::move(dueCheck);
        if (!due) {
            journalHandled = true;
            co_return;
        }
        // Another check may have shown the prompt meanwhile (signed out and in again).
        if (disposed || journalHandled || journalVisible)
            co_return;
        if (!deps.host->hasNavigator()) {
            deps.log.logInfo(QStringLiteral("startup.journal.navigator_unavailable"));
            retryJournalPromptAfter(kJournalNavigatorRetryMs);
            co_return;
        }
        journalHandled = true;
        journalVisible = true;
        try {
            // The day counts as used even when the user cancels.
            auto mark = journal->markShownToday();
            co_await std::move(mark);
            auto dialog = journal->showDialog();
            const std::optional<QString> typed = co_await std::move(dialog);
            const QString text = trimText(typed.value_or(QString()));
            if (isShown() && !text.isEmpty()) {
                auto save = journal->saveThought(text);
                co_await std::move(save);
                deps.log.logInfo(QStringLiteral("startup.journal.saved"), charsFields(text.size()));
                if (isShown())
                    deps.host->showMessage(kJournalSavedMessage, kJournalSavedMessageMs);
            }
        } catch (...) {
            deps.log.logException(std::current_exception(), QStringLiteral("startup.journal"));
        }
        journalVisible = false;
    }
};

AppDutiesController::AppDutiesController(Deps deps) : d(std::make_shared<Impl>(std::move(deps)))
{}

AppDutiesController::~AppDutiesController()
{
    dispose();
}

void AppDutiesController::start()
{
    // Each duty on its own: one that fails to start leaves the others running.
    runGuarded([&] {
        if (d->deps.makeShareIntentController)
            d->shareIntent = d->deps.makeShareIntentController();
        if (d->shareIntent)
            d->shareIntent->start();
    });
    const AuthStatus current = d->authStatus();
    d->scheduleFrameDuties(current);
    if (d->disposed)
        return;
    if (d->deps.authStateChanges) {
        std::weak_ptr<Impl> weak = d;
        d->authStateSub =
            d->deps.authStateChanges([weak](const std::optional<AuthState>& previous, const AuthState& next) {
                std::optional<AuthStatus> before;
                if (previous)
                    before = previous->status;
                if (auto self = weak.lock())
                    self->onAuthStateChanged(before, next.status);
            });
    }
    d->onAuthStateChanged(std::nullopt, current);
}

void AppDutiesController::dispose()
{
    if (d->disposed)
        return;
    d->authStateSub.close();
    d->keptWordsSub.close();
    d->disableBackgroundSync();
    d->disposed = true;
    if (auto intake = std::exchange(d->shareIntent, nullptr))
        runGuarded([&] { intake->dispose(); });
}

Task<void> AppDutiesController::runSyncAfterAuth(QString reason)
{
    return d->runSync(std::move(reason));
}

Task<void> AppDutiesController::maybeShowStartupJournalPrompt()
{
    return d->maybeShowJournalPrompt();
}

bool AppDutiesController::backgroundSyncEnabled() const
{
    return d->backgroundSyncEnabled;
}
bool AppDutiesController::syncInFlight() const
{
    return d->syncInFlight;
}
bool AppDutiesController::versionCheckScheduled() const
{
    return d->versionCheckScheduled;
}
bool AppDutiesController::journalPromptHandled() const
{
    return d->journalHandled;
}
bool AppDutiesController::journalPromptVisible() const
{
    return d->journalVisible;
}

} // namespace corvanta
