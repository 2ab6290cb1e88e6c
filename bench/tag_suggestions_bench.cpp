// Recomputing the tag suggestions of a post with a 2,000-character draft and 200 sources (each with
// tags, a title and a note), as the suggestion card does on every draft edit, next to one plain pass
// of the tokenising expression over the same texts. Prints suggestions / plain pass at the end.
#include "writing/post_tag_suggestions.h"

#include <QRegularExpression>

#include <benchmark/benchmark.h>

#include <iostream>
#include <map>

using namespace corvanta;

namespace {

// Both benchmarks read this same input, so their times can be divided by each other.
struct Fixture {
    Post post;
    QList<SourceItem> sources;
    QString draft;
};

const Fixture& fixture()
{
    // Built once, on the first call. Each benchmark calls fixture() before its timing loop, so the
    // construction is not measured.
    static const Fixture f = [] {
        Fixture out;
        out.post.title = QStringLiteral("Shipping AI agents in production with evals");
        out.post.goal = QStringLiteral("Explain latency budgets, retries and the cost of tool calls");
        const QString sentence = QStringLiteral("Agents need **evals** and latency budgets; see https://example.com/"
                                                "evals-guide for the [retry policy] (and cost caps). ");
        // The loop overshoots by up to one sentence and the cut below brings the draft to exactly
        // 2000 characters, which may end in the middle of a word.
        while (out.draft.size() < 2000)
            out.draft += sentence;
        out.draft = out.draft.left(2000);
        for (int i = 0; i < 200; ++i) {
            SourceItem s;
            s.id = QStringLiteral("s%1").arg(i);
            // The first and last tags repeat across the 200 sources, while i % 7 gives the middle
            // one seven variants, "evals 0" to "evals 6", so tags overlap heavily between sources.
            s.tags = {QStringLiteral("AI-Agents"), QStringLiteral("evals %1").arg(i % 7), QStringLiteral("how to")};
            // One copy is 67 characters for a one-digit i, so three copies make 201 and the cut
            // leaves 180. The note below works the same way: 9 copies of 68 characters make 612,
            // cut to 600.
            s.title = QStringLiteral("Source %1: production agent retries, tool budgets and tracing notes ")
                          .arg(i)
                          .repeated(3)
                          .left(180);
            s.userNote = QStringLiteral("Notes on observability, prompt caching and cost control for team %1. ")
                             .arg(i % 13)
                             .repeated(9)
                             .left(600);
            out.sources.append(s);
        }
        return out;
    }();
    return f;
}

void BM_SuggestPostTags(benchmark::State& state)
{
    const Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(suggestPostTags(f.post, f.sources, f.draft));
}

void BM_PlainTokenPass(benchmark::State& state)
{
    const Fixture& f = fixture();
    // Compiled outside the loop, so the baseline measures matching and splitting only. The class
    // holds lowercase letters alone, which is why each text goes through toLower() first.
    const QRegularExpression separators(QStringLiteral("[^a-z0-9]+"));
    separators.optimize();
    for (auto _ : state) {
        qsizetype pieces = 0;
        const auto split = [&](const QString& text) { pieces += text.toLower().split(separators).size(); };
        split(f.post.title);
        // The dereferences of goal, title and userNote rely on the fixture having filled them for
        // the post and for each source.
        split(*f.post.goal);
        split(f.draft);
        for (const SourceItem& s : f.sources) {
            for (const QString& tag : s.tags)
                split(tag);
            split(*s.title);
            split(*s.userNote);
        }
        benchmark::DoNotOptimize(pieces);
    }
}

// UseRealTime() appends "/real_time" to the reported name, and main() looks the results up under
// that full name. The unit makes the stored times milliseconds.
BENCHMARK(BM_SuggestPostTags)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainTokenPass)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs) {
            // Aggregate rows such as mean or median are skipped. With repetitions, the last one
            // overwrites the earlier times.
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
    const auto tags = reporter.times.find("BM_SuggestPostTags/real_time");
    const auto plain = reporter.times.find("BM_PlainTokenPass/real_time");
    // A benchmark filter can leave either entry out, and then no ratio is printed. With 40 ms
    // against 8 ms the line ends in 5x.
    if (tags != reporter.times.end() && plain != reporter.times.end() && plain->second > 0)
        std::cout << "tag suggestions (ms " << tags->second
                  << ", target < 100) / plain token pass: " << tags->second / plain->second << "x\n";
    return 0;
}
