#pragma once

#include "core/registry.h"
#include "core/task.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

namespace corvanta {

// What a cover view shows: an image, or the text of its placeholder.
struct LoadedCoverImage {
    QImage image;
    std::optional<QString> placeholder;
};

// What a cover location is, in the order the views test it.
struct CoverDisplaySource {
    enum class Kind { none, embedded, unsupported, file, web };
    Kind kind = Kind::none;
    QByteArray bytes; // embedded
    QString text; // unsupported: its placeholder; file: the path; web: the address
    bool needsAuth = false; // web: the session's bearer goes along
};
// A data URI that decodes decides (raster, "SVG fallback cover" or "Unsupported image format
// (<type>)"); one that does not falls through to the address. Backend-relative cover
// addresses resolve against the API base URL and are never local files.
CoverDisplaySource composeCoverDisplaySource(
    const std::optional<QString>& dataUri, const std::optional<QString>& imageUrl, const QString& apiBaseUrl);

// Loads and decodes a cover away from the UI thread, scaled down to fit `bound` (no scaling
// when it is empty). Never fails: anything unreadable answers its placeholder text.
Task<LoadedCoverImage> loadComposeCoverImage(
    ProviderContainer& ref, std::optional<QString> dataUri, std::optional<QString> imageUrl, QSize bound = {});

} // namespace corvanta
