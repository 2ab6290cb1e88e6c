#pragma once

#include "core/task.h"
#include "account/auth_providers.h"
#include "account/auth_state.h"
#include "frame/background_sync_runner.h"
#include "frame/frame_log.h"
#include "sources/share_intent_controller.h"
#include "sources/startup_journal_prompter.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace corvanta {

// A running periodic timer; destroying it stops it.
class DutyTimer {
public:
    virtual ~DutyTimer() = default;
};

// What the application-wide duties need of the root view: frames, timers, whether the view
// and its navigator are there, and the transient-message host.
class DutyHost {
public:
    virtual ~DutyHost() = default;
    // Runs `callback` once after the next frame has been drawn.
    virtual void afterNextFrame(std::function<void()> callback) = 0;
    virtual void runAfter(int delayMs, std::function<void()> callback) = 0;
    // The first tick comes one period after the start.
    virtual std::unique_ptr<DutyTimer> startPeriodic(int periodMs, std::function<void()> tick) = 0;
    virtual bool isShown() const = 0;
    // False until the root navigator can host a dialog.
    virtual bool hasNavigator() const = 0;
    // Does nothing when no message host is reachable.
    virtual void showMessage(const QString& text, int durationMs) = 0;
};

// The duties of the root view that belong to no page, free of widgets: the share intake,
// "app opened", the one version check of the run, the background sync while signed in (one
// run at a time, "auth_transition" when becoming signed in, "background_timer" per tick) and
// the start-up journal prompt at most once per run (and, through its gate, once a day). The sync
// of an account that signs in waits until the words kept for it at earlier quits are held: a
// pull must not take their rows away unseen.
class AppDutiesController {
public:
    static constexpr int kBackgroundSyncPeriodMs = 60'000;
    // Each tick's run moves at most this far from where the one before ran within its period
    // (never before the tick, never later than the period minus this): devices signed in
    // together drift apart instead of pulling and pushing in step.
    static constexpr int kBackgroundSyncDriftMs = 5'000;
    static constexpr int kJournalRetryWhileVersionPromptMs = 600;
    static constexpr int kJournalNavigatorRetryMs = 500;
    static constexpr int kJournalSavedMessageMs = 4000;
    static inline const QString kJournalSavedMessage =
        QStringLiteral("Thought saved. AI draft/polish will use it as personal context.");

    struct Deps {
        DutyHost* host = nullptr;
        // None: background sync runs nothing.
        std::shared_ptr<BackgroundSyncRunner> sync;
        std::function<void(bool)> setInitialSyncInProgress;
        // The drift of the next tick's run, in milliseconds (clamped to the drift above); none:
        // drawn at random.
        std::function<int()> backgroundSyncDrift;
        // None: the journal prompt is never offered.
        std::shared_ptr<StartupJournalPrompter> journal;
        ShareIntentControllerFactory makeShareIntentController;
        std::function<void()> trackAppOpened;
        std::function<void()> runVersionCheck;
        std::function<bool()> isVersionPromptVisible;
        std::function<AuthStatus()> currentAuthStatus;
        // Calls back once the words kept at earlier quits for the account signed in now are on
        // their way into their rows (at once when none wait); what it returns ends the wait.
        // The account's sync starts after that. None: nothing waits.
        std::function<Subscription(std::function<void()>)> whenKeptWordsIn;
        // Followed from start() on; none: the duties stay as the start-up state left them.
        AuthStateChanges authStateChanges;
        // Called once, when the sign-in state is first known: by then whoever follows the
        // state before these duties has put the first real page in place.
        std::function<void()> firstPageReady;
        FrameLog log;
    };

    explicit AppDutiesController(Deps deps);
    // Disposes when that has not happened yet.
    ~AppDutiesController();
    AppDutiesController(const AppDutiesController&) = delete;
    AppDutiesController& operator=(const AppDutiesController&) = delete;

    // Starts the share intake and registers "app opened" and the version check for after
    // the first frame of a page: while the sign-in state is still being restored, after the
    // first frame once it is known. Then follows the sign-in state, the current one first:
    // background sync while signed in, the journal prompt after signing in.
    void start();
    // Stops following the sign-in state, stops the timer and disposes the share intake;
    // later callbacks do nothing.
    void dispose();

    // One sync run unless one started here is still running; completes when it has ended.
    // Any failure is logged ("auth.autosync") and the run always ends cleanly.
    Task<void> runSyncAfterAuth(QString reason);
    // The journal prompt check that runs after a frame.
    Task<void> maybeShowStartupJournalPrompt();

    bool backgroundSyncEnabled() const;
    bool syncInFlight() const;
    bool versionCheckScheduled() const;
    bool journalPromptHandled() const;
    bool journalPromptVisible() const;

private:
    struct Impl;
    std::shared_ptr<Impl> d;
};

} // namespace corvanta
