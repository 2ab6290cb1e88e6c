/*
 * Checks the steps that turn a fetched link into a title, a body text and a summary. Bytes are
 * decoded by the charset in the header, then HTML or plain text is reduced to clean paragraphs,
 * and the title and summary are chosen from what is there. Everything works on values passed in,
 * so no network is involved.
 */
#include "sources/link_content_extraction.h"

#include "support/test_printing.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

const QString kUrl = QStringLiteral("https://news.example.org/a");

TEST(LinkTextFunctions, NormaliseEntitiesAndWhiteSpace)
{
    // &amp; is decoded before &lt;, so the doubly escaped &amp;lt; ends as a plain <. The numeric
    // entity 8217 is left as it stands, while 39 becomes an apostrophe.
    EXPECT_EQ(decodeHtmlEntities(QStringLiteral("&amp;lt; &#8217; &quot;q&quot; &apos;a&#39;")),
        QStringLiteral("< &#8217; \"q\" 'a'"));
    // \r\n counts as one line break and a lone \r as one too. The four in a row shrink to a single
    // blank line, and the two &nbsp; to one space.
    EXPECT_EQ(normalizeTextBlock(QStringLiteral("  a \t\f b  \r\n  c\r\r\r\rd&nbsp;&nbsp;e ")),
        QStringLiteral("a b\nc\n\nd e"));
    EXPECT_EQ(normalizeInlineText(QStringLiteral(" x\n y ")), QStringLiteral("x y"));
    EXPECT_EQ(normalizeInlineText(QStringLiteral(" \n ")), std::nullopt);
    // The first 240 characters are 237 letters and three spaces. The spaces are trimmed before the
    // dots are added, so no gap is left in front of them.
    EXPECT_EQ(truncateText(QString(237, QLatin1Char('a')) + QStringLiteral("   bcd"), 240),
        QString(237, QLatin1Char('a')) + QStringLiteral("..."));
    EXPECT_EQ(truncateText(QStringLiteral("  short "), 240), QStringLiteral("short"));
    EXPECT_EQ(hostLabel(kUrl), QStringLiteral("news.example.org"));
    EXPECT_EQ(hostLabel(QStringLiteral("  ")), std::nullopt);
}

TEST(LinkTextFunctions, DecodeTheBodyByItsCharset)
{
    // The byte E9 is é in Latin-1 but not valid UTF-8 on its own, so decoding with the wrong
    // charset changes the result.
    const QByteArray latin1("caf\xe9");
    const QByteArray utf8("caf\xc3\xa9");
    struct Case {
        QByteArray bytes;
        std::optional<QString> header;
        QString text;
    };
    const std::vector<Case> cases{
        {latin1, QStringLiteral("text/html; charset=ISO-8859-1"), QString::fromUtf8("café")},
        {latin1, QStringLiteral("text/html;charset=latin1"), QString::fromUtf8("café")},
        {utf8, QStringLiteral("text/html; charset=utf-8"), QString::fromUtf8("café")},
        {utf8, std::nullopt, QString::fromUtf8("café")},
        // No codec by that name: lenient UTF-8, the stray byte becomes a replacement character.
        {latin1, QStringLiteral("text/html; charset=windows-1252"), QString::fromUtf8("caf\xef\xbf\xbd")},
        // Strict ASCII fails on the high byte and falls back to lenient UTF-8.
        {utf8, QStringLiteral("text/plain; charset=us-ascii"), QString::fromUtf8("café")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeLinkBody(c.bytes, c.header), c.text) << c.header.value_or(QStringLiteral("-")).toStdString();
    // Parameters after the semicolon are cut, and the rest is trimmed and put in lower case.
    // Without a header the answer is an empty string, not nullopt.
    EXPECT_EQ(linkContentType(QStringLiteral(" Text/HTML ; charset=x")), QStringLiteral("text/html"));
    EXPECT_EQ(linkContentType(std::nullopt), QString());
}

TEST(HtmlExtraction, TakesTitleFromTheFirstSourceThatHasOne)
{
    struct Case {
        QString html;
        std::optional<QString> itemTitle;
        QString url;
        QString title;
    };
    // A blank source counts as missing, so the search moves on: the title element, a meta title,
    // the item's own title, the host and at last a fixed label. Meta attributes may come in either
    // order, with either kind of quotes.
    const std::vector<Case> cases{
        {QStringLiteral("<title> A &amp; B </title>"), std::nullopt, kUrl, QStringLiteral("A & B")},
        {QStringLiteral("<title> </title><meta content=\"Og first\" property=\"og:title\">"), std::nullopt, kUrl,
            QStringLiteral("Og first")},
        {QStringLiteral("<meta name='twitter:title' data-x='1' content='Name first'>"), std::nullopt, kUrl,
            QStringLiteral("Name first")},
        {QStringLiteral("<p>x</p>"), QStringLiteral("  Item  "), kUrl, QStringLiteral("Item")},
        {QStringLiteral("<p>x</p>"), QStringLiteral(" "), kUrl, QStringLiteral("news.example.org")},
        {QStringLiteral("<p>x</p>"), std::nullopt, QString(), QStringLiteral("Link preview")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(extractReadableHtmlContent(c.html, c.itemTitle, c.url).title, c.title) << c.html.toStdString();

    // The 240th character is a space, which is trimmed, so 239 letters remain before the dots.
    const QString longTitle = QString(239, QLatin1Char('t')) + QStringLiteral("  ") + QString(60, QLatin1Char('u'));
    EXPECT_EQ(extractReadableHtmlContent(
                  QStringLiteral("<title>") + longTitle + QStringLiteral("</title>"), std::nullopt, kUrl)
                  .title,
        QString(239, QLatin1Char('t')) + QStringLiteral("..."));
}

TEST(HtmlExtraction, CleansTheFirstArticleElementIntoParagraphs)
{
    // The script goes together with its content, otherwise the paragraph inside its string would
    // leak into the text. Entities are decoded after the tags are removed, which is why the
    // escaped <para> survives as text.
    const QString page = QStringLiteral(
        "<html><head><title>T</title><style>p{}</style></head>"
        "<body><nav>Menu</nav><main><h1>Heading</h1><p>First &amp;lt;para&gt;</p>"
        "<script>var x = "
        "'<p>no</p>';</script><p>Second<br/>line</p><p>Third</p></main><footer>Foot</footer></body></html>");
    const ExtractedLinkContent out = extractReadableHtmlContent(page, std::nullopt, kUrl);
    // body opens before main, so the whole body is the article.
    EXPECT_EQ(out.content, QStringLiteral("Menu Heading\nFirst <para>\nSecond\nline\nThird\n\nFoot"));
    // The only blank line stands before Foot, so the text has two paragraphs and the summary takes
    // both.
    EXPECT_EQ(out.summary, out.content) << "two paragraphs: both";

    const QString withMeta = QStringLiteral("<meta name=\"description\" content=\"Described "
                                            "here\"><article><p>One</p>\n\n<p>Two</p>\n\n<p>Three</p></article>");
    EXPECT_EQ(extractReadableHtmlContent(withMeta, std::nullopt, kUrl).summary, QStringLiteral("Described here"));
    // Two <br> and a line break also make a paragraph border, so Two b is the third paragraph and
    // stays out of the summary. In the page before, the meta description wins over the paragraphs.
    const QString paragraphs = QStringLiteral("<article>One\n\n\nTwo<br><br>\nTwo b\n\nThree</article>");
    EXPECT_EQ(extractReadableHtmlContent(paragraphs, std::nullopt, kUrl).summary, QStringLiteral("One\n\nTwo"));

    const QString huge = QStringLiteral("<body>") + QString(30000, QLatin1Char('w')) + QStringLiteral("</body>");
    const ExtractedLinkContent big = extractReadableHtmlContent(huge, std::nullopt, kUrl);
    // The limits count the kept text alone; the three dots come on top.
    EXPECT_EQ(big.content.size(), kLinkContentLimit + 3);
    EXPECT_EQ(big.summary.size(), kLinkSummaryLimit + 3);
}

TEST(PlainTextExtraction, TitlesByItemHostOrFallback)
{
    // Plain text gets the same entity decoding and blank-line folding as HTML, and its summary is
    // again the first two paragraphs.
    const ExtractedLinkContent out =
        extractPlainTextContent(QStringLiteral("a &amp;lt; b\n\n\n\nsecond\n\nthird"), std::nullopt, kUrl);
    EXPECT_EQ(out.title, QStringLiteral("news.example.org"));
    EXPECT_EQ(out.content, QStringLiteral("a < b\n\nsecond\n\nthird"));
    EXPECT_EQ(out.summary, QStringLiteral("a < b\n\nsecond"));
    // This URL yields no host, so the fixed label is used; it differs from the one for HTML.
    EXPECT_EQ(extractPlainTextContent(QStringLiteral("x"), std::nullopt, QStringLiteral("::")).title,
        QStringLiteral("Text preview"));
}

} // namespace
} // namespace corvanta
