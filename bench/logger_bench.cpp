// The logger's throughput for 10,000 INFO lines (queued, encoded and appended until flushed)
// next to writing the same bytes through one buffered stdio stream.
#include "logging/app_logger.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

using namespace corvanta;

namespace {

// Both benchmarks write this many lines per iteration, so their items per second can be compared
// directly.
constexpr int kLines = 10000;

QTemporaryDir& scratch()
{
    // Static, so the folder outlives every benchmark function and is removed at exit; both kinds
    // of log file go into it.
    static QTemporaryDir dir;
    return dir;
}

Json fieldsFor(int i)
{
    // The quotes inside the note make the encoder escape characters, and the changing attempt
    // number keeps the lines from being identical.
    return Json{{"post_id", "post-0123456789"}, {"attempt", i}, {"ok", true}, {"note", "synced \"fine\""}};
}

AppLogger& benchLogger()
{
    // The library may call a benchmark function several times while it looks for an iteration
    // count, so only the first call sets the logger up.
    if (!AppLogger::isInitialized()) {
        AppRuntimeConfig config;
        config.logDirectory = scratch().path() + "/logger";
        AppLogger::initialize(config);
    }
    return AppLogger::instance();
}

void BM_AppLogger_10kInfoLines(benchmark::State& state)
{
    AppLogger& logger = benchLogger();
    for (auto _ : state) {
        for (int i = 0; i < kLines; ++i)
            logger.logInfo(QStringLiteral("bench.sync.completed"), fieldsFor(i));
        // Inside the timed loop, so that an iteration pays for encoding and writing its lines and
        // not just for queuing them.
        logger.flush();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_PlainBufferedWrite_10kLines(benchmark::State& state)
{
    // The very lines the logger produces, encoded once up front.
    std::vector<QByteArray> lines;
    std::size_t bytes = 0;
    const QString timestamp = systemClock()->now().toIsoLocal();
    for (int i = 0; i < kLines; ++i) {
        lines.push_back(AppLogger::encodeRecord(timestamp, "INFO", "bench.sync.completed", fieldsFor(i)) + '\n');
        bytes += std::size_t(lines.back().size());
    }
    const QByteArray path = (scratch().path() + "/plain.log").toLocal8Bit();
    for (auto _ : state) {
        // Append mode lets the file grow from one iteration to the next; opening and closing it
        // are part of the measured time.
        std::FILE* file = std::fopen(path.constData(), "ab");
        if (!file) {
            state.SkipWithError("cannot open the file");
            break;
        }
        for (const auto& line : lines)
            std::fwrite(line.constData(), 1, std::size_t(line.size()), file);
        std::fclose(file);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
    state.SetBytesProcessed(state.iterations() * std::int64_t(bytes));
}

} // namespace

BENCHMARK(BM_AppLogger_10kInfoLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainBufferedWrite_10kLines)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
