// Building the polish request body for a 2 MB draft of multi-byte text (clipped by the size
// guard) next to one plain JSON encoding of the same body.
#include "writing/polish_request_payload.h"

#include <benchmark/benchmark.h>
#include <iostream>
#include <map>

using namespace corvanta;

namespace {

// Both benchmarks build their body from this one fixed input, so the ratio compares work on the
// same draft.
PolishRequestInput input()
{
    // The repeated phrase has 8 characters of 3 bytes each, so the draft comes to 24 * 87,500 =
    // 2,100,000 bytes in UTF-8, or 700,000 UTF-16 units in the QString.
    PolishRequestInput in;
    // Three UTF-8 bytes per character, about 2 MB.
    in.canonicalMarkdown = QStringLiteral("写作测试的内容，").repeated(87500);
    for (int i = 0; i < 8; ++i)
        in.sourceMaterials.push_back(Json{{"id", "s" + std::to_string(i)}, {"type", "link"}, {"title", "A title"},
            {"url", "https://example.com/a"}, {"note", "A note"}, {"tags", Json::array({"a", "b"})}});
    in.styleProfileId = QStringLiteral("profile-1");
    in.tone = 0.6;
    in.punchiness = 0.7;
    in.confidence = 0.7;
    in.emojiLevel = QStringLiteral("light");
    in.bannedPhrases = {QStringLiteral("delve"), QStringLiteral("unlock")};
    in.voiceModes = {QStringLiteral("mentoring")};
    in.preferredDiscourseMarkers = {QStringLiteral("honestly")};
    in.surfaceHabits = Json{{"caps_style", "normal"}};
    in.personalPrompt = QStringLiteral("Prefer specific examples.");
    in.polishInstruction = QStringLiteral("Tighten.");
    in.contentType = QStringLiteral("how_to");
    return in;
}

void BM_BuildPolishRequestPayload_2MB(benchmark::State& state)
{
    const PolishRequestInput in = input();
    for (auto _ : state) {
        PreparedPolishRequest prepared = buildPolishRequestPayload(in);
        benchmark::DoNotOptimize(prepared.payloadBytes);
    }
}

void BM_PlainJsonEncode_2MB(benchmark::State& state)
{
    // The unclipped body the builder starts from, encoded once per iteration.
    PolishRequestInput in = input();
    // The builder supplies all the other fields as it would send them; the next line puts the
    // whole draft back in place of the clipped one.
    Json body = buildPolishRequestPayload(in).body;
    body["canonical_markdown"] = toStd(in.canonicalMarkdown);
    for (auto _ : state) {
        // Compact output with non-ASCII text left as UTF-8; escaping would turn each 3-byte
        // character into 6 bytes. Invalid UTF-8 is replaced instead of throwing.
        std::string encoded = body.dump(-1, ' ', false, Json::error_handler_t::replace);
        benchmark::DoNotOptimize(encoded.data());
    }
}

// Prints as usual and keeps each benchmark's time under its reported name, for the ratio in main.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

BENCHMARK(BM_BuildPolishRequestPayload_2MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainJsonEncode_2MB)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // These benchmarks set neither an iteration count nor a clock, so their reported names are the
    // bare function names.
    const auto build = reporter.times.find("BM_BuildPolishRequestPayload_2MB");
    const auto plain = reporter.times.find("BM_PlainJsonEncode_2MB");
    // Either entry is absent when a filter excluded its benchmark.
    if (build != reporter.times.end() && plain != reporter.times.end() && plain->second > 0)
        std::cout << "buildPolishRequestPayload / one plain JSON encoding: " << build->second / plain->second << "x\n";
    return 0;
}
