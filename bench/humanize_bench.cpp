// Humanizing a 100,000-character text at full strength with every switch on, next to one plain pass of
// the engine's patterns (the phrase tables, the typo and verb words, sentence chunks, whitespace runs) as
// regular expressions over the same text. Prints engine / plain pass at the end.
#include "writing/humanization_engine.h"

#include <QRegularExpression>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <iostream>
#include <map>

using namespace corvanta;

namespace {

// One generated text, built on first use and then shared, goes through two timed loops: the
// engine's humanize call, and a set of regular expressions that only finds and counts matches. The
// second is a yardstick for what scanning alone costs on this machine, since it replaces nothing.
// RatioReporter stores the time of each run by benchmark name while still printing the usual
// table, and main divides the two once both have finished.
const QString& longText()
{
    static const QString text = [] {
        const QStringList paragraphs{
            QStringLiteral("In today's fast-paced world, it is important to note that teams utilize numerous tools; "
                           "furthermore, individuals leverage robust workflows, but they do not always see why it "
                           "works, and they cannot explain it because their notes are probably somewhere else."),
            QStringLiteral("- Moreover, this demonstrates a game-changer for everyone who will not read the manual, "
                           "so we are going to delve into something definitely separate from the usual approach."),
            QStringLiteral("1) I am sure the plan is fine. It should be noted that we will receive feedback through "
                           "the week.\n\n\n"),
        };
        QString out;
        // The paragraphs repeat in turn until the length reaches 100,000, and the cut below then
        // makes it exact, possibly in the middle of a word. The third paragraph's three line
        // breaks plus the one added here make a run of four, which the "\n{3,}" pattern finds.
        for (int i = 0; out.size() < 100000; ++i)
            out += paragraphs.at(i % paragraphs.size()) + QStringLiteral("\n");
        return out.left(100000);
    }();
    return text;
}

void BM_HumanizeEngine_100k(benchmark::State& state)
{
    const HumanizationEngine engine;
    // The values are matched by position, so reordering the fields of HumanizationOptions would
    // change what is measured.
    const HumanizationOptions options{1.0, true, true, true, HumanizeEmotion::warm};
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.humanize(longText(), options));
    // QString stores UTF-16, two bytes per unit, so one iteration counts as 200,000 bytes.
    state.SetBytesProcessed(state.iterations() * longText().size() * 2);
}

void BM_PlainPatternPass_100k(benchmark::State& state)
{
    const auto ci = QRegularExpression::CaseInsensitiveOption;
    const QList<QRegularExpression> patterns{
        QRegularExpression(QStringLiteral("\\b(in today's fast-paced world|it is important to note that|it should be "
                                          "noted that|in conclusion|furthermore|moreover|therefore|however|utilize|"
                                          "leverage|facilitate|approximately|numerous|individuals|demonstrates|delve "
                                          "into|game-changer|seamlessly|robust)\\b"),
            ci),
        QRegularExpression(QStringLiteral("\\b(do not|does not|did not|cannot|can not|will not|would not|should not|"
                                          "could not|it is|that is|there is|we are|we will|you are|they are|I am|I "
                                          "will)\\b"),
            ci),
        QRegularExpression(QStringLiteral("\\b(because|definitely|separate|receive|their|through|probably|something|"
                                          "important)\\b"),
            ci),
        QRegularExpression(QStringLiteral("\\b(is|are|was|were|feels|looks)\\b"), ci),
        QRegularExpression(QStringLiteral("[^.!?]+[.!?]*")),
        QRegularExpression(QStringLiteral("[ \\t]+")),
        QRegularExpression(QStringLiteral("\\n{3,}")),
    };
    // Compiles the patterns now, so that the first timed iteration does not include it.
    for (const auto& pattern : patterns)
        pattern.optimize();
    for (auto _ : state) {
        qsizetype matches = 0;
        for (const auto& pattern : patterns) {
            // Each pattern scans the whole original text on its own. The iterator looks for
            // further matches only as it is advanced, so it has to be run to its end for the full
            // cost to be measured.
            auto it = pattern.globalMatch(longText());
            while (it.hasNext()) {
                it.next();
                ++matches;
            }
        }
        benchmark::DoNotOptimize(matches);
    }
    state.SetBytesProcessed(state.iterations() * longText().size() * 2);
}

// The millisecond unit also sets the unit of the stored times, which main prints as ms.
// UseRealTime adds the "/real_time" that main's lookups contain.
BENCHMARK(BM_HumanizeEngine_100k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainPatternPass_100k)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs) {
            // Aggregates over repetitions are left out; with several repetitions under one name,
            // the last one stored wins.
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
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto engine = reporter.times.find("BM_HumanizeEngine_100k/real_time");
    const auto plain = reporter.times.find("BM_PlainPatternPass_100k/real_time");
    // Both results must exist, which a filter can prevent, and the divisor must be above zero. For
    // example, 60 ms against 20 ms prints a ratio of 3x.
    if (engine != reporter.times.end() && plain != reporter.times.end() && plain->second > 0)
        std::cout << "humanize (ms " << engine->second
                  << ", target < 100) / plain pattern pass: " << engine->second / plain->second << "x\n";
    return 0;
}
