/*
 * Tests the duties the application runs around its pages: background sync, start-up journal
 * prompt, share intake, version check and first-page report. The controller gets fakes for the
 * host, the sync runner, the journal and the share intent, while the sign-in state comes from a
 * real provider registry. A test sets the fixture's fields, calls make(), which builds and starts
 * the controller, and then moves things on with setStatus(), drawFrame() and advance(). Results
 * are read from the fakes' counters and the recorded log. Work that may still be in flight is
 * waited for with settledSync() first.
 */
#include "account/auth_providers.h"
#include "core/exception.h"
#include "frame/app_duties_controller.h"
#include "support/async_helpers.h"

#include <QCoroSignal>
#include <QObject>
#include <gtest/gtest.h>

#include <algorithm>

namespace corvanta {
namespace {

using testing::waitUntil;

// Frames are drawn and time passes only when the test says so.
class FakeDutyHost final : public DutyHost {
public:
    // Entries stay in the list for good; a timer ends by having its flag cleared. The flag is
    // shared with the handle given out for a periodic timer, so it can be cleared from there.
    struct Timer {
        std::int64_t due;
        int period; // 0: once
        std::function<void()> callback;
        std::shared_ptr<bool> active;
    };

    void afterNextFrame(std::function<void()> callback) override { frameCallbacks.push_back(std::move(callback)); }
    void runAfter(int delayMs, std::function<void()> callback) override
    {
        // The due time is absolute on the fake clock. Nobody else holds this flag, so a one-shot
        // cannot be cancelled and its callback has to cope with a state that changed meanwhile.
        timers.push_back({now + delayMs, 0, std::move(callback), std::make_shared<bool>(true)});
    }
    std::unique_ptr<DutyTimer> startPeriodic(int periodMs, std::function<void()> tick) override
    {
        auto active = std::make_shared<bool>(true);
        timers.push_back({now + periodMs, periodMs, std::move(tick), active});
        periodicStarts.push_back(periodMs);
        // Destroying the handle stops the timer, so its owner cancels by letting go of it. It
        // shares the flag rather than pointing into the list, which may reallocate as timers are
        // added.
        struct Handle final : DutyTimer {
            std::shared_ptr<bool> active;
            ~Handle() override { *active = false; }
        };
        auto handle = std::make_unique<Handle>();
        handle->active = active;
        return handle;
    }
    bool isShown() const override { return shown; }
    bool hasNavigator() const override { return navigator; }
    void showMessage(const QString& text, int durationMs) override { messages.push_back({text, durationMs}); }

    void drawFrame()
    {
        // The list is emptied before the callbacks run, so one that asks for another frame is kept
        // for the next drawFrame() and does not disturb this loop.
        for (auto& callback : std::exchange(frameCallbacks, {}))
            callback();
        // Lets work posted to the event loop by the callbacks run before the test goes on.
        QCoreApplication::processEvents();
    }
    // Moves the clock on, firing what falls due in time order.
    void advance(int ms)
    {
        const std::int64_t end = now + ms;
        for (;;) {
            // Active timers sort before stopped ones, then by due time. If the smallest entry is
            // stopped, no active one is left. Of two due at the same moment, the one added first
            // fires first.
            auto next = std::min_element(timers.begin(), timers.end(), [](const Timer& a, const Timer& b) {
                return std::tuple(!*a.active, a.due) < std::tuple(!*b.active, b.due);
            });
            // A timer due exactly at the end still fires: from 0, advance(60'000) runs a 60-second
            // tick, advance(59'999) does not.
            if (next == timers.end() || !*next->active || next->due > end)
                break;
            // The clock stands at the due time during the callback, so a delay started inside it
            // counts from there and can still fire within the same advance().
            now = next->due;
            // Copied, and the entry updated before the call, because the callback may add timers
            // and so invalidate the iterator. It also lets a callback that stops its own timer
            // have the last word.
            auto callback = next->callback;
            if (next->period > 0)
                next->due += next->period;
            else
                *next->active = false;
            callback();
            QCoreApplication::processEvents();
        }
        // The rest of the span passes even when nothing was due in it.
        now = end;
    }
    int activePeriodicTimers() const
    {
        return int(
            std::count_if(timers.begin(), timers.end(), [](const Timer& t) { return t.period > 0 && *t.active; }));
    }

    bool shown = true;
    bool navigator = true;
    std::int64_t now = 0;
    std::vector<std::function<void()>> frameCallbacks;
    std::vector<Timer> timers;
    std::vector<int> periodicStarts;
    std::vector<std::pair<QString, int>> messages;
};

// Holds a fake sync in flight for as long as a test wants. It starts open, so wait() returns at
// once; a test closes it by setting isOpen to false before the run starts.
class Latch : public QObject {
    Q_OBJECT
public:
    void open()
    {
        // Set before the signal, so a run that a woken waiter starts passes straight through.
        isOpen = true;
        emit opened();
    }
    Task<void> wait()
    {
        if (isOpen)
            co_return;
        auto signal = qCoro(this, &Latch::opened);
        co_await std::move(signal);
    }
    bool isOpen = true;
signals:
    void opened();
};

class FakeSyncRunner final : public BackgroundSyncRunner {
public:
    Task<bool> isFirstSyncPending() override
    {
        // Counted before the failure, so a failed check counts too. The throw happens inside a
        // coroutine and reaches whoever awaits the task.
        ++pendingChecks;
        if (failPendingCheck)
            throw StateError(QStringLiteral("cursor unreadable"));
        co_return firstSyncPending;
    }
    Task<SyncSummaryFields> syncNow() override
    {
        // Counts runs started, not runs finished: a run held at the latch is already included.
        ++runs;
        auto wait = latch.wait();
        co_await std::move(wait);
        // Read after the wait, so a failing run stays in flight until the latch opens, just like a
        // successful one.
        if (failSync)
            throw AppException(QStringLiteral("push failed"));
        co_return summary;
    }

    bool firstSyncPending = false;
    bool failPendingCheck = false;
    bool failSync = false;
    // Five different values, so a mix-up between the logged fields would show.
    SyncSummaryFields summary{42, 1, 2, 3, 4};
    int pendingChecks = 0;
    int runs = 0;
    Latch latch;
};

class FakeJournal final : public StartupJournalPrompter {
public:
    // The call that is to throw. The dialog has no step of its own and cannot fail.
    enum class Step { none, due, mark, save };

    Task<bool> shouldShowToday() override
    {
        ++dueChecks;
        if (failAt == Step::due)
            throw StateError(QStringLiteral("prefs"));
        co_return due;
    }
    Task<void> markShownToday() override
    {
        ++marks;
        if (failAt == Step::mark)
            throw StateError(QStringLiteral("prefs write"));
        co_return;
    }
    Task<std::optional<QString>> showDialog() override
    {
        ++dialogs;
        co_return typed;
    }
    Task<void> saveThought(QString text) override
    {
        if (failAt == Step::save)
            throw StateError(QStringLiteral("journal full"));
        // Reached only when saving succeeds, so a failed save leaves the list empty.
        saved.append(text);
        co_return;
    }

    // Due unless told otherwise; the tests about syncing mostly set it to false to keep the prompt
    // out of the way.
    bool due = true;
    std::optional<QString> typed;
    Step failAt = Step::none;
    int dueChecks = 0;
    int marks = 0;
    int dialogs = 0;
    QStringList saved;
};

class FakeShareIntent final : public ShareIntentController {
public:
    void start() override { ++starts; }
    void dispose() override { ++disposals; }
    int starts = 0;
    int disposals = 0;
};

// The sign-in state reaches the duties through the registry, as in the application.
class AppDutiesTest : public ::testing::Test {
protected:
    // May be called repeatedly within one test. The old controller goes first, as it is still
    // subscribed to the old registry. The host, its clock and the log carry over from one call to
    // the next.
    AppDutiesController& make()
    {
        controller.reset();
        registry = std::make_unique<ProviderContainer>(
            std::vector<Override>{authStateProvider.overrideWithValue(AuthState::make(status))});
        AppDutiesController::Deps deps;
        deps.host = &host;
        // The runner and the journal are taken over as they are now, so a test that replaces
        // either must do so before make(). The lambdas below read the fixture's fields when they
        // are called, so those can change later.
        deps.sync = sync;
        deps.setInitialSyncInProgress = [this](bool v) { initialSyncValues.push_back(v); };
        // Runs start on their tick unless a test lets them drift.
        deps.backgroundSyncDrift = [this] {
            if (drifts.empty())
                return 0;
            const int next = drifts.front();
            drifts.erase(drifts.begin());
            return next;
        };
        deps.journal = journal;
        deps.makeShareIntentController = [this] {
            ++shareIntentsMade;
            return shareIntent;
        };
        deps.trackAppOpened = [this] { ++appOpened; };
        deps.runVersionCheck = [this] { ++versionChecks; };
        deps.isVersionPromptVisible = [this] { return versionPromptVisible; };
        // A plain pointer is enough, since the controller is destroyed before the registry both in
        // make() and in TearDown().
        ProviderContainer* ref = registry.get();
        deps.currentAuthStatus = [ref] { return ref->read(authStateProvider).status; };
        deps.authStateChanges = authStateChanges(*registry);
        deps.whenKeptWordsIn = whenKeptWordsIn;
        // Records how many runs had started at that moment, which shows the order of the report
        // and the first sync; -1 stands for no sync runner.
        deps.firstPageReady = [this] { firstPageReadyAtRuns.push_back(sync ? sync->runs : -1); };
        deps.log = log.sink();
        controller = std::make_unique<AppDutiesController>(std::move(deps));
        controller->start();
        return *controller;
    }

    // Each call is a new state (a new profile while signed in), as the sign-in controller makes.
    void setStatus(AuthStatus next)
    {
        // Kept in the field as well, so a later make() starts from the status set last.
        status = next;
        // The growing revision makes each state differ from the one before, even with an unchanged
        // status.
        registry->setRaw(authStateProvider, std::any(AuthState::make(next, Json{{"revision", ++revision}})));
        QCoreApplication::processEvents();
    }

    std::vector<RecordedLogLine> linesOf(const QString& message) const
    {
        std::vector<RecordedLogLine> out;
        // The whole message is compared, so "auth.autosync" does not pick up
        // "auth.autosync.completed".
        for (const auto& l : log.lines)
            if (l.message == message)
                out.push_back(l);
        return out;
    }

    bool settledSync()
    {
        // True at once when nothing is in flight. It tells that a run has ended, not that one took
        // place, so the tests check the run count as well.
        return waitUntil([&] { return !controller->syncInFlight(); });
    }

    FakeDutyHost host;
    std::shared_ptr<FakeSyncRunner> sync = std::make_shared<FakeSyncRunner>();
    std::shared_ptr<FakeJournal> journal = std::make_shared<FakeJournal>();
    std::shared_ptr<FakeShareIntent> shareIntent = std::make_shared<FakeShareIntent>();
    AuthStatus status = AuthStatus::unauthenticated;
    int revision = 0;
    // The sync runs started by the time the first page was reported ready, per report.
    std::vector<int> firstPageReadyAtRuns;
    bool versionPromptVisible = false;
    std::vector<bool> initialSyncValues;
    // The wait for the signed-in account's kept words (none: nothing waits).
    std::function<Subscription(std::function<void()>)> whenKeptWordsIn;
    // The drifts the controller draws, in order; 0 once used up.
    std::vector<int> drifts;
    int shareIntentsMade = 0;
    int appOpened = 0;
    int versionChecks = 0;
    LogRecorder log;
    std::unique_ptr<ProviderContainer> registry;
    std::unique_ptr<AppDutiesController> controller;

    void TearDown() override
    {
        // The controller first: it still holds its subscription to the registry.
        controller.reset();
        registry.reset();
    }
};

TEST_F(AppDutiesTest, SignedOutStartRunsNothingUntilSignInThenOneTimerAndOneTransitionSync)
{
    journal->due = false;
    make();
    host.drawFrame();
    // Five whole periods pass signed out, so a timer started too early would have ticked.
    host.advance(5 * 60'000);
    EXPECT_TRUE(host.periodicStarts.empty());
    EXPECT_EQ(sync->runs, 0);
    EXPECT_FALSE(controller->backgroundSyncEnabled());

    setStatus(AuthStatus::authenticated);
    ASSERT_TRUE(settledSync());
    EXPECT_EQ(host.periodicStarts, std::vector<int>{60'000});
    EXPECT_EQ(sync->runs, 1);
    const auto completed = linesOf("auth.autosync.completed");
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].level, "INFO");
    EXPECT_EQ(completed[0].fields.dump(),
        R"({"reason":"auth_transition","cursor":42,"pushed_projects":1,"pushed_posts":2,"pulled_projects":3,"pulled_posts":4})");

    // The timer was started at 300'000 ms, so its first tick is due at 360'000. This stops 1 ms
    // short of it.
    host.advance(59'999);
    EXPECT_EQ(sync->runs, 1) << "the first tick comes a full period after the start";
    host.advance(1);
    ASSERT_TRUE(settledSync());
    EXPECT_EQ(sync->runs, 2);
    EXPECT_EQ(linesOf("auth.autosync.completed").back().fields["reason"], "background_timer");
}

// The words kept for an account at its last quit go into their rows before its first sync: the
// sync, and the timer of the later ones, wait for them however long they take to read; a sign-out
// meanwhile ends the wait.
TEST_F(AppDutiesTest, TheSyncOfAnAccountWaitsForItsKeptWords)
{
    std::vector<std::function<void()>> waiting;
    auto waitsEnded = std::make_shared<int>(0);
    whenKeptWordsIn = [&waiting, waitsEnded](std::function<void()> then) {
        waiting.push_back(std::move(then));
        // The subscription runs this function when it is ended, which makes giving up a wait
        // countable.
        return Subscription([waitsEnded] { ++*waitsEnded; });
    };
    journal->due = false;
    make();
    setStatus(AuthStatus::authenticated);
    ASSERT_EQ(waiting.size(), 1u);
    host.advance(3 * 60'000);
    EXPECT_EQ(sync->runs, 0) << "no run while the kept words are read";
    EXPECT_TRUE(host.periodicStarts.empty());

    // Plays the arrival of the kept words. Both the sync and the periodic timer start from here,
    // not from the sign-in.
    waiting[0]();
    ASSERT_TRUE(settledSync());
    EXPECT_EQ(sync->runs, 1);
    EXPECT_EQ(linesOf("auth.autosync.completed").back().fields["reason"], "auth_transition");
    EXPECT_EQ(host.periodicStarts.size(), 1u);

    setStatus(AuthStatus::unauthenticated);
    setStatus(AuthStatus::authenticated);
    ASSERT_EQ(waiting.size(), 2u);
    // Compared with the count at this point, because the first wait may already have been counted
    // as ended.
    const int endedBefore = *waitsEnded;
    setStatus(AuthStatus::unauthenticated);
    EXPECT_EQ(*waitsEnded, endedBefore + 1) << "the sign-out ends the wait";
    // A late arrival, after its wait was given up: the callback must not start anything.
    waiting[1]();
    host.advance(3 * 60'000);
    EXPECT_EQ(sync->runs, 1) << "nothing runs for an account no longer signed in";
    EXPECT_EQ(host.activePeriodicTimers(), 0);
}

TEST_F(AppDutiesTest, RestoredSignInSyncsOnceAndRepeatedNotificationsStartNothing)
{
    status = AuthStatus::initializing;
    journal->due = false;
    make();
    EXPECT_TRUE(host.periodicStarts.empty());
    // Three notifications with the same status. The first is a transition and starts a sync and a
    // timer; the other two change the profile and must start neither.
    setStatus(AuthStatus::authenticated);
    setStatus(AuthStatus::authenticated); // a new profile or token
    setStatus(AuthStatus::authenticated);
    ASSERT_TRUE(settledSync());
    EXPECT_EQ(sync->runs, 1);
    EXPECT_EQ(host.periodicStarts.size(), 1u);
    EXPECT_EQ(host.activePeriodicTimers(), 1);
}

TEST_F(AppDutiesTest, SignOutStopsTheTimerAndSigningInAgainStartsANewOneAndSyncsAgain)
{
    status = AuthStatus::authenticated;
    journal->typed = std::nullopt;
    make();
    host.drawFrame();
    ASSERT_TRUE(settledSync());
    // The dialog was opened and cancelled. That uses up the prompt for the run, which the checks
    // after the second sign-in rely on.
    ASSERT_EQ(journal->dialogs, 1);

    setStatus(AuthStatus::unauthenticated);
    EXPECT_EQ(host.activePeriodicTimers(), 0);
    host.advance(3 * 60'000);
    EXPECT_EQ(sync->runs, 1) << "no ticks while signed out";

    setStatus(AuthStatus::authenticated);
    host.drawFrame();
    ASSERT_TRUE(settledSync());
    EXPECT_EQ(host.periodicStarts.size(), 2u);
    EXPECT_EQ(host.activePeriodicTimers(), 1);
    EXPECT_EQ(sync->runs, 2);
    EXPECT_EQ(linesOf("auth.autosync.completed").back().fields["reason"], "auth_transition");
    EXPECT_EQ(journal->dialogs, 1) << "the journal prompt is offered once per run";
    EXPECT_EQ(journal->dueChecks, 1);
}

// Each tick's run starts where the one before started within its period, moved by a drift of
// a few seconds: two devices signed in together drift apart instead of syncing in step. A run
// still waiting for its moment when the user signs out never starts.
TEST_F(AppDutiesTest, BackgroundRunsDriftFromTickToTickAndAWaitingRunEndsWithTheSignOut)
{
    status = AuthStatus::authenticated;
    journal->due = false;
    // 0 -> 3 s -> 7 s -> 2 s (a larger drift is cut to 5 s) -> 2 s (turned back at 0) -> 5 s
    drifts = {3'000, 4'000, -9'000, -4'000, 3'000};
    make();
    ASSERT_TRUE(settledSync());
    // Ticks come at 60, 120, 180, 240 and 300 s, and the offsets 3, 7, 2, 2 and 5 s put the runs
    // at 63, 127, 182, 242 and 305 s. Each of the first four is checked 1 ms before and at its
    // start. The first count is 1 because the sync at start has already run.
    const struct {
        std::int64_t at;
        int runs;
    } expected[] = {{62'999, 1}, {63'000, 2}, {126'999, 2}, {127'000, 3}, {181'999, 3}, {182'000, 4},
        {241'999, 4}, {242'000, 5}, {304'000, 5}};
    for (const auto& e : expected) {
        // advance() takes a span while the table holds absolute times.
        host.advance(int(e.at - host.now));
        ASSERT_TRUE(settledSync());
        EXPECT_EQ(sync->runs, e.runs) << "at " << e.at << " ms";
    }
    // The tick at 300 s left its run waiting until 305 s.
    setStatus(AuthStatus::unauthenticated);
    // Goes from 304 to 324 s, past the 305 s at which the waiting run would have started.
    host.advance(20'000);
    EXPECT_EQ(sync->runs, 5);
}

TEST_F(AppDutiesTest, ATickWhileASyncRunsIsSkippedAndTheNextTickRuns)
{
    status = AuthStatus::authenticated;
    journal->due = false;
    sync->latch.isOpen = false;
    make();
    EXPECT_TRUE(controller->syncInFlight());
    // Two separate ticks fall into the held run. Were they queued, the count would rise by more
    // than one after the latch opens.
    host.advance(60'000);
    host.advance(60'000);
    EXPECT_EQ(sync->runs, 1) << "ticks during the sign-in sync do nothing and are not queued";

    sync->latch.open();
    ASSERT_TRUE(settledSync());
    EXPECT_EQ(linesOf("auth.autosync.completed").size(), 1u);
    host.advance(60'000);
    ASSERT_TRUE(settledSync());
    EXPECT_EQ(sync->runs, 2);
}

// The account signs out while its run is on its way and another one signs in before that run
// has ended: the sign-in's own run follows it instead of being dropped (else the new account
// would wait a whole period for its first sync). A sign-out before it ends drops it.
TEST_F(AppDutiesTest, ASignInWhileTheRunOfTheAccountBeforeEndsGetsItsOwnRunAfterIt)
{
    status = AuthStatus::authenticated;
    journal->due = false;
    sync->latch.isOpen = false;
    make();
    ASSERT_TRUE(controller->syncInFlight());

    setStatus(AuthStatus::unauthenticated);
    setStatus(AuthStatus::authenticated);
    EXPECT_EQ(sync->runs, 1);
    // The latch stays open from here, so the run that follows goes through without another open().
    sync->latch.open();
    ASSERT_TRUE(settledSync());
    EXPECT_EQ(sync->runs, 2) << "the sign-in's run follows the one in flight";
    EXPECT_EQ(linesOf("auth.autosync.completed").back().fields["reason"], "auth_transition");

    sync->latch.isOpen = false;
    setStatus(AuthStatus::unauthenticated);
    setStatus(AuthStatus::authenticated);
    ASSERT_TRUE(controller->syncInFlight());
    // Out, in and out again while the third run is held. The sign-in in the middle asks for a run
    // of its own, and the last sign-out must take that request back.
    setStatus(AuthStatus::unauthenticated);
    setStatus(AuthStatus::authenticated);
    setStatus(AuthStatus::unauthenticated);
    sync->latch.open();
    ASSERT_TRUE(settledSync());
    EXPECT_EQ(sync->runs, 3) << "signed out again before the run ended: nothing follows it";
}

TEST_F(AppDutiesTest, FirstSyncOfAnAccountRaisesTheInitialSyncFlagUntilItEnds)
{
    // Both endings are tried because the flag has to come down after a failed sync too; otherwise
    // the initial sync would seem to go on for ever.
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failed sync" : "successful sync");
        sync = std::make_shared<FakeSyncRunner>();
        sync->firstSyncPending = true;
        sync->failSync = fails;
        sync->latch.isOpen = false;
        initialSyncValues.clear();
        status = AuthStatus::authenticated;
        make();
        EXPECT_EQ(initialSyncValues, std::vector<bool>{true}) << "raised while the sync runs";
        sync->latch.open();
        ASSERT_TRUE(settledSync());
        EXPECT_EQ(initialSyncValues, (std::vector<bool>{true, false}));
    }

    // A fresh runner reports no pending first sync, so neither true nor false may be sent. No
    // frame is drawn in this test, which keeps the journal prompt out of it.
    sync = std::make_shared<FakeSyncRunner>();
    initialSyncValues.clear();
    make();
    ASSERT_TRUE(settledSync());
    EXPECT_TRUE(initialSyncValues.empty()) << "a stored cursor: not the first sync";
}

TEST_F(AppDutiesTest, AFailedStepIsLoggedWithItsReasonAndTheNextTickSyncsAgain)
{
    struct Case {
        const char* name;
        bool failPendingCheck;
        bool failSync;
        const char* error;
    };
    // The two steps throw different exception types, and the expected texts include the prefix
    // each type adds. Both end in the same log line with the reason of the run.
    const Case cases[] = {
        {"first-sync check fails", true, false, "Bad state: cursor unreadable"},
        {"sync fails", false, true, "Exception: push failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log outlives make(), so the lines of the case before must go before any are counted.
        log.lines.clear();
        sync = std::make_shared<FakeSyncRunner>();
        sync->failPendingCheck = c.failPendingCheck;
        sync->failSync = c.failSync;
        status = AuthStatus::authenticated;
        journal->due = false;
        make();
        ASSERT_TRUE(settledSync());
        const auto errors = linesOf("auth.autosync");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].level, "ERROR");
        EXPECT_EQ(errors[0].errorText, c.error);
        EXPECT_EQ(errors[0].fields.dump(), R"({"reason":"auth_transition"})");
        EXPECT_TRUE(linesOf("auth.autosync.completed").empty());
        EXPECT_FALSE(controller->syncInFlight());
        EXPECT_TRUE(controller->backgroundSyncEnabled()) << "a failure leaves the timer running";

        sync->failPendingCheck = false;
        sync->failSync = false;
        // With the runner repaired, the tick alone has to bring the next sync; the status does not
        // change.
        host.advance(60'000);
        ASSERT_TRUE(settledSync());
        ASSERT_EQ(linesOf("auth.autosync.completed").size(), 1u) << "background sync goes on";
        EXPECT_EQ(linesOf("auth.autosync.completed")[0].fields["reason"], "background_timer");
    }
}

TEST_F(AppDutiesTest, WithoutASyncEngineNothingRuns)
{
    // Must be set before make(), which hands over the empty pointer. Two periods then pass without
    // a run or a log line.
    sync = nullptr;
    status = AuthStatus::authenticated;
    journal->due = false;
    make();
    host.advance(120'000);
    EXPECT_FALSE(controller->syncInFlight());
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(AppDutiesTest, StartAndDisposal)
{
    journal->due = false;
    make();
    EXPECT_EQ(shareIntentsMade, 1);
    EXPECT_EQ(shareIntent->starts, 1) << "the share intake starts with the view";
    EXPECT_EQ(appOpened, 0) << "app opened waits for the first frame";
    EXPECT_EQ(versionChecks, 0);
    EXPECT_TRUE(controller->versionCheckScheduled());
    host.drawFrame();
    EXPECT_EQ(appOpened, 1);
    EXPECT_EQ(versionChecks, 1);
    host.drawFrame();
    EXPECT_EQ(appOpened, 1);
    EXPECT_EQ(versionChecks, 1) << "one version check per run";

    setStatus(AuthStatus::authenticated);
    ASSERT_TRUE(settledSync());
    ASSERT_EQ(host.activePeriodicTimers(), 1);
    // Has to stop the timer, release the share intake and end the reaction to sign-in changes. The
    // steps after it try each way a sync could still start: a new sign-in and two periods of
    // ticks.
    controller->dispose();
    EXPECT_EQ(host.activePeriodicTimers(), 0);
    EXPECT_EQ(shareIntent->disposals, 1);
    setStatus(AuthStatus::unauthenticated);
    setStatus(AuthStatus::authenticated);
    host.advance(120'000);
    EXPECT_EQ(sync->runs, 1) << "nothing starts after disposal";
    // Destroying a controller that was already disposed must not dispose the share intake a second
    // time.
    controller.reset();
    EXPECT_EQ(shareIntent->disposals, 1) << "disposed once";
}

TEST_F(AppDutiesTest, DisposalBeforeTheFirstFrameDropsTheFrameDuties)
{
    make();
    // The frame callback is already registered and cannot be withdrawn from the host, so it still
    // runs on the next frame and has to do nothing.
    controller->dispose();
    host.drawFrame();
    EXPECT_EQ(appOpened, 0);
    EXPECT_EQ(versionChecks, 0);
}

TEST_F(AppDutiesTest, FrameDutiesWaitForThePageAfterTheStoredSignInIsRestored)
{
    // The frames of the restore spinner come first; the duties belong after the frame of the
    // sign-in screen or the shell, whichever the restore leads to.
    for (const AuthStatus restored : {AuthStatus::unauthenticated, AuthStatus::authenticated}) {
        SCOPED_TRACE(int(restored));
        // The counters belong to the fixture and would otherwise carry the first pass into the
        // second.
        appOpened = versionChecks = 0;
        status = AuthStatus::initializing;
        journal->due = false;
        make();
        host.drawFrame();
        host.drawFrame();
        EXPECT_EQ(appOpened, 0);
        EXPECT_EQ(versionChecks, 0);
        EXPECT_FALSE(controller->versionCheckScheduled());

        setStatus(restored);
        EXPECT_EQ(appOpened, 0) << "not before the page's own frame";
        host.drawFrame();
        EXPECT_EQ(appOpened, 1);
        EXPECT_EQ(versionChecks, 1);
        // Falls back to the restore state and out of it again, which would repeat the duties if
        // they hung on leaving that state rather than on the run.
        setStatus(AuthStatus::initializing);
        setStatus(AuthStatus::unauthenticated);
        host.drawFrame();
        EXPECT_EQ(appOpened, 1) << "once per run";
        EXPECT_EQ(versionChecks, 1);
        ASSERT_TRUE(settledSync());
        controller.reset();
    }
}

TEST_F(AppDutiesTest, TheFirstPageIsReportedOnceWhenTheSignInStateIsFirstKnownAfterTheDuties)
{
    struct Case {
        const char* name;
        AuthStatus atStart;
        std::vector<AuthStatus> then;
        std::vector<int> reports; // sync runs started by each report
    };
    // A report of 0 means the page was ready before any sync, as when signed out. A report of 1
    // means the sign-in's sync had started before the report. Each list has one entry, so the
    // later status changes must not report again.
    const Case cases[] = {
        {"signed out at start", AuthStatus::unauthenticated,
            {AuthStatus::authenticated, AuthStatus::unauthenticated, AuthStatus::authenticated}, {0}},
        {"signed in at start", AuthStatus::authenticated, {AuthStatus::unauthenticated}, {1}},
        {"restored into a sign-in", AuthStatus::initializing,
            {AuthStatus::initializing, AuthStatus::authenticated, AuthStatus::unauthenticated}, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sync = std::make_shared<FakeSyncRunner>();
        journal->due = false;
        firstPageReadyAtRuns.clear();
        status = c.atStart;
        make();
        // Nothing is reported while the sign-in is being restored; with a known status the report
        // is made within start().
        EXPECT_EQ(firstPageReadyAtRuns.size(), c.atStart == AuthStatus::initializing ? 0u : 1u);
        for (AuthStatus next : c.then)
            setStatus(next);
        EXPECT_EQ(firstPageReadyAtRuns, c.reports);
        ASSERT_TRUE(settledSync());
    }
}

// --- Start-up journal prompt ---------------------------------------------------------------

class JournalPromptTest : public AppDutiesTest {
protected:
    void SetUp() override
    {
        status = AuthStatus::authenticated;
        // The spaces and the line break show the trimming, and the emoji lies outside the basic
        // plane, so it takes two UTF-16 units.
        journal->typed = QStringLiteral("  Idea \U0001F642 \n");
    }
    bool settledJournal()
    {
        // Also true before the prompt is offered, so a frame has to be drawn first.
        return waitUntil([&] { return !controller->journalPromptVisible(); });
    }
};

TEST_F(JournalPromptTest, TypedThoughtIsSavedTrimmedLoggedAndConfirmed)
{
    make();
    EXPECT_EQ(journal->dueChecks, 0) << "offered after the next frame";
    host.drawFrame();
    ASSERT_TRUE(settledJournal());
    EXPECT_EQ(journal->marks, 1);
    EXPECT_EQ(journal->dialogs, 1);
    EXPECT_EQ(journal->saved, QStringList{"Idea \U0001F642"});
    const auto saved = linesOf("startup.journal.saved");
    ASSERT_EQ(saved.size(), 1u);
    // "Idea " is 5 units and the emoji 2, which makes 7.
    EXPECT_EQ(saved[0].fields.dump(), R"({"chars":7})") << "UTF-16 code units of the trimmed text";
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].first, "Thought saved. AI draft/polish will use it as personal context.");
    EXPECT_EQ(host.messages[0].second, 4000);
    EXPECT_TRUE(controller->journalPromptHandled());
}

TEST_F(JournalPromptTest, CancelledOrBlankSavesNothingButUsesTheDay)
{
    // A cancelled dialog gives no text and a blank one gives only white space. In both cases the
    // day is still marked as shown.
    for (std::optional<QString> typed : {std::optional<QString>(), std::optional<QString>(QStringLiteral(" \n\t"))}) {
        journal = std::make_shared<FakeJournal>();
        journal->typed = typed;
        host.messages.clear();
        log.lines.clear();
        make();
        host.drawFrame();
        ASSERT_TRUE(settledJournal());
        EXPECT_EQ(journal->marks, 1);
        EXPECT_TRUE(journal->saved.isEmpty());
        EXPECT_TRUE(host.messages.empty());
        EXPECT_TRUE(linesOf("startup.journal.saved").empty());
        EXPECT_TRUE(controller->journalPromptHandled());
    }
}

TEST_F(JournalPromptTest, NotDueTodayIsHandledWithoutADialog)
{
    journal->due = false;
    make();
    host.drawFrame();
    // Waits for the handled flag, because no dialog opens and waiting for it to close would prove
    // nothing.
    EXPECT_TRUE(waitUntil([&] { return controller->journalPromptHandled(); }));
    EXPECT_EQ(journal->marks, 0);
    EXPECT_EQ(journal->dialogs, 0);
}

TEST_F(JournalPromptTest, WaitsWhileTheUpdatePromptIsVisible)
{
    versionPromptVisible = true;
    make();
    host.drawFrame();
    // A retry takes both the 600 ms delay and a frame after it. This one, at 600 ms, still finds
    // the update prompt, so the next is due at 1'200 ms.
    host.advance(600);
    host.drawFrame();
    EXPECT_EQ(journal->dueChecks, 0) << "still waiting for the update prompt";
    EXPECT_FALSE(controller->journalPromptHandled());

    versionPromptVisible = false;
    host.advance(599);
    host.drawFrame();
    EXPECT_EQ(journal->dialogs, 0) << "the retry comes 600 ms after the last check";
    host.advance(1);
    host.drawFrame();
    ASSERT_TRUE(settledJournal());
    EXPECT_EQ(journal->dialogs, 1);
}

TEST_F(JournalPromptTest, WaitsForTheNavigator)
{
    host.navigator = false;
    make();
    host.drawFrame();
    ASSERT_TRUE(waitUntil([&] { return !linesOf("startup.journal.navigator_unavailable").empty(); }));
    // The day must not be used up while there is nowhere to show the dialog.
    EXPECT_EQ(journal->marks, 0);
    EXPECT_FALSE(controller->journalPromptHandled());

    host.navigator = true;
    // The retry for a missing navigator comes after 500 ms and, like the first offer, on a frame.
    host.advance(500);
    host.drawFrame();
    ASSERT_TRUE(settledJournal());
    EXPECT_EQ(journal->dialogs, 1);
    EXPECT_EQ(linesOf("startup.journal.navigator_unavailable").size(), 1u);
}

TEST_F(JournalPromptTest, SignedOutBeforeTheFrameOffersNothingYet)
{
    make();
    setStatus(AuthStatus::unauthenticated);
    // The frame callback was registered while signed in, so the status has to be checked again
    // when it runs.
    host.drawFrame();
    EXPECT_EQ(journal->dueChecks, 0);
    EXPECT_FALSE(controller->journalPromptHandled()) << "offered on the next sign-in";
    setStatus(AuthStatus::authenticated);
    host.drawFrame();
    ASSERT_TRUE(settledJournal());
    EXPECT_EQ(journal->dialogs, 1);
}

TEST_F(JournalPromptTest, AFailureIsLoggedAndThePromptIsNotOfferedAgain)
{
    for (auto step : {FakeJournal::Step::mark, FakeJournal::Step::save}) {
        journal = std::make_shared<FakeJournal>();
        journal->typed = QStringLiteral("thought");
        journal->failAt = step;
        log.lines.clear();
        host.messages.clear();
        status = AuthStatus::authenticated;
        make();
        host.drawFrame();
        ASSERT_TRUE(waitUntil([&] { return !linesOf("startup.journal").empty(); }));
        EXPECT_EQ(linesOf("startup.journal")[0].level, "ERROR");
        EXPECT_FALSE(controller->journalPromptVisible());
        EXPECT_TRUE(host.messages.empty());
        // The day is marked before the dialog opens: a failed mark shows no dialog, while a failed
        // save comes after one.
        EXPECT_EQ(journal->dialogs, step == FakeJournal::Step::mark ? 0 : 1);

        // A new sign-in and a frame would normally offer the prompt; the count of 1 shows the
        // failure used up this run's offer.
        setStatus(AuthStatus::unauthenticated);
        setStatus(AuthStatus::authenticated);
        host.drawFrame();
        EXPECT_EQ(journal->dueChecks, 1) << "not offered again in this run";
    }
}

} // namespace
} // namespace corvanta

#include "app_duties_controller_test.moc"
