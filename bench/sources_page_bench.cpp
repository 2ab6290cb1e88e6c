// The sources page's UI-thread handlers over 10,000 sources: the first delivery, a search
// keystroke, a chip tap, "Load more" once the list has grown to all rows, and scrolling.
// Each is timed as the handler's own call plus the largest single turn of the event loop
// that delivered its result plus the repaint, and printed as a ratio to a plain QListView
// over a QStringListModel showing the same rows.
#include "config/app_providers.h"
#include "core/registry.h"
#include "data/db/app_database.h"
#include "data/db/database_providers.h"
#include "data/repos/source_repo.h"
#include "platform/preferences_store.h"
#include "platform/standard_directories.h"
#include "sources/sources_screen_controller.h"
#include "sources/views/source_list_model.h"
#include "sources/views/sources_screen_v2.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

using namespace corvanta;

namespace {

// Measures how long the sources page blocks the UI thread, next to a plain list view given the
// same titles. The benchmarks share one lazily built `World`, which holds the filled database, the
// page under test and the baseline view. Each benchmark opens a new page, waits for its delivery,
// performs one action and adds up three parts: the call itself, the longest event-loop turn and a
// forced repaint. That sum goes to the library as manual time, and `report` sets the totals
// against the baseline's.
constexpr int kSources = 10000;

double msSince(const QElapsedTimer& t)
{
    // Goes through nanoseconds to keep fractions of a millisecond, which `elapsed()` would round
    // away.
    return double(t.nsecsElapsed()) / 1e6;
}

// Turns the event loop until `done`; the longest single turn is the delivery's handler.
double longestTurnUntil(const std::function<bool()>& done)
{
    // The result is a maximum, not a sum: turns of 3, 8 and 2 ms followed by a layout turn of 5 ms
    // give 8.
    double longest = 0;
    QElapsedTimer guard;
    guard.start();
    // If `done` stays false, the wait ends after 30 s and the longest turn so far is returned. If
    // it is true at the start, only the layout turn below is measured.
    while (!done() && guard.elapsed() < 30000) {
        QElapsedTimer turn;
        turn.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        longest = std::max(longest, msSince(turn));
        // Sleeps outside the timed turn, so waiting for the database does not count as UI work.
        QThread::usleep(50);
    }
    // The view lays its rows out on a posted event; that turn is the handler's work too.
    QElapsedTimer layout;
    layout.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return std::max(longest, msSince(layout));
}

double repaint(QListView* view)
{
    QElapsedTimer t;
    t.start();
    // `repaint()` paints before it returns. `update()` would only post an event, and the timer
    // would miss the painting.
    view->viewport()->repaint();
    return msSince(t);
}

QStringList titlesOf(const SourceListModel& model)
{
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i)
        out << model.index(i).data(Qt::DisplayRole).toString();
    return out;
}

// One database of 10,000 sources and one shown page for the whole run, plus the baseline.
struct World {
    // Declared before `ref`, so it is destroyed after it: the container goes before the directory
    // that it was given is removed.
    QTemporaryDir dir;
    std::unique_ptr<ProviderContainer> ref;
    // Owned by hand: `openPage` replaces it and `main` deletes the last one before the `World`.
    SourcesScreenV2* page = nullptr;
    QStringListModel plainModel;
    QListView plainView;

    World()
    {
        ref = std::make_unique<ProviderContainer>(std::vector<Override>{
            standardDirectoriesProvider.overrideWithValue(std::shared_ptr<StandardDirectories>(
                std::make_shared<FixedStandardDirectories>(dir.path(), QDir::tempPath()))),
            preferencesStoreProvider.overrideWithValue(
                std::shared_ptr<PreferencesStore>(std::make_shared<MemoryPreferencesStore>())),
        });
        auto db = ref->read(appDatabaseProvider);
        QEventLoop loop;
        // The fill finishes asynchronously, so the constructor turns a local loop until `then`
        // quits it. No benchmark can start on a half-filled database.
        auto fill = db->transaction([](DbTx& tx) {
            const QStringList types{QStringLiteral("note"), QStringLiteral("link"), QStringLiteral("image"),
                QStringLiteral("url"), QStringLiteral("transcript")};
            for (int i = 0; i < kSources; ++i) {
                // Ids are padded to five digits and types rotate by five: row 7 is "source-00007"
                // with type "image", and each type gets 2,000 rows.
                auto row = SourceItemsCompanion::insert(
                    QStringLiteral("source-%1").arg(i, 5, 10, QLatin1Char('0')), types[i % types.size()]);
                row.title = QStringLiteral("Source number %1 about shipping").arg(i);
                row.userNote = QStringLiteral("A note that runs to about one line of text, number %1").arg(i);
                row.category = QStringLiteral("standard");
                row.tags = QStringList{};
                // One second apart, so no two rows tie when ordered by time.
                row.createdAt = Instant::fromSeconds(1'700'000'000 + i);
                row.updatedAt = Instant::fromSeconds(1'700'000'000 + i);
                row.syncStatus = QStringLiteral("dirty");
                tx.insert(row);
            }
        });
        fill.then([&] { loop.quit(); });
        loop.exec();
        plainView.setModel(&plainModel);
        plainView.setUniformItemSizes(true);
        plainView.resize(1100, 700);
        plainView.show();
    }

    SourcesScreenV2* openPage()
    {
        // Ends the life of the previous page, so pointers to it or to its list, model or
        // controller must not be used after this call.
        delete page;
        page = new SourcesScreenV2(*ref);
        page->resize(1100, 820);
        page->show();
        return page;
    }
    // A page that stopped loading without a value does not count as delivered; such a wait runs on
    // to the 30 s limit.
    bool delivered() const { return page && !page->controller()->isLoading() && page->controller()->page().hasValue(); }
    // The baseline handler: the same rows, as plain strings.
    double plainShows(const QStringList& rows)
    {
        // The titles were collected before this call, as its argument, so reading them out of the
        // page's model is not charged to the baseline.
        QElapsedTimer t;
        t.start();
        plainModel.setStringList(rows);
        QCoreApplication::processEvents(QEventLoop::AllEvents); // its layout turn
        plainView.viewport()->repaint();
        return msSince(t);
    }
};

// A pointer filled on first use, because `World` contains a widget and widgets need the
// `QApplication` that `main` creates first.
World* g_world = nullptr;

World& world()
{
    if (!g_world)
        g_world = new World;
    return *g_world;
}

void report(benchmark::State& state, double pageMs, double plainMs)
{
    // The library divides both totals by the iteration count, while the ratio is taken from the
    // totals. Over 20 iterations, 100 ms and 50 ms show as 5, 2.5 and a ratio of 2.
    state.counters["page_ms"] = benchmark::Counter(pageMs, benchmark::Counter::kAvgIterations);
    state.counters["plain_ms"] = benchmark::Counter(plainMs, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = plainMs > 0 ? pageMs / plainMs : 0;
}

void BM_FirstDelivery(benchmark::State& state)
{
    World& w = world();
    double pageTotal = 0, plainTotal = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        // Deleting the page that was open before falls inside the timed span too.
        SourcesScreenV2* page = w.openPage();
        double ms = msSince(t);
        ms += longestTurnUntil([&] { return w.delivered(); });
        ms += repaint(page->list());
        // Manual time is given in seconds, hence the division.
        state.SetIterationTime(ms / 1000);
        pageTotal += ms;
        plainTotal += w.plainShows(titlesOf(*page->model()));
    }
    report(state, pageTotal, plainTotal);
}

void BM_SearchKeystroke(benchmark::State& state)
{
    World& w = world();
    SourcesScreenV2* page = w.openPage();
    longestTurnUntil([&] { return w.delivered(); });
    const QStringList texts{QStringLiteral("ship"), QStringLiteral("shipp"), QStringLiteral("number 1"),
        QStringLiteral("number 12"), QStringLiteral("number 123")};
    int n = 0;
    double pageTotal = 0, plainTotal = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        // Neighbouring texts differ, also where the list wraps around, so every `setText` really
        // changes the field; setting an equal text would emit no change signal.
        page->searchField()->setText(texts[n++ % texts.size()]);
        double ms = msSince(t);
        ms += longestTurnUntil([&] { return w.delivered(); });
        ms += repaint(page->list());
        state.SetIterationTime(ms / 1000);
        pageTotal += ms;
        plainTotal += w.plainShows(titlesOf(*page->model()));
    }
    report(state, pageTotal, plainTotal);
}

void BM_ChipTap(benchmark::State& state)
{
    World& w = world();
    SourcesScreenV2* page = w.openPage();
    longestTurnUntil([&] { return w.delivered(); });
    int n = 0;
    double pageTotal = 0, plainTotal = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        // `click()` runs the connected slots before it returns. The first four chips take turns,
        // so 20 iterations make five rounds.
        page->chips()[std::size_t(n++ % 4)]->click();
        double ms = msSince(t);
        ms += longestTurnUntil([&] { return w.delivered(); });
        ms += repaint(page->list());
        state.SetIterationTime(ms / 1000);
        pageTotal += ms;
        plainTotal += w.plainShows(titlesOf(*page->model()));
    }
    report(state, pageTotal, plainTotal);
}

void BM_LoadMoreToAllRows(benchmark::State& state)
{
    World& w = world();
    double pageTotal = 0, plainTotal = 0;
    for (auto _ : state) {
        // The reported time is the manual one, which starts at `t` below; the pause keeps the
        // preparation out of the library's CPU time as well.
        state.PauseTiming();
        SourcesScreenV2* page = w.openPage();
        longestTurnUntil([&] { return w.delivered(); });
        // Grown to 9,950 rows, with the list showing them, before the timed tap.
        while (page->controller()->limit() < kSources - SourcesScreenController::kPageSize)
            page->controller()->loadMore();
        // `delivered()` alone could be satisfied by a shorter list, so the row count confirms that
        // the grown one has reached the model.
        longestTurnUntil([&] { return w.delivered() && page->model()->rowCount() > kSources - 100; });
        // Scrolling and painting here leaves the view settled at the end of the list, so the timed
        // part starts without pending work from the preparation.
        page->list()->scrollToBottom();
        repaint(page->list());
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        page->activateRow(page->model()->rowCount() - 1);
        const double tap = msSince(t);
        const double delivery =
            longestTurnUntil([&] { return w.delivered() && page->model()->rowCount() == kSources; });
        const double paint = repaint(page->list());
        const double ms = tap + delivery + paint;
        // Plain assignments: these three show the last iteration only, unlike the averaged
        // `page_ms`.
        state.counters["tap_ms"] = tap;
        state.counters["delivery_ms"] = delivery;
        state.counters["paint_ms"] = paint;
        state.SetIterationTime(ms / 1000);
        pageTotal += ms;
        plainTotal += w.plainShows(titlesOf(*page->model()));
    }
    report(state, pageTotal, plainTotal);
}

void BM_ScrollAllRows(benchmark::State& state)
{
    World& w = world();
    SourcesScreenV2* page = w.openPage();
    longestTurnUntil([&] { return w.delivered(); });
    // No events are turned in this loop, so it relies on `loadMore()` raising `limit()` at once.
    while (page->controller()->limit() < kSources)
        page->controller()->loadMore();
    longestTurnUntil([&] { return w.delivered() && page->model()->rowCount() == kSources; });
    // Called only to fill the baseline with the same rows; its time is dropped.
    w.plainShows(titlesOf(*page->model()));
    QScrollBar* bar = page->list()->verticalScrollBar();
    QScrollBar* plainBar = w.plainView.verticalScrollBar();
    int step = 0;
    double pageTotal = 0, plainTotal = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        // Jumps 997 viewport heights per step and folds the result into the bar's range. With a
        // height of 600 and a maximum of 400,000, step 1 lands on 198,200 and step 2 on 396,400.
        // `std::max` avoids a modulo by zero when nothing can scroll. The product is an `int`: the
        // 200 steps fit, but at a height of 800 it would overflow after about 2,690 steps.
        bar->setValue((step * 997 * page->list()->viewport()->height()) % std::max(1, bar->maximum()));
        page->list()->viewport()->repaint();
        const double ms = msSince(t);
        state.SetIterationTime(ms / 1000);
        pageTotal += ms;
        QElapsedTimer p;
        p.start();
        // Uses the same step as the page, so `step` may only advance after both have moved.
        plainBar->setValue((step * 997 * w.plainView.viewport()->height()) % std::max(1, plainBar->maximum()));
        w.plainView.viewport()->repaint();
        plainTotal += msSince(p);
        ++step;
    }
    report(state, pageTotal, plainTotal);
}

BENCHMARK(BM_FirstDelivery)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SearchKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ChipTap)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
// Few iterations, since each one first has to grow a new page to nearly all rows.
BENCHMARK(BM_LoadMoreToAllRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScrollAllRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char** argv)
{
    // Must precede the `QApplication`, which picks its platform plugin while being constructed. It
    // also replaces a value set by the caller.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Stays null when no benchmark ran, for example under a filter. The page goes first because it
    // was built on the world's container, and both must go while `app` still exists.
    if (g_world) {
        delete g_world->page;
        delete g_world;
    }
    return 0;
}
