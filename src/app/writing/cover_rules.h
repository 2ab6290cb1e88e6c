#pragma once

#include "data/db/tables/posts_table.h"
#include "data/db/tables/source_items_table.h"

#include <QByteArray>
#include <QString>

namespace corvanta {

// The post shows a cover when either of its cover fields holds one.
bool postHasCover(const Post& post);
// A version is selected when its image is the post's cover; a version without an image never is.
bool isCoverVersionSelected(const Post& post, const SourceItem& version);
// The image type a picked file's name implies; "image/png" for anything unknown.
QString mimeTypeFromFilename(const QString& fileName);
// "data:<mime>;base64,<bytes>".
QString imageDataUriFor(const QString& fileName, const QByteArray& bytes);
// A reference image sent as data rather than as an address.
bool isReferenceDataUri(const QString& url);

} // namespace corvanta
