// The round trip of 10,000 dirty rows of all nine tables: one run pushes them in batches to
// the fake backend's store on loopback, the next pulls them back page by page into the same
// database. Next to
// it, the floor of this work: reading the same rows with plain SQLite and encoding them as
// JSON. Prints run / floor at the end, once as measured and once without the fake backend's
// own handling of the requests (not our code), and the longest stall of the UI thread
// during the run, while two live queries show the synced tables as pages do.
// A second benchmark pulls two pages of 50 MB each (posts with cover data) from a server in a
// child process, once with a declared length and once chunked, and reports how far the run
// raises the process's peak memory, against the size of one page.
// The round trip also counts the syncs SQLite asks of the disk, each a commit made durable.
#include "bench_probes.h"

#include "core/diagnostic_console.h"
#include "data/network/network_logging_client.h"
#include "data/sync/sync_service.h"
#include "support/async_helpers.h"
#include "support/fake_backend.h"
#include "support/fake_sync_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <malloc.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>

using namespace corvanta;
using corvanta::testing::await;
using namespace corvanta::bench;

namespace {

constexpr int kRows = 10000;
constexpr Instant kStamp = Instant::fromSeconds(1'700'000'000);

QString idOf(const char* prefix, int i)
{
    return QStringLiteral("%1-1700000000%2-%3")
        .arg(QLatin1String(prefix))
        .arg(i, 6, 10, QLatin1Char('0'))
        .arg(i * 7919u, 8, 16, QLatin1Char('0'));
}

QString prose(int i, int words)
{
    QString text;
    for (int w = 0; w < words; ++w)
        text += QStringLiteral("word%1 ").arg((i + w) % 97);
    return text.trimmed();
}

template <typename C>
C stamp(C row)
{
    row.createdAt = kStamp;
    row.updatedAt = kStamp.plusSeconds(60);
    row.syncStatus = QStringLiteral("dirty");
    return row;
}

// 10,000 dirty rows across the nine tables, in one transaction.
void seed(AppDatabase& db)
{
    await(db.transaction([](DbTx& tx) {
        int n = 0;
        auto next = [&] { return n++; };
        for (int i = 0; i < 2000; ++i) {
            auto s = stamp(SourceItemsCompanion::insert(idOf("s", next()), QStringLiteral("link")));
            s.url = QStringLiteral("https://example.com/articles/%1").arg(i);
            s.title = QStringLiteral("Article %1").arg(i);
            s.userNote = prose(i, 30);
            s.tags = QStringList{QStringLiteral("ai"), QStringLiteral("tools")};
            tx.insert(s);
        }
        for (int i = 0; i < 500; ++i) {
            auto p = stamp(ProjectsCompanion::insert(idOf("pr", next()), QStringLiteral("Project %1").arg(i)));
            p.description = prose(i, 12);
            tx.insert(p);
        }
        for (int i = 0; i < 1500; ++i) {
            auto p = stamp(PostsCompanion::insert(idOf("p", next()), QStringLiteral("Post %1").arg(i)));
            p.goal = prose(i, 8);
            p.coverImageUrl = QStringLiteral("https://cdn.example/covers/%1.png").arg(i);
            p.voiceModesOverride = QStringList{QStringLiteral("mentoring")};
            tx.insert(p);
        }
        for (int i = 0; i < 500; ++i) {
            auto b = stamp(BundlesCompanion::insert(idOf("b", next()), QStringLiteral("Bundle %1").arg(i)));
            b.relatedVariantIds = QStringList{idOf("v", i), idOf("v", i + 1)};
            tx.insert(b);
        }
        for (int i = 0; i < 1500; ++i) {
            auto d = stamp(DraftsCompanion::insert(idOf("d", next())));
            d.canonicalMarkdown = QStringLiteral("# Draft %1\n\n").arg(i) + prose(i, 120);
            tx.insert(d);
        }
        for (int i = 0; i < 2500; ++i)
            tx.insert(stamp(
                VariantsCompanion::insert(idOf("v", next()), idOf("d", i % 1500), QStringLiteral("x"), prose(i, 40))));
        for (int i = 0; i < 500; ++i) {
            auto l =
                stamp(PublishLogsCompanion::insert(idOf("l", next()), QStringLiteral("x"), QStringLiteral("assisted")));
            l.status = QStringLiteral("posted");
            l.postedAt = kStamp;
            tx.insert(l);
        }
        for (int i = 0; i < 100; ++i)
            tx.insert(stamp(StyleProfilesCompanion::insert(idOf("sp", next()))));
        for (int i = 0; i < 900; ++i)
            tx.insert(stamp(ScheduledPostsCompanion::insert(
                idOf("sc", next()), QStringLiteral("x"), prose(i, 40), kStamp.plusSeconds(i * 3600))));
    }));
}

PulledPageApplier applyStep()
{
    return [](DbTx& tx, const PulledPage& page, SyncRunState& state) {
        static const SystemClock clock;
        applyPulledPage(tx, page, state, clock);
    };
}

double uiThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct RunExtras {
    double fakeHandlingMs = 0;
    double uiCpuMs = 0;
    double longestStallMs = 0;
    int liveQueryRuns = 0;
    int runs = 0;
    double pullToPushMs = 0;
    std::int64_t syncs = 0;
};

RunExtras& extras()
{
    static RunExtras all;
    return all;
}

void BM_SyncRunRoundTrip(benchmark::State& state)
{
    setDiagnosticSink([](const QString&, const QString&) {});
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto db =
            std::make_shared<AppDatabase>(std::make_shared<FixedStandardDirectories>(dir.path(), QDir::tempPath()));
        seed(*db);
        // Connections stay open between requests, as with a real server.
        corvanta::testing::FakeBackend backend(QStringLiteral("/brellow"), true);
        corvanta::testing::FakeSyncStore store(backend);
        auto client =
            std::make_shared<NetworkLoggingClient>(std::chrono::seconds(30), std::make_shared<NullNetworkLog>());
        SyncService service(backend.baseUrl(), client, db, std::make_shared<MemoryPreferencesStore>(), applyStep());
        state.ResumeTiming();
        // Two pages' lists, as the application shows them during a sync.
        int liveRuns = 0;
        Subscription posts = db->watch<Post>(Query().orderBy(QStringLiteral("updated_at"), Order::Desc))
                                 .subscribe([&liveRuns](const AsyncValue<std::vector<Post>>&) { ++liveRuns; });
        Subscription sources = db->watch<SourceItem>(Query().orderBy(QStringLiteral("created_at"), Order::Desc))
                                   .subscribe([&liveRuns](const AsyncValue<std::vector<SourceItem>>&) { ++liveRuns; });
        std::optional<StallWatch> watch(std::in_place);
        const double cpuBefore = uiThreadCpuMs();
        const std::int64_t syncsBefore = SyncCounter::count();
        // A run pulls before it pushes: the rows it pushed come back with the next run's pull.
        const SyncSummary pushedRun = await(service.syncNow());
        const SyncSummary pulledRun = await(service.syncNow());
        const double cpuMs = uiThreadCpuMs() - cpuBefore;
        const std::int64_t syncs = SyncCounter::count() - syncsBefore;
        const double stallMs = watch->longestMs();
        watch.reset();

        state.PauseTiming();
        posts.close();
        sources.close();
        extras().liveQueryRuns += liveRuns;
        extras().fakeHandlingMs += std::chrono::duration<double, std::milli>(backend.handlingTime()).count();
        extras().longestStallMs = std::max(extras().longestStallMs, stallMs);
        extras().uiCpuMs += cpuMs;
        extras().syncs += syncs;
        ++extras().runs;
        std::int64_t pushed = 0, pulled = 0;
        for (const SyncSummary* summary : {&pushedRun, &pulledRun}) {
            for (std::size_t t = 0; t < 9; ++t) {
                pushed += summary->*SyncSummary::pushedFields()[t];
                pulled += summary->*SyncSummary::pulledFields()[t];
            }
        }
        // How long the first run's pull had ended before its first push reached the backend:
        // the moment in which another device's push is not seen before this one's.
        const auto requests = backend.requests();
        const auto firstPush = std::find_if(requests.begin(), requests.end(),
            [](const corvanta::testing::RecordedRequest& r) { return r.method == QLatin1String("POST"); });
        if (firstPush != requests.end() && firstPush != requests.begin())
            extras().pullToPushMs = std::max(extras().pullToPushMs,
                std::chrono::duration<double, std::milli>(firstPush->arrivedAt - std::prev(firstPush)->arrivedAt).count());
        if (pushed != kRows || pulled != kRows)
            state.SkipWithError("not every row went both ways");
        db.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

Json cellJson(sqlite3_stmt* stmt, int i)
{
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
        return Json(sqlite3_column_int64(stmt, i));
    case SQLITE_FLOAT:
        return Json(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT:
        return Json(std::string(
            reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)), std::size_t(sqlite3_column_bytes(stmt, i))));
    default:
        return Json(nullptr);
    }
}

void BM_PlainSqliteReadAndEncode(benchmark::State& state)
{
    QTemporaryDir dir;
    {
        AppDatabase db(std::make_shared<FixedStandardDirectories>(dir.path(), QDir::tempPath()));
        seed(db);
    }
    sqlite3* raw = nullptr;
    sqlite3_open_v2(
        dir.filePath(QString::fromLatin1(kDatabaseFileName)).toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    const char* tables[] = {"source_items", "projects", "posts", "bundles", "drafts", "variants", "publish_logs",
        "style_profiles", "scheduled_posts"};
    for (auto _ : state) {
        Json body = Json::object();
        std::size_t rows = 0;
        for (const char* table : tables) {
            const std::string sql = std::string("SELECT * FROM \"") + table + "\" WHERE sync_status = 'dirty'";
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(raw, sql.c_str(), -1, &stmt, nullptr);
            Json list = Json::array();
            const int columns = sqlite3_column_count(stmt);
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                Json row = Json::object();
                for (int i = 0; i < columns; ++i)
                    row[sqlite3_column_name(stmt, i)] = cellJson(stmt, i);
                list.push_back(std::move(row));
                ++rows;
            }
            sqlite3_finalize(stmt);
            body[table] = std::move(list);
        }
        const std::string text = body.dump();
        benchmark::DoNotOptimize(text.data());
        if (rows != std::size_t(kRows))
            state.SkipWithError("rows missing");
    }
    sqlite3_close(raw);
    state.SetItemsProcessed(state.iterations() * kRows);
}

// --- Peak memory of a pull of large pages -------------------------------------------------

constexpr int kLargePageRows = 125;
constexpr std::size_t kCoverBytes = 400 * 1024;

// The port of the page server in the child process (0: none).
int& pageServerPort()
{
    static int port = 0;
    return port;
}

std::string coverData(int seed)
{
    return bench::incompressibleBase64(seed, kCoverBytes);
}

// One page of the pull: `kLargePageRows` posts with 400 KB of cover data each.
std::string largePage(int page)
{
    Json posts = Json::array();
    for (int i = 0; i < kLargePageRows; ++i) {
        Json row = Json::object();
        row["id"] = idOf("big", page * kLargePageRows + i).toStdString();
        row["title"] = "Post with a cover";
        row["cover_image_data_uri"] = "data:image/png;base64," + coverData(page * kLargePageRows + i);
        posts.push_back(std::move(row));
    }
    Json body = Json::object();
    body["cursor"] = page + 1;
    body["upserts"] = Json{{"posts", std::move(posts)}};
    body["has_more"] = page == 0;
    return body.dump();
}

// With a declared charset httplib sends the pages as they are. Without one it brotli-compresses
// a chunked answer at its slowest setting, about 400 KB/s here, which no server does on the fly:
// the run would measure that compression, not the client.
constexpr const char* kPageContentType = "application/json; charset=utf-8";

// Serves two large pages under "/declared/brellow" and "/chunked/brellow" from a child process,
// so that the server's own memory is not counted. Started before anything else of the process.
void startPageServer()
{
    pageServerPort() = forkHttpServer([](httplib::Server& server) {
        const auto pages = std::make_shared<std::vector<std::string>>();
        pages->push_back(largePage(0));
        pages->push_back(largePage(1));
        server.Get(R"(/(declared|chunked)/brellow/sync/changes)", [pages](const httplib::Request& req, httplib::Response& res) {
            const std::size_t page = req.get_param_value("since") == "0" ? 0 : 1;
            const bool chunked = req.matches[1] == "chunked";
            auto provide = [pages, page](std::size_t offset, httplib::DataSink& sink) {
                const std::string& body = (*pages)[page];
                if (offset < body.size())
                    sink.write(body.data() + offset, std::min<std::size_t>(1 << 20, body.size() - offset));
                return true;
            };
            if (chunked) {
                res.set_chunked_content_provider(kPageContentType, [pages, page, provide](std::size_t offset, httplib::DataSink& sink) {
                    if (offset >= (*pages)[page].size()) {
                        sink.done();
                        return true;
                    }
                    return provide(offset, sink);
                });
            } else {
                res.set_content_provider((*pages)[page].size(), kPageContentType,
                    [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) { return provide(offset, sink); });
            }
        });
    });
}

void resetPeakMemory()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_PullOfTwoLargePages(benchmark::State& state)
{
    setDiagnosticSink([](const QString&, const QString&) {});
    const bool chunked = state.range(0) == 1;
    if (pageServerPort() == 0) {
        state.SkipWithError("no page server");
        return;
    }
    const QString base =
        QStringLiteral("http://127.0.0.1:%1/%2/brellow").arg(pageServerPort()).arg(chunked ? "chunked" : "declared");
    double rise = 0;
    double pageMb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto db =
            std::make_shared<AppDatabase>(std::make_shared<FixedStandardDirectories>(dir.path(), QDir::tempPath()));
        await(db->customSelect(QStringLiteral("SELECT 1")));
        auto client =
            std::make_shared<NetworkLoggingClient>(std::chrono::seconds(60), std::make_shared<NullNetworkLog>());
        SyncService service(base, client, db, std::make_shared<MemoryPreferencesStore>(), applyStep());
        resetPeakMemory();
        const double before = statusMegabytes("VmRSS");
        state.ResumeTiming();
        const SyncSummary summary = await(service.syncNow());
        state.PauseTiming();
        rise = std::max(rise, statusMegabytes("VmHWM") - before);
        if (summary.pulledPosts != 2 * kLargePageRows)
            state.SkipWithError("not every row arrived");
        db.reset();
        state.ResumeTiming();
    }
    pageMb = double(kLargePageRows) * double(kCoverBytes) / (1024.0 * 1024.0);
    state.counters["page_MB"] = pageMb;
    state.counters["peak_rise_MB"] = rise;
    state.counters["rise_per_page"] = rise / pageMb;
}

BENCHMARK(BM_SyncRunRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PullOfTwoLargePages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_PlainSqliteReadAndEncode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

class RatioReporter : public benchmark::ConsoleReporter {
public:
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
    startPageServer();
    SyncCounter::install();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    double run = 0, floor = 0;
    for (const auto& [name, time] : reporter.times) {
        if (name.rfind("BM_SyncRunRoundTrip", 0) == 0)
            run = time;
        if (name.rfind("BM_PlainSqliteReadAndEncode", 0) == 0)
            floor = time;
    }
    if (run > 0 && floor > 0) {
        // Benchmark times are in milliseconds (the unit of both benchmarks).
        const double fake = extras().runs ? extras().fakeHandlingMs / extras().runs : 0;
        std::cout << "sync round trip (a run pushing " << kRows << " rows, the next pulling them back) / plain SQLite "
                     "read + JSON: " << run / floor
                  << "x\n"
                  << "  the fake backend's own handling: " << fake << " ms of " << run << " ms per run\n"
                  << "  without it: " << (run - fake) / floor << "x\n"
                  << "longest UI-thread stall during a run: " << extras().longestStallMs << " ms\n"
                  << "longest time from a run's pull request to its first push: " << extras().pullToPushMs << " ms\n"
                  << "live-query results delivered per run (two lists): "
                  << (extras().runs ? extras().liveQueryRuns / extras().runs : 0) << "\n"
                  << "UI-thread CPU time per run: " << (extras().runs ? extras().uiCpuMs / extras().runs : 0)
                  << " ms\n"
                  << "syncs of the database's files (fdatasync or fsync) per round trip: "
                  << (extras().runs ? double(extras().syncs) / extras().runs : 0) << "\n";
    }
    return 0;
}
