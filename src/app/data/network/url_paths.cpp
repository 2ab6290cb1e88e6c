/*
 * Prepares the text pieces of a URL: a base without trailing slashes and escaped path segments.
 */
#include "data/network/url_paths.h"

#include <QUrl>

namespace corvanta {

QString stripTrailingSlashes(const QString& baseUrl)
{
    QString out = baseUrl;
    while (out.endsWith(QLatin1Char('/')))
        out.chop(1);
    return out;
}

QString encodePathSegment(const QString& value)
{
    // Percent-encoded output is pure ASCII, so Latin-1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace corvanta
