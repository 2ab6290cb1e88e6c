// The start with edits kept at earlier quits, at the bound a kept file may hold: one file of
// 60 MB (a draft typed on while the database took no writes: the text and the text it was
// typed over) and one of 25,000 small entries. Measured from the start's call until every
// edit is written: the longest time the interface thread went without serving its events,
// printed as a ratio to a plain baseline in the same run, the same file read and parsed on
// the interface thread at once. "written" is 1 when the row holds the kept words at the end.
#include "bench_probes.h"

#include "config/app_providers.h"
#include "core/quit_coordinator.h"
#include "core/registry.h"
#include "data/db/database_providers.h"
#include "data/repos/repository_providers.h"
#include "frame/kept_edits.h"
#include "platform/preferences_store.h"
#include "platform/standard_directories.h"
#include "support/async_helpers.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <vector>

using namespace corvanta;
using corvanta::testing::await;

namespace {

Json edit(const char* table, const QString& row, const char* column, const QString& was, const QString& value)
{
    return Json{{"table", table}, {"row", toStd(row)}, {"base", {{column, toStd(was)}}},
        {"edit", {{column, toStd(value)}}}};
}

bool spinUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A run's registry over its own database file; the kept file another run left beside it.
struct Start {
    QTemporaryDir dir;
    std::unique_ptr<ProviderContainer> ref;
    QString postId;
    QString draftId;

    Start()
    {
        ref = std::make_unique<ProviderContainer>(std::vector<Override>{
            standardDirectoriesProvider.overrideWithValue(std::shared_ptr<StandardDirectories>(
                std::make_shared<FixedStandardDirectories>(dir.path(), QDir::tempPath(), dir.filePath("spare")))),
            preferencesStoreProvider.overrideWithValue(
                std::shared_ptr<PreferencesStore>(std::make_shared<MemoryPreferencesStore>())),
        });
        NewPost post;
        post.title = QStringLiteral("Before");
        postId = await(ref->read(postRepoProvider)->createPost(post));
    }
    QString keep(const std::vector<Json>& forms)
    {
        const QString path = dir.filePath(QStringLiteral("brellow.sqlite.pending-edits.0123456789abcdef.json"));
        storeKeptEdits(path, forms);
        return path;
    }
};

struct Case {
    const char* name;
    // Fills the database and the kept file; answers whether the row holds the kept words.
    std::function<std::vector<Json>(Start&)> forms;
    std::function<bool(Start&)> written;
};

const QString kWords = QStringLiteral(" and the last words");

const Case kCases[] = {
    {"one 60 MB file",
        [](Start& s) {
            const QString before(30'000'000, QLatin1Char('w'));
            s.draftId = await(s.ref->read(draftRepoProvider)->createDraft(before, std::nullopt, s.postId));
            return std::vector<Json>{edit("drafts", s.draftId, "canonical_markdown", before, before + kWords)};
        },
        [](Start& s) {
            const auto draft = await(s.ref->read(draftRepoProvider)->getDraftById(s.draftId));
            return draft && draft->canonicalMarkdown.endsWith(kWords);
        }},
    {"25,000 entries",
        [](Start& s) {
            std::vector<Json> forms;
            for (int i = 0; i < 25'000; ++i)
                forms.push_back(edit("posts", s.postId, "title", QStringLiteral("Before"), QStringLiteral("Before")));
            forms.push_back(edit("posts", s.postId, "title", QStringLiteral("Before"), kWords));
            return forms;
        },
        [](Start& s) {
            const auto post = await(s.ref->read(postRepoProvider)->getPostById(s.postId));
            return post && post->title == kWords;
        }},
};

void BM_KeptEditsAtStart(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    state.SetLabel(c.name);
    double stallTotal = 0;
    double plainTotal = 0;
    double slowest = 0;
    bool allWritten = true;
    for (auto _ : state) {
        Start start;
        const QString path = start.keep(c.forms(start));

        // The plain way: the file read and parsed in one turn of the interface thread.
        QElapsedTimer plain;
        plain.start();
        const KeptFileContent content = readKeptFile(path, KeptEditsLimits{});
        const double plainMs = double(plain.nsecsElapsed()) / 1e6;
        benchmark::DoNotOptimize(content.forms.size());

        double stallMs = 0;
        {
            bench::StallWatch watch;
            writeKeptEditsAtStart(*start.ref);
            const bool done = spinUntil(
                [&] { return QuitCoordinator::instance().runningWrites().isEmpty() && !QFile::exists(path); }, 600'000);
            stallMs = watch.longestMs();
            if (!done)
                state.SkipWithError("the kept edits were not written in time");
        }
        allWritten = allWritten && c.written(start);
        state.SetIterationTime(stallMs / 1000);
        stallTotal += stallMs;
        plainTotal += plainMs;
        slowest = std::max(slowest, stallMs);
    }
    state.counters["stall_ms"] = benchmark::Counter(stallTotal, benchmark::Counter::kAvgIterations);
    state.counters["plain_ms"] = benchmark::Counter(plainTotal, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = plainTotal > 0 ? stallTotal / plainTotal : 0;
    state.counters["max_stall_ms"] = slowest;
    state.counters["written"] = allWritten ? 1 : 0;
}

BENCHMARK(BM_KeptEditsAtStart)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
