// The home page's UI-thread handlers over 10,000 posts, drafts and queue rows: the redraw after
// a live-query delivery (derive the snapshot, rebuild the sections) and archiving a post (the
// write, the live queries running again and the redraw). Each is printed as a ratio to reading
// and sorting the same three tables with the plain SQLite C API in the same run; the target is
// an absolute 100 ms per handler.
#include "core/registry.h"
#include "data/db/app_database.h"
#include "data/db/database_providers.h"
#include "data/repos/post_scope_providers.h"
#include "frame/home_controller.h"
#include "frame/views/home_screen_v2.h"
#include "ui/confirm_action_dialog.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <functional>

using namespace corvanta;

namespace {

constexpr int kRows = 10000;
const Instant kNow = Instant::fromSeconds(1'800'000'000);

double g_baselineSeconds = 0;

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<ProviderContainer> ref;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(kNow);
    std::unique_ptr<HomeScreenV2> page;

    Fixture()
    {
        auto dirs = std::make_shared<FixedStandardDirectories>(dir.path(), QDir::tempPath());
        {
            AppDatabase db(dirs);
            QEventLoop loop;
            auto fill = db.transaction([](DbTx& tx) {
                for (int i = 0; i < kRows; ++i) {
                    const QString id = QStringLiteral("post-%1").arg(i);
                    auto p = PostsCompanion::insert(id, QStringLiteral("Post title %1").arg(i));
                    p.contentType = QStringLiteral("post");
                    p.status = QStringLiteral("active");
                    p.goal = QStringLiteral("A goal that is a sentence long");
                    p.updatedAt = kNow.plusSeconds(-i);
                    tx.insert(p);
                    auto d = DraftsCompanion::insert(QStringLiteral("draft-%1").arg(i));
                    d.postId = id;
                    d.canonicalMarkdown =
                        QStringLiteral("Some words of draft %1, long enough to be a paragraph.").arg(i);
                    d.updatedAt = kNow.plusSeconds(-i);
                    tx.insert(d);
                    auto s =
                        ScheduledPostsCompanion::insert(QStringLiteral("queue-%1").arg(i), QStringLiteral("linkedin"),
                            QStringLiteral("Queued text %1").arg(i), kNow.plusSeconds((i % 2 ? 1 : -1) * 60 * i));
                    s.postId = id;
                    s.status = i % 3 ? QStringLiteral("queued") : QStringLiteral("posted");
                    tx.insert(s);
                }
            });
            fill.then([&] { loop.quit(); });
            loop.exec();
            auto close = db.close();
            close.then([&] { loop.quit(); });
            loop.exec();
        }
        ref = std::make_unique<ProviderContainer>(std::vector<Override>{
            standardDirectoriesProvider.overrideWithValue(std::shared_ptr<StandardDirectories>(dirs))});
        page = std::make_unique<HomeScreenV2>(*ref, clock);
        page->resize(1000, 800);
        waitFor([&] { return page->controller()->snapshot().inProgressCount == kRows; });
    }

    static void waitFor(const std::function<bool()>& done)
    {
        while (!done())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }

    QString dbPath() const { return dir.filePath(QString::fromLatin1(kDatabaseFileName)); }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

struct Row {
    QString id;
    QString text;
    std::int64_t stamp;
};

// Reads id, one text and one time of every row of a table and sorts by the time.
std::vector<Row> readSorted(sqlite3* db, const char* sql)
{
    std::vector<Row> rows;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        rows.push_back({QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))),
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1))),
            sqlite3_column_int64(stmt, 2)});
    }
    sqlite3_finalize(stmt);
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.stamp > b.stamp; });
    return rows;
}

void BM_PlainSqliteReadAndSort(benchmark::State& state)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(fixture().dbPath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::size_t n = 0;
    const auto start = std::chrono::steady_clock::now();
    std::int64_t iterations = 0;
    for (auto _ : state) {
        n = readSorted(db, "SELECT id, title, updated_at FROM posts").size();
        n += readSorted(db, "SELECT id, canonical_markdown, updated_at FROM drafts").size();
        n += readSorted(db, "SELECT id, content, scheduled_for FROM scheduled_posts").size();
        ++iterations;
    }
    g_baselineSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(iterations);
    sqlite3_close(db);
    state.counters["rows"] = double(n);
}

// Runs `handler` per iteration and reports its mean time as a ratio to the baseline.
void timed(benchmark::State& state, const std::function<void()>& handler)
{
    double total = 0;
    std::int64_t iterations = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        handler();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
        ++iterations;
    }
    const double mean = total / double(std::max<std::int64_t>(iterations, 1));
    state.counters["ms"] = mean * 1000;
    if (g_baselineSeconds > 0)
        state.counters["ratio_to_sqlite"] = mean / g_baselineSeconds;
}

void BM_HomeRedrawAfterDelivery(benchmark::State& state)
{
    Fixture& f = fixture();
    // The handler a live-query delivery runs: derive the snapshot and redraw the page. Two minutes
    // pass between deliveries, so an upcoming item turns missed and the queue sections are rebuilt.
    timed(state, [&] {
        f.clock->advanceSeconds(120);
        f.page->controller()->refresh();
    });
}

// Archiving runs on the UI thread in pieces (the tap, the dialog, the delivery and redraw); the
// database work runs on its worker. The time per iteration is the longest the UI thread was
// blocked while one archive went from the tap to the redraw without the post.
void BM_HomeArchiveLongestUiBlock(benchmark::State& state)
{
    Fixture& f = fixture();
    using SteadyClock = std::chrono::steady_clock;
    double endToEnd = 0;
    double worst = 0;
    std::int64_t iterations = 0;
    for (auto _ : state) {
        SteadyClock::time_point last = SteadyClock::now();
        double longest = 0;
        QTimer heartbeat;
        heartbeat.setInterval(1);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            const auto now = SteadyClock::now();
            longest = std::max(longest, std::chrono::duration<double>(now - last).count());
            last = now;
        });
        const Post post = f.page->controller()->snapshot().inProgress.front();
        const int before = f.page->controller()->snapshot().inProgressCount;
        QEventLoop loop;
        auto redrawn = QObject::connect(f.page->controller(), &HomeController::snapshotChanged, [&] {
            if (f.page->controller()->snapshot().inProgressCount < before)
                loop.quit();
        });
        // Confirms as soon as the dialog shows, as a user's click would.
        QTimer confirmer;
        confirmer.setInterval(1);
        QObject::connect(&confirmer, &QTimer::timeout, [&] {
            for (auto* d : f.page->findChildren<ConfirmActionDialog*>())
                if (d->isVisible()) {
                    confirmer.stop();
                    d->confirmButton()->click();
                    return;
                }
        });
        const auto start = SteadyClock::now();
        last = start;
        heartbeat.start();
        confirmer.start();
        auto run = f.page->controller()->archivePost(post);
        loop.exec();
        const auto end = SteadyClock::now();
        QObject::disconnect(redrawn);
        longest = std::max(longest, std::chrono::duration<double>(end - last).count());
        heartbeat.stop();
        state.SetIterationTime(longest);
        endToEnd += std::chrono::duration<double>(end - start).count();
        worst = std::max(worst, longest);
        ++iterations;
    }
    state.counters["worst_block_ms"] = worst * 1000;
    state.counters["tap_to_redraw_ms"] = endToEnd / double(std::max<std::int64_t>(iterations, 1)) * 1000;
    if (g_baselineSeconds > 0)
        state.counters["worst_ratio_to_sqlite"] = worst / g_baselineSeconds;
}

BENCHMARK(BM_PlainSqliteReadAndSort)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_HomeRedrawAfterDelivery)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_HomeArchiveLongestUiBlock)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    fixture();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
