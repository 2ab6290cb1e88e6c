// Memory and UI-thread stalls with large values in the database: 500 posts with 400 KB of
// cover data, or 500 source items with 400 KB inline images, and (the "_text" cases) 500 posts,
// projects or source items with 400 KB in their longest text (a post's title, a project's
// description, a source's note), each next to the same database with those values empty. Every case runs in a fresh process (this program started again with
// a case), so that no case's heap counts for another:
// - idle: the home page, the sources page and every run-long live list of the data registry
//   over the database, once all have delivered, and the sync as the program runs it: a run at
//   start and one at a background tick, against a backend that holds every cover already and
//   has nothing new; the resident memory after them and the peak through them, large / empty,
//   and the longest stall of the UI thread during the tick's run.
// - pull: the same pages and lists over the posts or source items database while a sync run
//   pulls the 500 rows again, renamed on another device, from a server in another process; the
//   longest stall of the UI thread and the peak memory, each also against the same without the
//   large values.
// - push: the same pages and lists while a sync run pushes the 500 posts, dirty once the backend
//   has accepted their covers (each holds its durable address and its cover data); the peak
//   memory through the run, large / empty. The push leaves such covers out of its payloads.
// - pull back: the next run's pull, which lists those 500 posts again as they were pushed
//   (without the covers), over the database holding the covers; its peak against the idle one.
// - history search: the history page over 500 posts with covers, a polish instruction and a goal
//   longer than a list row holds, one publish log each, searched for a word at the end of one
//   goal; its memory and peak against the idle program's over the same database, the time until
//   the one log shows and the longest stall of the UI thread meanwhile.
#include "bench_probes.h"

#include "config/app_providers.h"
#include "core/diagnostic_console.h"
#include "core/registry.h"
#include "data/db/app_database.h"
#include "data/db/database_providers.h"
#include "data/network/network_logging_client.h"
#include "data/repos/stream_providers.h"
#include "data/sync/sync_pull_apply.h"
#include "data/sync/sync_service.h"
#include "frame/views/home_screen_v2.h"
#include "publishing/views/history_screen.h"
#include "platform/preferences_store.h"
#include "platform/standard_directories.h"
#include "sources/views/sources_screen_v2.h"
#include "ui/router.h"
#include "support/async_helpers.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>

using namespace corvanta;
using corvanta::testing::await;
using namespace corvanta::bench;

namespace {

constexpr int kRows = 500;
constexpr std::size_t kValueBytes = 400 * 1024;
constexpr Instant kStamp = Instant::fromSeconds(1'700'000'000);

std::string imageData(int seed)
{
    return "data:image/png;base64," + bench::incompressibleBase64(seed, kValueBytes);
}

// Words and spaces, as a pasted article is: a row's one line can be cut at a word.
std::string longText(int seed)
{
    std::string text = bench::incompressibleBase64(seed, kValueBytes);
    for (std::size_t i = 7; i < text.size(); i += 9)
        text[i] = ' ';
    return text;
}

// What a case's rows carry when large: the image kind's inline data, or the text kind's long text.
enum class Kind { image, text };

Kind kindOf(const QString& name)
{
    return name == QLatin1String("text") ? Kind::text : Kind::image;
}

// --- The cases, each in a process of its own ----------------------------------------------

// A database of `kRows` posts, projects or source items, with or without their large values.
void seedDatabase(const QString& dir, const QString& table, bool large, Kind kind)
{
    AppDatabase db(std::make_shared<FixedStandardDirectories>(dir, QDir::tempPath()));
    for (int first = 0; first < kRows; first += 50) {
        await(db.transaction([&](DbTx& tx) {
            for (int i = first; i < first + 50; ++i) {
                const Instant at = kStamp.plusSeconds(i);
                if (table == QLatin1String("projects")) {
                    auto p = ProjectsCompanion::insert(
                        QStringLiteral("project-%1").arg(i), QStringLiteral("Project %1").arg(i));
                    if (large)
                        p.description = QString::fromStdString(longText(i));
                    p.status = QStringLiteral("active");
                    p.createdAt = at;
                    p.updatedAt = at;
                    p.syncStatus = QStringLiteral("clean");
                    tx.insert(p);
                } else if (table == QLatin1String("history")) {
                    // Every row is cut for its list (the polish instruction and the goal).
                    auto p = PostsCompanion::insert(QStringLiteral("post-%1").arg(i), QStringLiteral("Post %1").arg(i));
                    p.goal = QStringLiteral("A goal that goes on. ").repeated(100) + QStringLiteral("needle-%1").arg(i);
                    p.polishInstruction = QStringLiteral("Keep it plain. ").repeated(100);
                    p.coverImageUrl = QStringLiteral("https://covers.example/post-%1.png").arg(i);
                    p.coverImageDataUri = QString::fromStdString(imageData(i));
                    p.createdAt = at;
                    p.updatedAt = at;
                    p.syncStatus = QStringLiteral("clean");
                    tx.insert(p);
                    auto log = PublishLogsCompanion::insert(
                        QStringLiteral("log-%1").arg(i), QStringLiteral("linkedin"), QStringLiteral("assisted"));
                    log.postId = std::optional<QString>(QStringLiteral("post-%1").arg(i));
                    log.status = QStringLiteral("posted");
                    log.createdAt = at;
                    log.updatedAt = at;
                    log.syncStatus = QStringLiteral("clean");
                    tx.insert(log);
                } else if (table == QLatin1String("posts")) {
                    const QString title = large && kind == Kind::text ? QString::fromStdString(longText(i))
                                                                      : QStringLiteral("Post %1").arg(i);
                    auto p = PostsCompanion::insert(QStringLiteral("post-%1").arg(i), title);
                    p.goal = QStringLiteral("A goal that is a sentence long");
                    // The backend keeps every cover: the posts hold its address.
                    p.coverImageUrl = QStringLiteral("https://covers.example/post-%1.png").arg(i);
                    if (large && kind == Kind::image)
                        p.coverImageDataUri = QString::fromStdString(imageData(i));
                    p.createdAt = at;
                    p.updatedAt = at;
                    p.syncStatus = QStringLiteral("clean");
                    tx.insert(p);
                } else {
                    auto s = SourceItemsCompanion::insert(QStringLiteral("source-%1").arg(i), QStringLiteral("image"));
                    s.title = QStringLiteral("Picture %1").arg(i);
                    if (large && kind == Kind::image)
                        s.url = QString::fromStdString(imageData(i));
                    if (large && kind == Kind::text)
                        s.userNote = QString::fromStdString(longText(i));
                    s.createdAt = at;
                    s.updatedAt = at;
                    s.syncStatus = QStringLiteral("clean");
                    tx.insert(s);
                }
            }
        }));
    }
    await(db.close());
}

// What an idle program shows over the database: the home page and the sources page, and every
// run-long list of the registry (once read, they stay for the run).
struct ShownPages {
    std::unique_ptr<ProviderContainer> ref;
    std::unique_ptr<HomeScreenV2> home;
    std::unique_ptr<SourcesScreenV2> sources;
    std::vector<Subscription> lists;
    int delivered = 0;

    explicit ShownPages(const QString& dir, std::vector<Override> extra = {})
    {
        std::vector<Override> overrides{
            standardDirectoriesProvider.overrideWithValue(std::shared_ptr<StandardDirectories>(
                std::make_shared<FixedStandardDirectories>(dir, QDir::tempPath()))),
            preferencesStoreProvider.overrideWithValue(
                std::shared_ptr<PreferencesStore>(std::make_shared<MemoryPreferencesStore>())),
        };
        for (Override& o : extra)
            overrides.push_back(std::move(o));
        ref = std::make_unique<ProviderContainer>(std::move(overrides));
        home = std::make_unique<HomeScreenV2>(*ref);
        home->resize(1000, 800);
        home->show();
        sources = std::make_unique<SourcesScreenV2>(*ref);
        sources->resize(1000, 800);
        sources->show();
        follow(projectsStreamProvider);
        follow(postsStreamProvider);
        follow(draftsStreamProvider);
        follow(allDraftsStreamProvider);
        follow(allVariantsStreamProvider);
        follow(sourceItemsStreamProvider);
        follow(bundlesStreamProvider);
        follow(publishLogsStreamProvider);
        follow(scheduledPostsStreamProvider);
        follow(styleProfilesStreamProvider);
        follow(openSyncConflictsStreamProvider);
    }

    template <typename T>
    void follow(const StreamProvider<T>& entry)
    {
        lists.push_back(ref->listen(
            entry,
            [this](const auto& previous, const AsyncValue<T>& value) {
                if (value.hasValue() && !(previous && previous->hasValue()))
                    ++delivered;
            },
            true));
    }
    bool allDelivered() const { return delivered == int(lists.size()); }
};

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A sync service over the pages' database, against the server at `port`, with the apply step
// the program uses.
std::unique_ptr<SyncService> syncServiceFor(ShownPages& pages, int port)
{
    auto client = std::make_shared<NetworkLoggingClient>(std::chrono::seconds(120), std::make_shared<NullNetworkLog>());
    return std::make_unique<SyncService>(QStringLiteral("http://127.0.0.1:%1/brellow").arg(port), client,
        pages.ref->read(appDatabaseProvider), std::make_shared<MemoryPreferencesStore>(),
        [](DbTx& tx, const PulledPage& page, SyncRunState& state) {
            static const SystemClock clock;
            applyPulledPage(tx, page, state, clock);
        });
}

Task<void> syncInto(SyncService* service, std::optional<SyncSummary>* summary)
{
    *summary = co_await service->syncNow();
}

int runIdleCase(const QString& dir, int port)
{
    setDiagnosticSink([](const QString&, const QString&) {});
    ShownPages pages(dir);
    // As the program: a run at start, while the pages read, and one at a later tick.
    const std::unique_ptr<SyncService> service = syncServiceFor(pages, port);
    std::optional<SyncSummary> startRun;
    Task<void> starting = syncInto(service.get(), &startRun);
    if (!corvanta::testing::waitUntil([&] { return pages.allDelivered() && startRun.has_value(); }, 120000))
        return 2;
    settle(2000);
    std::optional<StallWatch> watch(std::in_place);
    const SyncSummary tick = await(service->syncNow());
    settle(500);
    const double stall = watch->longestMs();
    watch.reset();
    if (tick.pushedPosts != 0 || tick.pulledPosts != 0)
        return 3;
    std::cout << "result rss_mib=" << statusMegabytes("VmRSS") << " hwm_mib=" << statusMegabytes("VmHWM")
              << " tick_stall_ms=" << stall << std::endl;
    return 0;
}

// Serves the `kRows` rows of `table` page by page (as many as the client asks for) from a child
// process, so that neither the server's memory nor its work counts; with no table, a backend
// with nothing new that keeps every cover. Returns the port, 0 on failure.
int startSyncServer(const std::string& table, bool large, Kind kind)
{
    return forkHttpServer([table, large, kind](httplib::Server& server) {
        server.Post(R"(/brellow/sync/push)", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"cursor": 0})", "application/json; charset=utf-8");
        });
        server.Post(R"(/brellow/posts/([^/]+)/cover-image)", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("{\"cover_image_url\": \"https://covers.example/" + std::string(req.matches[1]) + ".png\"}",
                "application/json; charset=utf-8");
        });
        server.Get(R"(/brellow/sync/changes)", [table, large, kind](const httplib::Request& req, httplib::Response& res) {
            const int since = std::stoi(req.get_param_value("since").empty() ? "0" : req.get_param_value("since"));
            const int limit = std::stoi(req.get_param_value("limit").empty() ? "500" : req.get_param_value("limit"));
            const int rows = table.empty() ? 0 : kRows;
            const int first = std::clamp(since, 0, rows);
            const int end = std::min(rows, first + std::max(1, limit));
            // Row by row, as a server streams them; a declared charset keeps httplib from
            // compressing on the fly.
            res.set_chunked_content_provider("application/json; charset=utf-8",
                [table, first, end, rows, large, kind](std::size_t, httplib::DataSink& sink) {
                    std::string head = "{\"cursor\": " + std::to_string(end) +
                        ", \"has_more\": " + (end < rows ? "true" : "false") + ", \"upserts\": {\"" +
                        (table.empty() ? "posts" : table) + "\": [";
                    if (!sink.write(head.data(), head.size()))
                        return false;
                    for (int i = first; i < end; ++i) {
                        Json row = Json::object();
                        const bool withText = large && kind == Kind::text;
                        if (table == "projects") {
                            row["id"] = "project-" + std::to_string(i);
                            row["name"] = "Project " + std::to_string(i) + ", renamed elsewhere";
                            row["status"] = "active";
                            if (large)
                                row["description"] = "Renamed elsewhere. " + longText(i);
                        } else if (table == "posts") {
                            row["id"] = "post-" + std::to_string(i);
                            row["title"] = withText ? "Renamed elsewhere. " + longText(i)
                                                : "Post " + std::to_string(i) + ", renamed elsewhere";
                            row["goal"] = "A goal that is a sentence long";
                            if (large && kind == Kind::image)
                                row["cover_image_data_uri"] = imageData(i);
                        } else {
                            row["id"] = "source-" + std::to_string(i);
                            row["type"] = "image";
                            row["title"] = "Picture " + std::to_string(i) + ", renamed elsewhere";
                            if (large && kind == Kind::image)
                                row["url"] = imageData(i);
                            if (withText)
                                row["user_note"] = "Renamed elsewhere. " + longText(i);
                        }
                        const std::string text = (i > first ? "," : "") + row.dump();
                        if (!sink.write(text.data(), text.size()))
                            return false;
                    }
                    const std::string tail = "]}}";
                    sink.write(tail.data(), tail.size());
                    sink.done();
                    return true;
                });
        });
    });
}

int runPullCase(const QString& dir, const QString& table, int port)
{
    setDiagnosticSink([](const QString&, const QString&) {});
    ShownPages pages(dir);
    if (!corvanta::testing::waitUntil([&] { return pages.allDelivered(); }, 120000))
        return 2;
    settle(200);
    const std::unique_ptr<SyncService> service = syncServiceFor(pages, port);
    const double before = statusMegabytes("VmRSS");
    std::optional<StallWatch> watch(std::in_place);
    const SyncSummary summary = await(service->syncNow());
    // The lists' last deliveries after the run belong to it.
    settle(1000);
    const double stall = watch->longestMs();
    const double stallCpu = watch->longestCpuMs();
    watch.reset();
    const std::int64_t pulled = table == QLatin1String("posts") ? summary.pulledPosts
        : table == QLatin1String("projects")                    ? summary.pulledProjects
                                                                : summary.pulledSourceItems;
    if (pulled != kRows)
        return 3;
    std::cout << "result stall_ms=" << stall << " stall_cpu_ms=" << stallCpu << " hwm_mib=" << statusMegabytes("VmHWM")
              << " before_mib=" << before << std::endl;
    return 0;
}

int runPushCase(const QString& dir, int port)
{
    setDiagnosticSink([](const QString&, const QString&) {});
    ShownPages pages(dir);
    if (!corvanta::testing::waitUntil([&] { return pages.allDelivered(); }, 120000))
        return 2;
    settle(200);
    const std::unique_ptr<SyncService> service = syncServiceFor(pages, port);
    const double before = statusMegabytes("VmRSS");
    const double peakBefore = statusMegabytes("VmHWM");
    const SyncSummary summary = await(service->syncNow());
    settle(500);
    if (summary.pushedPosts != kRows)
        return 3;
    std::cout << "result hwm_mib=" << statusMegabytes("VmHWM") << " before_mib=" << before
              << " hwm_before_mib=" << peakBefore << std::endl;
    return 0;
}

int runHistoryCase(const QString& dir)
{
    setDiagnosticSink([](const QString&, const QString&) {});
    // A page alone, with no router to go anywhere.
    ShownPages pages(dir, {routerProvider.overrideWithValue(nullptr)});
    HistoryScreen history(*pages.ref, HistoryRouteArgs{});
    history.resize(1000, 800);
    history.show();
    const auto settled = [&] { return !history.controller()->isLoading() && history.controller()->isSettled(); };
    if (!corvanta::testing::waitUntil([&] { return pages.allDelivered() && settled(); }, 120000))
        return 2;
    settle(2000);
    const double before = statusMegabytes("VmRSS");
    std::optional<StallWatch> watch(std::in_place);
    QElapsedTimer search;
    search.start();
    history.searchField()->setText(QStringLiteral("needle-250"));
    if (!corvanta::testing::waitUntil([&] { return settled() && history.shownLogs().size() == 1u; }, 120000))
        return 3;
    const double searchMs = double(search.nsecsElapsed()) / 1e6;
    settle(500);
    const double stall = watch->longestMs();
    watch.reset();
    std::cout << "result rss_mib=" << statusMegabytes("VmRSS") << " hwm_mib=" << statusMegabytes("VmHWM")
              << " before_mib=" << before << " search_ms=" << searchMs << " stall_ms=" << stall << std::endl;
    return 0;
}

// --- The benchmarks, in the parent -------------------------------------------------------

// Seeded when a benchmark first asks for one, so that a filter runs only what it names.
struct Databases {
    QTemporaryDir dir;
    QString path(const QString& table, bool large, Kind kind)
    {
        const QString name = table + (kind == Kind::text ? QStringLiteral("-text") : QString()) +
            (large ? QStringLiteral("-large") : QStringLiteral("-empty"));
        const QString folder = dir.filePath(name);
        if (!QDir(folder).exists()) {
            QDir().mkpath(folder);
            seedDatabase(folder, table, large, kind);
        }
        return folder;
    }
};

Databases& databases()
{
    static Databases all;
    return all;
}

QString kindArgument(Kind kind)
{
    return QStringLiteral("--kind=") + (kind == Kind::text ? QStringLiteral("text") : QStringLiteral("image"));
}

// Starts this program again with a case and reads its result line into name → value.
std::map<std::string, double> runCase(const QStringList& args)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), args);
    std::map<std::string, double> values;
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        return values;
    for (const QString& line : QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("result ")))
            continue;
        for (const QString& pair : line.mid(7).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const auto parts = pair.split(QLatin1Char('='));
            if (parts.size() == 2)
                values[parts[0].toStdString()] = parts[1].toDouble();
        }
    }
    return values;
}

void BM_IdleMemory(benchmark::State& state, const char* table, Kind kind)
{
    const QString name = QString::fromLatin1(table);
    Databases& dbs = databases();
    double large = 0, empty = 0, peakLarge = 0, peakEmpty = 0, stallLarge = 0, stallEmpty = 0;
    for (auto _ : state) {
        const auto withValues = runCase(
            {QStringLiteral("--case=idle"), QStringLiteral("--dir=") + dbs.path(name, true, kind), kindArgument(kind)});
        const auto without = runCase(
            {QStringLiteral("--case=idle"), QStringLiteral("--dir=") + dbs.path(name, false, kind), kindArgument(kind)});
        if (withValues.empty() || without.empty()) {
            state.SkipWithError("a case failed");
            return;
        }
        large += withValues.at("rss_mib");
        empty += without.at("rss_mib");
        peakLarge = std::max(peakLarge, withValues.at("hwm_mib"));
        peakEmpty = std::max(peakEmpty, without.at("hwm_mib"));
        stallLarge = std::max(stallLarge, withValues.at("tick_stall_ms"));
        stallEmpty = std::max(stallEmpty, without.at("tick_stall_ms"));
    }
    const double n = double(state.iterations());
    state.counters["large_MiB"] = large / n;
    state.counters["empty_MiB"] = empty / n;
    state.counters["ratio"] = empty > 0 ? large / empty : 0;
    // The peak takes in the sync runs, which an idle program makes every minute.
    state.counters["peak_large_MiB"] = peakLarge;
    state.counters["peak_ratio"] = peakEmpty > 0 ? peakLarge / peakEmpty : 0;
    state.counters["tick_stall_large_ms"] = stallLarge;
    state.counters["tick_stall_ratio"] = stallEmpty > 0 ? stallLarge / stallEmpty : 0;
}

void BM_PullStall(benchmark::State& state, const char* table, Kind kind)
{
    const QString name = QString::fromLatin1(table);
    double stallLarge = 0, stallEmpty = 0, peakLarge = 0, peakEmpty = 0;
    for (auto _ : state) {
        std::map<std::string, double> results[2];
        for (const bool large : {true, false}) {
            // A copy, as the pull changes the posts.
            QTemporaryDir dir;
            const QString file = QString::fromLatin1(kDatabaseFileName);
            QFile::copy(QDir(databases().path(name, large, kind)).filePath(file), dir.filePath(file));
            results[large ? 0 : 1] = runCase({QStringLiteral("--case=pull"), QStringLiteral("--dir=") + dir.path(),
                QStringLiteral("--table=") + name, QStringLiteral("--large=%1").arg(large ? 1 : 0),
                kindArgument(kind)});
        }
        if (results[0].empty() || results[1].empty()) {
            state.SkipWithError("a case failed");
            return;
        }
        stallLarge = std::max(stallLarge, results[0].at("stall_ms"));
        stallEmpty = std::max(stallEmpty, results[1].at("stall_ms"));
        peakLarge = std::max(peakLarge, results[0].at("hwm_mib"));
        peakEmpty = std::max(peakEmpty, results[1].at("hwm_mib"));
    }
    state.counters["stall_large_ms"] = stallLarge;
    state.counters["stall_empty_ms"] = stallEmpty;
    state.counters["stall_ratio"] = stallEmpty > 0 ? stallLarge / stallEmpty : 0;
    state.counters["peak_large_MiB"] = peakLarge;
    state.counters["peak_empty_MiB"] = peakEmpty;
    state.counters["peak_ratio"] = peakEmpty > 0 ? peakLarge / peakEmpty : 0;
}

// The posts the backend has just given durable cover addresses, all dirty, in a copy.
void markPostsDirty(const QString& dir)
{
    AppDatabase db(std::make_shared<FixedStandardDirectories>(dir, QDir::tempPath()));
    await(db.transaction([](DbTx& tx) {
        tx.customStatement(QStringLiteral("UPDATE posts SET sync_status = 'dirty'"), {}, {QStringLiteral("posts")});
    }));
    await(db.close());
}

void BM_PushMemory(benchmark::State& state)
{
    const QString name = QStringLiteral("posts");
    double peakLarge = 0, peakEmpty = 0, beforeLarge = 0, beforeEmpty = 0;
    for (auto _ : state) {
        std::map<std::string, double> results[2];
        for (const bool large : {true, false}) {
            QTemporaryDir dir;
            const QString file = QString::fromLatin1(kDatabaseFileName);
            QFile::copy(QDir(databases().path(name, large, Kind::image)).filePath(file), dir.filePath(file));
            markPostsDirty(dir.path());
            results[large ? 0 : 1] = runCase({QStringLiteral("--case=push"), QStringLiteral("--dir=") + dir.path()});
        }
        if (results[0].empty() || results[1].empty()) {
            state.SkipWithError("a case failed");
            return;
        }
        peakLarge = std::max(peakLarge, results[0].at("hwm_mib"));
        peakEmpty = std::max(peakEmpty, results[1].at("hwm_mib"));
        beforeLarge = std::max(beforeLarge, results[0].at("before_mib"));
        beforeEmpty = std::max(beforeEmpty, results[1].at("before_mib"));
    }
    state.counters["peak_large_MiB"] = peakLarge;
    state.counters["peak_empty_MiB"] = peakEmpty;
    state.counters["peak_ratio"] = peakEmpty > 0 ? peakLarge / peakEmpty : 0;
    state.counters["before_large_MiB"] = beforeLarge;
    state.counters["before_empty_MiB"] = beforeEmpty;
}

// The pull that brings this device's own rows back after a push: the 500 posts listed again
// without their cover data (the push leaves such covers out), over the database that holds the
// covers; its peak memory against the idle program's over the same database.
void BM_PullBackMemory(benchmark::State& state)
{
    const QString name = QStringLiteral("posts");
    double peakPull = 0, peakIdle = 0, stall = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString file = QString::fromLatin1(kDatabaseFileName);
        QFile::copy(QDir(databases().path(name, true, Kind::image)).filePath(file), dir.filePath(file));
        const auto pulled = runCase({QStringLiteral("--case=pull"), QStringLiteral("--dir=") + dir.path(),
            QStringLiteral("--table=") + name, QStringLiteral("--large=0"), kindArgument(Kind::image)});
        const auto idle = runCase({QStringLiteral("--case=idle"),
            QStringLiteral("--dir=") + databases().path(name, true, Kind::image), kindArgument(Kind::image)});
        if (pulled.empty() || idle.empty()) {
            state.SkipWithError("a case failed");
            return;
        }
        peakPull = std::max(peakPull, pulled.at("hwm_mib"));
        peakIdle = std::max(peakIdle, idle.at("hwm_mib"));
        stall = std::max(stall, pulled.at("stall_ms"));
    }
    state.counters["pull_peak_MiB"] = peakPull;
    state.counters["idle_peak_MiB"] = peakIdle;
    state.counters["peak_ratio"] = peakIdle > 0 ? peakPull / peakIdle : 0;
    state.counters["pull_stall_ms"] = stall;
}

// The history page searched over posts whose rows are cut and carry covers: what it holds and
// its peak against the idle program's over the same database.
void BM_HistorySearchMemory(benchmark::State& state)
{
    const QString folder = databases().path(QStringLiteral("history"), true, Kind::image);
    double rss = 0, idleRss = 0, peak = 0, idlePeak = 0, searchMs = 0, stall = 0;
    for (auto _ : state) {
        const auto searched = runCase({QStringLiteral("--case=history"), QStringLiteral("--dir=") + folder});
        const auto idle = runCase({QStringLiteral("--case=idle"), QStringLiteral("--dir=") + folder});
        if (searched.empty() || idle.empty()) {
            state.SkipWithError("a case failed");
            return;
        }
        rss += searched.at("rss_mib");
        idleRss += idle.at("rss_mib");
        peak = std::max(peak, searched.at("hwm_mib"));
        idlePeak = std::max(idlePeak, idle.at("hwm_mib"));
        searchMs = std::max(searchMs, searched.at("search_ms"));
        stall = std::max(stall, searched.at("stall_ms"));
    }
    state.counters["history_MiB"] = rss / double(state.iterations());
    state.counters["idle_MiB"] = idleRss / double(state.iterations());
    state.counters["ratio"] = idleRss > 0 ? rss / idleRss : 0;
    state.counters["peak_ratio"] = idlePeak > 0 ? peak / idlePeak : 0;
    state.counters["search_ms"] = searchMs;
    state.counters["stall_ms"] = stall;
}

BENCHMARK(BM_HistorySearchMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PushMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PullBackMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_IdleMemory, posts, "posts", Kind::image)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_IdleMemory, source_items, "source_items", Kind::image)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_PullStall, posts, "posts", Kind::image)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_PullStall, source_items, "source_items", Kind::image)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
// Long texts: the lists hold what a row shows, the pages that edit read the rest.
BENCHMARK_CAPTURE(BM_IdleMemory, posts_text, "posts", Kind::text)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_IdleMemory, projects_text, "projects", Kind::text)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_IdleMemory, source_items_text, "source_items", Kind::text)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_PullStall, posts_text, "posts", Kind::text)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_PullStall, projects_text, "projects", Kind::text)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_PullStall, source_items_text, "source_items", Kind::text)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

QString argument(int argc, char** argv, const char* name)
{
    const std::string prefix = std::string("--") + name + "=";
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).rfind(prefix, 0) == 0)
            return QString::fromLocal8Bit(argv[i] + prefix.size());
    }
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    const QString child = argument(argc, argv, "case");
    if (!child.isEmpty()) {
        // The server is forked before any thread of Qt's exists.
        const QString table = argument(argc, argv, "table");
        const Kind kind = kindOf(argument(argc, argv, "kind"));
        const int port = child == QLatin1String("seed")
            ? 0
            : startSyncServer(child == QLatin1String("pull") ? table.toStdString() : std::string(),
                  argument(argc, argv, "large") == "1", kind);
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        const QString dir = argument(argc, argv, "dir");
        if (child == QLatin1String("idle"))
            return port ? runIdleCase(dir, port) : 4;
        // For looking at one case alone (a profiler): a database to run it over.
        if (child == QLatin1String("seed")) {
            seedDatabase(dir, argument(argc, argv, "table"), argument(argc, argv, "large") == "1", kind);
            return 0;
        }
        if (child == QLatin1String("history"))
            return runHistoryCase(dir);
        if (child == QLatin1String("push"))
            return port ? runPushCase(dir, port) : 4;
        return port ? runPullCase(dir, table, port) : 4;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
