// The first write that makes a clean 400 KB draft dirty (a user's first keystroke saved after a
// pull), through the typed layer on its worker, against the same UPDATE through the C API on a
// file of the same schema and settings. Prints typed / raw at the end.
//
//   first_dirty_write_bench [--benchmark_...]
#include "data/db/app_database.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <iostream>
#include <map>

using namespace corvanta;

namespace {

// Each iteration fills a new temporary database with the same clean drafts while timing is paused,
// then times one single-row update per draft, each in its own transaction. The typed side runs
// AppDatabase coroutines to their end through wait, while the raw side binds and steps one
// prepared statement directly. Both take ids and texts from idOf and texts, so they write the same
// rows. RatioReporter keeps the times under the full benchmark names, which main looks up
// afterwards.
constexpr int kRows = 40;
constexpr qsizetype kTextBytes = 400 * 1024;

QString idOf(int i)
{
    return QStringLiteral("draft-%1").arg(i, 4, 10, QLatin1Char('0'));
}

// A text of words, so that nothing compresses it away.
QString largeText(int seed)
{
    QString out;
    // The longest word, "word99999 ", has 10 characters, so the text can reach at most 409599 + 10
    // = 409609 before the cut, and the 16 spare places avoid a reallocation.
    out.reserve(kTextBytes + 16);
    // A xorshift generator that starts at zero stays there; seeds 0 to 39 keep the start nonzero
    // and give each row its own repeatable text.
    std::uint32_t x = 2463534242u + std::uint32_t(seed);
    while (out.size() < kTextBytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out += QStringLiteral("word%1 ").arg(x % 100000);
    }
    out.truncate(kTextBytes);
    return out;
}

// Built once, on the first call, which comes from fillClean while timing is paused, so neither
// benchmark's time includes generating the texts.
const std::vector<QString>& texts()
{
    static const std::vector<QString> all = [] {
        std::vector<QString> out;
        for (int i = 0; i < kRows; ++i)
            out.push_back(largeText(i));
        return out;
    }();
    return all;
}

// Runs a coroutine to its end from ordinary code by spinning a local event loop. The runner holds
// references to this function's locals, so wait must not return before done is set.
template <typename T>
T wait(Task<T> task)
{
    QEventLoop loop;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    bool done = false;
    auto runner = [](Task<T>& t, auto& slot, bool& finished, QEventLoop& l) -> Task<void> {
        if constexpr (std::is_void_v<T>)
            co_await t;
        else
            slot.emplace(co_await t);
        finished = true;
        l.quit();
    }(task, result, done, loop);
    // A task that finished without suspending has already called quit, which has no effect on a
    // loop not yet running; exec would then block forever.
    if (!done)
        loop.exec();
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

// The drafts as a pull leaves them: clean.
void fillClean(AppDatabase& db)
{
    wait(db.transaction([](DbTx& tx) {
        for (int i = 0; i < kRows; ++i) {
            DraftsCompanion c;
            c.id = idOf(i);
            c.canonicalMarkdown = texts()[std::size_t(i)];
            c.createdAt = Instant::fromSeconds(1'700'000'000);
            c.updatedAt = Instant::fromSeconds(1'700'000'000);
            c.syncStatus = QStringLiteral("clean");
            tx.upsert(c);
        }
    }));
}

void BM_TypedFirstDirtyWrite(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto db =
            std::make_unique<AppDatabase>(std::make_shared<FixedStandardDirectories>(dir.path(), QDir::tempPath()));
        fillClean(*db);
        state.ResumeTiming();
        for (int i = 0; i < kRows; ++i) {
            DraftsCompanion typed;
            typed.canonicalMarkdown = texts()[std::size_t(i)] + QStringLiteral(" typed");
            typed.updatedAt = Instant::fromSeconds(1'700'000'100);
            typed.syncStatus = QStringLiteral("dirty");
            // The lambda can hold typed by reference because wait stays in this scope until the
            // transaction has ended. One transaction per row makes each update pay for its own
            // commit.
            wait(db->transaction([&typed, i](DbTx& tx) { tx.update(typed, Where::eq(QStringLiteral("id"), idOf(i))); }));
        }
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_RawFirstDirtyWrite(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        {
            // The same file as the typed layer makes it, filled the same way.
            AppDatabase db(std::make_shared<FixedStandardDirectories>(dir.path(), QDir::tempPath()));
            fillClean(db);
        }
        sqlite3* raw = nullptr;
        QString file;
        for (const QString& name : QDir(dir.path()).entryList({QStringLiteral("*.sqlite")}, QDir::Files))
            file = dir.filePath(name);
        sqlite3_open(file.toUtf8().constData(), &raw);
        // SQLite does not store the synchronous setting in the file, so this new connection has to
        // set it itself.
        sqlite3_exec(raw, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        sqlite3_stmt* stmt = nullptr;
        const char* sql = "UPDATE drafts SET canonical_markdown = ?, updated_at = ?, sync_status = 'dirty' WHERE id = ?";
        sqlite3_prepare_v2(raw, sql, -1, &stmt, nullptr);
        state.ResumeTiming();
        for (int i = 0; i < kRows; ++i) {
            const QByteArray text = (texts()[std::size_t(i)] + QStringLiteral(" typed")).toUtf8();
            const QByteArray id = idOf(i).toUtf8();
            sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            sqlite3_bind_text(stmt, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(stmt, 2, 1'700'000'100);
            sqlite3_bind_text(stmt, 3, id.constData(), int(id.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(stmt) != SQLITE_DONE)
                state.SkipWithError(sqlite3_errmsg(raw));
            // SQLite rejects new bindings on a stepped statement until it is reset, so the next
            // row depends on this.
            sqlite3_reset(stmt);
            sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
        }
        state.PauseTiming();
        sqlite3_finalize(stmt);
        sqlite3_close(raw);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// Iterations(5) and UseRealTime put "/iterations:5/real_time" at the end of the name; a change
// here needs the same change in main's lookups.
BENCHMARK(BM_TypedFirstDirtyWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_RawFirstDirtyWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Remembers the real time per iteration of each benchmark, to print the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs) {
            // Aggregate rows such as a mean or median are skipped, so only measured runs are
            // stored.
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
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto typed = reporter.times.find("BM_TypedFirstDirtyWrite/iterations:5/real_time");
    const auto raw = reporter.times.find("BM_RawFirstDirtyWrite/iterations:5/real_time");
    // A filter can leave out either benchmark, and then no ratio is printed.
    if (typed != reporter.times.end() && raw != reporter.times.end() && raw->second > 0)
        std::cout << "first dirtying write, typed layer / raw UPDATE: " << typed->second / raw->second << "x\n";
    return 0;
}
