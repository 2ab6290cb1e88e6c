/*
 * Lets a text through as a URL if, once trimmed, it parses strictly, has the scheme http or https
 * and names a host.
 */
#include "core/external_link.h"

#include "core/text.h"

namespace corvanta {

std::optional<QUrl> safeExternalWebUrl(const QString& text)
{
    const QString trimmed = trimText(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    // StrictMode rejects malformed text, where the default mode would try to repair it.
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    if (url.host().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace corvanta
