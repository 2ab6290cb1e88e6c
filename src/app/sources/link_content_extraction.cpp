/*
 * Reduces a page or a plain text to a title, a summary and a bounded content with regular
 * expressions. For HTML, the title and description are searched in the whole page, while the
 * content comes from extractArticleHtml and then cleanHtmlToText; plain text only passes through
 * normalizeTextBlock. Both paths end in buildSummary and truncateText. decodeLinkBody and
 * linkContentType work on the raw response, turning its bytes and header into the text and media
 * type.
 */
#include "sources/link_content_extraction.h"

#include "core/text.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

namespace corvanta {

namespace {

using RX = QRegularExpression;
constexpr auto CI = QRegularExpression::CaseInsensitiveOption;

// Makes a blank text count as absent, so the title fallbacks need to test only for a missing
// value.
std::optional<QString> presentTrimmed(const std::optional<QString>& s)
{
    if (!s)
        return std::nullopt;
    const QString t = s->trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

// Malformed sequences become replacement characters, so decoding has no failure case.
QString lenientUtf8(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes);
}

} // namespace

// Only these seven spellings are decoded; another entity, such as "&copy;", stays as written.
// "&nbsp;" becomes an ordinary space, which normalizeTextBlock can then collapse.
QString decodeHtmlEntities(QString s)
{
    s.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    s.replace(QLatin1String("&amp;"), QLatin1String("&"));
    s.replace(QLatin1String("&quot;"), QLatin1String("\""));
    s.replace(QLatin1String("&#39;"), QLatin1String("'"));
    s.replace(QLatin1String("&apos;"), QLatin1String("'"));
    s.replace(QLatin1String("&lt;"), QLatin1String("<"));
    s.replace(QLatin1String("&gt;"), QLatin1String(">"));
    return s;
}

QString normalizeTextBlock(const QString& input)
{
    // \\v would be every vertical space in these patterns, line feeds included.
    static const RX spaces(QStringLiteral("[ \\t\\f\\x0B]+"));
    static const RX aroundBreak(QStringLiteral(" *\\n *"));
    static const RX manyBreaks(QStringLiteral("\\n{3,}"));
    QString s = decodeHtmlEntities(input);
    // The pair goes first, or "\r\n" would turn into two line breaks.
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    s.replace(spaces, QStringLiteral(" "));
    // Spaces beside breaks go before the breaks are counted, since a line of spaces would split a
    // run. "a\n \n \nb" becomes "a\n\n\nb" here and "a\n\nb" in the next step.
    s.replace(aroundBreak, QStringLiteral("\n"));
    s.replace(manyBreaks, QStringLiteral("\n\n"));
    return s.trimmed();
}

std::optional<QString> normalizeInlineText(const std::optional<QString>& s)
{
    if (!s)
        return std::nullopt;
    QString t = normalizeTextBlock(*s);
    t.replace(QLatin1Char('\n'), QLatin1Char(' '));
    t = t.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

QString truncateText(const QString& s, int max)
{
    const QString t = s.trimmed();
    if (t.size() <= max)
        return t;
    // The dots come on top of the limit: with max 6, "hello world" is cut to "hello ", loses its
    // trailing space and returns as "hello...", 8 units long.
    QString cut = cutToUnits(t, max);
    while (!cut.isEmpty() && cut.back().isSpace())
        cut.chop(1);
    return cut + QStringLiteral("...");
}

std::optional<QString> hostLabel(const QString& url)
{
    if (url.trimmed().isEmpty())
        return std::nullopt;
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid())
        return std::nullopt;
    // A valid address without a host, such as a relative path, gives nothing, so the caller moves
    // on to its fixed title.
    return presentTrimmed(parsed.host());
}

// A preferred text that is not blank wins. Otherwise the first two paragraphs are taken, so
// "A\n\nB\n\nC" gives "A\n\nB".
QString buildSummary(const QString& text, const std::optional<QString>& preferred)
{
    static const RX paragraphBreak(QStringLiteral("\\n{2,}"));
    QString summary = preferred ? normalizeTextBlock(*preferred) : QString();
    if (summary.isEmpty()) {
        QStringList pieces;
        for (const QString& piece : text.split(paragraphBreak)) {
            const QString t = piece.trimmed();
            if (!t.isEmpty())
                pieces.append(t);
            // Blank pieces were not appended, so they do not use up one of the two places.
            if (pieces.size() == 2)
                break;
        }
        summary = pieces.join(QStringLiteral("\n\n"));
    }
    if (summary.isEmpty())
        summary = text;
    return truncateText(summary, kLinkSummaryLimit);
}

std::optional<QString> extractHtmlTitle(const QString& html)
{
    static const RX title(QStringLiteral("<title[^>]*>([\\s\\S]*?)</title>"), CI);
    const auto m = title.match(html);
    if (!m.hasMatch())
        return std::nullopt;
    return normalizeInlineText(m.captured(1));
}

std::optional<QString> extractMetaContent(const QString& html, const QStringList& keys)
{
    // The order of the keys is the priority: an earlier key wins wherever its tag stands in the
    // page. Each key is tried with the attributes in both orders, and "[^>]+" keeps the two
    // attributes inside one tag.
    for (const QString& key : keys) {
        // The keys are fixed words and colons, so they go into the pattern as they are.
        const RX valueFirst(
            QStringLiteral("content=[\"']([^\"']+)[\"'][^>]+(?:name|property)=[\"']") + key + QStringLiteral("[\"']"),
            CI);
        const RX nameFirst(
            QStringLiteral("(?:name|property)=[\"']") + key + QStringLiteral("[\"'][^>]+content=[\"']([^\"']+)[\"']"),
            CI);
        for (const RX* rx : {&valueFirst, &nameFirst}) {
            const auto m = rx->match(html);
            if (!m.hasMatch())
                continue;
            // A value that is blank after normalizing does not end the search; the next pattern or
            // key is tried.
            if (auto value = normalizeInlineText(m.captured(1)))
                return value;
        }
    }
    return std::nullopt;
}

QString extractArticleHtml(const QString& html)
{
    static const RX article(QStringLiteral("<(main|article|body)[^>]*>([\\s\\S]*?)</\\1>"), CI);
    const auto m = article.match(html);
    // Without a closed element of these names the whole input goes on, so a fragment still yields
    // text.
    return m.hasMatch() ? m.captured(2) : html;
}

QString cleanHtmlToText(const QString& html)
{
    static const RX hidden(
        QStringLiteral("<(script|style|noscript|svg|iframe|template|head)[^>]*>[\\s\\S]*?</\\1>"), CI);
    static const RX blockEnd(
        QStringLiteral("</(p|div|section|article|main|aside|header|footer|li|ul|ol|h1|h2|h3|h4|h5|h6|"
                       "blockquote|pre|br|tr|td)>"),
        CI);
    static const RX lineBreak(QStringLiteral("<br\\s*/?>"), CI);
    static const RX anyTag(QStringLiteral("<[^>]+>"));
    QString s = html;
    // Hidden elements go first and with their content, because removing only their tags would
    // leave scripts and styles as words. Block ends must become breaks before the general tag
    // pattern removes them.
    s.replace(hidden, QStringLiteral(" "));
    s.replace(blockEnd, QStringLiteral("\n"));
    s.replace(lineBreak, QStringLiteral("\n"));
    s.replace(anyTag, QStringLiteral(" "));
    // Entities are decoded after the tags are gone, so an escaped tag stays as text:
    // "<p>One</p><p>Two &lt;b&gt;</p>" ends as "One\nTwo <b>".
    return normalizeTextBlock(s);
}

ExtractedLinkContent extractReadableHtmlContent(
    const QString& html, const std::optional<QString>& itemTitle, const QString& url)
{
    // The page's own title is preferred, then its meta titles, the item's title, the host and a
    // fixed label.
    std::optional<QString> title = extractHtmlTitle(html);
    if (!title)
        title = extractMetaContent(html, {QStringLiteral("og:title"), QStringLiteral("twitter:title")});
    if (!title)
        title = presentTrimmed(itemTitle);
    if (!title)
        title = hostLabel(url);
    const QString chosenTitle = truncateText(title.value_or(QStringLiteral("Link preview")), kLinkTitleLimit);
    const std::optional<QString> description = extractMetaContent(
        html, {QStringLiteral("description"), QStringLiteral("og:description"), QStringLiteral("twitter:description")});
    const QString text = cleanHtmlToText(extractArticleHtml(html));
    return {chosenTitle, buildSummary(text, description), truncateText(text, kLinkContentLimit)};
}

ExtractedLinkContent extractPlainTextContent(
    const QString& body, const std::optional<QString>& itemTitle, const QString& url)
{
    const QString text = normalizeTextBlock(body);
    // A plain text has no title of its own to search, so the item's title comes first.
    std::optional<QString> title = presentTrimmed(itemTitle);
    if (!title)
        title = hostLabel(url);
    const QString chosenTitle = truncateText(title.value_or(QStringLiteral("Text preview")), kLinkTitleLimit);
    return {chosenTitle, buildSummary(text, std::nullopt), truncateText(text, kLinkContentLimit)};
}

QString linkContentType(const std::optional<QString>& header)
{
    if (!header)
        return QString();
    // "Text/HTML; charset=utf-8" gives "text/html".
    return header->section(QLatin1Char(';'), 0, 0).trimmed().toLower();
}

QString decodeLinkBody(const QByteArray& bytes, const std::optional<QString>& contentTypeHeader)
{
    static const RX charsetRx(QStringLiteral("charset=([A-Za-z0-9_\\-]+)"), CI);
    static const QStringList latin1Names{QStringLiteral("iso-8859-1"), QStringLiteral("iso8859-1"),
        QStringLiteral("iso_8859-1"), QStringLiteral("latin1"), QStringLiteral("latin-1"), QStringLiteral("l1"),
        QStringLiteral("iso-ir-100"), QStringLiteral("ibm819"), QStringLiteral("cp819"), QStringLiteral("csisolatin1"),
        QStringLiteral("iso_8859-1_1987")};
    static const QStringList asciiNames{QStringLiteral("us-ascii"), QStringLiteral("ascii"), QStringLiteral("us"),
        QStringLiteral("iso-ir-6"), QStringLiteral("ibm367"), QStringLiteral("cp367"), QStringLiteral("csascii"),
        QStringLiteral("iso646-us")};
    const auto m = charsetRx.match(contentTypeHeader.value_or(QString()));
    // A missing header or charset leaves an empty name, which is in neither list, so the body is
    // read as UTF-8.
    const QString charset = m.hasMatch() ? m.captured(1).trimmed().toLower() : QString();
    if (latin1Names.contains(charset))
        return QString::fromLatin1(bytes); // every byte is a Latin-1 character
    if (asciiNames.contains(charset)) {
        for (const char c : bytes) {
            // The cast matters where char is signed: the byte 0xE9 would be -23 and pass as ASCII.
            // One byte above 0x7f moves the whole body to UTF-8.
            if (static_cast<unsigned char>(c) > 0x7f)
                return lenientUtf8(bytes);
        }
        return QString::fromLatin1(bytes);
    }
    return lenientUtf8(bytes);
}

} // namespace corvanta
