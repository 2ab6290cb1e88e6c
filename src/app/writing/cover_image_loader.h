#pragma once

#include "core/registry.h"
#include "core/task.h"
#include "writing/cover_image_payload.h"

#include <QImage>
#include <functional>

namespace corvanta {

// The image of a cover source, decoded off the UI thread: the bytes, the local file or the web
// address (backend cover assets with the session's bearer token, every other address without).
// Anything that cannot be shown answers a null image; it never throws. `stillWanted`, when set,
// is asked once the token is in and a false answer stops before the request goes out.
Task<QImage> loadCoverImage(ProviderContainer& ref, CoverImageSource source, std::function<bool()> stillWanted = {});

// The source of a cover address alone (no data URI), resolved against the configured backend.
CoverImageSource coverImageSourceForLocation(ProviderContainer& ref, const QString& location);

} // namespace corvanta
