/*
 * Feeds draft texts to evaluatePublishReadiness and checks the named results that come back. Ten
 * base checks come first in a fixed order; a source check follows when a source count is given,
 * then two guide checks when the content type looks like a guide. Base checks are mostly found by
 * label, but the appended ones are read by index from 10 up, so adding a base check shifts those
 * indexes. Each test passes its whole input as arguments and shares no state.
 */
#include "publishing/publish_readiness.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// Gives back a copy, so callers can search the temporary vector returned by the evaluator. An
// unknown label yields nullopt, which keeps a renamed check apart from one that failed.
std::optional<PublishReadinessCheck> findCheck(const std::vector<PublishReadinessCheck>& checks, const char* label)
{
    for (const auto& c : checks) {
        if (c.label == QLatin1String(label))
            return c;
    }
    return std::nullopt;
}

bool passes(const QString& text, const char* label, const QStringList& banned = {})
{
    const auto c = findCheck(evaluatePublishReadiness(banned, std::nullopt, text), label);
    // A missing label is recorded as a test failure here, because the false returned below would
    // otherwise satisfy cases that expect the check not to pass.
    EXPECT_TRUE(c.has_value()) << label;
    return c && c->passed;
}

QStringList labelsOf(const std::vector<PublishReadinessCheck>& checks)
{
    QStringList out;
    for (const auto& c : checks)
        out << c.label;
    return out;
}

} // namespace

// Blank text has nothing to find, so only the three checks that look for something unwanted pass:
// long sentences at index 1, banned phrases at 5 and overclaims at 9.
TEST(PublishReadinessTest, EmptyTextPassesOnlyTheAbsenceRules)
{
    const auto checks = evaluatePublishReadiness({}, std::nullopt, QStringLiteral("  \n "));
    ASSERT_EQ(checks.size(), 10u);
    const QStringList expectedOrder{"Hook in first 1-2 lines", "Short sentences; avoid filler",
        "One specific detail or tradeoff", "Personal stance", "End with question/CTA", "No banned phrases",
        "Clear angle or why-now", "Evidence or attribution", "Counterpoint or constraint", "No broad overclaims"};
    EXPECT_EQ(labelsOf(checks), expectedOrder);
    const bool expectedPassed[] = {false, true, false, false, false, true, false, false, false, true};
    for (std::size_t i = 0; i < checks.size(); ++i)
        EXPECT_EQ(checks[i].passed, expectedPassed[i]) << checks[i].label.toStdString();
    EXPECT_EQ(checks[0].detail, "Add a stronger opening line near the top.");
    EXPECT_EQ(checks[1].detail, "Average sentence length looks concise.");
    EXPECT_EQ(checks[5].detail, "No banned phrases detected.");
}

// The hook is the first non-blank line, trimmed, and needs 20 characters: the 19-character row
// fails although its second line is longer. Sentence length is an unrounded average: 36 words in
// two sentences give 18 and pass, 37 give 18.5 and fail, which whole-number division would let
// through.
TEST(PublishReadinessTest, RuleBoundaries)
{
    const auto words = [](int n) {
        QStringList w;
        for (int i = 0; i < n; ++i)
            w << QStringLiteral("w");
        return w.join(u' ');
    };
    // Word edges and digits are judged by ASCII alone. The accented letter after "we" ends the
    // word, so a stance is found, while the Arabic-Indic digits and the long s match nothing.
    const struct {
        const char* name;
        QString text;
        const char* label;
        bool passed;
    } cases[] = {
        {"opening of 20", QStringLiteral("\n\n  12345678901234567890\nrest"), "Hook in first 1-2 lines", true},
        {"opening of 19", QStringLiteral("1234567890123456789\nmuch longer second line here"),
            "Hook in first 1-2 lines", false},
        {"36 words in two sentences", words(18) + ". " + words(18) + ".", "Short sentences; avoid filler", true},
        {"37 words in two sentences", words(19) + ". " + words(18) + ".", "Short sentences; avoid filler", false},
        {"a standalone number", QStringLiteral("we cut 40 ms"), "One specific detail or tradeoff", true},
        {"digits inside a word", QStringLiteral("v2 and abc123"), "One specific detail or tradeoff", false},
        {"non-ASCII digits are no number", QStringLiteral("cut \u0664\u0662 ms"), "One specific detail or tradeoff",
            false},
        {"the word constraint", QStringLiteral("a Constraint"), "One specific detail or tradeoff", true},
        {"capital I alone", QStringLiteral("Here I am"), "Personal stance", true},
        {"word starting with I", QStringLiteral("Ideas matter"), "Personal stance", false},
        {"we next to a non-ASCII letter", QStringLiteral("we\u00E9"), "Personal stance", true},
        {"question mark anywhere", QStringLiteral("what? yes"), "End with question/CTA", true},
        {"why-now word", QStringLiteral("It CHANGED things"), "Clear angle or why-now", true},
        {"why-now as a part", QStringLiteral("nowhere"), "Clear angle or why-now", false},
        {"attribution phrase", QStringLiteral("According To the team"), "Evidence or attribution", true},
        {"web address", QStringLiteral("see HTTPS://example.com"), "Evidence or attribution", true},
        {"plain text", QStringLiteral("see example dot com"), "Evidence or attribution", false},
        {"counterpoint", QStringLiteral("However, it costs"), "Counterpoint or constraint", true},
        {"butter is no but", QStringLiteral("butter"), "Counterpoint or constraint", false},
        {"onlyfans is no overclaim", QStringLiteral("onlyfans"), "No broad overclaims", true},
        {"long s does not fold to s", QStringLiteral("\u017Fource"), "Evidence or attribution", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(passes(c.text, c.label), c.passed) << c.name;
}

TEST(PublishReadinessTest, BannedPhrasesAndOverclaimsAreReported)
{
    // Phrases are trimmed and lower-cased, blanks and duplicates drop out, and hits are sorted.
    // Five entries shrink to two hits, with "deep dive" first although it comes later in both the
    // list and the text.
    const auto checks =
        evaluatePublishReadiness({QStringLiteral(" Game Changer "), QStringLiteral("game changer"),
                                     QStringLiteral("  "), QStringLiteral("Deep Dive"), QStringLiteral("absent")},
            std::nullopt, QStringLiteral("This game changer is a deep dive. Never say never, Only once. only."));
    const auto banned = findCheck(checks, "No banned phrases");
    ASSERT_TRUE(banned);
    EXPECT_FALSE(banned->passed);
    EXPECT_EQ(banned->detail, "Detected: deep dive, game changer");
    const auto overclaims = findCheck(checks, "No broad overclaims");
    ASSERT_TRUE(overclaims);
    EXPECT_FALSE(overclaims->passed);
    // Overclaims keep the case found in the text and sort by character code, so both capitalised
    // words come before the lower-case ones. The text itself has them as Never, never, Only, only.
    EXPECT_EQ(overclaims->detail, "Soften or support: Never, Only, never, only");
}

TEST(PublishReadinessTest, SourceCheckAndGuidePairsFollowTheInputs)
{
    const QString text = QStringLiteral("Setup first:\n  1) install it\n- then run it");
    // The type is matched by parts of its name, in any case: the "ai" inside "email" is enough to
    // choose the AI pair in place of the coding pair. A count of 0 still adds the source check,
    // whereas no count leaves it out.
    const struct {
        const char* name;
        std::optional<QString> type;
        std::optional<int> sources;
        QStringList extra;
    } cases[] = {
        {"general post, no count", QStringLiteral("general_post"), std::nullopt, {}},
        {"blank type is general", QStringLiteral("  "), 0, {"Source-backed draft"}},
        {"coding guide in any case", QStringLiteral("Coding Guide"), 2,
            {"Source-backed draft", "Coding guide: setup/prerequisites", "Coding guide: actionable steps/code"}},
        {"a tutorial is guide-like", QStringLiteral("rust_tutorial"), std::nullopt,
            {"Coding guide: setup/prerequisites", "Coding guide: actionable steps/code"}},
        {"email_guide contains ai and guide", QStringLiteral("email_guide"), std::nullopt,
            {"AI tool guide: prompt/inputs", "AI tool guide: guardrails/cost/failure modes"}},
        {"ai tool guide", QStringLiteral("ai_tool_guide"), 1,
            {"Source-backed draft", "AI tool guide: prompt/inputs", "AI tool guide: guardrails/cost/failure modes"}},
    };
    for (const auto& c : cases) {
        const auto checks = evaluatePublishReadiness({}, c.type, text, c.sources);
        EXPECT_EQ(labelsOf(checks).mid(10), c.extra) << c.name;
    }

    const auto none = evaluatePublishReadiness({}, std::nullopt, text, 0);
    EXPECT_FALSE(none[10].passed);
    EXPECT_EQ(none[10].detail, "Add at least one scoped source before final polish.");
    const auto some = evaluatePublishReadiness({}, std::nullopt, text, 3);
    EXPECT_EQ(some[10].detail, "Draft has 3 scoped source item(s).");

    // No source count is passed, so the guide pair moves up to indexes 10 and 11.
    const auto coding = evaluatePublishReadiness({}, QStringLiteral("coding_guide"), text);
    EXPECT_TRUE(coding[10].passed);
    EXPECT_TRUE(coding[11].passed);
}

// A step is a line that starts, after optional spaces, with a number or with a bullet and a space;
// a fenced code block also counts. "-item" fails for want of the space, "1. inline" because it
// stands in mid-line.
TEST(PublishReadinessTest, ActionableStepsNeedALineStart)
{
    const struct {
        const char* text;
        bool passed;
    } cases[] = {
        {"Intro\n  2. do it", true},
        {"Intro\n3)", true},
        {"Intro\n12\nnext", true}, // the line feed after the digits counts as the separator
        {"Intro\n* item", true},
        {"Intro\n-item", false},
        {"Intro then 1. inline", false},
        {"Intro\r\n4. after a carriage return", true},
        {"Code:\n```\nx\n```", true},
    };
    for (const auto& c : cases) {
        const auto checks = evaluatePublishReadiness({}, QStringLiteral("coding_guide"), QString::fromUtf8(c.text));
        ASSERT_EQ(checks.size(), 12u);
        EXPECT_EQ(checks[11].passed, c.passed) << c.text;
    }
}
