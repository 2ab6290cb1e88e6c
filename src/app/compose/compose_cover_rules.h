#pragma once

#include "core/instant.h"
#include "core/json.h"
#include "data/db/tables/posts_table.h"
#include "data/db/tables/source_items_table.h"
#include "data/network/http_headers.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace corvanta {

// Reference images longer than this (UTF-16 code units) are not sent with a cover request.
inline constexpr int kCoverReferenceDataUriLimit = 850000;

// The compose page's names for the one bearer rule of cover assets (see cover_image_payload.h).
bool composeCoverImageUrlNeedsAuth(const QString& apiBaseUrl, const QString& imageUrl);
HttpHeaders composeCoverImageAuthHeaders(const std::optional<QString>& accessToken);

// "Cover image failed: <status> (<detail>)" and its variants for a refused request.
QString composeCoverFailureMessage(int status, const std::optional<QString>& detail);

// What the revision dialog answers: each text trimmed, none when empty.
struct ComposeCoverRevisionRequest {
    std::optional<QString> basePrompt;
    std::optional<QString> revisionInstruction;
    std::optional<QString> negativePrompt;
    static ComposeCoverRevisionRequest of(const QString& base, const QString& instruction, const QString& negative);
    bool operator==(const ComposeCoverRevisionRequest&) const = default;
};
// What the reference dialog answers; only built for an http(s) address.
struct ComposeCoverReferenceRequest {
    QString referenceImageUrl;
    std::optional<QString> revisionInstruction;
    std::optional<QString> negativePrompt;
    static std::optional<ComposeCoverReferenceRequest> of(
        const QString& address, const QString& instruction, const QString& negative);
};

// True when the trimmed text parses as an address with the scheme http or https.
bool isHttpImageAddress(const QString& text);
// The address "Open image" may hand to the link opener: http(s) with a host, else none.
std::optional<QUrl> composeCoverOpenableUrl(const QString& imageUrl);

// "<prefix> <UTC ISO-8601 time>" ("Cover version 2025-03-01T09:30:12.345Z").
QString composeCoverVersionTitle(const QString& prefix, Instant at);
// The note of a generated version: the note text, else "model: <model>", else none.
std::optional<QString> generatedCoverVersionNote(
    const std::optional<QString>& noteText, const std::optional<QString>& model);
// The preview's line about how the image was made.
QString composeCoverGeneratedWithText(bool llmUsed, const std::optional<QString>& model);

// File names of saved covers.
QString _sanitizeFilename(const QString& text);
QString _buildCoverImageExportFilename(const QString& extension, const std::optional<QString>& title, Instant at);
// The message after a save, by where the file went.
QString composeCoverSavedMessage(const QString& path);

// The MIME type of an imported file by its name's ending; "image/png" when unknown.
QString _mimeTypeFromFilename(const QString& fileName);
// Up to six meaningful words of a title for the public image search.
QString composePublicImageSearchKeywords(const QString& title);

// The size choice's label ("1:1 (1024x1024)" ...); an unknown value shows as itself.
QString _coverImageSizeLabel(const QString& size);
// The four sizes in the order the choice lists them.
QStringList composeCoverImageSizes();

// A cover version's location split into its data URI part and its address part.
struct CoverVersionParts {
    std::optional<QString> dataUri;
    std::optional<QString> address;
    bool hasLocation() const { return dataUri || address; }
};
CoverVersionParts coverVersionParts(const SourceItem& item);
bool isGeneratedCoverVersion(const SourceItem& item);
// True when the version's location is the post's current cover.
bool _isSelectedCoverVersion(const Post& post, const SourceItem& item);
// "ACTIVE" for the post's cover, else "V<position + 1>".
QString coverVersionLabel(const Post& post, const SourceItem& item, int position);

// The cover card's text below its title.
QString composeCoverCardText(const Post& post);
// A cover field counts once it is non-blank after trimming.
bool composePostHasCover(const Post& post);

} // namespace corvanta
