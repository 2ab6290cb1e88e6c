/*
 * Runs the compose page's cover work: generating, importing, applying, listing and saving images.
 * A picture can be stored in two places by separate writes, on the post through applyToPost and as
 * a version through createVersion; imports do both, generation itself only the second. Dialogs are
 * reached through ports_, whose entries may be unset. Shared state lives in the session, where an
 * edit is followed by notifyChanged. The controller can be destroyed while a coroutine waits, so
 * code that needs its members afterwards first checks a QPointer or the answer of whileAlive.
 */
#include "compose/compose_covers_controller.h"

#include "compose/compose_screen_rules.h"
#include "config/app_providers.h"
#include "core/diagnostic_console.h"
#include "core/exception.h"
#include "core/text.h"
#include "core/while_alive.h"
#include "data/image_data_uri.h"
#include "data/network/network_providers.h"
#include "data/network/readable_error_detail.h"
#include "data/repos/draft_repo.h"
#include "data/repos/post_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/source_repo.h"
#include "data/sync/sync_providers.h"
#include "data/sync/sync_service.h"
#include "frame/file_reveal_service.h"
#include "logging/app_logger.h"
#include "logging/user_error_log.h"
#include "operations/analytics_service.h"
#include "platform/clipboard.h"
#include "platform/link_opener.h"
#include "platform/preferences_store.h"
#include "writing/backend_answer.h"
#include "writing/cover_image_file.h"
#include "writing/cover_image_generation_preferences.h"
#include "writing/cover_image_payload.h"
#include "writing/cover_rules.h"
#include "writing/cover_visual_style.h"
#include "writing/public_image_search_service.h"
#include "writing/writing_providers.h"

#include <QPointer>
#include <QSaveFile>

namespace corvanta {

namespace {

void coverConsoleLine(const QString& line)
{
    writeDiagnosticLine(kCoverConsoleName, line);
}

// Missing and blank texts both answer an empty string, so the code below tests one case instead of
// two.
QString trimmedCoverText(const std::optional<QString>& text)
{
    return trimText(text.value_or(QString()));
}

bool hasCoverText(const std::optional<QString>& text)
{
    return !trimmedCoverText(text).isEmpty();
}

// Does not trim: a text of spaces counts as present. Callers that want blanks treated as none pass
// the text through trimmedCoverText first.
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
                // Runs again for each list the query delivers, so the filter follows changes to
                // the items. The post id is captured by value because the stream outlives this
                // call.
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
    // A short write throws before commit, and a QSaveFile that was not committed leaves the old
    // target as it was. Both failures reach the caller as an exception with the path in it.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw AppException(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

// The client for a cover image's address: the backend's own assets need the session's bearer.
std::shared_ptr<HttpClient> coverImageClient(ProviderContainer& ref, const QString& baseUrl, const QString& address)
{
    // The address must be resolved against the base URL before it comes here, because this test
    // picks the client the request goes through.
    if (composeCoverImageUrlNeedsAuth(baseUrl, address))
        return ref.read(httpClientProvider);
    return ref.read(rawHttpClientProvider);
}

} // namespace

ComposeCoversController::ComposeCoversController(ComposeSession& session, QObject* parent)
    : QObject(parent), session_(session),
      preferences_(std::make_shared<CoverImageGenerationPreferences>(session.ref().read(preferencesStoreProvider)))
{
    // The constructor only connects; it does not call watchVersions, so nothing is listened to
    // until the signal arrives or someone calls it.
    connect(&session_, &ComposeSession::activePostChanged, this, &ComposeCoversController::watchVersions);
}

ComposeCoversController::~ComposeCoversController() = default;

// --- Versions list -----------------------------------------------------------------------------

void ComposeCoversController::watchVersions()
{
    const std::optional<QString> postId = session_.activePostId();
    // The signal may come again for the same post. Keeping the running subscription avoids
    // throwing the list back to loading for nothing.
    if (postId == versionsPostId_)
        return;
    versionsPostId_ = postId;
    // The old subscription and list go before the new listening starts, so one post's versions are
    // not shown under another.
    versionsSub_ = Subscription();
    versions_ = AsyncValue<std::vector<SourceItem>>::loading();
    // Without a post nothing is listened to and the list stays in its loading state.
    if (!postId || postId->isEmpty())
        return;
    QPointer<ComposeCoversController> self(this);
    versionsSub_ = session_.ref().listen(
        composeCoverVersionsProvider(*postId),
        [self](const auto&, const AsyncValue<std::vector<SourceItem>>& value) {
            // The callback holds a guarded pointer rather than this, because it could still be
            // called once the controller is gone.
            if (!self)
                return;
            self->versions_ = value;
            self->session_.notifyChanged();
        },
        true);
}

// --- Generation ---------------------------------------------------------------------------------

void ComposeCoversController::trackEvent(QString status, Json properties)
{
    AnalyticsUsageOptions options;
    // The draft, post and auto-flow flag are read at the time of the call, so a late event such as
    // "succeeded" carries what is active then, not what was active when generation began.
    options.draftId = session_.state().draftId;
    options.postId = session_.activePostId();
    options.nestedInAutoFlow = session_.state().isRunningAutoFlow;
    options.properties = std::move(properties);
    // Not awaited, so the cover work does not wait for the usage report.
    runDetached(session_.ref()
                    .read(analyticsServiceProvider)
                    ->trackUsage(QStringLiteral("cover_image_generate"), QStringLiteral("/compose"), std::move(status),
                        QStringLiteral("cover_image"), std::move(options)));
}

// Runs one generation from request to preview, and another one when the preview answers with a
// revision. Failures of the request, the storing and the preview are caught and shown inside, so
// an awaiting caller learns of success only through imagesProduced_.
Task<void> ComposeCoversController::generate(CoverGenerateArgs args)
{
    // Without a draft the call ends silently: no event, no message, and the busy flag is never
    // set.
    if (!session_.state().draftId)
        co_return;
    QPointer<ComposeCoversController> self(this);
    // Copied, because the session may move to another draft while the request is running.
    const QString draftId = *session_.state().draftId;
    const QString size =
        CoverImageGenerationPreferences::normalizeSize(args.size.value_or(session_.state().coverImageSize));
    // The normalized size is written back, so requestImage, the events and a later revision all
    // work with the same value.
    args.size = size;
    const bool hasReferenceUrl = hasCoverText(args.referenceImageUrl);
    const bool hasReferenceData = hasCoverText(args.referenceImageDataUri);
    const bool hasInstruction = hasCoverText(args.revisionInstruction);
    const bool hasNegative = hasCoverText(args.negativePrompt);
    // Captures by reference, which holds across the waits because the four flags live in the same
    // coroutine frame. They describe the request, so success and exception events can both carry
    // them.
    const auto flags = [&](Json props) {
        props["has_reference_url"] = hasReferenceUrl;
        props["has_reference_data_uri"] = hasReferenceData;
        props["has_revision_instruction"] = hasInstruction;
        props["has_negative_prompt"] = hasNegative;
        return props;
    };
    trackEvent(QStringLiteral("requested"), flags(Json{{"size", toStd(size)}}));
    // Set before the first wait and cleared at one place after the try block. Nothing inside the
    // block returns early, and a new early exit there would leave the page busy.
    session_.editState().isGeneratingCoverImage = true;
    session_.notifyChanged();

    // Declared outside the try block so that the follow-up run can start after the busy flag is
    // cleared.
    std::optional<ComposeCoverRevisionRequest> revision;
    try {
        auto request = requestImage(draftId, args);
        const CoverImageResult result = co_await request;
        // The data has to decode, not just be present. An answer with a broken data URI and no
        // address is therefore handled like an empty one below.
        const bool hasData = hasCoverText(result.imageDataUri) && decodeImageDataUri(*result.imageDataUri).has_value();
        if (!hasCoverText(result.imageUrl) && !hasData) {
            if (self) {
                Json props{{"size", toStd(size)}, {"reason", "empty_image_payload"}, {"llm_used", result.llmUsed},
                    {"fallback_reason", textOrNull(result.fallbackReason)}, {"model", textOrNull(result.model)}};
                trackEvent(QStringLiteral("failed"), std::move(props));
                session_.services().showMessage(QStringLiteral("Cover image generated with backup mode."));
            }
        } else {
            // Read after the request has answered. With no active post the image is not stored,
            // but it is still counted, reported and shown in the preview.
            const std::optional<Post> post = self ? session_.activePost() : std::nullopt;
            if (post) {
                // The revised prompt becomes the version's note when the answer has one, otherwise
                // the prompt does.
                auto store = saveGeneratedVersion(result.imageDataUri, result.imageUrl, result.model, *post,
                    result.revisedPrompt ? result.revisedPrompt : std::optional<QString>(result.prompt));
                co_await store;
                if (self) {
                    session_.editState().lastCoverGeneratedAt = session_.services().now();
                    session_.notifyChanged();
                }
            }
            if (self) {
                // generateFromReferenceUrl compares this counter before and after a run, so it may
                // only rise once an image has really arrived.
                ++imagesProduced_;
                const bool url = hasCoverText(result.imageUrl);
                const bool data = hasCoverText(result.imageDataUri);
                Json props{{"size", toStd(size)}, {"llm_used", result.llmUsed}, {"model", textOrNull(result.model)},
                    {"fallback_reason", textOrNull(result.fallbackReason)}};
                props = flags(std::move(props));
                // The empty case was ruled out above, so the last branch means data alone: address
                // and data give "both", an address alone gives "url".
                props["image_delivery"] = url && data ? "both" : url ? "url" : "data_uri";
                trackEvent(QStringLiteral("succeeded"), std::move(props));
                // The busy flag stays set while the preview is open. Without a preview port the
                // run ends here and no revision can follow.
                if (ports_.preview) {
                    auto preview = ports_.preview(post, result);
                    revision = co_await preview;
                }
            }
        }
    } catch (...) {
        // Also reached when storing the version or the preview fails, not only when the request
        // does. The text is taken before the check, but events and messages need a living
        // controller.
        const QString text = describeException(std::current_exception());
        if (self) {
            Json props = flags(Json{{"size", toStd(size)}});
            props["error"] = toStd(text);
            trackEvent(QStringLiteral("failed"), std::move(props));
            session_.services().showFailure(QStringLiteral("Cover image failed: ") +
                loggedUserErrorText(std::current_exception(), QStringLiteral("compose.cover.generate")));
        }
    }
    if (!self)
        co_return;
    session_.editState().isGeneratingCoverImage = false;
    session_.notifyChanged();
    if (revision) {
        // The reference image and the size carry over from the first run; only the three prompt
        // texts come from the preview.
        CoverGenerateArgs again{revision->basePrompt, revision->revisionInstruction, revision->negativePrompt,
            args.referenceImageUrl, args.referenceImageDataUri, size};
        // Awaited rather than detached, so whoever awaits the first run also waits for the
        // revisions that follow from it.
        auto next = generate(std::move(again));
        co_await next;
    }
}

// Sends one cover request and turns the answer into a result, or throws with a text fit for
// display. What it needs from the session is read before the save is awaited; after that no member
// is touched, so the method needs no check that the controller still lives.
Task<CoverImageResult> ComposeCoversController::requestImage(QString draftId, CoverGenerateArgs args)
{
    const QString size =
        CoverImageGenerationPreferences::normalizeSize(args.size.value_or(session_.state().coverImageSize));
    const auto service = session_.ref().read(coverImageServiceProvider);
    const auto sync = session_.ref().read(syncServiceProvider);
    // Used only while building the request, before the first wait, so a later change of the active
    // post does not reach it.
    const std::optional<Post>& post = session_.activePost();
    CoverImageRequest request{draftId, session_.state().editorText, size,
        post ? std::optional<QString>(post->contentType) : std::nullopt, session_.state().coverImageVisualStyle,
        args.basePrompt, args.revisionInstruction, args.negativePrompt, args.referenceImageUrl,
        args.referenceImageDataUri};

    // The user's unsaved edit is saved first; a newer text the draft took is the one sent.
    auto save = session_.saveDraftTextFirst();
    request.canonicalMarkdown = co_await save;

    CoverRequestOptions options;
    // A coroutine lambda keeps its captures in the lambda object and not in the coroutine frame.
    // Here the captured handle is used only before the wait, so the body does not depend on the
    // lambda afterwards.
    options.sync = [sync]() -> Task<void> {
        auto run = sync->syncNow();
        co_await run;
    };
    options.draftOnBackend = _isServerBackedDraftId(draftId);
    options.referenceDataUriLimit = kCoverReferenceDataUriLimit;
    // Without the reference image the request is small enough; the rest of it stays.
    options.retryWithoutReferenceDataAfter413 = true;
    options.consolePrefix = QStringLiteral("compose.cover");
    auto sent = service->request(std::move(request), std::move(options));
    const BackendAnswer reply = co_await sent;
    // The status and the readable part of the body go to the log, and the same two make up the
    // exception's message, which generate shows to the user.
    if (!reply.succeeded()) {
        const std::optional<QString> detail = readableErrorDetailFromBody(reply.text);
        composeLogInfo(QStringLiteral("compose.cover.request_failed"),
            Json{{"draft_id", toStd(draftId)}, {"size", toStd(size)}, {"status_code", reply.status},
                {"detail", textOrNull(detail)}});
        throw AppException(composeCoverFailureMessage(reply.status, detail));
    }
    Json answer;
    try {
        // The parser's own exception is replaced, so the user is not shown its technical text.
        answer = Json::parse(reply.text.toStdString());
    } catch (const std::exception&) {
        throw FormatException(QStringLiteral("Cover image answer is not JSON"));
    }
    // Valid JSON can still be a list, a number or null; these are refused before fields are read
    // from them.
    if (!answer.is_object())
        throw FormatException(QStringLiteral("Cover image answer is not a JSON object"));
    CoverImageResult result = CoverImageResult::fromResponse(answer);
    result.prompt = trimText(result.prompt);
    co_return result;
}

// Writes one source item as a cover version. The first tag marks it as a cover and the second
// tells a generated, imported or title version apart. The location may be a data URI or an
// address, since both share the url field and coverVersionParts separates them again on reading.
// It is not tested for blanks here, so callers must do that first.
Task<void> ComposeCoversController::createVersion(
    Post post, QString kind, QString titlePrefix, QString location, std::optional<QString> note)
{
    NewSourceItem item;
    item.type = QStringLiteral("image");
    item.tags = {cover_version::kTag, kind};
    item.url = trimText(location);
    // The title carries the time of saving, which tells versions with the same prefix apart.
    item.title = composeCoverVersionTitle(titlePrefix, session_.services().now());
    item.userNote = std::move(note);
    item.postId = post.id;
    item.projectId = post.projectId;
    auto write = session_.ref().read(sourceRepoProvider)->createSourceItem(std::move(item));
    co_await write;
}

// Stores a generated image under the most lasting location available: the delivered data URI, else
// a downloaded copy of the address, else the bare address.
Task<void> ComposeCoversController::saveGeneratedVersion(std::optional<QString> imageDataUri,
    std::optional<QString> imageUrl, std::optional<QString> model, Post post, std::optional<QString> noteText)
{
    QPointer<ComposeCoversController> self(this);
    std::optional<QString> location = presentOrNone(trimmedCoverText(imageDataUri));
    const QString url = trimmedCoverText(imageUrl);
    // The download happens only when the answer held no data, so delivered data costs no second
    // request.
    if (!location && !url.isEmpty()) {
        auto download = downloadAsDataUri(url);
        location = co_await download;
        // The version is stored through the page's registry, which is gone with the page.
        if (!self)
            co_return;
    }
    // A failed download leaves the location empty. Falling back to the address still keeps the
    // version, though it then depends on the image staying at its host.
    if (!location || trimText(*location).isEmpty())
        location = presentOrNone(url);
    // Neither data nor address was given, so there is nothing a version could point to.
    if (!location)
        co_return;
    auto write = createVersion(std::move(post), cover_version::kGenerated, QStringLiteral("Cover version"), *location,
        generatedCoverVersionNote(noteText, model));
    co_await write;
}

// Writes address, data and prompt to the post in one update. With persistRemoteImage set, an image
// known only by its address is downloaded first, so the post keeps its own copy.
Task<void> ComposeCoversController::applyToPost(std::optional<QString> imageDataUri, std::optional<QString> imageUrl,
    Post post, std::optional<QString> prompt, bool persistRemoteImage, bool showSnackBar)
{
    QPointer<ComposeCoversController> self(this);
    // Read before the first wait. After the download only this handle and local values are needed,
    // so the update still goes through when the page has closed meanwhile.
    const auto posts = session_.ref().read(postRepoProvider);
    QString data = trimmedCoverText(imageDataUri);
    const QString url = trimmedCoverText(imageUrl);
    if (data.isEmpty() && persistRemoteImage && !url.isEmpty()) {
        auto download = downloadAsDataUri(url);
        // A failed download is not an error here: the data stays empty, the post gets the address
        // alone, and the message below says so.
        data = (co_await download).value_or(QString());
    }
    auto write = posts->updatePostCover(post.id, presentOrNone(url), presentOrNone(data), prompt);
    co_await write;
    if (self && showSnackBar)
        session_.services().showMessage(data.isEmpty()
                ? QStringLiteral("Cover applied with URL only (image host may expire)")
                : QStringLiteral("Cover image applied to current post"));
}

// Downloads an image and packs it into a data URI. It does not throw: an unusable address, a
// refused status and a network failure all answer none, and callers then fall back to the address.
Task<std::optional<QString>> ComposeCoversController::downloadAsDataUri(QString address)
{
    try {
        const QUrl url(trimText(address), QUrl::StrictMode);
        // A relative address parses but has no scheme. It is not resolved here, so callers must
        // pass a full address.
        if (!url.isValid() || url.scheme().isEmpty())
            co_return std::nullopt;
        const QString baseUrl = session_.ref().read(apiBaseUrlProvider);
        // The client is fetched before the first wait and held by shared pointer, so the rest of
        // the download needs no member of the controller.
        const std::shared_ptr<HttpClient> client = coverImageClient(session_.ref(), baseUrl, url.toString());
        auto get = client->get(url);
        HttpResponse response = co_await get;
        if (response.statusCode() < 200 || response.statusCode() > 299) {
            response.discard();
            co_return std::nullopt;
        }
        auto read = response.body();
        const QByteArray bytes = co_await read;
        // Parameters after the semicolon are cut off: "image/jpeg; charset=binary" leaves
        // image/jpeg.
        QString mime = trimText(response.headers()
                                    .value(QStringLiteral("content-type"))
                                    .value_or(QString())
                                    .section(QLatin1Char(';'), 0, 0));
        // A missing type or one like application/octet-stream would produce a data URI that is not
        // marked as an image, so image/png is put in its place.
        if (!mime.toLower().startsWith(QLatin1String("image/")))
            mime = QStringLiteral("image/png");
        // Base64 turns 3 bytes into 4 characters, so an image of 300000 bytes becomes a text of
        // about 400000.
        co_return QStringLiteral("data:") + mime + QStringLiteral(";base64,") + QString::fromLatin1(bytes.toBase64());
    } catch (...) {
        co_return std::nullopt;
    }
}

void ComposeCoversController::openImageUrl(const QString& imageUrl)
{
    // Only web addresses leave the application; anything else does nothing.
    if (const auto url = composeCoverOpenableUrl(imageUrl); url && session_.services().linkOpener())
        session_.services().linkOpener()->openExternal(*url);
}

void ComposeCoversController::copyImageUrl(const QString& imageUrl, const Report& report)
{
    if (session_.services().clipboard())
        session_.services().clipboard()->setText(imageUrl);
    tell(report, QStringLiteral("Image URL copied"), MessageTone::done);
}

void ComposeCoversController::tell(const Report& report, const QString& text, MessageTone tone) const
{
    // The report function answers true when it has shown the text itself. Without one, or when it
    // answers false, the message goes to the page's own services.
    if (report && report(text, tone))
        return;
    if (tone == MessageTone::failure)
        session_.services().showFailure(text);
    else
        session_.services().showMessage(text);
}

// Asks for a revision starting from the post's current prompt and generates from the answer. No
// reference image is passed, so the result rests on the texts alone.
Task<void> ComposeCoversController::revise(Post post)
{
    if (!ports_.revision)
        co_return;
    auto ask = whileAlive(this, ports_.revision(presentOrNone(trimmedCoverText(post.coverImagePrompt))));
    auto request = co_await ask;
    // Has to come before the answer is used: past this point the members are needed. The optional
    // inside the answer is a separate matter, and is empty when the dialog gave no request.
    if (request.ownerGone())
        co_return;
    if (!*request)
        co_return;
    // The last empty value is the size, for which generate takes the session's choice.
    auto generation = generate({(*request)->basePrompt, (*request)->revisionInstruction, (*request)->negativePrompt,
        std::nullopt, std::nullopt, std::nullopt});
    co_await generation;
}

// Asks for an address and prompts, then generates with that image as reference and confirms only a
// run that produced something.
Task<void> ComposeCoversController::generateFromReferenceUrl()
{
    if (!ports_.reference)
        co_return;
    QPointer<ComposeCoversController> self(this);
    // generate returns nothing and handles its own failures, so the counter is the only sign of
    // success. It goes from 3 to 4 after one image and further with revisions, hence the test for
    // a difference and not for plus one.
    const int producedBefore = imagesProduced_;
    auto ask = ports_.reference();
    const auto request = co_await ask;
    if (!self || !request)
        co_return;
    auto generation = generate({std::nullopt, request->revisionInstruction, request->negativePrompt,
        request->referenceImageUrl, std::nullopt, std::nullopt});
    co_await generation;
    // Only after a run that produced an image for a loaded draft; failures report themselves.
    if (self && imagesProduced_ != producedBefore)
        session_.services().showMessage(QStringLiteral("Generated cover using reference image URL context"));
}

// --- Versions ------------------------------------------------------------------------------------

Task<void> ComposeCoversController::applyVersion(Post post, SourceItem item)
{
    const CoverVersionParts parts = coverVersionParts(item);
    // A version without a location has nothing to apply; the post keeps its current cover.
    if (!parts.hasLocation())
        co_return;
    const QString note = trimmedCoverText(item.userNote);
    // The note holds the prompt of a generated version, so it is preferred; the title stands in
    // when the note is blank.
    const std::optional<QString> prompt = note.isEmpty() ? item.title : std::optional<QString>(note);
    auto apply = applyToPost(parts.dataUri, parts.address, std::move(post), prompt);
    co_await apply;
}

Task<void> ComposeCoversController::editVersion(SourceItem item)
{
    const CoverVersionParts parts = coverVersionParts(item);
    // Both conditions end the action silently, before a dialog opens.
    if (!parts.hasLocation() || !ports_.revision)
        co_return;
    auto ask = whileAlive(this, ports_.revision(presentOrNone(trimmedCoverText(item.userNote))));
    auto request = co_await ask;
    if (request.ownerGone())
        co_return;
    if (!*request)
        co_return;
    // The version's own image becomes the reference, as an address or as data, whichever of the
    // two it holds. The result is saved as a new version and the edited one stays.
    auto generation = generate({(*request)->basePrompt, (*request)->revisionInstruction, (*request)->negativePrompt,
        parts.address, parts.dataUri, std::nullopt});
    co_await generation;
}

Task<void> ComposeCoversController::deleteVersion(SourceItem item)
{
    // whileAlive hands back an exception from the delete as a failed answer instead of throwing
    // it, so the failure can be worded below without a try block.
    auto remove = whileAlive(this, session_.ref().read(sourceRepoProvider)->deleteSourceItemById(item.id));
    const auto removed = co_await remove;
    // Tested first, because both messages need the session's services.
    if (removed.ownerGone())
        co_return;
    if (removed.failed())
        session_.services().showFailure(QStringLiteral("Cover version delete failed: ") +
            loggedUserErrorText(removed.error(), QStringLiteral("compose.cover.version_delete")));
    else
        session_.services().showMessage(QStringLiteral("Cover version deleted"));
}

// --- Imports -------------------------------------------------------------------------------------

Task<void> ComposeCoversController::saveImportedVersion(QString note, Post post, QString location)
{
    const QString trimmed = trimText(location);
    // Guards createVersion, which would otherwise store a version that points nowhere.
    if (trimmed.isEmpty())
        co_return;
    auto write = createVersion(
        std::move(post), cover_version::kImported, QStringLiteral("Cover import"), trimmed, presentOrNone(note));
    co_await write;
}

// Sets the post's cover from an address the user enters and keeps it as a version too. The image
// is downloaded once up front, so both writes can use the same copy.
Task<void> ComposeCoversController::importFromUrl(Post post)
{
    if (!ports_.imageUrl)
        co_return;
    QPointer<ComposeCoversController> self(this);
    auto ask = ports_.imageUrl();
    const auto answer = co_await ask;
    // A cancelled dialog and a blank entry end quietly; only a text that is no http or https
    // address gets a message.
    if (!self || !answer || trimText(*answer).isEmpty())
        co_return;
    const QString address = trimText(*answer);
    if (!isHttpImageAddress(address)) {
        session_.services().showFailure(QStringLiteral("Enter a valid http/https image URL"));
        co_return;
    }
    try {
        auto download = downloadAsDataUri(address);
        const std::optional<QString> data = co_await download;
        if (!self)
            co_return;
        const QString prompt = QStringLiteral("Imported image URL: ") + address;
        // The post is written before the version. The two writes are separate, so if the second
        // one fails, the failure message appears while the post already has its new cover.
        auto apply = applyToPost(data, address, post, prompt);
        co_await apply;
        if (!self)
            co_return;
        // The version prefers the downloaded copy and keeps the address only when the download
        // gave nothing.
        const QString location = hasCoverText(data) ? *data : address;
        auto store = saveImportedVersion(prompt, post, location);
        co_await store;
        if (self)
            session_.services().showMessage(QStringLiteral("Cover image set from URL"));
    } catch (...) {
        if (self)
            session_.services().showFailure(QStringLiteral("Image import failed: ") +
                loggedUserErrorText(std::current_exception(), QStringLiteral("compose.cover.import_url"),
                    QStringLiteral("the image address")));
    }
}

// Lets the user choose an image file and answers none when there is nothing to work with. Callers
// need no message of their own, since an empty file is reported here and a cancelled choice is
// meant to be silent.
Task<std::optional<PickedImageFile>> ComposeCoversController::pickImage(bool allowGif)
{
    QPointer<ComposeCoversController> self(this);
    auto pick = pickCoverImageFile(session_.ref(), allowGif);
    std::optional<PickedImageFile> picked = co_await pick;
    if (!self || !picked)
        co_return std::nullopt;
    if (picked->bytes.isEmpty()) {
        session_.services().showFailure(QStringLiteral("Selected image file is empty"));
        co_return std::nullopt;
    }
    co_return picked;
}

Task<void> ComposeCoversController::importFromLocalFile(Post post)
{
    QPointer<ComposeCoversController> self(this);
    try {
        // GIF files are allowed here, unlike for title covers.
        auto pick = pickImage(true);
        const std::optional<PickedImageFile> picked = co_await pick;
        if (!self || !picked)
            co_return;
        const QString name = picked->fileName;
        // The file's content itself is stored, so the cover does not depend on the local file
        // staying in place.
        const QString data = imageDataUriFor(name, picked->bytes);
        const QString prompt = QStringLiteral("Imported local image: ") + name;
        // No address goes along, since a local file has none to offer; the post's cover rests on
        // the data alone.
        auto apply = applyToPost(data, std::nullopt, post, prompt);
        co_await apply;
        if (!self)
            co_return;
        auto store = saveImportedVersion(prompt, post, data);
        co_await store;
        if (self)
            session_.services().showMessage(QStringLiteral("Cover image imported from ") + name);
    } catch (...) {
        if (self)
            session_.services().showFailure(QStringLiteral("Image import failed: ") +
                loggedUserErrorText(std::current_exception(), QStringLiteral("compose.cover.import_file")));
    }
}

// Searches public libraries starting from the post's title, then applies the chosen picture and
// stores it as a version whose note names its origin.
Task<void> ComposeCoversController::importFromPublicLibrary(Post post)
{
    if (!ports_.publicImageSearch)
        co_return;
    QPointer<ComposeCoversController> self(this);
    const AppRuntimeConfig config = session_.ref().read(appRuntimeConfigProvider);
    // instance() is asked for only once the logger is initialized; otherwise the search service
    // gets a null logger.
    AppLogger* logger = AppLogger::isInitialized() ? &AppLogger::instance() : nullptr;
    // Shared, because the search function given to the dialog captures it and may be kept longer
    // than a plain local would live.
    auto service = std::make_shared<PublicImageSearchService>(
        session_.ref().read(rawHttpClientProvider), logger, config.unsplashAccessKey, config.pexelsApiKey);
    PublicImageSearchController::SearchFunction search = [service](QString query, PublicImageSearchProvider provider) {
        return service->searchImages(provider, std::move(query));
    };
    try {
        auto ask = ports_.publicImageSearch(composePublicImageSearchKeywords(post.title), search);
        const auto selection = co_await ask;
        if (!self || !selection)
            co_return;
        const QString query = trimText(selection->query);
        const PublicImageSearchResult result = selection->result;
        // Awaited before the image is downloaded or stored, so an exception here ends the import
        // with the post unchanged.
        auto track = service->registerImageUse(result);
        co_await track;
        if (!self)
            co_return;
        std::optional<QString> data;
        // A hotlink-only picture must stay at its host. No copy is made here, and the last
        // argument of applyToPost below keeps that method from downloading one either.
        if (!result.hotlinkOnly) {
            auto download = downloadAsDataUri(result.imageUrl);
            data = co_await download;
            if (!self)
                co_return;
        }
        const QString attribution = QStringLiteral("Imported public image: ") + result.attributionLine();
        // The post's prompt is short and the version's note is complete. For the query "red barn"
        // the prompt is "Public image search: red barn", and the note adds the attribution and the
        // page address; without a query the attribution serves as prompt.
        const QString prompt = query.isEmpty() ? attribution : QStringLiteral("Public image search: ") + query;
        auto apply = applyToPost(data, result.imageUrl, post, prompt, !result.hotlinkOnly);
        co_await apply;
        if (!self)
            co_return;
        const QString separator = QStringLiteral(" \u2022 ");
        const QString note = query.isEmpty() ? attribution + separator + result.pageUrl
                                             : prompt + separator + attribution + separator + result.pageUrl;
        // For a hotlink-only picture, or after a failed download, the version holds the remote
        // address.
        auto store = saveImportedVersion(note, post, hasCoverText(data) ? *data : result.imageUrl);
        co_await store;
        if (self)
            session_.services().showMessage(QStringLiteral("Cover image set from ") + providerLabel(result.provider));
    } catch (...) {
        if (self)
            session_.services().showFailure(QStringLiteral("Image import failed: ") +
                loggedUserErrorText(std::current_exception(), QStringLiteral("compose.cover.import_library"),
                    QStringLiteral("the image library")));
    }
}

// --- Saving --------------------------------------------------------------------------------------

Task<void> ComposeCoversController::saveWithPicker(
    std::optional<QString> dataUri, std::optional<QString> imageUrl, std::optional<QString> title, Report report)
{
    // Gets the image bytes, asks for a target, writes the file, copies its path and reveals it.
    // Exceptions from loading, asking and writing are left to saveAndReveal and saveFromLightbox,
    // which word them for their own place.
    QPointer<ComposeCoversController> self(this);
    const QString baseUrl = session_.ref().read(apiBaseUrlProvider);
    // Resolved first, because the choice of client below depends on the full address.
    const QString location = resolveCoverLocation(baseUrl, trimmedCoverText(imageUrl));
    const std::shared_ptr<HttpClient> client = coverImageClient(session_.ref(), baseUrl, location);
    auto resolve = resolveCoverImagePayload(client, dataUri, presentOrNone(location), baseUrl);
    const auto payload = co_await resolve;
    if (!self)
        co_return;
    if (!payload) {
        tell(report, QStringLiteral("Unable to load image for saving"), MessageTone::failure);
        co_return;
    }
    if (!ports_.savePath)
        co_return;
    auto pick = ports_.savePath(_buildCoverImageExportFilename(payload->extension, title, session_.services().now()),
        QStringLiteral("Save image"));
    const std::optional<QString> path = co_await pick;
    // No path means the user cancelled, which needs no message.
    if (!path)
        co_return;
    // Needs only local values, so a file the user has already named is still written when the page
    // closes during the choice. The check for a living controller comes after it for that reason.
    writeFileAtomically(*path, payload->bytes);
    if (!self)
        co_return;
    if (session_.services().clipboard())
        session_.services().clipboard()->setText(*path);
    try {
        // A reveal port replaces the standard way of showing the file.
        if (ports_.reveal) {
            auto reveal = ports_.reveal(*path);
            co_await reveal;
        } else {
            auto reveal = revealExportedFile(session_.ref(), *path);
            co_await reveal;
        }
    } catch (...) {
        // The file is saved; a failed reveal changes nothing about that.
    }
    if (self)
        tell(report, composeCoverSavedMessage(*path), MessageTone::done);
}

Task<void> ComposeCoversController::saveAndReveal(
    std::optional<QString> dataUri, std::optional<QString> imageUrl, std::optional<QString> title, Report report)
{
    // The report is copied, not moved, since it is needed again for the failure message.
    auto save = whileAlive(this, saveWithPicker(std::move(dataUri), std::move(imageUrl), std::move(title), report));
    const auto saved = co_await save;
    // Success, a cancelled choice and an image that could not be loaded all end here;
    // saveWithPicker has already told the user whatever there was to tell.
    if (!saved.failed())
        co_return;
    const QString text = describeException(saved.error());
    // Written before the owner check, so the failure reaches the console even when no page is left
    // to show it.
    coverConsoleLine(QStringLiteral("compose.cover.save_reveal_failed error=%1 stack=").arg(text));
    if (!saved.ownerGone())
        tell(report,
            QStringLiteral("Save + reveal failed: ") +
                loggedUserErrorText(saved.error(), QStringLiteral("compose.cover.save_reveal")),
            MessageTone::failure);
}

Task<void> ComposeCoversController::saveFromLightbox(
    std::optional<QString> dataUri, std::optional<QString> imageUrl, std::optional<QString> title, Report report)
{
    // The same path as saveAndReveal, with its own console line and failure text, so the log shows
    // which view the save came from.
    auto save = whileAlive(this, saveWithPicker(std::move(dataUri), std::move(imageUrl), std::move(title), report));
    const auto saved = co_await save;
    if (!saved.failed())
        co_return;
    const QString text = describeException(saved.error());
    coverConsoleLine(QStringLiteral("compose.cover.lightbox_save_failed error=") + text);
    if (!saved.ownerGone())
        tell(report,
            QStringLiteral("Save image failed: ") +
                loggedUserErrorText(saved.error(), QStringLiteral("compose.cover.lightbox_save")),
            MessageTone::failure);
}

// --- Card and preferences ------------------------------------------------------------------------

Task<void> ComposeCoversController::loadPreferences()
{
    QPointer<ComposeCoversController> self(this);
    // A copy of the shared pointer keeps the preferences object alive for the whole load, even
    // when the controller goes away meanwhile.
    const auto prefs = preferences_;
    auto load = prefs->load(session_.ref().read(appRuntimeConfigProvider).coverImageSize);
    const CoverImageGenerationPreferenceSnapshot snapshot = co_await load;
    if (!self)
        co_return;
    // Both values are set before the single notification, so listeners do not see a new size with
    // the old style.
    session_.editState().coverImageSize = snapshot.size;
    session_.editState().coverImageVisualStyle = snapshot.visualStyle;
    session_.notifyChanged();
}

void ComposeCoversController::setImageSize(const QString& value)
{
    // Normalized before the comparison, so another spelling of the current size causes neither a
    // notification nor a save.
    const QString size = CoverImageGenerationPreferences::normalizeSize(value);
    if (size == session_.state().coverImageSize)
        return;
    session_.editState().coverImageSize = size;
    session_.notifyChanged();
    // The page shows the new size at once, and the save runs on without being awaited.
    runDetached(preferences_->saveSize(size));
}

void ComposeCoversController::setVisualStyle(const QString& value)
{
    // Follows the same order as setImageSize: normalize, compare, show, then save in the
    // background.
    const QString style = normalizeCoverVisualStyle(value);
    if (style == session_.state().coverImageVisualStyle)
        return;
    session_.editState().coverImageVisualStyle = style;
    session_.notifyChanged();
    runDetached(preferences_->saveVisualStyle(style));
}

Task<void> ComposeCoversController::clearPostCover(Post post)
{
    // Address, data and prompt are all passed as none. No version is deleted here, so an earlier
    // cover can be applied again from the list.
    auto write = whileAlive(this,
        session_.ref().read(postRepoProvider)->updatePostCover(post.id, std::nullopt, std::nullopt, std::nullopt));
    const auto written = co_await write;
    if (!written.ownerGone() && !written.failed())
        session_.services().showMessage(QStringLiteral("Post cover cleared"));
}

// --- Title covers --------------------------------------------------------------------------------

Task<void> ComposeCoversController::createTitleCover(Post post)
{
    QPointer<ComposeCoversController> self(this);
    try {
        // GIF files are not offered for a title cover.
        auto pick = pickImage(false);
        const std::optional<PickedImageFile> picked = co_await pick;
        if (!self || !picked)
            co_return;
        // Awaited inside the try block, so failures of the dialog, the storing and the applying
        // are shown under the same title cover message.
        auto show = showTitleCoverDialog(picked->bytes, post, picked->fileName);
        co_await show;
    } catch (...) {
        if (self)
            session_.services().showFailure(QStringLiteral("Title cover failed: ") +
                loggedUserErrorText(std::current_exception(), QStringLiteral("compose.cover.title_cover")));
    }
}

// Lets the user lay out a title on the image and stores the result. Exceptions pass through to the
// caller; createTitleCover turns them into a message.
Task<void> ComposeCoversController::showTitleCoverDialog(QByteArray bytes, Post post, QString fileName)
{
    if (!ports_.titleCover)
        co_return;
    QPointer<ComposeCoversController> self(this);
    auto ask = ports_.titleCover(bytes, post.title, fileName);
    const auto result = co_await ask;
    if (!self || !result)
        co_return;
    // Stored before it is applied, so the picture is kept as a version whether or not the user
    // wants it as the post's cover.
    auto store = saveTitleCoverVersion(result->dataUri, result->description, post);
    co_await store;
    if (!self)
        co_return;
    if (result->applyAsCover) {
        auto apply = applyToPost(result->dataUri, std::nullopt, post, result->description, false);
        co_await apply;
    }
    // Repeats the check because applying may have waited again, and the lines below touch the
    // session.
    if (!self)
        co_return;
    // A title cover updates the same time stamp as a generated one.
    session_.editState().lastCoverGeneratedAt = session_.services().now();
    session_.notifyChanged();
    session_.services().showMessage(result->applyAsCover ? QStringLiteral("Title cover saved and applied")
                                                         : QStringLiteral("Title cover saved as a cover version"));
}

Task<void> ComposeCoversController::saveTitleCoverVersion(QString dataUri, QString description, Post post)
{
    const QString data = trimText(dataUri);
    // Without image data no version is written, as createVersion does not test for that itself.
    if (data.isEmpty())
        co_return;
    auto write = createVersion(std::move(post), cover_version::kTitleOverlay, QStringLiteral("Title cover"), data,
        std::optional<QString>(description));
    co_await write;
}

} // namespace corvanta
