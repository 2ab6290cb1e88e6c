/*
 * Pure helpers around a post's cover image: whether there is one, which source version is in use,
 * and how picked image bytes become a data URI. Nothing here reads files or decodes an image. The
 * type in a data URI comes from the file name alone.
 */
#include "writing/cover_rules.h"

#include "core/text.h"

namespace corvanta {

bool postHasCover(const Post& post)
{
    // The left-out flag is enough by itself, so a post loaded without its image data still counts
    // as covered.
    return post.coverImageDataLeftOut || !post.coverImageDataUri.value_or(QString()).isEmpty() ||
        !post.coverImageUrl.value_or(QString()).isEmpty();
}

bool isCoverVersionSelected(const Post& post, const SourceItem& version)
{
    const QString url = trimText(version.url.value_or(QString()));
    // Without this exit, a version with no image would equal an empty cover field and count as
    // selected.
    if (url.isEmpty())
        return false;
    return url == trimText(post.coverImageDataUri.value_or(QString())) ||
        url == trimText(post.coverImageUrl.value_or(QString()));
}

QString mimeTypeFromFilename(const QString& fileName)
{
    const QString name = trimText(fileName).toLower();
    if (name.endsWith(u".jpg") || name.endsWith(u".jpeg"))
        return QStringLiteral("image/jpeg");
    if (name.endsWith(u".webp"))
        return QStringLiteral("image/webp");
    if (name.endsWith(u".gif"))
        return QStringLiteral("image/gif");
    return QStringLiteral("image/png");
}

QString imageDataUriFor(const QString& fileName, const QByteArray& bytes)
{
    return QStringLiteral("data:") + mimeTypeFromFilename(fileName) + QStringLiteral(";base64,") +
        QString::fromLatin1(bytes.toBase64());
}

bool isReferenceDataUri(const QString& url)
{
    return url.startsWith(QLatin1String("data:image/"));
}

} // namespace corvanta
