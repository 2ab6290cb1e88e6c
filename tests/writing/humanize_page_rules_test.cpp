/*
 * Checks the rules that turn a humanize request into JSON and a backend answer into the result a
 * page shows. An answer goes through humanizeBackendText for its text, then
 * humanizeResultFromBackend lays it over a locally made result, and humanizeMetricChips turns that
 * into label and value pairs. When no answer is usable, humanizeFallbackResult keeps the local
 * text and records the reason. The helpers profile() and local() supply fixed inputs, so expected
 * values can be written out literally.
 */
#include "writing/humanize_page_rules.h"

#include "core/exception.h"
#include "support/data_container_fixture.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// Values are set so the whole request can be compared as one string. The lists left unset here
// have to appear as [] in the body and the unset prompt as null.
StyleProfile profile()
{
    StyleProfile p;
    p.id = QStringLiteral("sp1");
    p.voiceName = QStringLiteral("Me");
    p.casualFormal = 0.3;
    p.punchiness = 0.8;
    p.emojiLevel = QStringLiteral("light");
    p.confidence = 0.6;
    p.bannedPhrases = {QStringLiteral("synergy")};
    p.voiceModes = {QStringLiteral("builder")};
    p.modeStrength = 0.5;
    p.surfaceHabits = Json{{"lowercase", true}};
    return p;
}

// Input and output counts differ from those in the backend answers, so a test can tell a number
// kept from here from one that was replaced.
HumanizationResult local()
{
    HumanizationResult r;
    r.text = QStringLiteral("local text");
    r.trace = {QStringLiteral("Light cleanup only")};
    r.inputWordCount = 7;
    r.outputWordCount = 2;
    r.shortenedCount = 1;
    r.markerCount = 2;
    r.typoCount = 1;
    r.cueCount = 1;
    return r;
}

} // namespace

TEST(HumanizePageRules, RequestBodyKeepsItsKeyOrderAndSendsAModelOnlyWhenGiven)
{
    HumanizationOptions options;
    options.emotion = HumanizeEmotion::skeptical;
    // A model made only of whitespace counts as not given, so the body must have no model key at
    // all, not an empty one.
    const Json body = humanizeBackendPayload(QStringLiteral("Hello"), options, profile(), QStringLiteral(" \t "));
    // Comparing dumps checks key order as well as values. Parsing the expected text first gives
    // both sides the same number formatting. The strength 0.65 comes from the defaults, since only
    // the emotion was set.
    EXPECT_EQ(body.dump(),
        Json::parse(R"({"text":"Hello","humanize_strength":0.65,"emotion":"skeptical",)"
                    R"("allow_spelling_errors":true,"use_discourse_markers":true,"use_emoji":true,)"
                    R"("style_profile":{"id":"sp1","voice_name":"Me","casual_formal":0.3,)"
                    R"("punchiness":0.8,"emoji_level":"light","confidence":0.6,)"
                    R"("banned_phrases":["synergy"],"personal_traits":[],"voice_modes":["builder"],)"
                    R"("mode_strength":0.5,"preferred_discourse_markers":[],)"
                    R"("avoided_discourse_markers":[],"differentiation_points":[],)"
                    R"("custom_prompt":null,"surface_habits":{"lowercase":true}}})")
            .dump());
    const Json withModel = humanizeBackendPayload(QStringLiteral("Hello"), options, profile(), QStringLiteral(" m1 "));
    // The name is trimmed and the key comes after style_profile, which keeps the order of the
    // other keys as it is without a model.
    EXPECT_EQ(withModel.back(), Json("m1"));
    EXPECT_EQ(std::prev(withModel.end()).key(), "model");
}

TEST(HumanizePageRules, AsIntRoundsNumbersAndRefusesTheRest)
{
    // Halves round away from zero, so 12.5 gives 13 and -2.5 gives -3. Numbers beyond the int
    // range give no value instead of wrapping, and text, booleans and null are refused even where
    // they could be converted.
    const std::pair<Json, std::optional<int>> cases[] = {
        {Json(12), 12},
        {Json(12.6), 13},
        {Json(12.5), 13},
        {Json(-2.5), -3},
        {Json(2147483647), 2147483647},
        {Json(std::int64_t(3000000000)), std::nullopt},
        {Json(std::uint64_t(18446744073709551615u)), std::nullopt},
        {Json(1e300), std::nullopt},
        {Json("12"), std::nullopt},
        {Json(true), std::nullopt},
        {Json(nullptr), std::nullopt},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(humanizeAsInt(value), expected) << value.dump();
}

TEST(HumanizePageRules, BackendAnswerBecomesTheShownResult)
{
    // Each field tests one rule: padded text, a blank reason, a technique list with unusable
    // entries, a fractional count and a count that is not a number.
    const Json answer = Json::parse(R"({"text":" New text here ","llm_used":true,"model":" gpt-x ",)"
                                    R"("fallback_reason":" ","techniques":["trim", null, "  ", 3],)"
                                    R"("original_word_count":12.6,"output_word_count":"many"})");
    const auto result = humanizeResultFromBackend(local(), answer, humanizeBackendText(answer));
    EXPECT_EQ(result.text, QStringLiteral("New text here"));
    EXPECT_TRUE(result.usedLlm);
    EXPECT_EQ(result.model, QStringLiteral("gpt-x"));
    EXPECT_EQ(result.fallbackReason, QString());
    // Null and blank techniques are dropped, while the number 3 is kept as text. The blank reason
    // leaves no Fallback line.
    EXPECT_EQ(result.trace,
        (QStringList{QStringLiteral("Backend LLM rewrite"), QStringLiteral("Model: gpt-x"),
            QStringLiteral("Technique: trim"), QStringLiteral("Technique: 3")}));
    // 12.6 is rounded to 13. "many" is no number, so the output count comes from the words of "New
    // text here", which gives 3 and not the local 2.
    EXPECT_EQ(result.inputWordCount, 13);
    EXPECT_EQ(result.outputWordCount, 3);
    // The backend sends nothing for these four, so the local counts carry over.
    EXPECT_EQ(std::tuple(result.shortenedCount, result.markerCount, result.typoCount, result.cueCount),
        std::tuple(1, 2, 1, 1));

    // Only a real boolean marks the result as an LLM rewrite. The string "true" does not, so the
    // trace opens with the local fallback line.
    const Json fallback = Json::parse(R"({"text":"x","llm_used":"true","fallback_reason":"quota"})");
    const auto local2 = humanizeResultFromBackend(local(), fallback, QStringLiteral("x"));
    EXPECT_FALSE(local2.usedLlm);
    EXPECT_EQ(local2.trace, (QStringList{QStringLiteral("Backend local fallback"), QStringLiteral("Fallback: quota")}));
    // Without original_word_count the local 7 stays.
    EXPECT_EQ(local2.inputWordCount, 7);
    EXPECT_EQ(humanizeMetricChips(local2).at(1), std::pair(QStringLiteral("Mode"), QStringLiteral("Local")));
}

TEST(HumanizePageRules, MalformedAnswersFail)
{
    // Returns the exception's text so that kind and message can be checked together. Only
    // AppException is caught; anything else escapes and fails the test.
    const auto failure = [](const char* json) -> QString {
        try {
            const Json answer = Json::parse(json);
            humanizeResultFromBackend(local(), answer, humanizeBackendText(answer));
        } catch (const AppException& e) {
            return e.toString();
        }
        return QStringLiteral("no failure");
    };
    EXPECT_EQ(failure(R"({"text":"   "})"), QStringLiteral("Bad state: Backend returned empty humanized text"));
    EXPECT_EQ(failure(R"({})"), QStringLiteral("Bad state: Backend returned empty humanized text"));
    EXPECT_EQ(failure(R"({"text":null})"), QStringLiteral("Bad state: Backend returned empty humanized text"));
    // A missing, null or blank text is a bad state, but a value of the wrong type is a format
    // error. The optional fields below follow the same split, with null accepted as absent.
    EXPECT_TRUE(failure(R"({"text":5})").startsWith(QStringLiteral("FormatException: ")));
    EXPECT_TRUE(failure(R"({"text":"ok","model":1})").startsWith(QStringLiteral("FormatException: ")));
    EXPECT_TRUE(failure(R"({"text":"ok","fallback_reason":[]})").startsWith(QStringLiteral("FormatException: ")));
    EXPECT_TRUE(failure(R"({"text":"ok","techniques":"trim"})").startsWith(QStringLiteral("FormatException: ")));
    EXPECT_EQ(failure(R"({"text":"ok","techniques":null,"model":null})"), QStringLiteral("no failure"));
}

TEST(HumanizePageRules, FallbackLeadsTheLocalTraceAndChipsFollowTheResult)
{
    // The reason is stored alone in fallbackReason and also in the first trace line. The local
    // trace follows behind the two new lines, so no earlier step is lost.
    const auto result = humanizeFallbackResult(local(), QStringLiteral("ApiAuthException(503, down)"));
    EXPECT_EQ(result.text, QStringLiteral("local text"));
    EXPECT_FALSE(result.usedLlm);
    EXPECT_EQ(result.fallbackReason, QStringLiteral("ApiAuthException(503, down)"));
    EXPECT_EQ(result.trace,
        (QStringList{QStringLiteral("Backend unavailable: ApiAuthException(503, down)"),
            QStringLiteral("Local fallback applied"), QStringLiteral("Light cleanup only")}));

    auto llm = local();
    llm.usedLlm = true;
    llm.model = QStringLiteral("m");
    // Joining label and value lets one list comparison cover the content and the order of the
    // chips.
    QStringList shown;
    for (const auto& [label, value] : humanizeMetricChips(llm))
        shown.append(label + u' ' + value);
    EXPECT_EQ(shown,
        (QStringList{QStringLiteral("Words 7 -> 2"), QStringLiteral("Mode LLM"), QStringLiteral("Model m"),
            QStringLiteral("Shortened 1"), QStringLiteral("Markers 2"), QStringLiteral("Typos 1"),
            QStringLiteral("Cues 1")}));
    // An empty model drops its chip, leaving six of the seven.
    llm.model = QString();
    EXPECT_EQ(humanizeMetricChips(llm).size(), 6);

    // The width 980 itself already counts as side by side.
    EXPECT_FALSE(humanizePanesSideBySide(979));
    EXPECT_TRUE(humanizePanesSideBySide(980));
    // One decimal is shown. The double nearest 0.65 lies slightly above it, so it rounds up to
    // 0.7.
    EXPECT_EQ(humanizeStrengthLabel(0.65), QStringLiteral("0.7"));
}
