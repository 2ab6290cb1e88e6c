// The compose page's cover operations: generation and revision, versions, imports, saving,
// the two generation choices and title covers.
#include "compose/compose_controller.h"
#include "writing/draft_route_request.h"
#include "writing/cover_image_file.h"
#include "writing/cover_rules.h"

#include "compose/compose_screen_rules.h"
#include "config/app_providers.h"
#include "core/diagnostic_console.h"
#include "core/exception.h"
#include "core/platform_providers.h"
#include "core/text.h"
#include "data/image_data_uri.h"
#include "data/network/api_auth_client.h"
#include "data/network/metered_request.h"
#include "data/network/network_logging_client.h"
#include "data/network/network_providers.h"
#include "data/network/readable_error_detail.h"
#include "data/network/url_paths.h"
#include "data/repos/draft_repo.h"
#include "data/repos/post_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/source_repo.h"
#include "data/sync/sync_providers.h"
#include "data/sync/sync_service.h"
#include "frame/file_reveal_service.h"
#include "logging/app_logger.h"
#include "operations/analytics_service.h"
#include "platform/clipboard.h"
#include "platform/link_opener.h"
#include "writing/cover_image_generation_preferences.h"
#include "writing/cover_image_payload.h"
#include "writing/cover_visual_style.h"
#include "writing/public_image_search_service.h"

#include <QPointer>
#include <QSaveFile>

namespace corvanta {

namespace {

void coverConsoleLine(const QString& line)
{
    writeDiagnosticLine(kCoverConsoleName, line);
}

// A missing value and a blank one read the same here: both give an empty string. The tests for a
// usable address, data URI or prompt on this page build on that.
QString trimmedCoverText(const std::optional<QString>& text)
{
    return trimText(text.value_or(QString()));
}

bool hasCoverText(const std::optional<QString>& text)
{
    return !trimmedCoverText(text).isEmpty();
}

// Only the empty string becomes no value; blanks still count as text. Callers that want a blank
// entry dropped therefore pass trimmed text, as in presentOrNone(trimmedCoverText(x)).
std::optional<QString> presentOrNone(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// The live list of one post's cover versions, newest first.
const StreamProviderFamily<std::vector<SourceItem>, QString> composeCoverVersionsProvider(
    QStringLiteral("composeCoverVersionsProvider"),
    [](Ref& ref, Emitter<std::vector<SourceItem>> sink, const QString& postId) {
        const SourceScope scope{postId, std::nullopt, false, false};
        bindLiveQuery(ref, std::move(sink),
            ref.watch(sourceRepoProvider)->watchSourceItems(scope).map([postId](const std::vector<SourceItem>& items) {
                // The post id is captured by value because this mapping runs again for later
                // results of the query, long after the builder's own parameter is gone.
                return cover_version::coverVersionsOf(items, postId);
            }));
    },
    true);

// Writes bytes next to the target and renames over it, so a failed write leaves no half file.
void writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw AppException(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    // The commit is reached only when every byte was accepted. On either failure the exception
    // leaves before a rename, and QSaveFile drops its temporary file, so a file already at the
    // path keeps its old content.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw AppException(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

} // namespace

// --- Versions list -----------------------------------------------------------------------------

void ComposeController::watchCoverVersions()
{
    // Follows the active post: repeated calls with the same id return at once, so the running
    // subscription is not torn down and the list does not flicker back to loading.
    const std::optional<QString> postId = activePost() ? std::optional<QString>(activePost()->id) : std::nullopt;
    if (postId == coverVersionsPostId_)
        return;
    // The id is recorded first, then the old subscription is dropped and the list reset. Versions
    // of the former post therefore never stay visible under the new one. Without a post, or with
    // an empty id, the list rests in the loading state with no subscription.
    coverVersionsPostId_ = postId;
    coverVersionsSub_ = Subscription();
    coverVersions_ = AsyncValue<std::vector<SourceItem>>::loading();
    if (!postId || postId->isEmpty())
        return;
    // The callback can fire after the page is gone, so it holds a guarded pointer that turns null
    // with the controller, not a bare this.
    QPointer<ComposeController> self(this);
    coverVersionsSub_ = ref().listen(
        composeCoverVersionsProvider(*postId),
        [self](const auto&, const AsyncValue<std::vector<SourceItem>>& value) {
            if (!self)
                return;
            self->coverVersions_ = value;
            emit self->changed();
        },
        true);
}

// --- Generation ---------------------------------------------------------------------------------

void ComposeController::trackCoverEvent(QString status, Json properties)
{
    // The draft, post and auto-flow state are read at the moment of the call, so each event
    // describes the page as it is then. Sending is detached: generation neither waits for
    // analytics nor learns how the sending ended.
    AnalyticsUsageOptions options;
    options.draftId = editState().draftId;
    options.postId = activePost() ? std::optional<QString>(activePost()->id) : std::nullopt;
    options.nestedInAutoFlow = editState().isRunningAutoFlow;
    options.properties = std::move(properties);
    runDetached(ref()
                    .read(analyticsServiceProvider)
                    ->trackUsage(QStringLiteral("cover_image_generate"), QStringLiteral("/compose"), std::move(status),
                        QStringLiteral("cover_image"), std::move(options)));
}

// Runs one round of generation: request, store as a version, preview, and then another round if
// the preview asks for a revision. Without a draft id it returns before any event or state change.
// Errors from the request, the store or the preview end in the catch block as an event and a
// message, so callers see a normal return even after a failure.
Task<void> ComposeController::_generateCoverImage(CoverGenerateArgs args)
{
    if (!editState().draftId)
        co_return;
    // The controller may be destroyed while this coroutine waits. Its members are used again only
    // after this pointer has been checked following a co_await.
    QPointer<ComposeController> self(this);
    // A copy, because the page's draft id may change while the request runs.
    const QString draftId = *editState().draftId;
    // A size given by the caller wins over the page's chosen size. Either one is normalized, so
    // the events and the request carry the same value.
    const QString size = CoverImageGenerationPreferences::normalizeSize(args.size.value_or(editState().coverImageSize));
    const bool hasReferenceUrl = hasCoverText(args.referenceImageUrl);
    const bool hasReferenceData = hasCoverText(args.referenceImageDataUri);
    const bool hasInstruction = hasCoverText(args.revisionInstruction);
    const bool hasNegative = hasCoverText(args.negativePrompt);
    // Adds the same four facts to the requested, succeeded and exception events, which lets them
    // be compared. Only the presence of each input is recorded, not its text.
    const auto flags = [&](Json props) {
        props["has_reference_url"] = hasReferenceUrl;
        props["has_reference_data_uri"] = hasReferenceData;
        props["has_revision_instruction"] = hasInstruction;
        props["has_negative_prompt"] = hasNegative;
        return props;
    };
    trackCoverEvent(QStringLiteral("requested"), flags(Json{{"size", toStd(size)}}));
    editState().isGeneratingCoverImage = true;
    emit changed();

    // Declared outside the try block so that the next round starts only after this one has cleared
    // its busy flag, and so that its errors are not reported a second time here.
    std::optional<ComposeCoverRevisionRequest> revision;
    try {
        auto request = _requestCoverImage(args.basePrompt, draftId, args.revisionInstruction, size, args.negativePrompt,
            args.referenceImageUrl, args.referenceImageDataUri);
        const CoverImageResult result = co_await request;
        // Image data counts only if it decodes, while an address counts as soon as it has text. An
        // answer with no address and a data URI that cannot be decoded therefore lands in the
        // empty-payload branch.
        const bool hasData = hasCoverText(result.imageDataUri) && decodeImageDataUri(*result.imageDataUri).has_value();
        if (!hasCoverText(result.imageUrl) && !hasData) {
            if (self) {
                Json props{{"size", toStd(size)}, {"reason", "empty_image_payload"}, {"llm_used", result.llmUsed},
                    {"fallback_reason", textOrNull(result.fallbackReason)}, {"model", textOrNull(result.model)}};
                trackCoverEvent(QStringLiteral("failed"), std::move(props));
                showMessage(QStringLiteral("Cover image generated with backup mode."));
            }
        } else {
            // Without an active post no version is stored, but the image still counts as produced
            // and still goes to the preview.
            const std::optional<Post> post = self ? self->activePost() : std::nullopt;
            if (post) {
                // The note prefers the prompt as revised by the generator and falls back to the
                // prompt in the result. If storing throws, the counter and the preview below are
                // skipped and the run is reported as failed.
                auto store = _saveGeneratedCoverVersion(result.imageDataUri, result.imageUrl, result.model, *post,
                    result.revisedPrompt ? result.revisedPrompt : std::optional<QString>(result.prompt));
                co_await store;
                if (self) {
                    editState().lastCoverGeneratedAt = now();
                    emit changed();
                }
            }
            if (self) {
                // This method returns normally on failure too, so the counter is how a caller can
                // tell that an image really came out. _generateCoverImageFromReferenceUrl compares
                // it before and after.
                ++coverImagesProduced_;
                const bool url = hasCoverText(result.imageUrl);
                const bool data = hasCoverText(result.imageDataUri);
                Json props{{"size", toStd(size)}, {"llm_used", result.llmUsed}, {"model", textOrNull(result.model)},
                    {"fallback_reason", textOrNull(result.fallbackReason)}};
                props = flags(std::move(props));
                // Both forms present gives "both", an address alone gives "url", and what remains
                // is "data_uri", since a result with neither was turned away above.
                props["image_delivery"] = url && data ? "both" : url ? "url" : "data_uri";
                trackCoverEvent(QStringLiteral("succeeded"), std::move(props));
                // The version is already stored at this point, so closing the preview without a
                // revision loses nothing.
                if (coverPorts_.preview) {
                    auto preview = coverPorts_.preview(post, result);
                    revision = co_await preview;
                }
            }
        }
    } catch (...) {
        const QString text = describeException(std::current_exception());
        if (self) {
            Json props = flags(Json{{"size", toStd(size)}});
            props["error"] = toStd(text);
            trackCoverEvent(QStringLiteral("failed"), std::move(props));
            showMessage(QStringLiteral("Cover image failed: ") + text);
        }
    }
    // With the page gone there is no busy flag left to clear and no place to show another round.
    if (!self)
        co_return;
    // Cleared on success and failure alike, before a further round, which raises the flag again
    // itself.
    editState().isGeneratingCoverImage = false;
    emit changed();
    if (revision) {
        // The texts come from the revision, while the reference image and the size carry over from
        // this round. The normalized size is passed on, so a change of the page's size setting
        // during the preview does not affect the next round.
        CoverGenerateArgs again{revision->basePrompt, revision->revisionInstruction, revision->negativePrompt,
            args.referenceImageUrl, args.referenceImageDataUri, size};
        // The outer round stays suspended until the inner one ends. A caller awaiting the first
        // round therefore waits for the whole chain of revisions.
        auto next = _generateCoverImage(std::move(again));
        co_await next;
    }
}

// Saves the editor text, syncs first if the draft is not server-backed, then posts the cover
// request and parses the answer. A status outside 200 to 299 raises AppException and an unusable
// body raises FormatException; _generateCoverImage turns both into its failure message.
Task<CoverImageResult> ComposeController::_requestCoverImage(std::optional<QString> basePrompt, QString draftId,
    std::optional<QString> revisionInstruction, QString size, std::optional<QString> negativePrompt,
    std::optional<QString> referenceImageUrl, std::optional<QString> referenceImageDataUri)
{
    // The editor text, the services and the request input are all taken before the first co_await,
    // so typing or switching posts while the save runs does not alter this request.
    const QString markdown = editState().editorText;
    const QString normalizedSize = CoverImageGenerationPreferences::normalizeSize(size);
    const auto drafts = draftRepo_;
    const auto client = ref().read(httpClientProvider);
    const auto sync = ref().read(syncServiceProvider);
    const QString baseUrl = ref().read(apiBaseUrlProvider);
    ComposeCoverRequest input{markdown, normalizedSize,
        activePost() ? std::optional<QString>(activePost()->contentType) : std::nullopt,
        editState().coverImageVisualStyle, basePrompt, revisionInstruction, negativePrompt, referenceImageUrl,
        referenceImageDataUri};

    // The text that is saved is the same copy that goes into the request, so the stored draft and
    // the cover input agree.
    auto save = drafts->updateCanonicalMarkdown(markdown, draftId);
    co_await save;

    Json body = composeCoverRequestBody(input);
    if (composeCoverReferenceOmitted(referenceImageDataUri))
        coverConsoleLine(QStringLiteral("compose.cover.reference_data_uri_omitted chars=%1 limit=%2")
                             .arg(trimmedCoverText(referenceImageDataUri).size())
                             .arg(kCoverReferenceDataUriLimit));
    bool synced = false;
    // The route below addresses the draft by id on the server. A draft not yet backed there is
    // synced first so that the route has something to find.
    if (!_isServerBackedDraftId(draftId)) {
        coverConsoleLine(QStringLiteral("compose.cover.sync_before_request draft_id=") + draftId);
        auto run = sync->syncNow();
        co_await run;
        synced = true;
    }
    // Trailing slashes go because the path starts with one: a base ending in "/api/" gives
    // "/api/drafts/<id>/cover-image" and not "/api//drafts". Encoding the id keeps it a single
    // path segment.
    const QUrl url(stripTrailingSlashes(baseUrl) + QStringLiteral("/drafts/") + encodePathSegment(draftId) +
        QStringLiteral("/cover-image"));
    const QString encoded = fromStd(body.dump());
    // Bytes are counted after conversion to UTF-8, since QString counts UTF-16 units: "é" is one
    // unit but two bytes. Only the size and a flag are logged, not the body, which may hold a
    // whole image.
    coverConsoleLine(QStringLiteral("compose.cover.request url=%1 payload_bytes=%2 has_reference_data_uri=%3")
                         .arg(url.toString())
                         .arg(encoded.toUtf8().size())
                         .arg(body.contains("reference_image_data_uri") ? "true" : "false"));
    DraftRouteOptions options;
    // Tells the route helper whether the sync above has already run for this request.
    options.syncedBefore = synced;
    // Captures the sync service itself and not the controller, so a sync during the request does
    // not depend on the page still being there.
    options.syncOnDraftNotFound = [sync]() -> Task<void> {
        auto run = sync->syncNow();
        co_await run;
    };
    // Without the reference image the request is small enough; the rest of it stays.
    options.smallerBodyAfter413 = [&body]() -> std::optional<QString> {
        // The lambda edits this coroutine's own body object through a reference, which stays alive
        // because the request is awaited before the function ends. Once the reference image has
        // been erased a further call finds nothing to drop and returns no value.
        if (!body.contains("reference_image_data_uri"))
            return std::nullopt;
        body.erase("reference_image_data_uri");
        QString smaller = fromStd(body.dump());
        coverConsoleLine(QStringLiteral("compose.cover.request_retry_without_reference_data_uri payload_bytes=%1")
                             .arg(smaller.toUtf8().size()));
        return smaller;
    };
    auto sent = postDraftRoute(*client, url, encoded, std::move(options));
    const BackendAnswer reply = co_await sent;
    const int status = reply.status;
    const QString& text = reply.text;
    // Any 2xx status is accepted. Otherwise the readable part of the answer, if there is one, goes
    // both to the log and into the message the user sees.
    if (status < 200 || status > 299) {
        const std::optional<QString> detail = readableErrorDetailFromBody(text);
        logInfo(QStringLiteral("compose.cover.request_failed"),
            Json{{"draft_id", toStd(draftId)}, {"size", toStd(normalizedSize)}, {"status_code", status},
                {"detail", textOrNull(detail)}});
        throw AppException(composeCoverFailureMessage(status, detail));
    }
    Json answer;
    // A parse error is replaced by one with a fixed text, because the exception's description ends
    // up in a message on the page.
    try {
        answer = Json::parse(text.toStdString());
    } catch (const std::exception&) {
        throw FormatException(QStringLiteral("Cover image answer is not JSON"));
    }
    // Valid JSON such as an array or a bare string is refused too, because the result is read from
    // an object.
    if (!answer.is_object())
        throw FormatException(QStringLiteral("Cover image answer is not a JSON object"));
    CoverImageResult result = CoverImageResult::fromResponse(answer);
    result.prompt = trimText(result.prompt);
    co_return result;
}

// The one place that builds a cover version; generated, imported and title covers all come through
// here. A write error reaches the caller.
Task<void> ComposeController::createCoverVersion(
    Post post, QString kind, QString titlePrefix, QString location, std::optional<QString> note)
{
    NewSourceItem item;
    item.type = QStringLiteral("image");
    // The first tag marks the item as a cover version, the second tells how it came about:
    // generated, imported or title overlay.
    item.tags = {cover_version::kTag, kind};
    item.url = trimText(location);
    item.title = composeCoverVersionTitle(titlePrefix, now());
    item.userNote = std::move(note);
    item.postId = post.id;
    item.projectId = post.projectId;
    auto write = ref().read(sourceRepoProvider)->createSourceItem(std::move(item));
    co_await write;
}

// Stores a generated image, preferring the data URI. With only an address it downloads the image
// first, so that the version does not depend on the host keeping it.
Task<void> ComposeController::_saveGeneratedCoverVersion(std::optional<QString> imageDataUri,
    std::optional<QString> imageUrl, std::optional<QString> model, Post post, std::optional<QString> noteText)
{
    QPointer<ComposeController> self(this);
    std::optional<QString> location = presentOrNone(trimmedCoverText(imageDataUri));
    const QString url = trimmedCoverText(imageUrl);
    if (!location && !url.isEmpty()) {
        auto download = _downloadImageAsDataUri(url);
        location = co_await download;
        // The version is stored through the page's registry, which is gone with the page.
        if (!self)
            co_return;
    }
    // A download that gave nothing is not an error: the address is stored instead. For example, an
    // address answering 404 yields no data, so the location becomes the address itself. With
    // neither form nothing is written.
    if (!location || trimText(*location).isEmpty())
        location = presentOrNone(url);
    if (!location)
        co_return;
    auto write = createCoverVersion(std::move(post), cover_version::kGenerated, QStringLiteral("Cover version"),
        *location, generatedCoverVersionNote(noteText, model));
    co_await write;
}

// Writes address, data and prompt to the post in one update. It does not catch a failed write, so
// callers that want to report one do so themselves.
Task<void> ComposeController::_applyCoverImageToPost(std::optional<QString> imageDataUri,
    std::optional<QString> imageUrl, Post post, std::optional<QString> prompt, bool persistRemoteImage,
    bool showSnackBar)
{
    QPointer<ComposeController> self(this);
    // The repository is fetched before the first co_await, so the write after a slow download does
    // not need the page any more.
    const auto posts = ref().read(postRepoProvider);
    QString data = trimmedCoverText(imageDataUri);
    const QString url = trimmedCoverText(imageUrl);
    // The download runs only when no data was supplied, the caller allows a copy and there is an
    // address. If it fails, the data stays empty and the post gets the address alone, which the
    // message below says openly.
    if (data.isEmpty() && persistRemoteImage && !url.isEmpty()) {
        auto download = _downloadImageAsDataUri(url);
        data = (co_await download).value_or(QString());
    }
    auto write = posts->updatePostCover(post.id, presentOrNone(url), presentOrNone(data), prompt);
    co_await write;
    if (self && showSnackBar)
        showMessage(data.isEmpty() ? QStringLiteral("Cover applied with URL only (image host may expire)")
                                   : QStringLiteral("Cover image applied to current post"));
}

// Turns a web image into a data URI. Every failure, from a malformed address to a network error,
// comes back as no value, which lets callers fall back to the plain address without a try block of
// their own.
Task<std::optional<QString>> ComposeController::_downloadImageAsDataUri(QString address)
{
    try {
        // Strict mode refuses a malformed address instead of repairing it. The scheme test is
        // separate because "cover.png" is a valid relative QUrl but cannot be fetched.
        const QUrl url(trimText(address), QUrl::StrictMode);
        if (!url.isValid() || url.scheme().isEmpty())
            co_return std::nullopt;
        const QString baseUrl = ref().read(apiBaseUrlProvider);
        std::shared_ptr<HttpClient> client;
        // The authenticated client is used only for addresses that need it, judged against the API
        // base address; other hosts get the raw client.
        if (composeCoverImageUrlNeedsAuth(baseUrl, url.toString()))
            client = ref().read(httpClientProvider);
        else
            client = ref().read(rawHttpClientProvider);
        auto get = client->get(url);
        HttpResponse response = co_await get;
        if (response.statusCode() < 200 || response.statusCode() > 299) {
            // The body of a failed answer is of no use here, so it is dropped unread.
            response.discard();
            co_return std::nullopt;
        }
        auto read = response.body();
        const QByteArray bytes = co_await read;
        // Parameters after the first semicolon are cut off: "image/jpeg; charset=binary" becomes
        // "image/jpeg". A missing header gives an empty string.
        QString mime = trimText(response.headers()
                                    .value(QStringLiteral("content-type"))
                                    .value_or(QString())
                                    .section(QLatin1Char(';'), 0, 0));
        // A type that is empty or not an image, such as "application/octet-stream", is replaced by
        // PNG, so the result always carries an image type. The comparison ignores case, but an
        // accepted type keeps its own spelling.
        if (!mime.toLower().startsWith(QLatin1String("image/")))
            mime = QStringLiteral("image/png");
        co_return QStringLiteral("data:") + mime + QStringLiteral(";base64,") + QString::fromLatin1(bytes.toBase64());
    } catch (...) {
        co_return std::nullopt;
    }
}

void ComposeController::openCoverImageUrl(const QString& imageUrl)
{
    // Only web addresses leave the application; anything else does nothing.
    if (const auto url = composeCoverOpenableUrl(imageUrl); url && deps_.linkOpener)
        deps_.linkOpener->openExternal(*url);
}

void ComposeController::copyCoverImageUrl(const QString& imageUrl)
{
    if (deps_.clipboard)
        deps_.clipboard->setText(imageUrl);
    showMessage(QStringLiteral("Image URL copied"));
}

// --- Versions ------------------------------------------------------------------------------------

Task<void> ComposeController::_applyCoverVersionToPost(Post post, SourceItem item)
{
    // The location of a version may be a data URI or an address, and the parts keep them apart. An
    // item with neither is left alone, since applying it would blank the post's cover.
    const CoverVersionParts parts = coverVersionParts(item);
    if (!parts.hasLocation())
        co_return;
    const QString note = trimmedCoverText(item.userNote);
    // The version's note serves as the cover's prompt; a blank note gives way to the item's title.
    const std::optional<QString> prompt = note.isEmpty() ? item.title : std::optional<QString>(note);
    auto apply = _applyCoverImageToPost(parts.dataUri, parts.address, std::move(post), prompt);
    co_await apply;
}

// Starts a new generation with an existing version as the reference image, and offers that
// version's note as the starting prompt. The result is stored as a new version; the old item is
// not rewritten.
Task<void> ComposeController::_editCoverVersionWithPrompt(SourceItem item)
{
    const CoverVersionParts parts = coverVersionParts(item);
    if (!parts.hasLocation() || !coverPorts_.revision)
        co_return;
    QPointer<ComposeController> self(this);
    auto ask = coverPorts_.revision(presentOrNone(trimmedCoverText(item.userNote)));
    const auto request = co_await ask;
    if (!self || !request)
        co_return;
    // No size is given, so _generateCoverImage falls back to the page's current size choice.
    auto generate = _generateCoverImage({request->basePrompt, request->revisionInstruction, request->negativePrompt,
        parts.address, parts.dataUri, std::nullopt});
    co_await generate;
}

// The list is not edited here: coverVersions_ gets its items through the live query set up in
// watchCoverVersions.
Task<void> ComposeController::deleteCoverVersion(SourceItem item)
{
    QPointer<ComposeController> self(this);
    try {
        auto remove = ref().read(sourceRepoProvider)->deleteSourceItemById(item.id);
        co_await remove;
    } catch (...) {
        if (self)
            showMessage(QStringLiteral("Cover version delete failed: ") + describeException(std::current_exception()));
        co_return;
    }
    if (self)
        showMessage(QStringLiteral("Cover version deleted"));
}

// --- Imports -------------------------------------------------------------------------------------

Task<void> ComposeController::_generateCoverImageFromReferenceUrl()
{
    if (!coverPorts_.reference)
        co_return;
    QPointer<ComposeController> self(this);
    // Taken before the run because _generateCoverImage does not report its outcome. With 4 before,
    // a failed run leaves 4 and no message is shown, while a run with one revision ends at 6,
    // which is why the test is for a difference and not for one more.
    const int producedBefore = coverImagesProduced_;
    auto ask = coverPorts_.reference();
    const auto request = co_await ask;
    if (!self || !request)
        co_return;
    auto generate = _generateCoverImage({std::nullopt, request->revisionInstruction, request->negativePrompt,
        request->referenceImageUrl, std::nullopt, std::nullopt});
    co_await generate;
    // Only after a run that produced an image for a loaded draft; failures report themselves.
    if (self && coverImagesProduced_ != producedBefore)
        showMessage(QStringLiteral("Generated cover using reference image URL context"));
}

Task<void> ComposeController::_saveImportedCoverVersion(QString note, Post post, QString location)
{
    // A blank location stores nothing, so no version without an image appears in the list.
    const QString trimmed = trimText(location);
    if (trimmed.isEmpty())
        co_return;
    auto write = createCoverVersion(
        std::move(post), cover_version::kImported, QStringLiteral("Cover import"), trimmed, presentOrNone(note));
    co_await write;
}

// Asks for an address, then downloads, applies and stores it in that order. A cancelled or blank
// answer ends silently, while an address that is not http or https gets a message.
Task<void> ComposeController::_importCoverImageFromUrl(Post post)
{
    if (!coverPorts_.imageUrl)
        co_return;
    QPointer<ComposeController> self(this);
    auto ask = coverPorts_.imageUrl();
    const auto answer = co_await ask;
    if (!self || !answer || trimText(*answer).isEmpty())
        co_return;
    const QString address = trimText(*answer);
    if (!isHttpImageAddress(address)) {
        showMessage(QStringLiteral("Enter a valid http/https image URL"));
        co_return;
    }
    try {
        auto download = _downloadImageAsDataUri(address);
        // No value here only means the image could not be copied; the import goes on with the
        // address alone.
        const std::optional<QString> data = co_await download;
        if (!self)
            co_return;
        const QString prompt = QStringLiteral("Imported image URL: ") + address;
        // Applying comes before storing, so if the post cannot be updated the exception skips the
        // version as well.
        auto apply = _applyCoverImageToPost(data, address, post, prompt);
        co_await apply;
        if (!self)
            co_return;
        // The version keeps the copied data when there is some and otherwise the address.
        const QString location = hasCoverText(data) ? *data : address;
        auto store = _saveImportedCoverVersion(prompt, post, location);
        co_await store;
        if (self)
            showMessage(QStringLiteral("Cover image set from URL"));
    } catch (...) {
        if (self)
            showMessage(QStringLiteral("Image import failed: ") + describeException(std::current_exception()));
    }
}

// A local file has no address, so the data URI is the only form of the image, both for the post
// and for the version. The picker runs inside the try block so that its errors are shown as a
// failed import.
Task<void> ComposeController::_importCoverImageFromLocalFile(Post post)
{
    QPointer<ComposeController> self(this);
    try {
        auto pick = pickCoverImageFile(ref(), true);
        const std::optional<PickedImageFile> picked = co_await pick;
        if (!self || !picked)
            co_return;
        // Tested before the data URI is built, because an empty file would still give a URI with a
        // header and no image.
        if (picked->bytes.isEmpty()) {
            showMessage(QStringLiteral("Selected image file is empty"));
            co_return;
        }
        const QString name = picked->fileName;
        const QString data = imageDataUriFor(name, picked->bytes);
        const QString prompt = QStringLiteral("Imported local image: ") + name;
        auto apply = _applyCoverImageToPost(data, std::nullopt, post, prompt);
        co_await apply;
        if (!self)
            co_return;
        auto store = _saveImportedCoverVersion(prompt, post, data);
        co_await store;
        if (self)
            showMessage(QStringLiteral("Cover image imported from ") + name);
    } catch (...) {
        if (self)
            showMessage(QStringLiteral("Image import failed: ") + describeException(std::current_exception()));
    }
}

Task<void> ComposeController::_importCoverImageFromPublicLibrary(Post post)
{
    if (!coverPorts_.publicImageSearch)
        co_return;
    QPointer<ComposeController> self(this);
    const AppRuntimeConfig config = ref().read(appRuntimeConfigProvider);
    // The logger may not have been set up, in which case the search service receives a null
    // pointer.
    AppLogger* logger = AppLogger::isInitialized() ? &AppLogger::instance() : nullptr;
    // Shared ownership, because the search function handed to the dialog holds the service too,
    // and this coroutine needs it again after the dialog to register the chosen image.
    auto service = std::make_shared<PublicImageSearchService>(
        ref().read(rawHttpClientProvider), logger, config.unsplashAccessKey, config.pexelsApiKey);
    PublicImageSearchController::SearchFunction search = [service](QString query, PublicImageSearchProvider provider) {
        return service->searchImages(provider, std::move(query));
    };
    try {
        auto ask = coverPorts_.publicImageSearch(composePublicImageSearchKeywords(post.title), search);
        const auto selection = co_await ask;
        if (!self || !selection)
            co_return;
        const QString query = trimText(selection->query);
        const PublicImageSearchResult result = selection->result;
        // The use is registered before the image is downloaded or applied. An exception here ends
        // the import with nothing changed on the post.
        auto track = service->registerImageUse(result);
        co_await track;
        if (!self)
            co_return;
        std::optional<QString> data;
        // An image marked as hotlink-only must not be copied, so it stays without data. The same
        // flag is passed to _applyCoverImageToPost below, which would otherwise download the image
        // itself.
        if (!result.hotlinkOnly) {
            auto download = _downloadImageAsDataUri(result.imageUrl);
            data = co_await download;
            if (!self)
                co_return;
        }
        const QString attribution = QStringLiteral("Imported public image: ") + result.attributionLine();
        // With the query "harbor" the prompt is "Public image search: harbor"; with a blank query
        // the attribution takes its place.
        const QString prompt = query.isEmpty() ? attribution : QStringLiteral("Public image search: ") + query;
        auto apply = _applyCoverImageToPost(data, result.imageUrl, post, prompt, !result.hotlinkOnly);
        co_await apply;
        if (!self)
            co_return;
        const QString separator = QStringLiteral(" \u2022 ");
        // The note carries the attribution and the page address in both cases, so the credit stays
        // with the stored version. The prompt is put in front only when there was a query, since
        // without one it is the attribution and would appear twice.
        const QString note = query.isEmpty() ? attribution + separator + result.pageUrl
                                             : prompt + separator + attribution + separator + result.pageUrl;
        auto store = _saveImportedCoverVersion(note, post, hasCoverText(data) ? *data : result.imageUrl);
        co_await store;
        if (self)
            showMessage(QStringLiteral("Cover image set from ") + providerLabel(result.provider));
    } catch (...) {
        if (self)
            showMessage(QStringLiteral("Image import failed: ") + describeException(std::current_exception()));
    }
}

// --- Saving --------------------------------------------------------------------------------------

Task<void> ComposeController::_saveCoverImageWithPicker(
    std::optional<QString> dataUri, std::optional<QString> imageUrl, std::optional<QString> title)
{
    // Shared by the two save actions below, which catch what it throws and word the message. It
    // loads the image, asks for a path, writes the file and then reveals it.
    QPointer<ComposeController> self(this);
    const QString baseUrl = ref().read(apiBaseUrlProvider);
    const QString location = resolveCoverLocation(baseUrl, trimmedCoverText(imageUrl));
    std::shared_ptr<HttpClient> client;
    // The same choice of client as in _downloadImageAsDataUri, made on the resolved address.
    if (composeCoverImageUrlNeedsAuth(baseUrl, location))
        client = ref().read(httpClientProvider);
    else
        client = ref().read(rawHttpClientProvider);
    // The image is loaded before the path is asked for: a failed load opens no dialog, and the
    // suggested file name can use the real extension.
    auto resolve = resolveCoverImagePayload(client, dataUri, presentOrNone(location), baseUrl);
    const auto payload = co_await resolve;
    if (!self)
        co_return;
    if (!payload) {
        showMessage(QStringLiteral("Unable to load image for saving"));
        co_return;
    }
    if (!coverPorts_.savePath)
        co_return;
    auto pick = coverPorts_.savePath(
        _buildCoverImageExportFilename(payload->extension, title, now()), QStringLiteral("Save image"));
    const std::optional<QString> path = co_await pick;
    // No path means the dialog was cancelled, which needs no message.
    if (!path)
        co_return;
    // Writing needs only locals, so a file the user has already chosen is written even if the page
    // closed in the meantime. The page is checked afterwards, before its members are used again.
    writeFileAtomically(*path, payload->bytes);
    if (!self)
        co_return;
    if (deps_.clipboard)
        deps_.clipboard->setText(*path);
    try {
        // A reveal port, when set, takes the place of the default file reveal.
        if (coverPorts_.reveal) {
            auto reveal = coverPorts_.reveal(*path);
            co_await reveal;
        } else {
            auto reveal = revealExportedFile(ref(), *path);
            co_await reveal;
        }
    } catch (...) {
        // The file is saved; a failed reveal changes nothing about that.
    }
    if (self)
        showMessage(composeCoverSavedMessage(*path));
}

// Wraps the shared save for the save-and-reveal action. The error goes to the diagnostic console
// even when the page is gone, and to the user only while it exists.
Task<void> ComposeController::_saveAndRevealCoverImage(
    std::optional<QString> dataUri, std::optional<QString> imageUrl, std::optional<QString> title)
{
    QPointer<ComposeController> self(this);
    try {
        auto save = _saveCoverImageWithPicker(std::move(dataUri), std::move(imageUrl), std::move(title));
        co_await save;
    } catch (...) {
        const QString text = describeException(std::current_exception());
        coverConsoleLine(QStringLiteral("compose.cover.save_reveal_failed error=%1 stack=").arg(text));
        if (self)
            showMessage(QStringLiteral("Save + reveal failed: ") + text);
    }
}

// The same save as above for the lightbox, with its own console event and wording so that the two
// origins can be told apart.
Task<void> ComposeController::_saveCoverImageFromLightbox(
    std::optional<QString> dataUri, std::optional<QString> imageUrl, std::optional<QString> title)
{
    QPointer<ComposeController> self(this);
    try {
        auto save = _saveCoverImageWithPicker(std::move(dataUri), std::move(imageUrl), std::move(title));
        co_await save;
    } catch (...) {
        const QString text = describeException(std::current_exception());
        coverConsoleLine(QStringLiteral("compose.cover.lightbox_save_failed error=") + text);
        if (self)
            showMessage(QStringLiteral("Save image failed: ") + text);
    }
}

// --- Card and preferences ------------------------------------------------------------------------

Task<void> ComposeController::_loadCoverImageGenerationPrefs()
{
    QPointer<ComposeController> self(this);
    const auto prefs = coverImagePreferences_;
    auto load = prefs->load(ref().read(appRuntimeConfigProvider).coverImageSize);
    const CoverImageGenerationPreferenceSnapshot snapshot = co_await load;
    if (!self)
        co_return;
    // Both choices are set before the single change signal, so listeners do not see the new size
    // together with the old style.
    editState().coverImageSize = snapshot.size;
    editState().coverImageVisualStyle = snapshot.visualStyle;
    emit changed();
}

// Normalizing comes first, so a different spelling of the current size counts as no change and is
// neither signalled nor saved. A real change shows at once, while saving runs detached.
void ComposeController::_updateCoverImageSizePreference(const QString& value)
{
    const QString size = CoverImageGenerationPreferences::normalizeSize(value);
    if (size == editState().coverImageSize)
        return;
    editState().coverImageSize = size;
    emit changed();
    runDetached(coverImagePreferences_->saveSize(size));
}

// Works like the size choice above, with the style's own normalization.
void ComposeController::_updateCoverImageVisualStylePreference(const QString& value)
{
    const QString style = normalizeCoverVisualStyle(value);
    if (style == editState().coverImageVisualStyle)
        return;
    editState().coverImageVisualStyle = style;
    emit changed();
    runDetached(coverImagePreferences_->saveVisualStyle(style));
}

// Offers the post's stored prompt for revision and generates from the answer. Unlike
// _editCoverVersionWithPrompt it passes no reference image, so the new cover rests on the texts
// alone.
Task<void> ComposeController::reviseCover(Post post)
{
    if (!coverPorts_.revision)
        co_return;
    QPointer<ComposeController> self(this);
    auto ask = coverPorts_.revision(presentOrNone(trimmedCoverText(post.coverImagePrompt)));
    const auto request = co_await ask;
    if (!self || !request)
        co_return;
    auto generate = _generateCoverImage({request->basePrompt, request->revisionInstruction, request->negativePrompt,
        std::nullopt, std::nullopt, std::nullopt});
    co_await generate;
}

Task<void> ComposeController::clearPostCover(Post post)
{
    QPointer<ComposeController> self(this);
    try {
        // Address, data and prompt are cleared in one update, so no old prompt is left behind
        // without its image. Only a finished write is announced.
        auto write = ref().read(postRepoProvider)->updatePostCover(post.id, std::nullopt, std::nullopt, std::nullopt);
        co_await write;
    } catch (...) {
        co_return;
    }
    if (self)
        showMessage(QStringLiteral("Post cover cleared"));
}

// --- Title covers --------------------------------------------------------------------------------

Task<void> ComposeController::_createTitleCoverImage(Post post)
{
    QPointer<ComposeController> self(this);
    try {
        auto pick = pickCoverImageFile(ref(), false);
        const std::optional<PickedImageFile> picked = co_await pick;
        if (!self || !picked)
            co_return;
        if (picked->bytes.isEmpty()) {
            showMessage(QStringLiteral("Selected image file is empty"));
            co_return;
        }
        // Awaited inside the try block, so an error while composing, storing or applying the title
        // cover is reported here.
        auto show = _showTitleCoverImageDialog(picked->bytes, post, picked->fileName);
        co_await show;
    } catch (...) {
        if (self)
            showMessage(QStringLiteral("Title cover failed: ") + describeException(std::current_exception()));
    }
}

// Lets the user compose a title over the picked image, stores the result as a version and applies
// it to the post only if asked. It catches nothing itself; _createTitleCoverImage does.
Task<void> ComposeController::_showTitleCoverImageDialog(QByteArray bytes, Post post, QString fileName)
{
    if (!coverPorts_.titleCover)
        co_return;
    QPointer<ComposeController> self(this);
    auto ask = coverPorts_.titleCover(bytes, post.title, fileName);
    const auto result = co_await ask;
    if (!self || !result)
        co_return;
    // Stored before it is applied: if storing throws, the post keeps its present cover.
    auto store = _saveTitleCoverVersion(result->dataUri, result->description, post);
    co_await store;
    if (!self)
        co_return;
    if (result->applyAsCover) {
        // The result is already a data URI and there is no address, so the download step is
        // switched off.
        auto apply = _applyCoverImageToPost(result->dataUri, std::nullopt, post, result->description, false);
        co_await apply;
    }
    if (!self)
        co_return;
    // Set whether or not the cover was applied, since a new version was made in both cases.
    editState().lastCoverGeneratedAt = now();
    emit changed();
    showMessage(result->applyAsCover ? QStringLiteral("Title cover saved and applied")
                                     : QStringLiteral("Title cover saved as a cover version"));
}

Task<void> ComposeController::_saveTitleCoverVersion(QString dataUri, QString description, Post post)
{
    // Blank data stores nothing. The description becomes the version's note, which
    // _applyCoverVersionToPost later uses as the prompt.
    const QString data = trimText(dataUri);
    if (data.isEmpty())
        co_return;
    auto write = createCoverVersion(std::move(post), cover_version::kTitleOverlay, QStringLiteral("Title cover"), data,
        std::optional<QString>(description));
    co_await write;
}

} // namespace corvanta
