// A new database file as the program makes it at its first start (opened, its schema made, then
// closed), against the same schema made through the C API in one transaction with the same
// settings. Counts the syncs each asks of the disk (fdatasync or fsync) besides the time, and
// prints typed / raw for both at the end.
//
//   new_database_syncs_bench [--benchmark_...]
#include "bench_probes.h"

#include "data/db/app_database.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

using namespace corvanta;
using corvanta::bench::SyncCounter;

namespace {

// Runs a task to its end from ordinary code by turning a local event loop until the result is
// there.
template <typename T>
T wait(Task<T> task)
{
    QEventLoop loop;
    std::optional<T> result;
    bool done = false;
    // The lambda captures nothing on purpose: the closure is a temporary that is gone after this
    // statement, and a coroutine resumed later would read captures from a dead object. References
    // passed as parameters are kept in the coroutine's own frame and point at locals that outlive
    // it.
    auto runner = [](Task<T>& t, std::optional<T>& slot, bool& finished, QEventLoop& l) -> Task<void> {
        slot.emplace(co_await t);
        finished = true;
        l.quit();
    }(task, result, done, loop);
    // A task that is already finished has called quit() before the loop ran, which has no effect
    // on a later exec(); entering the loop then would wait forever.
    if (!done)
        loop.exec();
    return std::move(*result);
}

void makeTypedFile(const QString& folder)
{
    // The database lives only as long as this function, so closing the file belongs to what the
    // caller measures. Waiting for a trivial query makes sure it has been opened and has answered
    // before that.
    AppDatabase db(std::make_shared<FixedStandardDirectories>(folder, QDir::tempPath()));
    wait(db.customSelect(QStringLiteral("SELECT 1")));
}

QString fileIn(const QString& folder)
{
    return QDir(folder).filePath(QString::fromLatin1(kDatabaseFileName));
}

// The statements that make the program's schema, as a file it made holds them.
const std::vector<std::string>& schema()
{
    // Read back once from a file the typed layer has just made, so the raw side follows the
    // program's schema without a second copy of the statements to maintain.
    static const std::vector<std::string> all = [] {
        std::vector<std::string> out;
        QTemporaryDir dir;
        makeTypedFile(dir.path());
        sqlite3* raw = nullptr;
        sqlite3_open_v2(fileIn(dir.path()).toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
        // Indexes that SQLite makes itself for UNIQUE or PRIMARY KEY have a null sql column and
        // come into being with their table, hence the filter. In the ordering, type != 'table' is
        // 0 for tables and 1 for the rest.
        sqlite3_stmt* stmt = nullptr;
        // Tables before what is made on them.
        sqlite3_prepare_v2(raw,
            "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY type != 'table', rowid", -1, &stmt, nullptr);
        // The text pointer is valid only until the next step, so each statement is copied into a
        // string at once.
        while (sqlite3_step(stmt) == SQLITE_ROW)
            out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        sqlite3_close(raw);
        return out;
    }();
    return all;
}

// Sums over all the files one benchmark made; main divides the first by the second.
struct Counts {
    std::int64_t syncs = 0;
    std::int64_t files = 0;
};

std::map<std::string, Counts>& counts()
{
    static std::map<std::string, Counts> all;
    return all;
}

void BM_TypedNewFile(benchmark::State& state)
{
    // References into a std::map stay valid when the other key is added later.
    Counts& mine = counts()["typed"];
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const std::int64_t before = SyncCounter::count();
        state.ResumeTiming();
        makeTypedFile(dir.path());
        state.PauseTiming();
        // The database object is already destroyed here, so the syncs made while closing are
        // included.
        mine.syncs += SyncCounter::count() - before;
        ++mine.files;
        state.ResumeTiming();
    }
}

void BM_RawNewFile(benchmark::State& state)
{
    Counts& mine = counts()["raw"];
    // Fetched ahead of the loop: the first call makes a typed file of its own, whose time and
    // syncs must not be charged to the raw side.
    const std::vector<std::string>& statements = schema();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const std::int64_t before = SyncCounter::count();
        state.ResumeTiming();
        sqlite3* raw = nullptr;
        sqlite3_open_v2(fileIn(dir.path()).toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        // The journal mode has to be set before BEGIN, because SQLite does not switch to WAL
        // inside a transaction.
        sqlite3_exec(raw, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (const std::string& sql : statements) {
            if (sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
                state.SkipWithError(sqlite3_errmsg(raw));
        }
        // The version number is stored in the database header and commits together with the
        // tables.
        sqlite3_exec(raw, "PRAGMA user_version = 1; COMMIT", nullptr, nullptr, nullptr);
        // Closing the last connection checkpoints the WAL into the database file, so this must
        // come before the second reading of the counter.
        sqlite3_close(raw);
        state.PauseTiming();
        mine.syncs += SyncCounter::count() - before;
        ++mine.files;
        state.ResumeTiming();
    }
}

// The fixed iteration count and the real-time setting become part of the reported name, as in
// BM_TypedNewFile/iterations:10/real_time. The lookups in main use those full names and must
// change along with these lines. Real time matters because waiting for the disk uses hardly any
// CPU time.
BENCHMARK(BM_TypedNewFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_RawNewFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// Remembers the real time per iteration of each benchmark, to print the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs) {
            // Means and other aggregates of repeated runs are left out; with repetitions the last
            // one's time stays in the map.
            if (run.run_type == Run::RT_Iteration)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    SyncCounter::install();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto typed = reporter.times.find("BM_TypedNewFile/iterations:10/real_time");
    const auto raw = reporter.times.find("BM_RawNewFile/iterations:10/real_time");
    // A benchmark filter on the command line can leave either name out of the map, in which case
    // no ratio is printed.
    if (typed != reporter.times.end() && raw != reporter.times.end() && raw->second > 0)
        std::cout << "new database file, typed layer / raw schema in one transaction: " << typed->second / raw->second
                  << "x\n";
    const Counts& t = counts()["typed"];
    const Counts& r = counts()["raw"];
    if (t.files > 0 && r.files > 0) {
        // For example, 60 syncs over 10 files give 6 per file.
        const double typedSyncs = double(t.syncs) / double(t.files);
        const double rawSyncs = double(r.syncs) / double(r.files);
        std::cout << "syncs per new file: typed " << typedSyncs << ", raw " << rawSyncs;
        if (rawSyncs > 0)
            std::cout << " (" << typedSyncs / rawSyncs << "x)";
        std::cout << "\n";
    }
    return 0;
}
