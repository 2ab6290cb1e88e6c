/*
 * Tests the rules that rewrite a text in a more casual tone, step by step and then together. Most
 * tests start from allOff with a chosen strength and turn on at most one switch, so the change in
 * the text can be traced to one step. Where a step picks one of several words, the pick follows
 * from stableSeed of the text, which makes the results repeatable and lets the tests work out the
 * expected word. The counts and trace lines in the result are checked along with the text.
 */
#include "writing/humanization_engine.h"

#include "support/data_container_fixture.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// The switches don't cover everything: phrase swaps, contractions, sentence shortening and the
// qualifier still run with all three off, the last two depending on strength.
HumanizationOptions allOff(double strength)
{
    return {strength, false, false, false, HumanizeEmotion::warm};
}

// A single sentence of exactly `length` units ending in ".", with no word any step reacts to.
QString sentenceOfLength(qsizetype length)
{
    // This head is 33 units long and the full stop takes one more, so length must be at least 34.
    // For 39 the filler is five letters.
    const QString head = QStringLiteral("We ship small changes every week ");
    return head + QString(length - head.size() - 1, u'z') + u'.';
}

const HumanizationEngine engine;

} // namespace

TEST(HumanizationEngine, BlankInputGivesTheNoInputResult)
{
    const auto result = engine.humanize(QStringLiteral("  \n\t \n "), {});
    // Whitespace alone gives an empty text, not the original blanks, and a single trace line.
    EXPECT_EQ(result, (HumanizationResult{QString(), {QStringLiteral("No input text")}}));
}

TEST(HumanizationEngine, SeedKeepsLowThirtyOneBitsOfTheUnits)
{
    // Each UTF-16 unit is added after multiplying the running value by 31: 97, then 97 * 31 + 98 =
    // 3105, then 3105 * 31 + 99 = 96354. Keeping 31 bits means the seed is never negative, so the
    // remainders taken from it below are valid list positions.
    EXPECT_EQ(HumanizationEngine::stableSeed(QStringLiteral("abc")), 96354);
    EXPECT_EQ(
        HumanizationEngine::stableSeed(QStringLiteral("The quick brown fox jumps over the lazy dog")), 1538055507);
    // The emoji goes in as its two surrogate units, not as one code point.
    EXPECT_EQ(HumanizationEngine::stableSeed(QStringLiteral("Caf\u00e9 \U0001F642")), 65692644);
}

TEST(HumanizationEngine, RewritesAtStrengthZeroWithEverySwitchOff)
{
    struct Case {
        QString input;
        QString output;
        QStringList trace;
    };
    const QString swapped2 = QStringLiteral("Swapped 2 formal/AI-ish phrase(s)");
    // Swaps come before contractions: in the first row two phrases are replaced, then "do not"
    // becomes "don't". Matching ignores case but needs whole words, so "undo not" stays, while the
    // hyphen after FURTHERMORE ends a word. In the last row the mixed line endings shrink to one
    // blank line, and as no other step changed anything the trace reports only the cleanup.
    const Case cases[] = {
        {QStringLiteral("In conclusion, we do not utilize it."), QStringLiteral("Bottom line, we don't use it."),
            {swapped2, QStringLiteral("Added 1 conversational contraction(s)")}},
        // The deleted phrase takes its "It is" along before contractions run.
        {QStringLiteral("It is important to note that the plan works."), QStringLiteral("the plan works."),
            {QStringLiteral("Swapped 1 formal/AI-ish phrase(s)")}},
        {QStringLiteral("I AM sure. i will go."), QStringLiteral("I'm sure. I'll go."),
            {QStringLiteral("Added 2 conversational contraction(s)")}},
        {QStringLiteral("We cannot and can not undo not."), QStringLiteral("We can't and can't undo not."),
            {QStringLiteral("Added 2 conversational contraction(s)")}},
        {QStringLiteral("MOREOVER the FURTHERMORE-robustness holds."),
            QStringLiteral("Also the Also-robustness holds."), {swapped2}},
        {QStringLiteral("Ship  it\t,\r\n\r\n\r\n\rthen rest !"), QStringLiteral("Ship it,\n\nthen rest!"),
            {QStringLiteral("Light cleanup only")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        const auto result = engine.humanize(c.input, allOff(0));
        EXPECT_EQ(result.text, c.output);
        EXPECT_EQ(result.trace, c.trace);
        // The rules run without a language model, so the result must not claim one.
        EXPECT_FALSE(result.usedLlm);
        EXPECT_EQ(result.model, std::nullopt);
    }
}

TEST(HumanizationEngine, ShortensOnlySentencesLongerThanTheLimit)
{
    const auto longSentence = [](const QString& head, qsizetype length) {
        return head + QString(length - head.size() - 1, u'z') + u'.';
    };
    // This head has 18 units, and with the full stop 19, which is where the 19 in the expected
    // texts comes from. Replacing the semicolon with a full stop keeps the length.
    const QString semi = QStringLiteral("Alpha beta; gamma ");
    // The space before "but" is a no-break space; it must count as a space for the split and comes
    // out as an ordinary one. This head has 22 units, hence the 23 below.
    const QString but = QStringLiteral("Alpha beta,\u00a0but gamma ");
    struct Case {
        double strength;
        QString input;
        QString output;
        int shortened;
    };
    // The limit falls as strength rises: at 0 a sentence of 150 units stays and 151 is split, at 1
    // the same happens at 95 and 96. A comma without "but" is no place to split, however long the
    // sentence. A list marker such as "12)" stays in front of the shortened sentence.
    const Case cases[] = {
        {0, longSentence(semi, 150), longSentence(semi, 150), 0},
        {0, longSentence(semi, 151), QStringLiteral("Alpha beta. gamma ") + QString(151 - 19, u'z') + u'.', 1},
        {0, longSentence(but, 151), QStringLiteral("Alpha beta. but gamma ") + QString(151 - 23, u'z') + u'.', 1},
        {0, longSentence(QStringLiteral("Alpha beta, gamma "), 151),
            longSentence(QStringLiteral("Alpha beta, gamma "), 151), 0},
        {1, longSentence(semi, 95), longSentence(semi, 95), 0},
        {1, longSentence(semi, 96), QStringLiteral("Alpha beta. gamma ") + QString(96 - 19, u'z') + u'.', 1},
        {0, QStringLiteral("  - ") + longSentence(semi, 151),
            QStringLiteral("- Alpha beta. gamma ") + QString(151 - 19, u'z') + u'.', 1},
        {0, QStringLiteral("Intro\n12) ") + longSentence(semi, 151),
            QStringLiteral("Intro\n12) Alpha beta. gamma ") + QString(151 - 19, u'z') + u'.', 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        const auto result = engine.humanize(c.input, allOff(c.strength));
        EXPECT_EQ(result.text, c.output);
        EXPECT_EQ(result.shortenedCount, c.shortened);
        EXPECT_EQ(result.trace.contains(QStringLiteral("Shortened 1 long sentence(s)")), c.shortened == 1);
    }
}

TEST(HumanizationEngine, DiscourseMarkersFollowLengthBudgetAndSeed)
{
    // The order matters, because the seed's remainder is used as the position in this list.
    const QStringList warm{QStringLiteral("Honestly"), QStringLiteral("Also"), QStringLiteral("I mean")};
    auto options = allOff(0.25);
    options.useDiscourseMarkers = true;

    // 38 units are too short for a marker; 39, tried next, are enough.
    const QString short38 = sentenceOfLength(38);
    EXPECT_EQ(engine.humanize(short38, options).markerCount, 0);

    const QString long39 = sentenceOfLength(39);
    const auto marked = engine.humanize(long39, options);
    // The seed is taken from the input text, before the marker is added.
    const QString marker = warm.at(static_cast<qsizetype>(HumanizationEngine::stableSeed(long39) % 3));
    // The sentence now follows a comma, so its "We" turns into "we"; mid(2) skips the original
    // word.
    EXPECT_EQ(marked.text, marker + QStringLiteral(", we") + long39.mid(2));
    EXPECT_EQ(marked.markerCount, 1);
    EXPECT_EQ(marked.trace, QStringList{QStringLiteral("Added 1 discourse marker(s)")});

    // A sentence that already opens with a marker doesn't get a second one.
    EXPECT_EQ(engine.humanize(QStringLiteral("Honestly, ") + long39, options).markerCount, 0);
    EXPECT_EQ(engine.humanize(long39, allOff(0.24)).markerCount, 0);

    // Thirty sentences of 60 to 89 units are all long enough for a marker, so it is the budget
    // that limits the count: one at strength 0.65, three at 1.0.
    QStringList many;
    for (int i = 0; i < 30; ++i)
        many.append(sentenceOfLength(60 + i));
    const QString text = many.join(u' ');
    for (const auto& [strength, budget] : {std::pair{0.65, 1}, std::pair{1.0, 3}}) {
        options.strength = strength;
        const auto result = engine.humanize(text, options);
        EXPECT_GE(result.markerCount, 1);
        EXPECT_LE(result.markerCount, budget);
    }
}

TEST(HumanizationEngine, QualifierNeedsStrengthAndAVerb)
{
    // The letters "is" also occur inside "This", "this" and "island"; only the separate word, in
    // capitals here, may take the qualifier.
    const QString text = QStringLiteral("This IS fine on this island.");
    const QStringList warm{QStringLiteral("a little"), QStringLiteral("kind of")};
    const auto result = engine.humanize(text, allOff(0.55));
    const QString qualifier = warm.at(static_cast<qsizetype>(HumanizationEngine::stableSeed(text) % 2));
    EXPECT_EQ(result.text, QStringLiteral("This IS ") + qualifier + QStringLiteral(" fine on this island."));
    EXPECT_EQ(result.trace, QStringList{QStringLiteral("Added 1 casual rhythm tweak(s)")});

    // 0.55 is the lowest strength that adds a qualifier, so 0.54 returns the text untouched.
    EXPECT_EQ(engine.humanize(text, allOff(0.54)).text, text);
    // Even at full strength nothing is inserted without a matching verb, and the "Is" in "Islands"
    // doesn't count as one.
    const auto none = engine.humanize(QStringLiteral("Islands seem calm."), allOff(1));
    EXPECT_EQ(none.text, QStringLiteral("Islands seem calm."));
    EXPECT_EQ(none.trace, QStringList{QStringLiteral("Light cleanup only")});
}

TEST(HumanizationEngine, SpellingSlipsAreSparseAndKeepCase)
{
    auto options = allOff(0.45);
    options.allowSpellingErrors = true;
    // The slip keeps the capital of the word it replaces.
    const auto one = engine.humanize(QStringLiteral("Their plan."), options);
    EXPECT_EQ(one.text, QStringLiteral("Thier plan."));
    EXPECT_EQ(one.typoCount, 1);
    EXPECT_EQ(one.trace, QStringList{QStringLiteral("Added 1 sparse spelling slip(s)")});
    EXPECT_EQ(engine.humanize(QStringLiteral("Their plan."), allOff(0.44)).typoCount, 0);
    // "Theirs" contains "Their" but is another word, so it is left alone.
    EXPECT_EQ(engine.humanize(QStringLiteral("Theirs plan."), options).typoCount, 0);

    struct Case {
        int words;
        double strength;
        int slips;
    };
    // Five matches make stepping by five return to the first position: it must still end.
    const Case cases[] = {{2, 0.45, 1}, {2, 1.0, 2}, {4, 0.5, 2}, {5, 1.0, 1}, {10, 1.0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        QStringList words;
        // Both words have a misspelling, so the number of words is also the number of places where
        // a slip could go. With ten of them, steps of five reach just two places.
        for (int i = 0; i < c.words; ++i)
            words.append(i % 2 ? QStringLiteral("through") : QStringLiteral("probably"));
        options.strength = c.strength;
        const auto result = engine.humanize(words.join(u' '), options);
        EXPECT_EQ(result.typoCount, c.slips);
        // Counting the misspelt forms in the text confirms that typoCount reports changes really
        // made.
        EXPECT_EQ(result.text.count(QStringLiteral("thru")) + result.text.count(QStringLiteral("probly")), c.slips);
    }
}

TEST(HumanizationEngine, EmotionCuesSkipLinesThatAlreadyCarryOne)
{
    auto options = allOff(0.35);
    options.useEmoji = true;
    const QString smile = QStringLiteral("\U0001F642");
    struct Case {
        double strength;
        HumanizeEmotion emotion;
        QString input;
        QString output;
        int cues;
    };
    // Cues are placed from the last line upwards: with two allowed, "Three" and "Two" get one and
    // "One" doesn't. A line that already has a symbol is passed over, so in the first row the cue
    // moves up to the first line, and in the fourth none is added. Strength sets how many: none at
    // 0.34, one from 0.35, two at 0.75.
    const Case cases[] = {
        {0.35, HumanizeEmotion::warm, QStringLiteral("First line\nSecond line \u2600"),
            QStringLiteral("First line ") + smile + QStringLiteral("\nSecond line \u2600"), 1},
        {0.35, HumanizeEmotion::excited, QStringLiteral("One\n\nTwo"), QStringLiteral("One\n\nTwo \u2728"), 1},
        {0.75, HumanizeEmotion::tired, QStringLiteral("One\nTwo\nThree"),
            QStringLiteral("One\nTwo \U0001F605\nThree \U0001F605"), 2},
        {0.75, HumanizeEmotion::skeptical, QStringLiteral("One \U0001F914\nTwo \U0001FAFF"),
            QStringLiteral("One \U0001F914\nTwo \U0001FAFF"), 0},
        {0.74, HumanizeEmotion::neutral, QStringLiteral("One\nTwo"), QStringLiteral("One\nTwo ") + smile, 1},
        {0.34, HumanizeEmotion::warm, QStringLiteral("One"), QStringLiteral("One"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        options.strength = c.strength;
        options.emotion = c.emotion;
        const auto result = engine.humanize(c.input, options);
        EXPECT_EQ(result.text, c.output);
        EXPECT_EQ(result.cueCount, c.cues);
    }
}

TEST(HumanizationEngine, SameInputGivesSameResult)
{
    // Phrases, contractions, misspellable words, list markers and surplus blank lines are mixed
    // here, so several steps act on one text under the default options.
    const QString text =
        QStringLiteral("Furthermore, it is important to note that we do not leverage numerous tools; we utilize "
                       "something robust because their team is probably right, and the plan looks definitely solid "
                       "through the quarter.\n\n\n- I am sure this demonstrates a game-changer, but we will see.\n"
                       "1) They are separate.");
    const auto first = engine.humanize(text, {});
    const auto second = engine.humanize(text, {});
    EXPECT_EQ(first, second);
    // The input is counted after trimming, the output on the finished text, so words added or
    // removed by the steps show up in the difference.
    EXPECT_EQ(first.inputWordCount, HumanizationEngine::wordCount(text.trimmed()));
    EXPECT_EQ(first.outputWordCount, HumanizationEngine::wordCount(first.text));
    EXPECT_GE(first.trace.size(), 4);
}

TEST(HumanizationOptions, CopyWithChangesOnlyWhatIsGiven)
{
    const HumanizationOptions base;
    const auto copy = base.copyWith({.useEmoji = false, .emotion = HumanizeEmotion::tired});
    // Only the two named fields change. Strength and the first two switches come from base, so
    // this literal also fixes their defaults: 0.65, on and on.
    EXPECT_EQ(copy, (HumanizationOptions{0.65, true, true, false, HumanizeEmotion::tired}));
    EXPECT_EQ(base.copyWith({}), base);
}
