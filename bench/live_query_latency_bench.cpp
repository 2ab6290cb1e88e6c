// How long after a committed write a live query over a 1,000-row table delivers its new
// result on the UI thread. The clock starts when the write's statement has committed on the
// worker and stops when the subscriber sees the changed row.
#include "data/db/app_database.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

using namespace corvanta;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRows = 1000;

// Seeds the table, waits for the live query's first result, then repeats one update per iteration
// and blocks in the event loop until that update's row shows up in a delivery.
void BM_LiveQueryDeliveryAfterCommit(benchmark::State& state)
{
    // Declared before the database so that it is destroyed after it; its destructor removes the
    // directory.
    QTemporaryDir dir;
    AppDatabase db(std::make_shared<FixedStandardDirectories>(dir.path(), QDir::tempPath()));
    {
        QEventLoop loop;
        // One transaction covers all the inserts, so seeding does not pay for a commit per row.
        auto fill = db.transaction([](DbTx& tx) {
            for (int i = 0; i < kRows; ++i) {
                auto p = PostsCompanion::insert(QStringLiteral("post-%1").arg(i), QStringLiteral("Title %1").arg(i));
                p.projectId = QStringLiteral("project-%1").arg(i % 10);
                p.goal = QStringLiteral("A goal that is a sentence long");
                p.voiceModesOverride = QStringList{QStringLiteral("analyst")};
                p.updatedAt = Instant::fromSeconds(1'700'000'000 + i);
                tx.insert(p);
            }
        });
        fill.then([&] { loop.quit(); });
        loop.exec();
    }

    QEventLoop loop;
    QString wanted;
    Clock::time_point deliveredAt;
    std::size_t deliveredRows = 0;
    // Newest first, so the row just updated is expected at the front and the callback need not
    // search for it. The callback holds references to the locals above, which outlive the
    // subscription.
    auto subscription = db.watch<Post>(Query().orderBy("updated_at", Order::Desc))
                            .subscribe([&](const AsyncValue<std::vector<Post>>& value) {
                                const auto* posts = value.valueOrNull();
                                if (!posts || posts->empty())
                                    return;
                                deliveredRows = posts->size();
                                // While wanted is empty, any non-empty result ends the wait.
                                // Later, a result still showing an earlier title leaves the loop
                                // running.
                                if (wanted.isEmpty() || posts->front().title == wanted) {
                                    deliveredAt = Clock::now();
                                    loop.quit();
                                }
                            });
    loop.exec(); // first result

    std::atomic<Clock::rep> committedAt{0};
    int n = 0;
    for (auto _ : state) {
        // Set before the write is issued, so the callback already knows which title to wait for.
        wanted = QStringLiteral("Changed %1").arg(++n);
        auto write = db.run([title = wanted, n, &committedAt](DbTx& tx) {
            PostsCompanion change;
            change.title = title;
            // Seeded times end at 1'700'000'999, so 1'800'000'000 + n sorts above them and above
            // every earlier update.
            change.updatedAt = Instant::fromSeconds(1'800'000'000 + n);
            // The modulo keeps ids within the seeded ones: n = 1 changes post-1, n = 1000 changes
            // post-0.
            tx.update(change, Where::eq("id", QStringLiteral("post-%1").arg(n % kRows)));
            // Without a transaction the update has committed when it returns.
            committedAt = Clock::now().time_since_epoch().count();
        });
        loop.exec();
        const auto commit = Clock::time_point(Clock::duration(committedAt.load()));
        // Manual time is given in seconds: a 250 µs gap is passed as 0.00025.
        state.SetIterationTime(std::chrono::duration<double>(deliveredAt - commit).count());
    }
    state.counters["rows"] = double(deliveredRows);
}

BENCHMARK(BM_LiveQueryDeliveryAfterCommit)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    // Qt event loops need the application object, so it is created before any benchmark runs.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
