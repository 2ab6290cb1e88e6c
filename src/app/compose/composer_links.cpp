/*
 * Turns a platform key into a fixed web address and, for the few platforms whose address takes it,
 * puts the draft text into the query. Comparisons on the lower-cased key choose host, path and
 * query pairs, and one helper encodes these into a URL. No state is kept and nothing is opened
 * here.
 */
#include "compose/composer_links.h"

#include "core/text.h"

#include <QStringList>
#include <utility>
#include <vector>

namespace corvanta {

namespace {

using QueryPairs = std::vector<std::pair<QString, QString>>;

// HTML form encoding: everything but the unreserved characters percent-encoded in upper-case
// hex, a space as "+".
QByteArray formEncode(const QString& value)
{
    // A literal plus sign is already %2B at this point and a percent sign %25, so the replacement
    // touches encoded spaces only: "a b+c" becomes "a+b%2Bc".
    return QUrl::toPercentEncoding(value).replace("%20", "+");
}

QUrl composerUrl(const char* host, const char* path, const QueryPairs& query = {})
{
    QByteArray encoded = QByteArrayLiteral("https://") + host + path;
    if (!query.empty()) {
        QByteArrayList pairs;
        for (const auto& [key, value] : query) {
            QByteArray pair = formEncode(key);
            // An empty value leaves the bare key without "=", so an empty draft yields "?text".
            if (!value.isEmpty())
                pair += '=' + formEncode(value);
            pairs << pair;
        }
        encoded += '?' + pairs.join('&');
    }
    // The string is already percent-encoded and has to be parsed as such, or the escapes could be
    // read as plain text.
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

} // namespace

QString redditComposerTitle(const QString& text)
{
    constexpr qsizetype kMaxTitleUnits = 120;
    for (const QString& line : text.split(u'\n')) {
        // Trimming before the cut keeps leading blanks from using up the limit: "\n  Hello
        // \nworld" gives "Hello".
        const QString trimmed = trimText(line);
        if (!trimmed.isEmpty())
            return cutToUnits(trimmed, kMaxTitleUnits);
    }
    return QStringLiteral("Post idea");
}

std::optional<QUrl> composerUriForPlatform(const QString& platformKey, const QString& text)
{
    const QString key = platformKey.toLower();
    if (key == u"x")
        return composerUrl("x.com", "/intent/tweet", {{QStringLiteral("text"), text}});
    if (key == u"threads")
        return composerUrl("www.threads.net", "/intent/post", {{QStringLiteral("text"), text}});
    if (key == u"bluesky")
        return composerUrl("bsky.app", "/intent/compose", {{QStringLiteral("text"), text}});
    if (key == u"linkedin")
        return composerUrl("www.linkedin.com", "/article/new/");
    if (key == u"reddit")
        return composerUrl("www.reddit.com", "/submit",
            {{QStringLiteral("selftext"), QStringLiteral("true")}, {QStringLiteral("title"), redditComposerTitle(text)},
                {QStringLiteral("text"), text}});
    if (key == u"facebook")
        return composerUrl("www.facebook.com", "/");
    if (key == u"instagram")
        return composerUrl("www.instagram.com", "/create/select/");
    if (key == u"xiaohongshu")
        return composerUrl(
            "creator.xiaohongshu.com", "/publish/publish", {{QStringLiteral("source"), QStringLiteral("official")}});
    if (key == u"youtube")
        return composerUrl("studio.youtube.com", "/");
    if (key == u"substack")
        return composerUrl("substack.com", "/home");
    if (key == u"medium")
        return composerUrl("medium.com", "/new-story");
    return std::nullopt;
}

} // namespace corvanta
