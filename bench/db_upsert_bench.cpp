// Upserting 20,000 posts in one transaction: through the typed layer (AppDatabase on its
// worker, partial rows, integrity check) and through raw prepared statements of the C API
// on the same schema. Prints typed / raw at the end.
#include "data/db/app_database.h"
#include "data/db/sqlite_connection.h"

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

// Compares the time of the same 20,000-row write through AppDatabase and through direct SQLite
// calls. Both benchmarks take their rows from one shared list and start each iteration with an
// empty database in a new temporary directory, keeping setup and closing off the clock. wait()
// drives the asynchronous tasks of AppDatabase and needs the application object from main.
// RatioReporter collects the times by benchmark name, and main looks both up afterwards to print
// the ratio.
constexpr int kRows = 20000;

const std::vector<Post>& sourceRows()
{
    // Built once on first use and shared, so both benchmarks write identical data.
    static const std::vector<Post> rows = [] {
        std::vector<Post> out;
        out.reserve(kRows);
        for (int i = 0; i < kRows; ++i) {
            Post p;
            // The zero-padded index keeps each id unique, so no row conflicts with another. For i
            // = 1 the id is 1700000000000001-00001eef, as 7919 is 1eef in hexadecimal.
            p.id = QStringLiteral("1700000000%1-%2")
                       .arg(i, 6, 10, QLatin1Char('0'))
                       .arg(i * 7919u, 8, 16, QLatin1Char('0'));
            p.projectId = QStringLiteral("project-%1").arg(i % 20);
            p.title = QStringLiteral("Post number %1 about something worth reading").arg(i);
            p.contentType = QStringLiteral("general_post");
            p.goal = QStringLiteral("Explain the idea");
            p.toneOverride = 0.4;
            p.emojiLevelOverride = QStringLiteral("light");
            p.humanizeStrictness = 0.7;
            p.voiceModesOverride = {QStringLiteral("storyteller"), QStringLiteral("analyst")};
            p.status = QStringLiteral("active");
            p.createdAt = Instant::fromSeconds(1'700'000'000 + i);
            p.updatedAt = Instant::fromSeconds(1'700'000'100 + i);
            p.syncStatus = QStringLiteral("clean");
            out.push_back(p);
        }
        return out;
    }();
    return rows;
}

// Assigns the same 24 fields that the raw benchmark binds, so both sides write full rows. A column
// added to one side has to be added to the other to keep the ratio meaningful.
PostsCompanion companionOf(const Post& p)
{
    PostsCompanion c;
    c.id = p.id;
    c.projectId = p.projectId;
    c.title = p.title;
    c.contentType = p.contentType;
    c.goal = p.goal;
    c.audience = p.audience;
    c.styleProfileId = p.styleProfileId;
    c.toneOverride = p.toneOverride;
    c.punchinessOverride = p.punchinessOverride;
    c.emojiLevelOverride = p.emojiLevelOverride;
    c.confidenceOverride = p.confidenceOverride;
    c.coverImageUrl = p.coverImageUrl;
    c.coverImageDataUri = p.coverImageDataUri;
    c.coverImagePrompt = p.coverImagePrompt;
    c.humanizeStrictness = p.humanizeStrictness;
    c.draftTemplateType = p.draftTemplateType;
    c.polishInstruction = p.polishInstruction;
    c.voiceModesOverrideEnabled = p.voiceModesOverrideEnabled;
    c.voiceModesOverride = p.voiceModesOverride;
    c.modeStrengthOverride = p.modeStrengthOverride;
    c.status = p.status;
    c.createdAt = p.createdAt;
    c.updatedAt = p.updatedAt;
    c.syncStatus = p.syncStatus;
    return c;
}

// Runs a task to its end from synchronous code. Since std::optional<void> is not allowed, a void
// task gets an unused bool slot, and the separate done flag marks completion for both kinds.
template <typename T>
T wait(Task<T> task)
{
    QEventLoop loop;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    bool done = false;
    // State comes in as parameters, not captures: the lambda object is a temporary that is gone
    // after this statement, and a coroutine resumed later could not read captures from it. The
    // referenced locals live until wait returns.
    auto runner = [](Task<T>& t, auto& slot, bool& finished, QEventLoop& l) -> Task<void> {
        if constexpr (std::is_void_v<T>)
            co_await t;
        else
            slot.emplace(co_await t);
        finished = true;
        l.quit();
    }(task, result, done, loop);
    // If the task has already completed, quit() came too early to stop a later exec(), so the loop
    // is not entered.
    if (!done)
        loop.exec();
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

void BM_TypedLayerUpsert(benchmark::State& state)
{
    // The conversion is done once, ahead of the loop, so that it does not count as upsert time.
    std::vector<PostsCompanion> companions;
    for (const auto& p : sourceRows())
        companions.push_back(companionOf(p));
    for (auto _ : state) {
        state.PauseTiming();
        // With a new directory each time the table starts empty, so all rows are inserted and none
        // updated.
        QTemporaryDir dir;
        auto db =
            std::make_unique<AppDatabase>(std::make_shared<FixedStandardDirectories>(dir.path(), QDir::tempPath()));
        wait(db->select<Post>(Query(Where::eq("id", "none")))); // opened and created
        state.ResumeTiming();
        // Capturing companions by reference works because wait() does not return until the
        // transaction has finished with them.
        wait(db->transaction([&companions](DbTx& tx) {
            for (const auto& c : companions)
                tx.upsert(c);
        }));
        state.PauseTiming();
        // Closes the database off the clock, and before dir removes its files at the end of the
        // iteration.
        db.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// SQLite wants the length in bytes, and UTF-16 takes two per unit: "light" is passed as 10.
// SQLITE_TRANSIENT makes SQLite copy the text, which the temporary string bound to column 19
// requires.
void bindText(sqlite3_stmt* s, int i, const QString& v)
{
    sqlite3_bind_text16(s, i, v.utf16(), int(v.size() * 2), SQLITE_TRANSIENT);
}
// An empty optional is stored as NULL. The cast to void gives both branches of the conditional the
// same type.
void bindText(sqlite3_stmt* s, int i, const std::optional<QString>& v)
{
    v ? bindText(s, i, *v) : void(sqlite3_bind_null(s, i));
}
void bindReal(sqlite3_stmt* s, int i, const std::optional<double>& v)
{
    v ? void(sqlite3_bind_double(s, i, *v)) : void(sqlite3_bind_null(s, i));
}

// The SQL is generated from the table's column list, but the values are bound by fixed position
// from 1 to 24, so the bind calls must follow the order of table.columns().
void BM_RawPreparedUpsert(benchmark::State& state)
{
    const auto& table = TableTraits<Post>::table();
    QStringList columns;
    QStringList marks;
    QStringList sets;
    for (const auto& c : table.columns()) {
        columns.append(c.name());
        marks.append(QStringLiteral("?"));
        sets.append(c.name() + QStringLiteral(" = excluded.") + c.name());
    }
    // With just the columns id and title this would read INSERT INTO posts (id, title) VALUES (?,
    // ?) ON CONFLICT (id) DO UPDATE SET id = excluded.id, title = excluded.title.
    const QByteArray sql = QStringLiteral("INSERT INTO posts (%1) VALUES (%2) ON CONFLICT (id) DO UPDATE SET %3")
                               .arg(columns.join(", "), marks.join(", "), sets.join(", "))
                               .toUtf8();
    const auto& rows = sourceRows();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        sqlite3* db = nullptr;
        sqlite3_open(dir.filePath("raw.sqlite").toUtf8().constData(), &db);
        sqlite3_exec(db, table.createStatement().toUtf8().constData(), nullptr, nullptr, nullptr);
        state.ResumeTiming();

        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, nullptr);
        // Without an explicit transaction each step would commit on its own, and those commits
        // would dominate the time.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (const auto& p : rows) {
            bindText(stmt, 1, p.id);
            bindText(stmt, 2, p.projectId);
            bindText(stmt, 3, p.title);
            bindText(stmt, 4, p.contentType);
            bindText(stmt, 5, p.goal);
            bindText(stmt, 6, p.audience);
            bindText(stmt, 7, p.styleProfileId);
            bindReal(stmt, 8, p.toneOverride);
            bindReal(stmt, 9, p.punchinessOverride);
            bindText(stmt, 10, p.emojiLevelOverride);
            bindReal(stmt, 11, p.confidenceOverride);
            bindText(stmt, 12, p.coverImageUrl);
            bindText(stmt, 13, p.coverImageDataUri);
            bindText(stmt, 14, p.coverImagePrompt);
            sqlite3_bind_double(stmt, 15, p.humanizeStrictness);
            bindText(stmt, 16, p.draftTemplateType);
            bindText(stmt, 17, p.polishInstruction);
            sqlite3_bind_int(stmt, 18, p.voiceModesOverrideEnabled ? 1 : 0);
            // Writes the list as a JSON array, here ["storyteller","analyst"]. Nothing is escaped,
            // which suffices for these fixed names.
            bindText(stmt, 19,
                QStringLiteral("[\"") + p.voiceModesOverride.join(QStringLiteral("\",\"")) + QStringLiteral("\"]"));
            bindReal(stmt, 20, p.modeStrengthOverride);
            bindText(stmt, 21, p.status);
            sqlite3_bind_int64(stmt, 22, p.createdAt.seconds());
            sqlite3_bind_int64(stmt, 23, p.updatedAt.seconds());
            bindText(stmt, 24, p.syncStatus);
            if (sqlite3_step(stmt) != SQLITE_DONE)
                state.SkipWithError(sqlite3_errmsg(db));
            // A statement must be reset before it can be bound again. Reset keeps the old values,
            // but each row binds all 24 anew.
            sqlite3_reset(stmt);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        // The statement has to be finalized first, because sqlite3_close refuses to close a
        // connection that still has one.
        sqlite3_finalize(stmt);

        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// Real time is used because the typed layer works on another thread, whose CPU time the main
// thread's clock would miss. Both settings become part of the benchmark names that main searches
// for.
BENCHMARK(BM_TypedLayerUpsert)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RawPreparedUpsert)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Remembers the real time per iteration of each benchmark, to print the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Only iteration runs are kept, so aggregates such as means do not enter the map. Calling the
    // base class keeps the usual console output.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs) {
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
    // These keys must match the registered names, including the min_time and real_time suffixes.
    // If a filter leaves out either benchmark, its key is missing and no ratio is printed.
    const auto typed = reporter.times.find("BM_TypedLayerUpsert/min_time:2.000/real_time");
    const auto raw = reporter.times.find("BM_RawPreparedUpsert/min_time:2.000/real_time");
    if (typed != reporter.times.end() && raw != reporter.times.end() && raw->second > 0)
        std::cout << "typed layer / raw prepared statements: " << typed->second / raw->second << "x\n";
    return 0;
}
