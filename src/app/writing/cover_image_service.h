#pragma once

#include "core/exception.h"
#include "core/instant.h"
#include "core/json.h"
#include "core/task.h"
#include "data/db/tables/drafts_table.h"
#include "data/db/tables/posts_table.h"
#include "data/db/tables/source_items_table.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace corvanta {

struct BackendAnswer;
class HttpClient;
class PostRepo;
class SourceRepo;

// The answer of a cover generation.
struct CoverImageResult {
    std::optional<QString> imageUrl;
    std::optional<QString> imageDataUri;
    QString prompt;
    std::optional<QString> revisedPrompt;
    std::optional<QString> model;
    bool llmUsed = false;
    std::optional<QString> fallbackReason;

    bool hasImage() const;
    // FormatException when a read member is not a text (null counts as absent).
    static CoverImageResult fromResponse(const Json& object);
};

// A failed cover generation: "Cover generate failed: <status> (<detail>)".
class CoverImageException : public AppException {
public:
    CoverImageException(int status, std::optional<QString> detail);
    int status() const { return status_; }
    const std::optional<QString>& detail() const { return detail_; }

private:
    int status_;
    std::optional<QString> detail_;
};

// A cover version is an image source item of the post tagged "cover_version" and its kind.
namespace cover_version {
inline const QString kTag = QStringLiteral("cover_version");
inline const QString kGenerated = QStringLiteral("cover_generated");
inline const QString kTitleOverlay = QStringLiteral("cover_title_overlay");
inline const QString kImported = QStringLiteral("cover_imported");

// True for the post's own image items tagged as a cover version (type and tags compared
// trimmed and lower-cased).
bool isCoverVersion(const SourceItem& item);
// The post's versions among its source items, newest first.
std::vector<SourceItem> coverVersionsOf(const std::vector<SourceItem>& items, const QString& postId);
} // namespace cover_version

struct CoverGenerationOptions {
    QString size = QStringLiteral("1024x1024");
    std::optional<QString> visualStyle;
    std::optional<QString> basePrompt;
    std::optional<QString> revisionInstruction;
    std::optional<QString> negativePrompt;
    std::optional<QString> referenceImageUrl;
    std::optional<QString> referenceImageDataUri;
};

// What one cover request on a draft's route sends; the optional texts only when non-blank.
struct CoverImageRequest {
    QString draftId;
    QString canonicalMarkdown; // sent as it is
    QString size;
    std::optional<QString> styleHint; // null when none
    std::optional<QString> visualStyle; // normalised when sent
    std::optional<QString> basePrompt;
    std::optional<QString> revisionInstruction;
    std::optional<QString> negativePrompt;
    std::optional<QString> referenceImageUrl;
    std::optional<QString> referenceImageDataUri;
};

// The request body in its fixed key order. A reference data URI longer (in UTF-16 units) than
// `referenceDataUriLimit` is left out.
Json coverImageRequestBody(const CoverImageRequest& request, std::optional<int> referenceDataUriLimit = std::nullopt);
// True when the reference data URI is non-blank but longer than the limit.
bool coverReferenceDataUriOmitted(const std::optional<QString>& referenceImageDataUri, int limit);

// How a cover request recovers beyond sending once; each rule only when asked for.
struct CoverRequestOptions {
    // A full sync run. With it, a draft the backend may not know yet (`draftOnBackend` false) is
    // synced before the request, and after a "Draft not found" answer to any other draft one sync
    // runs and the same request goes again under the same key.
    std::function<Task<void>()> sync;
    bool draftOnBackend = true;
    // A longer reference data URI is not sent.
    std::optional<int> referenceDataUriLimit;
    // After a 413 of a request with reference data, the same request once more without it.
    bool retryWithoutReferenceDataAfter413 = false;
    // The request's steps as lines "<prefix>.<step> ..." on the cover diagnostic console; empty writes none.
    QString consolePrefix;
};

// The one writer of cover versions: every cover a post gets is stored as a version and the
// chosen one is copied into the post's three cover fields. Writes are awaited in order
// (version, then post), so a returned call has both rows written.
class CoverImageService {
public:
    CoverImageService(std::shared_ptr<HttpClient> client, QString apiBaseUrl, std::shared_ptr<SourceRepo> sources,
        std::shared_ptr<PostRepo> posts, std::shared_ptr<const Clock> clock = systemClock());

    Task<CoverImageResult> generate(Draft draft, Post post, CoverGenerationOptions options = {});
    // The cover request alone, after its recoveries; the caller reads the answer. Transport
    // errors and the sync's failures propagate.
    Task<BackendAnswer> request(CoverImageRequest request, CoverRequestOptions options = {});
    Task<void> applyToPost(
        Post post, std::optional<QString> imageUrl, std::optional<QString> imageDataUri, std::optional<QString> prompt);
    Task<void> saveTitleCoverImage(QString dataUri, QString description, Post post, bool applyToPost);
    Task<void> importLocalImage(QString dataUri, QString fileName, Post post);
    Task<void> applyVersionToPost(Post post, SourceItem version);

private:
    Task<void> createVersion(const Post& post, const QString& kind, const QString& titlePrefix, const QString& location,
        const QString& note);

    std::shared_ptr<HttpClient> client_;
    QString apiBaseUrl_;
    std::shared_ptr<SourceRepo> sources_;
    std::shared_ptr<PostRepo> posts_;
    std::shared_ptr<const Clock> clock_;
};

} // namespace corvanta
