/*
 * Requests covers for a draft from the backend and records them as version items and on the post.
 * generate runs the whole path: request builds and posts the body, the answer is checked for an
 * image, createVersion stores it and applyToPost copies it to the post. Title covers and imported
 * images enter at the storing step, and an existing version is applied without storing another. A
 * failing step throws past the later ones, so a version that cannot be written leaves the post
 * untouched, while a failed post write comes after the version was stored.
 */
#include "writing/cover_image_service.h"

#include "core/diagnostic_console.h"
#include "core/text.h"
#include "data/image_data_uri.h"
#include "data/network/http_client.h"
#include "data/network/metered_request.h"
#include "data/repos/post_repo.h"
#include "data/repos/source_repo.h"
#include "writing/backend_answer.h"
#include "writing/cover_image_payload.h"
#include "writing/cover_visual_style.h"
#include "writing/draft_route_request.h"

#include <algorithm>

namespace corvanta {

namespace {

// Folds blank into absent, so the request body and the rows written here do not carry
// whitespace-only optional texts.
std::optional<QString> trimmedOrAbsent(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QString t = trimText(*text);
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

// Callers run this before their first write, so blank data throws without leaving a version
// behind.
QString requireImageData(const QString& dataUri)
{
    const QString trimmed = trimText(dataUri);
    if (trimmed.isEmpty())
        throw ArgumentError(QStringLiteral("dataUri"), QStringLiteral("Image data is empty"));
    return trimmed;
}

} // namespace

// Tests for emptiness as well as presence, because fromResponse keeps a blank member as an empty
// text.
bool CoverImageResult::hasImage() const
{
    return (imageUrl && !imageUrl->isEmpty()) || (imageDataUri && !imageDataUri->isEmpty());
}

CoverImageResult CoverImageResult::fromResponse(const Json& object)
{
    // Absent stays absent, but a text of spaces becomes an empty one, not an absent one.
    const auto trimmed = [](std::optional<QString> v) {
        return v ? std::optional<QString>(trimText(*v)) : std::nullopt;
    };
    CoverImageResult r;
    r.imageUrl = trimmed(optionalTextField(object, "image_url"));
    r.imageDataUri = trimmed(optionalTextField(object, "image_data_uri"));
    r.prompt = optionalTextField(object, "prompt").value_or(QString());
    r.revisedPrompt = trimmed(optionalTextField(object, "revised_prompt"));
    r.model = trimmed(optionalTextField(object, "model"));
    r.llmUsed = optionalBoolField(object, "llm_used").value_or(false);
    r.fallbackReason = trimmed(optionalTextField(object, "fallback_reason"));
    return r;
}

// The base class is initialised first, so the failure text is made from the detail before the
// detail is moved into its member.
CoverImageException::CoverImageException(int status, std::optional<QString> detail)
    : AppException(serviceFailureText(QStringLiteral("Cover generate"), status, detail)), status_(status),
      detail_(std::move(detail))
{}

namespace cover_version {

bool isCoverVersion(const SourceItem& item)
{
    if (trimText(item.type).toLower() != QLatin1String("image"))
        return false;
    // Only the item's tags are lower-cased, so kTag itself has to stay lower case to match.
    return std::any_of(
        item.tags.begin(), item.tags.end(), [](const QString& tag) { return trimText(tag).toLower() == kTag; });
}

std::vector<SourceItem> coverVersionsOf(const std::vector<SourceItem>& items, const QString& postId)
{
    std::vector<SourceItem> out;
    for (const SourceItem& item : items)
        if (item.postId == postId && isCoverVersion(item))
            out.push_back(item);
    // The stable sort keeps versions with the same creation time in their incoming order.
    std::stable_sort(
        out.begin(), out.end(), [](const SourceItem& a, const SourceItem& b) { return a.createdAt > b.createdAt; });
    return out;
}

} // namespace cover_version

CoverImageService::CoverImageService(std::shared_ptr<HttpClient> client, QString apiBaseUrl,
    std::shared_ptr<SourceRepo> sources, std::shared_ptr<PostRepo> posts, std::shared_ptr<const Clock> clock)
    : client_(std::move(client)), apiBaseUrl_(std::move(apiBaseUrl)), sources_(std::move(sources)),
      posts_(std::move(posts)), clock_(std::move(clock))
{}

Task<void> CoverImageService::createVersion(
    const Post& post, const QString& kind, const QString& titlePrefix, const QString& location, const QString& note)
{
    NewSourceItem item;
    item.type = QStringLiteral("image");
    // The first tag makes the item a cover version for isCoverVersion; the second only records how
    // the cover came about.
    item.tags = {cover_version::kTag, kind};
    // Holds either a web address or a whole data URI; applyVersionToPost tells the two apart again
    // when the version is chosen.
    item.url = trimText(location);
    item.title = titlePrefix + QLatin1Char(' ') + clock_->now().toIsoUtc();
    item.userNote = trimmedOrAbsent(note);
    item.postId = post.id;
    item.projectId = post.projectId;
    item.category = QStringLiteral("standard");
    auto write = sources_->createSourceItem(std::move(item));
    co_await write;
}

Json coverImageRequestBody(const CoverImageRequest& request, std::optional<int> referenceDataUriLimit)
{
    Json body = Json::object();
    body["canonical_markdown"] = jsonText(request.canonicalMarkdown);
    body["size"] = jsonText(request.size);
    // The first four keys are present in every body, with an explicit null for a missing style
    // hint, while the optional ones below are left out when blank.
    body["style_hint"] = request.styleHint ? jsonText(*request.styleHint) : Json(nullptr);
    body["visual_style"] = jsonText(normalizeCoverVisualStyle(request.visualStyle));
    const auto optional = [&body](const char* key, const std::optional<QString>& value) {
        if (const auto v = trimmedOrAbsent(value))
            body[key] = jsonText(*v);
    };
    optional("base_prompt", request.basePrompt);
    optional("revision_instruction", request.revisionInstruction);
    optional("negative_prompt", request.negativePrompt);
    optional("reference_image_url", request.referenceImageUrl);
    if (!referenceDataUriLimit || !coverReferenceDataUriOmitted(request.referenceImageDataUri, *referenceDataUriLimit))
        optional("reference_image_data_uri", request.referenceImageDataUri);
    return body;
}

bool coverReferenceDataUriOmitted(const std::optional<QString>& referenceImageDataUri, int limit)
{
    // Measures the trimmed text, which is also what would be sent. The limit itself still passes:
    // with a limit of 100, 100 units are sent and 101 are left out.
    return trimText(referenceImageDataUri.value_or(QString())).size() > limit;
}

Task<BackendAnswer> CoverImageService::request(CoverImageRequest request, CoverRequestOptions options)
{
    const QString prefix = options.consolePrefix;
    const auto console = [prefix](const QString& step) {
        if (!prefix.isEmpty())
            writeDiagnosticLine(kCoverConsoleName, prefix + QLatin1Char('.') + step);
    };
    Json body = coverImageRequestBody(request, options.referenceDataUriLimit);
    if (options.referenceDataUriLimit &&
        coverReferenceDataUriOmitted(request.referenceImageDataUri, *options.referenceDataUriLimit))
        console(QStringLiteral("reference_data_uri_omitted chars=%1 limit=%2")
                    .arg(trimText(request.referenceImageDataUri.value_or(QString())).size())
                    .arg(*options.referenceDataUriLimit));
    // Handed to the route below, so that it knows whether a sync has already run for this request.
    bool synced = false;
    if (options.sync && !options.draftOnBackend) {
        console(QStringLiteral("sync_before_request draft_id=") + request.draftId);
        auto run = options.sync();
        co_await run;
        synced = true;
    }
    const QUrl url(draftCoverImageAddress(apiBaseUrl_, request.draftId));
    // Encoded before the route options are built; the 413 fallback below changes the body later
    // without touching this first payload.
    const QString encoded = jsonCompact(body);
    console(QStringLiteral("request url=%1 payload_bytes=%2 has_reference_data_uri=%3")
                .arg(url.toString())
                .arg(encoded.toUtf8().size())
                .arg(body.contains("reference_image_data_uri") ? "true" : "false"));
    DraftRouteOptions route;
    route.syncedBefore = synced;
    route.syncOnDraftNotFound = options.sync;
    // The closure holds the body by reference. That works because the body lives in this
    // coroutine's frame and the send is awaited before the frame ends.
    if (options.retryWithoutReferenceDataAfter413)
        route.smallerBodyAfter413 = [&body, console]() -> std::optional<QString> {
            // The key is missing when the data URI was blank, over the limit or already erased, so
            // there is nothing smaller to offer and the fallback shrinks the body at most once.
            if (!body.contains("reference_image_data_uri"))
                return std::nullopt;
            body.erase("reference_image_data_uri");
            QString smaller = jsonCompact(body);
            console(QStringLiteral("request_retry_without_reference_data_uri payload_bytes=%1")
                        .arg(smaller.toUtf8().size()));
            return smaller;
        };
    auto sent = postDraftRoute(*client_, url, encoded, std::move(route));
    co_return co_await sent;
}

Task<CoverImageResult> CoverImageService::generate(Draft draft, Post post, CoverGenerationOptions options)
{
    // Values are matched to the fields of CoverImageRequest by position, so both must change
    // together. A draft with blank markdown sends the post's title as its text, and the post's
    // content type serves as the style hint.
    CoverImageRequest request{draft.id, isBlank(draft.canonicalMarkdown) ? post.title : draft.canonicalMarkdown,
        options.size, post.contentType, options.visualStyle, options.basePrompt, options.revisionInstruction,
        options.negativePrompt, options.referenceImageUrl, options.referenceImageDataUri};
    // The local variable hides the method's name, hence the explicit this. Default options apply:
    // no sync, no size limit, no retry after a 413 and no console lines.
    auto send = this->request(std::move(request));
    const BackendAnswer answer = co_await send;
    if (!answer.succeeded())
        throw CoverImageException(answer.status, answer.errorDetail());

    const CoverImageResult result = CoverImageResult::fromResponse(answer.object());
    // A successful status without any image is still a failure, raised before anything is written;
    // the exception then carries that successful status.
    if (!result.hasImage())
        throw CoverImageException(answer.status, QStringLiteral("Empty image payload"));

    // The version has room for one location and prefers the data URI when the answer has both; the
    // post below is given both.
    const QString location = (result.imageDataUri && !result.imageDataUri->isEmpty())
        ? *result.imageDataUri
        : result.imageUrl.value_or(QString());
    const QString description = result.revisedPrompt.value_or(result.prompt);
    auto store = createVersion(post, cover_version::kGenerated, QStringLiteral("Cover version"), location, description);
    co_await store;
    auto apply = applyToPost(post, result.imageUrl, result.imageDataUri, description);
    co_await apply;
    co_return result;
}

Task<void> CoverImageService::applyToPost(
    Post post, std::optional<QString> imageUrl, std::optional<QString> imageDataUri, std::optional<QString> prompt)
{
    // Every path that changes a post's cover ends here, with blank values passed on as absent.
    auto write = posts_->updatePostCover(
        post.id, trimmedOrAbsent(imageUrl), trimmedOrAbsent(imageDataUri), trimmedOrAbsent(prompt));
    co_await write;
}

Task<void> CoverImageService::saveTitleCoverImage(QString dataUri, QString description, Post post, bool apply)
{
    const QString data = requireImageData(dataUri);
    QString note = trimText(description);
    // The default note is used for the version and, when applied, for the post's prompt too.
    if (note.isEmpty())
        note = QStringLiteral("Title cover");
    auto store = createVersion(post, cover_version::kTitleOverlay, QStringLiteral("Title cover"), data, note);
    co_await store;
    // Without apply the cover is only kept as a version, and the post's current cover stays.
    if (apply) {
        auto write = applyToPost(post, std::nullopt, data, note);
        co_await write;
    }
}

Task<void> CoverImageService::importLocalImage(QString dataUri, QString fileName, Post post)
{
    const QString data = requireImageData(dataUri);
    QString name = trimText(fileName);
    if (name.isEmpty())
        name = QStringLiteral("selected image");
    // The file name is used only in this note, which becomes both the version's note and the
    // post's prompt.
    const QString note = QStringLiteral("Imported local image: ") + name;
    auto store = createVersion(post, cover_version::kImported, QStringLiteral("Cover import"), data, note);
    co_await store;
    auto write = applyToPost(post, std::nullopt, data, note);
    co_await write;
}

Task<void> CoverImageService::applyVersionToPost(Post post, SourceItem version)
{
    const QString location = trimText(version.url.value_or(QString()));
    // A version without a location has no cover to give, so the post is left as it is.
    if (location.isEmpty())
        co_return;
    std::optional<QString> url;
    std::optional<QString> data;
    // Exactly one of the two is set, so the post is given either the data URI or the address,
    // never both.
    if (isImageDataUri(location))
        data = location;
    else
        url = location;
    const QString note = trimText(version.userNote.value_or(QString()));
    // Falls back to the version's title, so a generated cover stored without a note gives the post
    // a prompt such as "Cover version" followed by its time.
    const std::optional<QString> prompt = note.isEmpty() ? version.title : std::optional<QString>(note);
    auto write = applyToPost(post, url, data, prompt);
    co_await write;
}

} // namespace corvanta
