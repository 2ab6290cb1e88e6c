/*
 * Tells inline Base64 images from local file paths in a piece of text and extracts either.
 * decodeImageDataUri yields a MIME type and bytes, which the struct's own tests then class as SVG
 * or raster. localImagePathFromLocation rules out inline images by their prefix, then reads the
 * text as a URL, and last as a plain path. Text that does not fit gives an empty optional.
 */
#include "data/image_data_uri.h"

#include "core/text.h"

#include <QUrl>
#include <array>

namespace corvanta {

namespace {

constexpr QStringView kImageDataPrefix = u"data:image/";

} // namespace

bool DecodedImageDataUri::isSvg() const
{
    return mimeType == u"image/svg+xml";
}

// The comparison is exact and relies on mimeType being lower-case already. A type outside the
// list, such as "image/x-icon", is neither raster nor SVG.
bool DecodedImageDataUri::isRaster() const
{
    static constexpr std::array<QStringView, 11> rasterTypes = {u"image/png", u"image/jpeg", u"image/jpg",
        u"image/webp", u"image/gif", u"image/bmp", u"image/x-ms-bmp", u"image/avif", u"image/heif", u"image/heic",
        u"image/tiff"};
    for (const QStringView type : rasterTypes) {
        if (mimeType == type)
            return true;
    }
    return false;
}

bool isImageDataUri(const QString& text)
{
    // Data URIs can be megabytes long: look only at the prefix instead of trimming and
    // lower-casing a copy of the whole text.
    qsizetype start = 0;
    while (start < text.size() && isTrimWhitespace(text.at(start).unicode()))
        ++start;
    return text.mid(start, kImageDataPrefix.size()).toLower() == kImageDataPrefix;
}

std::optional<DecodedImageDataUri> decodeImageDataUri(const QString& text)
{
    const QString trimmed = trimText(text);
    const qsizetype comma = trimmed.indexOf(u',');
    // Rejects text with no comma, with nothing before it, or with no data after it.
    if (comma <= 0 || comma == trimmed.size() - 1)
        return std::nullopt;

    // Only the header is lower-cased; Base64 is case-sensitive, so the data is later taken from
    // `trimmed`.
    const QString header = trimText(trimmed.left(comma)).toLower();
    if (!header.startsWith(kImageDataPrefix) || !header.contains(u";base64"))
        return std::nullopt;

    const QString afterScheme = header.mid(5); // drops "data:"
    // The type ends at the first semicolon, so further parameters are dropped:
    // "image/svg+xml;charset=utf-8;base64" gives "image/svg+xml".
    const qsizetype semicolon = afterScheme.indexOf(u';');
    const QString mimeType = semicolon > 0 ? trimText(afterScheme.left(semicolon)) : QString();
    if (mimeType.isEmpty())
        return std::nullopt;

    // Without the abort option Qt skips invalid characters and would return damaged bytes as a
    // success.
    const auto decoded = QByteArray::fromBase64Encoding(
        QStringView(trimmed).mid(comma + 1).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    return DecodedImageDataUri{mimeType, decoded.decoded};
}

std::optional<QString> localImagePathFromLocation(const QString& location)
{
    const QString trimmed = trimText(location);
    if (trimmed.isEmpty() || isImageDataUri(trimmed))
        return std::nullopt;

    const QUrl url(trimmed, QUrl::TolerantMode);
    // A relative name such as "covers/a.png" has no scheme and falls through to the path checks
    // below.
    if (url.isValid() && !url.scheme().isEmpty()) {
        if (url.scheme().compare(u"file", Qt::CaseInsensitive) != 0)
            return std::nullopt;
        // A plain local path cannot carry a query, a fragment or another machine's name.
        if (url.hasQuery() || url.hasFragment() || !url.host().isEmpty())
            return std::nullopt;
        // An escaped "/" inside a segment has no faithful file-system form.
        const QString encodedPath = url.path(QUrl::FullyEncoded);
        if (encodedPath.contains(QStringLiteral("%2f"), Qt::CaseInsensitive))
            return std::nullopt;
        const QString path = url.path(QUrl::FullyDecoded);
        if (path.isEmpty())
            return std::nullopt;
        return path;
    }

    // An absolute path is accepted whatever its extension; a relative one needs an image extension
    // to count as a path.
    if (trimmed.startsWith(u'/'))
        return trimmed;
    if (looksLikeImageLocation(trimmed))
        return trimmed;
    return std::nullopt;
}

bool looksLikeImageLocation(const QString& text)
{
    static constexpr std::array<QStringView, 9> extensions = {
        u".png", u".jpg", u".jpeg", u".webp", u".gif", u".bmp", u".heic", u".heif", u".svg"};
    const QString lowered = trimText(text).toLower();
    for (const QStringView extension : extensions) {
        if (lowered.endsWith(extension))
            return true;
    }
    return false;
}

} // namespace corvanta
