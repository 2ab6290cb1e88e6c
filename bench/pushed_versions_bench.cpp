// What remembering this device's own pushes costs with 100,000 rows pushed.
//  - A preference write of another key (set and written to the file), with the memory where it
//    is now (not in the preferences) and, side by side, with the old 2-million-character value
//    in the same file; the baseline is the same write to a file holding only small values.
//  - Remembering 100,000 pushed versions in batches of 500 (the digests made as the packer
//    makes them, then written as the push writes them) and checking 100,000 pulled rows against
//    them in pages of 500, against plain SQLite doing the same inserts and lookups of integers.
//    The interface thread only waits for these jobs: its longest stall while they run is
//    printed, and must stay under 16 ms, beside the same watch over an idle event loop.
//  - The digests alone, as the packer makes them on pool threads.
#include "bench_probes.h"

#include "data/db/app_database.h"
#include "data/sync/pushed_versions.h"
#include "data/sync/sync_row_payloads.h"
#include "platform/preferences_store.h"
#include "support/async_helpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <iostream>
#include <map>

using namespace corvanta;
using corvanta::testing::await;
using namespace corvanta::bench;

namespace {

constexpr int kRows = 100000;
constexpr int kPerBatch = 500;

double& longestStallMs()
{
    static double ms = 0;
    return ms;
}

// The same watch over an idle event loop, for as long: what the machine alone costs.
double idleStallMs(int ms)
{
    StallWatch watch;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return watch.longestMs();
}

std::vector<Json> variantPayloads()
{
    std::vector<Json> payloads;
    payloads.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        Variant v;
        v.id = QStringLiteral("v-%1").arg(i);
        v.draftId = QStringLiteral("d-%1").arg(i / 11);
        v.platform = QStringLiteral("x");
        v.body = QStringLiteral("A variant text of moderate length, number %1, as a platform gets it.").arg(i);
        v.createdAt = Instant::fromSeconds(1'700'000'000);
        v.updatedAt = Instant::fromSeconds(1'700'000'000 + i % 3600);
        payloads.push_back(variantToPayload(v));
    }
    return payloads;
}

// One preference write of another key with the file holding `held` as well.
void preferenceWrite(benchmark::State& state, const QString& held)
{
    QTemporaryDir dir;
    SettingsPreferencesStore store(dir.filePath(QStringLiteral("prefs.ini")));
    store.setInt(QStringLiteral("sync.cursor"), 123456);
    store.setString(QStringLiteral("auth_form.email"), QStringLiteral("someone@example.com"));
    if (!held.isEmpty())
        store.setString(QStringLiteral("sync.pushed_rows"), held);
    store.flush();
    int n = 0;
    for (auto _ : state) {
        store.setString(QStringLiteral("compose.cover_image.size"), QStringLiteral("1024x%1").arg(n++));
        store.flush();
    }
}

void BM_PreferenceWriteSmallFile(benchmark::State& state)
{
    preferenceWrite(state, {});
}

void BM_PreferenceWriteWithTheOldList(benchmark::State& state)
{
    // The old list: 8 bytes per pushed version, in base64.
    preferenceWrite(state, QString(kRows * 8 * 4 / 3, QLatin1Char('A')));
}

void BM_RememberAndCheckPushedVersions(benchmark::State& state)
{
    const std::vector<Json> payloads = variantPayloads();
    const QString table = QStringLiteral("variants");
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto db = std::make_shared<AppDatabase>(std::make_shared<FixedStandardDirectories>(dir.path(), QDir::tempPath()));
        await(db->run([](DbTx& tx) { preparePushedVersions(tx); }));
        StallWatch watch;
        state.ResumeTiming();
        for (int from = 0; from < kRows; from += kPerBatch) {
            // The packer makes the digests on pool threads; here the worker makes them.
            await(db->transactionSyncedLater([&payloads, &table, from](DbTx& tx) {
                std::vector<quint64> digests;
                for (int i = from; i < from + kPerBatch; ++i)
                    digests.push_back(*pushedPayloadDigest(table, payloads[std::size_t(i)]));
                rememberPushedDigests(tx, digests, Instant::fromSeconds(1'700'003'600));
            }));
        }
        int found = 0;
        for (int from = 0; from < kRows; from += kPerBatch) {
            found += await(db->transaction([&payloads, &table, from](DbTx& tx) {
                int n = 0;
                for (int i = from; i < from + kPerBatch; ++i) {
                    const Json& row = payloads[std::size_t(i)];
                    const Instant stamp = Instant::fromSeconds(1'700'000'000 + i % 3600);
                    n += wasPushedHere(tx, table, fromStd(row["id"].get<std::string>()), stamp, row) ? 1 : 0;
                }
                return n;
            }));
        }
        state.PauseTiming();
        longestStallMs() = std::max(longestStallMs(), watch.longestMs());
        if (found != kRows)
            state.SkipWithError("a pushed version was not known");
        db.reset();
        state.ResumeTiming();
    }
}

// The floor: the same number of integers inserted in the same batches and looked up again,
// with plain SQLite on one thread.
void BM_PlainSqliteInsertAndLookup(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        sqlite3* db = nullptr;
        sqlite3_open(dir.filePath(QStringLiteral("plain.sqlite")).toUtf8().constData(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                         "CREATE TABLE t (seq INTEGER PRIMARY KEY, digest INTEGER NOT NULL UNIQUE)",
            nullptr, nullptr, nullptr);
        state.ResumeTiming();
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO t (digest) VALUES (?)", -1, &insert, nullptr);
        for (int from = 0; from < kRows; from += kPerBatch) {
            sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            for (int i = from; i < from + kPerBatch; ++i) {
                sqlite3_bind_int64(insert, 1, std::int64_t(i) * 2654435761LL);
                sqlite3_step(insert);
                sqlite3_reset(insert);
            }
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
        sqlite3_finalize(insert);
        sqlite3_stmt* lookup = nullptr;
        sqlite3_prepare_v2(db, "SELECT 1 FROM t WHERE digest = ?", -1, &lookup, nullptr);
        int found = 0;
        for (int from = 0; from < kRows; from += kPerBatch) {
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            for (int i = from; i < from + kPerBatch; ++i) {
                sqlite3_bind_int64(lookup, 1, std::int64_t(i) * 2654435761LL);
                found += sqlite3_step(lookup) == SQLITE_ROW ? 1 : 0;
                sqlite3_reset(lookup);
            }
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
        sqlite3_finalize(lookup);
        benchmark::DoNotOptimize(found);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
}

void BM_DigestsOnly(benchmark::State& state)
{
    const std::vector<Json> payloads = variantPayloads();
    for (auto _ : state) {
        quint64 x = 0;
        for (const Json& p : payloads)
            x ^= *pushedPayloadDigest(QStringLiteral("variants"), p);
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_DigestsOnly)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PreferenceWriteSmallFile)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PreferenceWriteWithTheOldList)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_RememberAndCheckPushedVersions)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PlainSqliteInsertAndLookup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

class TimesReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Iteration)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double time(const std::string& prefix) const
    {
        for (const auto& [name, t] : times) {
            if (name.rfind(prefix, 0) == 0)
                return t;
        }
        return 0;
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double small = reporter.time("BM_PreferenceWriteSmallFile");
    const double old = reporter.time("BM_PreferenceWriteWithTheOldList");
    const double memory = reporter.time("BM_RememberAndCheckPushedVersions");
    const double plain = reporter.time("BM_PlainSqliteInsertAndLookup");
    if (small > 0 && old > 0)
        std::cout << "a preference write now / to a file of small values: 1x (the list is no longer there)\n"
                  << "a preference write with the old list of " << kRows << " versions / small file: " << old / small
                  << "x (" << old << " ms against " << small << " ms)\n";
    if (memory > 0 && plain > 0)
        std::cout << "remembering and checking " << kRows << " pushed versions / plain SQLite inserts and lookups: "
                  << memory / plain << "x (" << memory << " ms against " << plain << " ms, on the database worker)\n"
                  << "longest interface-thread stall meanwhile: " << longestStallMs()
                  << " ms (budget 16 ms); over an idle event loop as long: " << idleStallMs(int(memory)) << " ms\n";
    return 0;
}
