/*
 * Checks how a post's title and goal, its source items and its draft text become a short ranked
 * list of tags. Raw text is normalised to one or two content words, scored by where it came from
 * and how often it occurs, then sorted and capped. The draft is read by a separate step that takes
 * a bounded head from the text document, and that head has to match what the whole plain text
 * would give. The last tests cover the strings built around the list: the clipboard text, the
 * signature of the inputs and the refresh messages.
 */
#include "writing/post_tag_suggestions.h"

#include "core/text.h"
#include "support/data_container_fixture.h"

#include <QTextDocument>
#include <gtest/gtest.h>

using namespace corvanta;

namespace {

Post post(const QString& title, std::optional<QString> goal = std::nullopt)
{
    Post p;
    p.title = title;
    p.goal = std::move(goal);
    return p;
}

SourceItem tagSource(
    QStringList tags, std::optional<QString> title = std::nullopt, std::optional<QString> note = std::nullopt)
{
    SourceItem item;
    item.tags = std::move(tags);
    item.title = std::move(title);
    item.userNote = std::move(note);
    return item;
}

} // namespace

TEST(PostTagSuggestions, NormalizesToOneOrTwoContentWords)
{
    // Case, punctuation and filler words go first, and then one or two words must be left. "How to
    // build a CLI tool" loses four words and keeps two, while three content words are refused
    // rather than shortened. Some pairs are refused as a whole, as "AI Tools" shows next to "ai
    // agents". The last two rows mark the length limit: 16 + 1 + 15 = 32 characters pass, 33 do
    // not.
    const std::pair<QString, std::optional<QString>> cases[] = {
        {QStringLiteral("AI-Agents"), QStringLiteral("ai agents")},
        {QStringLiteral("Social Media"), QStringLiteral("media")},
        {QStringLiteral("social-media"), QStringLiteral("media")},
        {QStringLiteral("General Post"), QStringLiteral("general")},
        {QStringLiteral("How to build a CLI tool"), QStringLiteral("cli tool")},
        {QStringLiteral("2024 / Recap!!"), QStringLiteral("recap")},
        {QStringLiteral("AI Tools"), std::nullopt},
        {QStringLiteral("ai_tool"), std::nullopt},
        {QStringLiteral("how to"), std::nullopt},
        {QStringLiteral("rust async tokio"), std::nullopt},
        {QStringLiteral("ab"), std::nullopt},
        {QString(16, u'a') + u' ' + QString(15, u'b'), QString(16, u'a') + u' ' + QString(15, u'b')},
        {QString(16, u'a') + u' ' + QString(16, u'b'), std::nullopt},
    };
    for (const auto& [raw, tag] : cases)
        EXPECT_EQ(normalizeSuggestedTag(raw), tag) << raw.toStdString();
}

TEST(PostTagSuggestions, TitleWordsComeBeforeTheirPairs)
{
    // Equal scores fall back to alphabetical order, and single words rank above pairs. "AI" and
    // "in" drop out before pairing, so "shipping agents" joins words that are not neighbours in
    // the title.
    EXPECT_EQ(suggestPostTags(post(QStringLiteral("Shipping AI agents in production")), {}),
        (QStringList{QStringLiteral("agents"), QStringLiteral("production"), QStringLiteral("shipping"),
            QStringLiteral("agents production"), QStringLiteral("shipping agents")}));
    // The goal holds the same two words in reverse, yet one pair comes back, not two.
    EXPECT_EQ(suggestPostTags(post(QStringLiteral("react hooks"), QStringLiteral("hooks react")), {}),
        (QStringList{QStringLiteral("hooks"), QStringLiteral("react"), QStringLiteral("react hooks")}));
    EXPECT_EQ(suggestPostTags(post(QStringLiteral("The 2024 update for all")), {}), QStringList());
}

TEST(PostTagSuggestions, SourceTagsWeighMostAndCountPerOccurrence)
{
    // Each source tag adds 4.5 whatever its case or outer spaces, so three make 13.5. "how to"
    // normalises to nothing and adds no suggestion.
    const QList<SourceItem> tagged{tagSource({QStringLiteral("Zeta")}),
        tagSource({QStringLiteral("zeta"), QStringLiteral("how to")}), tagSource({QStringLiteral(" ZETA ")})};
    // Three source tags score 13.5: above four title occurrences (11.2), below five (14.0).
    EXPECT_EQ(suggestPostTags(post(QStringLiteral("alpha alpha alpha alpha")), tagged),
        (QStringList{QStringLiteral("zeta"), QStringLiteral("alpha")}));
    EXPECT_EQ(suggestPostTags(post(QStringLiteral("alpha alpha alpha alpha alpha")), tagged),
        (QStringList{QStringLiteral("alpha"), QStringLiteral("zeta")}));

    // Ten tags of equal weight arrive in reverse alphabetical order. Sorting comes before the cap
    // of eight, so "juliet" and "kilo" fall off although they came in first.
    QList<SourceItem> ten;
    for (const char* tag : {"kilo", "juliet", "india", "hotel", "golf", "foxtrot", "echo", "delta", "charlie", "bravo"})
        ten.append(tagSource({QString::fromLatin1(tag)}));
    EXPECT_EQ(suggestPostTags(post(QString()), ten),
        (QStringList{QStringLiteral("bravo"), QStringLiteral("charlie"), QStringLiteral("delta"),
            QStringLiteral("echo"), QStringLiteral("foxtrot"), QStringLiteral("golf"), QStringLiteral("hotel"),
            QStringLiteral("india")}));
}

TEST(PostTagSuggestions, TextsAreCutAndCleanedBeforeScoring)
{
    // Thirty times six characters put "omega" at offset 180, where the cut for a source title no
    // longer lets it through whole.
    QString longTitle;
    for (int i = 0; i < 30; ++i)
        longTitle += QStringLiteral("alpha ");
    longTitle += QStringLiteral("omega");
    EXPECT_FALSE(suggestPostTags(post(QString()), {tagSource({}, longTitle)}).contains(QStringLiteral("omega")));
    // The short title shows that the same word does count when it is within reach, so the check
    // before it cannot pass merely because source titles are ignored.
    EXPECT_TRUE(suggestPostTags(post(QString()), {tagSource({}, QStringLiteral("alpha omega"))})
                    .contains(QStringLiteral("omega")));

    // 997 times two characters make 1994, so "kappa" ends at 1999 and "lambda" starts at 2000. The
    // draft has to be cut between the two, or "lambda" would show up as well. The single letters
    // give no tag of their own.
    QString draft;
    for (int i = 0; i < 997; ++i)
        draft += QStringLiteral("a ");
    EXPECT_EQ(suggestPostTags(post(QString()), {}, draft + QStringLiteral("kappa lambda")),
        QStringList{QStringLiteral("kappa")});

    // The link goes as a whole, so none of its words turn up, while Markdown marks are removed
    // around words that stay. Pairs are formed after that cleaning, which is how "see tokio"
    // reaches across the link and the "and".
    EXPECT_EQ(suggestPostTags(post(QString()), {},
                  QStringLiteral("See https://example.com/rust-async and **tokio** `runtime` (##notes)")),
        (QStringList{QStringLiteral("notes"), QStringLiteral("runtime"), QStringLiteral("see"), QStringLiteral("tokio"),
            QStringLiteral("runtime notes"), QStringLiteral("see tokio"), QStringLiteral("tokio runtime")}));
}

// The draft's part read for its tags is what the whole plain text, trimmed and cut, holds:
// leading blank lines and spaces are passed over, paragraphs and non-breaking spaces read as
// the plain text has them, and nothing past the bound is read.
TEST(PostTagSuggestions, TheDraftIsReadForItsTagsOnlyUpToTheBound)
{
    const struct {
        const char* name;
        QString text;
        qsizetype units;
    } cases[] = {
        {"empty", QString(), 16},
        {"blank", QStringLiteral("  \n\n \t "), 16},
        {"short", QStringLiteral("Kappa lambda"), 16},
        {"leading blank lines", QStringLiteral("\n\n   Kappa lambda mu nu xi omicron pi rho"), 16},
        {"paragraphs and a non-breaking space",
            QStringLiteral("Kappa\nlambda") + QChar(QChar::Nbsp) + QStringLiteral("mu\n\nnu xi omicron"), 64},
        {"cut at the bound", QStringLiteral("alpha beta gamma delta epsilon zeta eta theta iota"), 20},
        {"ends in whitespace within the bound", QStringLiteral(" alpha beta   \n\n"), 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument draft;
        // Each newline starts a new text block here, and Qt hands non-breaking spaces back as
        // ordinary ones in toPlainText. The head has to be read the same way for the two to match.
        draft.setPlainText(c.text);
        // The bound counts from the first character that is not blank. With five leading blanks
        // and 16 units the head must still reach "Kappa lambda mu"; counting the blanks would lose
        // five units of text.
        const QString head = draftTextForTags(draft, c.units);
        EXPECT_LE(head.size(), c.units);
        // Whitespace at its end scores nothing.
        EXPECT_EQ(trimText(head), trimText(cutToUnits(trimText(draft.toPlainText()), c.units)));
    }
}

TEST(PostTagSuggestions, ClipboardTextJoinsWithCommas)
{
    EXPECT_EQ(suggestedPostTagsClipboardText({QStringLiteral("a b"), QStringLiteral("c")}), QStringLiteral("a b, c"));
    EXPECT_EQ(suggestedPostTagsClipboardText({}), QString());
}

TEST(PostTagSuggestions, RefreshSignatureAndMessages)
{
    Post p = post(QStringLiteral("Launch"));
    p.id = QStringLiteral("p1");
    // The parts are joined by newlines in a fixed order: id, title, goal, text. A missing goal
    // still takes its line, so the draft text keeps its place as the fourth part.
    EXPECT_EQ(buildTagSuggestionSignature(p, QStringLiteral("text")), QStringLiteral("p1\nLaunch\n\ntext"));
    p.goal = QStringLiteral("grow");
    EXPECT_EQ(buildTagSuggestionSignature(p, QStringLiteral("text")), QStringLiteral("p1\nLaunch\ngrow\ntext"));

    // The second flag picks between the first two messages while the first flag is false. Once the
    // first is true, the backup wording wins even with the second set.
    EXPECT_EQ(tagRefreshMessage(false, true), QStringLiteral("Tags refreshed with AI"));
    EXPECT_EQ(tagRefreshMessage(false, false), QStringLiteral("Tags refreshed"));
    EXPECT_EQ(tagRefreshMessage(true, true), QStringLiteral("Tags refreshed with backup rules"));
}
