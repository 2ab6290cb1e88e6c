/*
 * Checks the post link typed in when confirming an assisted publish, and words that dialog's
 * title.
 */
#include "publishing/assisted_publish_confirm.h"

#include "core/text.h"
#include "publishing/assisted_publish_policy.h"

#include <QUrl>

namespace corvanta {

std::optional<QString> assistedPublishExternalUrlError(const QString& text)
{
    const QString trimmed = trimText(text);
    // Blank text is no error, which makes the link optional.
    if (trimmed.isEmpty())
        return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == u"https" || scheme == u"http") && !trimText(url.host()).isEmpty())
        return std::nullopt;
    return QStringLiteral("Enter a valid http(s) post URL.");
}

QString assistedPublishConfirmTitle(const QString& platform)
{
    return QStringLiteral("Confirm ") + assistedPublishPolicyForPlatform(platform).label + QStringLiteral(" post");
}

} // namespace corvanta
