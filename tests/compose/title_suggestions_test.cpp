/*
 * Checks how title suggestions are made locally and when stored ones may replace them. Short
 * anchor phrases are cut from sources, goal and title, put into the phrases of a template, then
 * cleaned and freed of repeats. A signature over the inputs decides whether a stored list is shown
 * or the local one is composed instead. The functions work on plain values, so no test needs a
 * database or a server.
 */
#include "compose/title_suggestions.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

using T = WizardDraftTemplateType;

Post post(QString title, std::optional<QString> goal = std::nullopt)
{
    Post p;
    p.id = "p1";
    p.title = std::move(title);
    p.goal = std::move(goal);
    return p;
}

SourceItem source(std::optional<QString> title, std::optional<QString> url = std::nullopt, QStringList tags = {})
{
    SourceItem s;
    s.id = "s1";
    s.type = "link";
    s.title = std::move(title);
    s.url = std::move(url);
    s.tags = std::move(tags);
    return s;
}

TEST(TitleSuggestionsTest, AnchorsOfSingleTexts)
{
    const struct {
        const char* text;
        const char* anchor;
    } cases[] = {
        {"   ", ""},
        {"https://www.example.com/path?q=1", "example.com"},
        {"https://blog.example.org", "blog.example.org"},
        {"3. Title: Fast local search", "Fast local search"},
        {"12 ways to cook", "ways to cook"},
        {">- Headline:   Quoted   line", "Quoted line"},
        {"> - headline: kept", "- headline: kept"}, // one run of marks only
        // The first ". " at position 24 or earlier: no cut at a sentence end.
        {"Short one. Then more words follow here", "Short one. Then more words follow here"},
        {"A sentence that runs past the limit. Then the rest", "A sentence that runs past the limit"},
        {"one two three four five six seven eight nine ten eleven twelve",
            "one two three four five six seven eight nine ten"},
        {"Ends with colon :", "Ends with colon"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sourceTitleAnchor(QString::fromUtf8(c.text)), QString::fromUtf8(c.anchor)) << c.text;

    // Exactly ten words of 16 letters, so the word limit removes nothing and only the length limit
    // of 70 can shorten the 170 units.
    const QString longWords = QString("abcdefghijklmnop ").repeated(10);
    const QString anchor = sourceTitleAnchor(longWords);
    EXPECT_LE(anchor.size(), 70);
    EXPECT_FALSE(anchor.endsWith(' '));
}

TEST(TitleSuggestionsTest, NormalisingCutsAtALateSpaceAndDropsTrailingMarks)
{
    // Runs of spaces become one, the space before a colon or comma goes, and the closing "-;" is
    // dropped with the space before it.
    EXPECT_EQ(normalizeTitleSuggestion("  What  changed :  now , ok -; ", 96), "What changed: now, ok");
    // 100 units; the last space of the 96-unit cut lies past 62.4, so the cut moves there.
    const QString text = QString(80, 'a') + " " + QString(19, 'b');
    EXPECT_EQ(normalizeTitleSuggestion(text, 96), QString(80, 'a'));
    // A space early in the cut text is not used: the hard cut stays.
    const QString early = QString(10, 'a') + " " + QString(100, 'b');
    // The kept 96 units are 10 of "a", one space and 85 of "b". Moving back to the space at 10
    // would throw away nearly the whole title.
    EXPECT_EQ(normalizeTitleSuggestion(early, 96), QString(10, 'a') + " " + QString(85, 'b'));
}

TEST(TitleSuggestionsTest, LocalTitlesPerTemplate)
{
    const Post p = post("", "ship faster");
    const std::vector<SourceItem> one = {source("Rust async")};
    // Six are asked for but the template yields four here: the count is an upper limit and the
    // list is not padded. The anchor fills the first place in each phrase and the goal the second.
    EXPECT_EQ(composeTitleSuggestions(6, p, one, T::defaultDraft),
        QStringList({"Rust async: the useful part", "What I would do with Rust async",
            "Rust async, grounded in ship faster", "The practical angle on Rust async"}));
    // A smaller count keeps the first candidates in template order.
    EXPECT_EQ(composeTitleSuggestions(2, p, one, T::news),
        QStringList({"What changed in Rust async", "Rust async: what matters now"}));
    EXPECT_EQ(composeTitleSuggestions(6, p, one, T::summary).at(2), "Rust async and ship faster: summary");

    // No Y at all: three candidates.
    EXPECT_EQ(composeTitleSuggestions(6, post(""), {source("Rust async")}, T::blog),
        QStringList({"How to use Rust async without overcomplicating it", "A practical guide to Rust async",
            "Rust async: the workflow that actually held up"}));

    // One distinct anchor from the title only: Y is the title's anchor too.
    EXPECT_EQ(composeTitleSuggestions(6, post("Edge AI"), {}, T::custom).at(1), "Edge AI for Edge AI");

    // Nothing to work with.
    EXPECT_TRUE(composeTitleSuggestions(4, post(""), {}, T::defaultDraft).isEmpty());
    EXPECT_TRUE(composeTitleSuggestions(0, p, one, T::defaultDraft).isEmpty());
}

TEST(TitleSuggestionsTest, CurrentTitleAndCaseTwinsAreOfferedOnce)
{
    // " Alpha " is trimmed and kept, "alpha" is its case twin, the blank is dropped, and "GAMMA"
    // equals the current title once that is trimmed and compared without case. Two remain of the
    // five allowed.
    EXPECT_EQ(uniqueTitleSuggestions({" Alpha ", "alpha", "Beta", "", "GAMMA"}, 5, QString("  gamma ")),
        QStringList({"Alpha", "Beta"}));
    // A candidate that equals the current title is never offered.
    const QStringList titles =
        composeTitleSuggestions(6, post("rust ASYNC: the useful part"), {source("Rust async")}, T::defaultDraft);
    EXPECT_FALSE(titles.contains("Rust async: the useful part"));
}

TEST(TitleSuggestionsTest, AnchorsComeFromSourcesThenGoalThenTitleDistinct)
{
    SourceItem s = source("Title: Alpha", "https://www.alpha.dev", {"alpha", "beta"});
    s.userNote = "- Gamma notes";
    // The source gives its title without the label, its note, its host and its tags in that order.
    // The tag "alpha" is dropped as a twin of "Alpha", and the goal follows the source.
    EXPECT_EQ(composeTitleSuggestionAnchors(post("Zeta", "Delta"), {s}),
        QStringList({"Alpha", "Gamma notes", "alpha.dev", "beta", "Delta"}));
}

TEST(TitleSuggestionsTest, StoredTitlesApplyOnlyUnderTheirSignature)
{
    const Post p = post("Launch", "grow");
    const std::vector<SourceItem> sources = {source("Rust async")};
    // The draft text, the template and the sources each change the signature, so editing any one
    // of them retires the stored list.
    const QString sig = buildTitleSuggestionSignature(p, T::news, "draft text", sources);
    EXPECT_NE(sig, buildTitleSuggestionSignature(p, T::news, "draft text!", sources));
    EXPECT_NE(sig, buildTitleSuggestionSignature(p, T::blog, "draft text", sources));
    EXPECT_NE(sig, buildTitleSuggestionSignature(p, T::news, "draft text", {}));

    // The repeated title is deliberate: a stored list is shown as it stands, cut to the count
    // asked for and not made distinct again.
    const StoredTitleSuggestions stored{QStringList({"From AI 1", "From AI 1", "From AI 3"}), true, sig};
    EXPECT_EQ(effectiveTitleSuggestions(stored, sig, 2, p, sources, T::news), QStringList({"From AI 1", "From AI 1"}));
    EXPECT_EQ(titleSuggestionOriginLabel(stored, sig), "AI");
    // Any other signature brings back the local titles, and the label turns to "Backup" along with
    // them, although the stored list is marked as coming from AI.
    const QString other = sig + "x";
    EXPECT_EQ(effectiveTitleSuggestions(stored, other, 4, p, sources, T::news),
        composeTitleSuggestions(4, p, sources, T::news));
    EXPECT_EQ(titleSuggestionOriginLabel(stored, other), "Backup");
}

} // namespace

TEST(TitleSuggestionsCardTextTest, InfoLineNamesOriginTemplateAndSources)
{
    EXPECT_EQ(titleSuggestionInfoLine("AI", WizardDraftTemplateType::defaultDraft, 3),
        "AI • Default draft template (v1) • 3 sources");
    EXPECT_EQ(titleSuggestionInfoLine("Backup", WizardDraftTemplateType::codingInstruction, 0),
        "Backup • Coding instruction template • 0 sources");
}
