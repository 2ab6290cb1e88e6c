// The publish console and history pages over 10,000 publish logs: each UI-thread handler
// (first show, redraw after a log write, a search keystroke, a filter change, the side menu)
// should stay under 100 ms; the CSV export of every log is printed as a ratio to writing the
// same bytes plainly. History derives its outline on a worker: its handlers are timed as the
// user-interface thread's busy time until the page has settled, without the time it sleeps
// waiting for the database or the derivation.
#include "config/app_providers.h"
#include "core/platform_providers.h"
#include "data/db/database_providers.h"
#include "data/network/integration_providers.h"
#include "data/repos/stream_providers.h"
#include "platform/clipboard.h"
#include "platform/link_opener.h"
#include "platform/platform_plugin_registry.h"
#include "platform/preferences_store.h"
#include "platform/standard_directories.h"
#include "publishing/publish_log_rules.h"
#include "publishing/views/history_screen.h"
#include "publishing/views/publish_console_screen.h"
#include "ui/router.h"
#include "ui/side_drawer.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <iostream>
#include <map>

using namespace corvanta;

namespace {

constexpr int kLogs = 10000;
constexpr std::int64_t kNow = 1773144000;

// Stands in for the system's link handling, so a page under test cannot start a browser.
class NullLinkOpener final : public LinkOpener {
public:
    bool openExternal(const QUrl&) override { return true; }
};

template <typename T>
T awaitTask(Task<T> task)
{
    std::optional<T> out;
    bool done = false;
    auto run = [&]() -> Task<void> {
        out = co_await std::move(task);
        done = true;
    };
    auto t = run();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return std::move(*out);
}

// Drives the event loop until the task ends. It keeps polling instead of sleeping, so it is meant
// for steps outside the busy-time sums.
void awaitVoid(Task<void> task)
{
    bool done = false;
    // The lambda captures by reference and must remain a named local: the coroutine reads the
    // captures through the closure each time it resumes.
    auto run = [&]() -> Task<void> {
        co_await std::move(task);
        done = true;
    };
    auto t = run();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Sums the wall time of every event the user-interface thread handles (timers, queued calls,
// results of workers, layout and paint) while armed; nested deliveries count once.
class BenchApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        // The increment stands first so that it happens whether armed or not; with the operands
        // swapped, an unarmed call would skip it while the decrement below still ran. A paint sent
        // from within a timer's handler arrives at depth 1 and gets no timer, since the outer
        // event's time already contains it.
        const bool outermost = depth_++ == 0 && armed_;
        QElapsedTimer timer;
        if (outermost)
            timer.start();
        const bool handled = QApplication::notify(receiver, event);
        if (outermost)
            busy_ += timer.nsecsElapsed();
        --depth_;
        return handled;
    }
    void arm()
    {
        // Each measurement starts from zero, so arm() and disarm() must come in pairs around a
        // single one.
        busy_ = 0;
        armed_ = true;
    }
    qint64 disarm()
    {
        armed_ = false;
        return busy_;
    }

private:
    int depth_ = 0;
    bool armed_ = false;
    qint64 busy_ = 0;
};

// Set in main before any benchmark runs; the timing helpers use it without a check.
BenchApplication* benchApp = nullptr;

// Sleeps between events (so waiting costs the thread nothing) until `done` holds.
template <typename F>
void sleepUntil(F done)
{
    // Wakes the waiting loop every 2 ms. Some conditions become true without an event reaching
    // this thread, and without the timer the loop could sleep on past them. The timer's own small
    // events are counted in the busy time too.
    QTimer poll;
    poll.start(2);
    QElapsedTimer timer;
    timer.start();
    // After 30 seconds the wait ends whether or not the condition holds.
    while (!done() && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The user-interface thread's time for `act` and everything it leads to until `done` holds;
// `wallMs` (if given) adds the wall time until then, workers included.
template <typename Act, typename Done>
double busySeconds(Act act, Done done, double* wallMs = nullptr)
{
    QElapsedTimer direct;
    direct.start();
    act();
    qint64 busy = direct.nsecsElapsed();
    // Armed only after act() has returned. Events that act() sends directly are already in its own
    // measured time and would otherwise be counted twice. With 3 ms in act() and 4 ms in later
    // events the result is 0.007 seconds.
    benchApp->arm();
    sleepUntil(done);
    QCoreApplication::processEvents(); // the layout and paint it posted
    busy += benchApp->disarm();
    // Added to and not assigned, so a caller can pass one variable through all iterations and
    // average it at the end.
    if (wallMs)
        *wallMs += double(direct.nsecsElapsed()) / 1e6;
    return double(busy) / 1e9;
}

template <typename Page>
bool historySettled(const Page& page)
{
    const auto* c = page.controller();
    // Also accepts a controller without isSettled(), for which loading alone decides. The check
    // works because this is a template: the branch not taken is discarded without being compiled
    // for the page type.
    if constexpr (requires { c->isSettled(); })
        return !c->isLoading() && c->isSettled();
    else
        return !c->isLoading();
}

// Unlike sleepUntil this spins through the event loop, which notices a change sooner but keeps the
// thread busy.
template <typename F>
void waitFor(F done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// One database of 10,000 logs over 200 posts, kept for the whole run.
struct World {
    // Members are destroyed in reverse order: the container goes first, then the plugins it points
    // to, and the folder holding the database file last. Keep them in this order.
    QTemporaryDir dir;
    PlatformPluginRegistry plugins;
    std::unique_ptr<ProviderContainer> ref;
    int written = 0;

    World()
    {
        plugins.add<Clipboard>(std::make_shared<MemoryClipboard>());
        plugins.add<LinkOpener>(std::make_shared<NullLinkOpener>());
        // Replaces what would reach the user's machine: files go to the temporary folder,
        // preferences and clipboard stay in memory, and the integrations are a fixed list.
        ref = std::make_unique<ProviderContainer>(std::vector<Override>{
            standardDirectoriesProvider.overrideWithValue(std::shared_ptr<StandardDirectories>(
                std::make_shared<FixedStandardDirectories>(dir.path(), dir.path()))),
            preferencesStoreProvider.overrideWithValue(
                std::shared_ptr<PreferencesStore>(std::make_shared<MemoryPreferencesStore>())),
            platformPluginsProvider.overrideWithValue(&plugins),
            routerProvider.overrideWithValue(nullptr),
            integrationsProvider.overrideWithValue(
                AsyncValue<std::vector<IntegrationStatusItem>>::data(defaultIntegrationStatuses())),
        });
        AppDatabase& db = *ref->read(appDatabaseProvider);
        const char* platforms[] = {"linkedin", "x", "threads", "bluesky", "reddit"};
        const char* statuses[] = {"posted", "failed", "skipped", "queued"};
        // All 12,200 rows (200 posts, 2,000 variants, 10,000 logs) go in through one transaction,
        // so seeding costs one commit. Posts and variants come before the logs that name them.
        awaitVoid(db.transaction([&](DbTx& tx) {
            for (int p = 0; p < 200; ++p) {
                auto post = PostsCompanion::insert(QStringLiteral("post-%1").arg(p), QStringLiteral("Post %1").arg(p));
                // The remainder gives 20 different goals, each shared by 10 posts.
                post.goal = std::optional<QString>(QStringLiteral("Goal %1\nmore").arg(p % 20));
                tx.insert(post);
            }
            for (int v = 0; v < 2000; ++v)
                tx.insert(VariantsCompanion::insert(QStringLiteral("variant-%1").arg(v), QStringLiteral("d"),
                    QStringLiteral("linkedin"),
                    QStringLiteral("# Headline %1\n\n- point one\nsee [docs](https://d.test/%1)").arg(v)));
            // Each platform gets 2,000 logs and each status 2,500. As 200 is a multiple of both 5
            // and 4, the 50 logs of one post all have the same platform and status.
            for (int i = 0; i < kLogs; ++i)
                tx.insert(makeLog(i, platforms[i % 5], statuses[i % 4]));
        }));
        ref->read(publishLogsStreamProvider);
        // Later benchmarks rely on the list being loaded, so construction does not end before the
        // stream has delivered every seeded log.
        waitFor([&] {
            const auto v = ref->read(publishLogsStreamProvider);
            return v.hasValue() && v.valueOrNull()->size() == std::size_t(kLogs);
        });
    }

    // Everything in a row follows from its number, so each run sees the same data.
    static PublishLogsCompanion makeLog(int i, const char* platform, const char* status)
    {
        auto row = PublishLogsCompanion::insert(
            QStringLiteral("log-%1").arg(i), QString::fromLatin1(platform), QStringLiteral("assisted"));
        row.status = QString::fromLatin1(status);
        row.variantId = std::optional<QString>(QStringLiteral("variant-%1").arg(i % 2000));
        row.postId = std::optional<QString>(QStringLiteral("post-%1").arg(i % 200));
        row.externalUrl = std::optional<QString>(QStringLiteral("https://example.test/p/%1").arg(i));
        // Logs are ten minutes apart going back in time: number 9,999 lies 5,999,400 seconds,
        // about 69 days, before number 0. Rows added later have higher numbers and are therefore
        // older than all the seeded ones.
        const Instant at = Instant::fromSeconds(kNow - std::int64_t(i) * 600);
        row.createdAt = at;
        row.updatedAt = at;
        row.postedAt = std::optional<Instant>(at);
        row.syncStatus = QStringLiteral("clean");
        return row;
    }

    // Writes one more log and returns once the page's list has it.
    void writeLog()
    {
        // Numbering goes on after the seeded logs, with 10,000 first and then 10,001, so ids never
        // collide. Only the insert is awaited here; DeliveryTimer::run waits for the list itself.
        const int id = kLogs + written++;
        awaitVoid(ref->read(appDatabaseProvider)->insert(makeLog(id, "linkedin", "posted")));
    }
};

World& world()
{
    // Built on first use, which must come after the application object exists, since the
    // constructor runs the event loop.
    static World w;
    return w;
}

// The UI-thread time of a redraw after a log write: from the moment the new list reaches the
// first listener (listeners run in the order they subscribed, so `before` runs ahead of the page
// and `after` behind it) until the page's handlers are done, plus the layout and paint events
// they posted. The write itself and the query's re-read run on the database worker and are
// not counted.
class DeliveryTimer {
public:
    // To be called before the page is constructed. A further delivery restarts the clock, so the
    // time read in listenAfter belongs to the latest list.
    void listenBefore()
    {
        before_ = world().ref->listen(
            publishLogsStreamProvider, [this](auto, const auto&) { timer_.start(); }, false);
    }
    // To be called once the page exists and has subscribed; otherwise its handlers would run after
    // the reading and be missed.
    void listenAfter()
    {
        after_ = world().ref->listen(
            publishLogsStreamProvider,
            [this](auto, const auto&) {
                handled_ = timer_.nsecsElapsed();
                delivered_ = true;
            },
            false);
    }

    // `settled` tells when the page has drawn what the delivery led to.
    template <typename Settled>
    void run(benchmark::State& state, Settled settled)
    {
        double listeners = 0, after = 0;
        for (auto _ : state) {
            // Cleared before the write, because the new list may already arrive while the insert
            // is being awaited.
            delivered_ = false;
            world().writeLog();
            waitFor([&] { return delivered_; });
            // The listeners' time is already in handled_, so only what follows the delivery is
            // summed here.
            benchApp->arm();
            sleepUntil(settled);
            QCoreApplication::processEvents();
            const qint64 rest = benchApp->disarm();
            listeners += double(handled_) / 1e6;
            after += double(rest) / 1e6;
            // Manual time is given in seconds: 2 ms in listeners and 5 ms in events become 0.007.
            state.SetIterationTime(double(handled_ + rest) / 1e9);
        }
        // Where the time goes: the listeners as the list arrives, then the events until settled.
        state.counters["listeners_ms"] = benchmark::Counter(listeners, benchmark::Counter::kAvgIterations);
        // The library divides such a counter by the iterations, so a total of 60 ms over 20 writes
        // shows as 3.
        state.counters["after_ms"] = benchmark::Counter(after, benchmark::Counter::kAvgIterations);
    }

private:
    QElapsedTimer timer_;
    qint64 handled_ = 0;
    bool delivered_ = false;
    // The callbacks hold a pointer to this object, so it must not be moved or copied while they
    // are subscribed.
    Subscription before_, after_;
};

void BM_ConsoleFirstShow(benchmark::State& state)
{
    for (auto _ : state) {
        // A new page for each iteration; its destruction at the end of the loop body is part of
        // the real time.
        PublishConsoleScreen page(*world().ref, std::nullopt);
        page.resize(1000, 900);
        page.show();
        // Lets the layout and paint events that show() posted run within the measured iteration.
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(page.logList()->model()->rowCount());
    }
}

void BM_ConsoleRedrawAfterLogWrite(benchmark::State& state)
{
    DeliveryTimer timer;
    timer.listenBefore();
    PublishConsoleScreen page(*world().ref, std::nullopt);
    page.resize(1000, 900);
    page.show();
    // The first show is finished here, so its events do not fall into the first measured write.
    QCoreApplication::processEvents();
    timer.listenAfter();
    // The console has no worker to wait for, so it counts as settled at once; run() still
    // processes the events its handlers posted.
    timer.run(state, [] { return true; });
}

void BM_ConsoleSearchKeystroke(benchmark::State& state)
{
    PublishConsoleScreen page(*world().ref, std::nullopt);
    page.resize(1000, 900);
    page.show();
    bool flip = false;
    for (auto _ : state) {
        // Alternates between two texts, since setting the same text again would signal no change
        // and measure nothing. Of the seeded links, 1,111 contain the first text and 111 the
        // second.
        page.searchField()->setText(
            (flip = !flip) ? QStringLiteral("example.test/p/1") : QStringLiteral("example.test/p/12"));
        QCoreApplication::processEvents();
    }
}

void BM_ConsoleFilterChange(benchmark::State& state)
{
    PublishConsoleScreen page(*world().ref, std::nullopt);
    page.resize(1000, 900);
    page.show();
    bool flip = false;
    for (auto _ : state) {
        // Switches between the 2,500 seeded logs that failed and the whole list, so every
        // iteration is a real change.
        page.controller()->setStatus((flip = !flip) ? QStringLiteral("failed") : QStringLiteral("all"));
        QCoreApplication::processEvents();
    }
}

void BM_HistoryFirstShow(benchmark::State& state)
{
    for (auto _ : state) {
        // Declared outside the lambda so that the page is still there for the settled check and
        // the row count. It is destroyed after the time has been set, so that cost is not
        // included.
        std::unique_ptr<HistoryScreen> page;
        state.SetIterationTime(busySeconds(
            [&] {
                page = std::make_unique<HistoryScreen>(*world().ref, HistoryRouteArgs{});
                page->resize(1000, 900);
                page->show();
            },
            [&] { return historySettled(*page); }));
        benchmark::DoNotOptimize(page->outline()->model()->rowCount());
    }
}

void BM_HistoryRedrawAfterLogWrite(benchmark::State& state)
{
    DeliveryTimer timer;
    timer.listenBefore();
    HistoryScreen page(*world().ref, {});
    page.resize(1000, 900);
    page.show();
    // The first outline has to be complete, or its derivation would be charged to the first log
    // write.
    sleepUntil([&] { return historySettled(page); });
    QCoreApplication::processEvents();
    timer.listenAfter();
    // The listeners only start the work here; the outline arrives later from the worker, so the
    // run waits for the page to settle.
    timer.run(state, [&] { return historySettled(page); });
}

void BM_HistorySearchKeystroke(benchmark::State& state)
{
    HistoryScreen page(*world().ref, {});
    page.resize(1000, 900);
    page.show();
    sleepUntil([&] { return historySettled(page); });
    bool flip = false;
    double shown = 0;
    for (auto _ : state) {
        // Only this thread's busy time becomes the iteration time; the whole wait, worker
        // included, is added to shown.
        state.SetIterationTime(busySeconds(
            [&] {
                page.searchField()->setText(
                    (flip = !flip) ? QStringLiteral("headline 1") : QStringLiteral("headline 12"));
            },
            [&] { return historySettled(page); }, &shown));
    }
    // Until the new outline shows, the derivation included (not a UI-thread handler).
    state.counters["shown_ms"] = benchmark::Counter(shown, benchmark::Counter::kAvgIterations);
}

void BM_HistoryFilterChange(benchmark::State& state)
{
    HistoryScreen page(*world().ref, {});
    page.resize(1000, 900);
    page.show();
    sleepUntil([&] { return historySettled(page); });
    bool flip = false;
    double shown = 0;
    for (auto _ : state) {
        // Alternates between the 2,000 seeded logs for one platform and all of them.
        state.SetIterationTime(busySeconds(
            [&] { page.controller()->setPlatform((flip = !flip) ? QStringLiteral("x") : QStringLiteral("all")); },
            [&] { return historySettled(page); }, &shown));
    }
    state.counters["shown_ms"] = benchmark::Counter(shown, benchmark::Counter::kAvgIterations);
}

void BM_HistoryOpenSideMenu(benchmark::State& state)
{
    HistoryScreen page(*world().ref, {});
    page.show();
    sleepUntil([&] { return historySettled(page); });
    for (auto _ : state) {
        page.openSideMenu();
        QCoreApplication::processEvents();
        // Closes the menu so that the next iteration opens it again; closing is measured as well.
        page.sideMenu()->reject();
    }
}

std::vector<PublishLog> allLogs()
{
    // Besides the seeded logs this holds those the redraw benchmarks have written. In a full run
    // both have finished before the two export benchmarks start, so these work on the same list.
    return world().ref->read(publishLogsStreamProvider).valueOr({});
}

void BM_PublishLogCsv_10k(benchmark::State& state)
{
    const auto logs = allLogs();
    for (auto _ : state)
        benchmark::DoNotOptimize(publishLogCsv(logs));
}

// The same bytes appended line by line, without quoting or time formatting.
void BM_PlainWriteSameBytes_10k(benchmark::State& state)
{
    // The export and the split happen before timing starts. The loop ends every piece with a
    // newline, so its output has one newline more than the export.
    const QStringList lines = publishLogCsv(allLogs()).split(QLatin1Char('\n'));
    for (auto _ : state) {
        QString out;
        for (const QString& line : lines) {
            out += line;
            out += QLatin1Char('\n');
        }
        benchmark::DoNotOptimize(out);
    }
}

BENCHMARK(BM_ConsoleFirstShow)->Unit(benchmark::kMillisecond)->UseRealTime();
// Each iteration adds a log for good, so the fixed count keeps the list close to its seeded size:
// two redraw benchmarks of 20 add 40.
BENCHMARK(BM_ConsoleRedrawAfterLogWrite)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_ConsoleSearchKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_ConsoleFilterChange)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HistoryFirstShow)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_HistoryRedrawAfterLogWrite)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_HistorySearchKeystroke)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_HistoryFilterChange)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_HistoryOpenSideMenu)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PublishLogCsv_10k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainWriteSameBytes_10k)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // Times are in milliseconds, the unit every benchmark above is registered with; main prints
    // them as such.
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while the application object is constructed, so this has to
    // come first. A value already set by the user is kept; otherwise no display is needed.
    qputenv(
        "QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    BenchApplication app(argc, argv);
    benchApp = &app;
    benchmark::Initialize(&argc, argv);
    world(); // seeded before any timing
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The two export benchmarks are not interface handlers, so the 100 ms target is not printed
    // for them.
    for (const auto& [name, ms] : reporter.times)
        if (name.find("Csv") == std::string::npos && name.find("Plain") == std::string::npos)
            std::cout << name << ": " << ms << " ms (target < 100)\n";
    // The suffix comes from UseRealTime() in the registrations and has to match it.
    const auto csv = reporter.times.find("BM_PublishLogCsv_10k/real_time");
    const auto plain = reporter.times.find("BM_PlainWriteSameBytes_10k/real_time");
    if (csv != reporter.times.end() && plain != reporter.times.end() && plain->second > 0)
        std::cout << "publish-log CSV of 10,000 logs / plain write of the same bytes: " << csv->second / plain->second
                  << "x\n";
    // The world is a static and would be destroyed only after the application object; releasing
    // the container here closes what it holds while the event loop's application still exists.
    world().ref.reset();
    return 0;
}
