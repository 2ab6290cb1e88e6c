#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace corvanta {

// An inline image taken out of a Base64 data URI.
struct DecodedImageDataUri {
    QString mimeType; // trimmed, lower-case, never empty
    QByteArray bytes; // never empty

    bool isSvg() const;
    // One of the raster types the image views can draw.
    bool isRaster() const;
    bool operator==(const DecodedImageDataUri&) const = default;
};

// A cheap prefix test ("data:image/", any letter case, leading white space ignored); it does
// not promise that decoding succeeds.
bool isImageDataUri(const QString& text);
// The MIME type and bytes of a "data:image/...;base64,..." text; nothing for any other form,
// for Base64 that does not decode (white space inside it included) and for empty data.
std::optional<DecodedImageDataUri> decodeImageDataUri(const QString& text);
// The local file a cover location names: the path of a "file" URI, an absolute path, or a
// relative path with an image extension. Nothing for web addresses, data URIs and the rest.
std::optional<QString> localImagePathFromLocation(const QString& location);
// True when the trimmed text ends with an image file extension (a query after it defeats this).
bool looksLikeImageLocation(const QString& text);

} // namespace corvanta
