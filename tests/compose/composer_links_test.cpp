/*
 * Checks the compose addresses built for each platform key, and the title derived for Reddit
 * posts. Both tests go through a small helper that flattens the optional URL to a string, so a
 * rejected key and a built address are compared in the same way.
 */
#include "compose/composer_links.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

QString address(const QString& key, const QString& text)
{
    const auto url = composerUriForPlatform(key, text);
    return url ? QString::fromLatin1(url->toEncoded()) : QStringLiteral("<none>");
}

TEST(ComposerLinksTest, AddressPerPlatformKey)
{
    struct Case {
        const char* key;
        const char* text;
        const char* expected;
    };
    // Keys match regardless of case ("X" works like "x") but are not trimmed, so " x" yields no
    // address. Rows with "ignored" expect a fixed page without the text.
    const Case cases[] = {
        {"x", "Fish & chips today", "https://x.com/intent/tweet?text=Fish+%26+chips+today"},
        {"X", "hi", "https://x.com/intent/tweet?text=hi"},
        {"threads", "a/b?c=d", "https://www.threads.net/intent/post?text=a%2Fb%3Fc%3Dd"},
        {"bluesky", "caf\xc3\xa9 ~ok_-.", "https://bsky.app/intent/compose?text=caf%C3%A9+~ok_-."},
        {"linkedin", "ignored", "https://www.linkedin.com/article/new/"},
        {"facebook", "ignored", "https://www.facebook.com/"},
        {"instagram", "ignored", "https://www.instagram.com/create/select/"},
        {"xiaohongshu", "ignored", "https://creator.xiaohongshu.com/publish/publish?source=official"},
        {"youtube", "ignored", "https://studio.youtube.com/"},
        {"substack", "ignored", "https://substack.com/home"},
        {"medium", "ignored", "https://medium.com/new-story"},
        // An empty value is written as a bare key.
        {"x", "", "https://x.com/intent/tweet?text"},
        {" x", "hi", "<none>"},
        {"x ", "hi", "<none>"},
        {"mastodon", "hi", "<none>"},
        {"", "hi", "<none>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(address(QString::fromUtf8(c.key), QString::fromUtf8(c.text)), QString::fromLatin1(c.expected))
            << c.key << " / " << c.text;
}

TEST(ComposerLinksTest, RedditTakesTitleFromFirstNonBlankLineAndKeepsWholeText)
{
    // The title skips the blank first line and is trimmed, while text keeps the newlines as %0A
    // and each space as +.
    EXPECT_EQ(address("reddit", "\n   A few words here  \nbody"),
        "https://www.reddit.com/submit?selftext=true&title=A+few+words+here&text=%0A+++A+few+words+here++%0Abody");
    EXPECT_EQ(redditComposerTitle(" \n\t\n  "), "Post idea");
    EXPECT_EQ(redditComposerTitle(""), "Post idea");

    const QString longLine(200, u'a');
    EXPECT_EQ(redditComposerTitle(longLine), QString(120, u'a'));
    // Only the title is capped at 120; the text parameter still carries all 200 characters.
    const QUrl url = *composerUriForPlatform("Reddit", longLine);
    EXPECT_TRUE(url.query(QUrl::FullyEncoded).endsWith("&text=" + longLine));

    // A cut that would end inside a surrogate pair ends before it.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // The emoji fills UTF-16 units 119 and 120, so a plain cut at 120 would keep half of it; the
    // title stops at 119.
    const QString straddling = QString(119, u'b') + emoji + "tail";
    EXPECT_EQ(redditComposerTitle(straddling), QString(119, u'b'));
}

} // namespace
