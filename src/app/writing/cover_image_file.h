#pragma once

#include "core/registry.h"
#include "core/task.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace corvanta {

// An image file the user picked for a cover: its name (no folder) and its bytes.
struct PickedImageFile {
    QString fileName;
    QByteArray bytes;
};

// Asks the open panel for a cover image (PNG, JPEG or WebP, and GIF where `allowGif`) and reads
// it; none when the panel was cancelled. An unreadable file is an error naming it; an empty
// one comes back empty, for the caller's own message.
Task<std::optional<PickedImageFile>> pickCoverImageFile(ProviderContainer& ref, bool allowGif);

} // namespace corvanta
