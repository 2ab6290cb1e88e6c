/*
 * Checks how a platform key is turned into a policy and how a text is then fitted to that policy's
 * character limit. Lengths are counted in UTF-16 units, and a word or mid-word cut ends in a
 * one-unit ellipsis that counts towards the limit. Platforms without a limit get their text back
 * trimmed, and the limited ones a cut near a word end. The x platform first tries to go back to a
 * whole sentence and falls back to the word cut.
 */
#include "writing/platform_variant_policy.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

const QChar kEllipsis(0x2026);

QString repeatWord(const QString& word, int times)
{
    QStringList words;
    for (int i = 0; i < times; ++i)
        words.append(word);
    return words.join(u' ');
}

// A sentence of exactly `length` units ending in a full stop.
QString sentenceOf(int length)
{
    // Needs a length of at least 1. The letters hold no space or end mark, so a sentence can end
    // at the full stop alone.
    return QString(length - 1, u'a') + u'.';
}

} // namespace

TEST(PlatformVariantPolicyTest, LooksUpNormalisedKeysAndFallsBackToNoLimit)
{
    EXPECT_EQ(
        platformVariantPolicy(QStringLiteral(" X ")).toJson(), platformVariantPolicy(QStringLiteral("x")).toJson());
    EXPECT_EQ(platformVariantCharLimit(QStringLiteral("LinkedIn")), 3000);
    EXPECT_EQ(platformVariantCharLimit(QStringLiteral("substack")), std::nullopt);

    const PlatformVariantPolicy other = platformVariantPolicy(QStringLiteral(" Mastodon "));
    EXPECT_EQ(other.platform, QStringLiteral("mastodon"));
    EXPECT_EQ(other.charLimit, std::nullopt);
    EXPECT_EQ(other.humanizeBoost, 0.0);
    EXPECT_TRUE(other.styleNotes.isEmpty());
    // Without a limit the char_limit key is left out, not written as null.
    EXPECT_EQ(other.toJson().dump(), R"({"platform":"mastodon","humanize_boost":0.0,"style_notes":[]})");

    EXPECT_EQ(platformVariantPolicy(QStringLiteral("x")).toJson().dump(),
        R"({"platform":"x","char_limit":280,"humanize_boost":0.15,"style_notes":["one or two sharp sentences, no buildup",)"
        R"("no hashtags unless the post is explicitly about one","open with the claim, not a windup"]})");
    const QStringList reddit = platformVariantPolicy(QStringLiteral("reddit")).styleNotes;
    ASSERT_EQ(reddit.size(), 8);
    EXPECT_EQ(reddit[4], QStringLiteral("no marketing speak, no \"key takeaway\", no \"let me know your thoughts\""));
    EXPECT_TRUE(platformVariantPolicy(QStringLiteral("youtube")).styleNotes[1].contains(QChar(0x2014)));
}

TEST(PlatformVariantPolicyTest, CutsToTheLimitAtAWordBoundary)
{
    // Unlimited platforms are only trimmed.
    const QString longText = repeatWord(QStringLiteral("word"), 3000);
    EXPECT_EQ(
        enforcePlatformVariantLimit(QStringLiteral("substack"), QStringLiteral("  ") + longText + u' '), longText);
    EXPECT_EQ(enforcePlatformVariantLimit(QStringLiteral("Medium"), longText), longText);

    const QString fits = QString(500, u'a');
    EXPECT_EQ(enforcePlatformVariantLimit(QStringLiteral("threads"), fits), fits);

    // 501 units of words: cut before the last space within the first 499, plus the ellipsis.
    const QString words = (repeatWord(QStringLiteral("abcd"), 101)).left(501);
    // A hundred whole words with the spaces between them take 499 units. A space and a lone "a"
    // follow, so the input is one unit over the limit of 500.
    const QString cut = enforcePlatformVariantLimit(QStringLiteral("threads"), words);
    EXPECT_LE(cut.size(), 500);
    EXPECT_TRUE(cut.endsWith(kEllipsis));
    EXPECT_TRUE(cut.chopped(1).endsWith(QStringLiteral("abcd")));
    EXPECT_TRUE(words.startsWith(cut.chopped(1) + u' '));

    // The last space lies more than 48 units back: the cut runs through the word.
    const QString farSpace = QStringLiteral("a ") + QString(600, u'b');
    // The kept 499 units are "a " and 497 letters, and the ellipsis is the 500th. A cut at the
    // space would have left a single letter.
    EXPECT_EQ(enforcePlatformVariantLimit(QStringLiteral("threads"), farSpace), farSpace.left(499) + kEllipsis);

    // One word longer than the limit.
    EXPECT_EQ(
        enforcePlatformVariantLimit(QStringLiteral("bluesky"), QString(400, u'z')), QString(299, u'z') + kEllipsis);
}

TEST(PlatformVariantPolicyTest, NeverSplitsASurrogatePairAtTheCut)
{
    // 298 units, then an emoji whose high surrogate is unit 299: the cut keeps 298.
    const QString text = QString(298, u'a') + QStringLiteral("\U0001F600") + QString(10, u'b');
    // The ellipsis takes one of the 300 units and leaves 299. Unit 299 is the first half of the
    // emoji, so it goes too, and the result is 299 units long.
    const QString cut = enforcePlatformVariantLimit(QStringLiteral("bluesky"), text);
    EXPECT_EQ(cut, QString(298, u'a') + kEllipsis);
    EXPECT_FALSE(cut.at(cut.size() - 2).isHighSurrogate());
}

TEST(PlatformVariantPolicyTest, RepairsXTextsToWholeSentences)
{
    const QString first = sentenceOf(100);
    // 250 units ending in the ellipsis, last whole sentence 100 units in.
    const QString clipped = first + u' ' + QString(145, u'c') + QStringLiteral(" …");
    // 100 for the sentence, 1 for the space, 145 for the run and 2 for " …" make 248. That is
    // under the limit of 280, so the trailing ellipsis, not the length, brings on the repair.
    ASSERT_EQ(clipped.size(), 248);
    EXPECT_EQ(enforcePlatformVariantLimit(QStringLiteral("x"), clipped), first);

    // Last sentence too short (under 80 units): the text without the ellipsis.
    const QString shortFirst = sentenceOf(40) + u' ' + QString(200, u'c');
    EXPECT_EQ(enforcePlatformVariantLimit(QStringLiteral("x"), shortFirst + QStringLiteral("...")), shortFirst);

    // Finished sentences within the limit come back unchanged.
    for (const QString& done : {QString(QStringLiteral("Why not?")), QString(QStringLiteral("He said \"stop.\")")),
             QString(QStringLiteral("a b c d"))}) {
        // A missing end mark alone changes nothing: "a b c d" has none, but it is short and does
        // not end in an ellipsis.
        EXPECT_EQ(enforcePlatformVariantLimit(QStringLiteral("X"), done), done);
    }

    // 400 units with sentences: back to the last sentence that ends within 280.
    const QString a = sentenceOf(150);
    const QString b = sentenceOf(100);
    const QString long400 = a + u' ' + b + u' ' + sentenceOf(148);
    ASSERT_EQ(long400.size(), 400);
    EXPECT_EQ(enforcePlatformVariantLimit(QStringLiteral("x"), long400), a + u' ' + b);

    // No sentence of at least 80 units within the limit: the word cut applies.
    const QString noSentence = sentenceOf(20) + u' ' + repeatWord(QStringLiteral("word"), 100);
    // The input has 520 units: 20 for the sentence, 1 for the space and 499 for the words. Going
    // back to the sentence would throw nearly all of it away.
    const QString cut = enforcePlatformVariantLimit(QStringLiteral("x"), noSentence);
    EXPECT_TRUE(cut.endsWith(kEllipsis));
    EXPECT_LE(cut.size(), 280);
}

TEST(PlatformVariantPolicyTest, TrimToCompleteSentenceNeedsHalfTheLimitUpTo80)
{
    EXPECT_EQ(_trimToCompleteSentence(QStringLiteral("Short. Then more"), 280), std::nullopt);
    // The search goes back to the last end mark, so "Fine!" is kept along with "Ok.". The same
    // nine units are turned down below, where the third argument is left at its default.
    EXPECT_EQ(_trimToCompleteSentence(QStringLiteral("Ok. Fine! More"), 16, false), QStringLiteral("Ok. Fine!"));
    EXPECT_EQ(_trimToCompleteSentence(QStringLiteral("Ok. Fine! More"), 16), std::nullopt);
    EXPECT_EQ(_repairXClippedText(QString(), 280), QString());
}

TEST(PlatformVariantPolicyTest, LimitMessagesNameThePlatform)
{
    struct Case {
        const char* platform;
        int length;
        int limit;
        const char* expected;
    };
    const Case cases[] = {
        {" X ", 301, 280, "X variant is 301/280 chars. Shorten before publish."},
        {"linkedin", 3100, 3000, "linkedin variant is 3100/3000 chars. Shorten before publish."},
        {"THREADS", 501, 500, "Threads variant is 501/500 chars. Shorten before publish."},
        {"xiaohongshu", 1001, 1000, "Xiaohongshu variant is 1001/1000 chars. Shorten before publish."},
        {"  ", 10, 5, "This variant is 10/5 chars. Shorten before publish."},
        {" %1 ", 2, 1, "%1 variant is 2/1 chars. Shorten before publish."},
    };
    // The "%1" row guards the way the message is put together: if the platform name were inserted
    // first and the numbers by later arg() calls, its "%1" would be taken for a placeholder and
    // replaced.
    for (const Case& c : cases)
        EXPECT_EQ(platformVariantLimitMessage(c.length, c.limit, QString::fromUtf8(c.platform)),
            QString::fromUtf8(c.expected))
            << c.platform;
}
