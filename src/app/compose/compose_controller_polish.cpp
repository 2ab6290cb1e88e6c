// Draft polish, the polish context, variant polish and humanize, and the style
// and voice override reducers of the compose page.
#include "compose/compose_controller.h"
#include "compose/compose_polish_rules.h"
#include "compose/compose_variant_rules.h"
#include "core/exception.h"
#include "core/transient_message_host.h"
#include "data/network/api_auth_client.h"
#include "data/network/metered_request.h"
#include "data/network/network_providers.h"
#include "data/network/readable_error_detail.h"
#include "data/normalizers/post_style_controls.h"
#include "data/normalizers/style_record_inputs.h"
#include "data/normalizers/voice_mode_settings.h"
#include "data/repos/draft_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/repository_providers.h"
#include "data/repos/source_repo.h"
#include "data/repos/style_profile_repo.h"
#include "data/repos/variant_repo.h"
#include "logging/app_logger.h"
#include "operations/analytics_service.h"
#include "platform/clipboard.h"
#include "sources/journal_context_service.h"
#include "writing/platform_variant_policy.h"
#include "writing/post_tag_suggestions.h"
#include "writing/variant_polish_instruction.h"

#include <QPointer>
#include <QUrl>
#include <algorithm>

namespace corvanta {

namespace {

const QString kRoute = QStringLiteral("/compose");

// A failure this page raises; shown as "Exception: <message>".
class ComposePolishError : public AppException {
public:
    using AppException::AppException;
};

Json jsonOrNull(const std::optional<QString>& text)
{
    return text ? Json(toStd(*text)) : Json();
}

Json bodyFields(const PreparedPolishRequest& body, const QString& uri)
{
    return Json{{"url", toStd(uri)}, {"payload_bytes", body.payloadBytes}, {"sources_trimmed", body.sourcesTrimmed},
        {"canonical_trimmed", body.canonicalTrimmed}, {"compatibility", body.compatibility}, {"minimal", body.minimal}};
}

struct ReadAnswer {
    int status = 0;
    QString text;
};

Task<ReadAnswer> readAnswer(HttpResponse response)
{
    ReadAnswer out;
    out.status = response.statusCode();
    out.text = co_await response.text();
    co_return out;
}

Json decodeObject(const QString& text)
{
    Json value = Json::parse(toStd(text), nullptr, false);
    if (!value.is_object())
        throw FormatException(QStringLiteral("The answer is not a JSON object"));
    return value;
}

QString trimmedString(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? fromStd(it->get<std::string>()).trimmed() : QString();
}

bool boolField(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

QString statusFailure(const QString& lead, int status, const QString& body)
{
    const std::optional<QString> detail = readableErrorDetailFromBody(body);
    return detail ? QStringLiteral("%1: %2 (%3)").arg(lead).arg(status).arg(*detail)
                  : QStringLiteral("%1: %2").arg(lead).arg(status);
}

QString describe(std::exception_ptr error)
{
    return describeException(std::move(error));
}

} // namespace

// --- Shared pieces -----------------------------------------------------------------------

Task<StyleProfile> ComposeController::polishStyleProfile()
{
    QPointer<ComposeController> self(this);
    const std::optional<QString> postId = activePost() ? std::optional<QString>(activePost()->id) : std::nullopt;
    auto resolve = styleProfileForPost(postId);
    StyleProfile profile = co_await resolve;
    if (self)
        setStyleProfile(profile);
    co_return profile;
}

Task<void> ComposeController::refreshStyleProfile()
{
    try {
        co_await polishStyleProfile();
    } catch (...) {
        // Without a profile the style card stays hidden; the AI passes read it again.
    }
}

Task<std::vector<SourceItem>> ComposeController::recentScopeSources()
{
    SourceScope scope;
    scope.postId = activePost() ? std::optional<QString>(activePost()->id) : std::nullopt;
    const std::optional<Project> project = ref().read(activeProjectProvider);
    scope.projectId = project ? std::optional<QString>(project->id) : std::nullopt;
    scope.includeGlobal = ref().read(includeGlobalSourcesProvider);
    scope.includeProject = ref().read(includeProjectSourcesProvider);
    auto sources = ref().read(sourceRepoProvider);
    co_return co_await sources->getRecentSourceItemsForPost(scope);
}

void ComposeController::trackDraftPolish(const QString& status, Json properties)
{
    AnalyticsUsageOptions options;
    options.draftId = editState().draftId;
    options.postId = activePost() ? std::optional<QString>(activePost()->id) : std::nullopt;
    options.properties = std::move(properties);
    runDetached(ref()
                    .read(analyticsServiceProvider)
                    ->trackUsage(QStringLiteral("draft_polish"), kRoute, status, QStringLiteral("draft"), options));
}

void ComposeController::trackVariantEvent(const Variant& variant, const QString& status, Json properties)
{
    AnalyticsUsageOptions options;
    options.platform = variant.platform;
    options.draftId = variant.draftId;
    options.variantId = variant.id;
    options.postId = activePost() ? std::optional<QString>(activePost()->id) : std::nullopt;
    options.properties = std::move(properties);
    runDetached(
        ref()
            .read(analyticsServiceProvider)
            ->trackUsage(QStringLiteral("variant_humanize"), kRoute, status, QStringLiteral("variant"), options));
}

void ComposeController::_logPolishFailureResponse(const PreparedPolishRequest& body, int statusCode,
    const QString& detailBody, const QString& logPrefix, const QString& uri)
{
    if (statusCode < 400)
        return;
    Json fields = bodyFields(body, uri);
    fields["status_code"] = statusCode;
    fields["detail"] = jsonOrNull(readableErrorDetailFromBody(detailBody));
    // Keep the logged key order: status next to the url.
    Json ordered{{"url", fields["url"]}, {"status_code", statusCode}};
    for (const char* key :
        {"payload_bytes", "sources_trimmed", "canonical_trimmed", "compatibility", "minimal", "detail"})
        ordered[key] = fields[key];
    logInfo(logPrefix + QStringLiteral(".response_error"), ordered);
}

void ComposeController::_flushLogs()
{
    try {
        if (AppLogger::isInitialized())
            AppLogger::instance().flush();
    } catch (...) {
        // A failed flush never fails the polish.
    }
}

Task<HttpResponse> ComposeController::_postPolishRequestWithRetry(PreparedPolishRequest compatibility,
    PreparedPolishRequest full, PreparedPolishRequest minimal, QString logPrefix, QString uri)
{
    std::shared_ptr<HttpClient> client = ref().read(httpClientProvider);
    const QString key = newIdempotencyKey(*deps_.clock);
    const QUrl url(uri);

    logInfo(logPrefix + QStringLiteral(".request"), bodyFields(full, uri));
    HttpResponse first = co_await meteredPost(*client, url, full.body, key);
    const int status = first.statusCode();
    if (status != 422 && status != 413) {
        if (status >= 400) {
            // Read once here for the log; the caller reads the same shared body again.
            const QString text = co_await first.text();
            _logPolishFailureResponse(full, status, text, logPrefix, uri);
        }
        co_return first;
    }
    const QString firstText = co_await first.text();
    _logPolishFailureResponse(full, status, firstText, logPrefix, uri);
    const bool compatibilityTier = status == 422;
    const PreparedPolishRequest& retry = compatibilityTier ? compatibility : minimal;
    Json fields = bodyFields(retry, uri);
    if (compatibilityTier)
        fields["detail"] = jsonOrNull(readableErrorDetailFromBody(firstText));
    logInfo(logPrefix + (compatibilityTier ? QStringLiteral(".retry_after_422") : QStringLiteral(".retry_after_413")),
        fields);
    HttpResponse second = co_await meteredPost(*client, url, retry.body, key);
    if (second.statusCode() >= 400) {
        const QString text = co_await second.text();
        _logPolishFailureResponse(retry, second.statusCode(), text,
            logPrefix + (compatibilityTier ? QStringLiteral(".compatibility") : QStringLiteral(".retry_after_413")),
            uri);
    }
    co_return second;
}

PolishRequestInput ComposeController::polishRequestInput(const StyleProfile& profile,
    const std::optional<QString>& personalPrompt, const QString& markdown, const Json& sourceMaterials,
    const std::optional<QString>& instruction) const
{
    const EffectivePostStyleControls style = _effectiveStyleControlsForStyleProfile(state(), profile);
    const EffectiveVoiceModeSettings voice = _effectiveVoiceModeSettingsForStyleProfile(state(), profile);
    PolishRequestInput input;
    input.canonicalMarkdown = markdown;
    input.sourceMaterials = sourceMaterials;
    input.styleProfileId = profile.id;
    input.bannedPhrases = profile.bannedPhrases;
    input.styleTraits = profile.personalTraits;
    input.preferredDiscourseMarkers = profile.preferredDiscourseMarkers;
    input.avoidedDiscourseMarkers = profile.avoidedDiscourseMarkers;
    input.differentiationPoints = profile.differentiationPoints;
    input.surfaceHabits = profile.surfaceHabits.is_object() ? profile.surfaceHabits : Json::object();
    input.tone = style.tone;
    input.punchiness = style.punchiness;
    input.confidence = style.confidence;
    input.emojiLevel = style.emojiLevel;
    input.voiceModes = voice.voiceModes;
    input.modeStrength = voice.modeStrength;
    input.personalPrompt = personalPrompt;
    input.polishInstruction = instruction;
    input.strictness = state().humanizeStrictness;
    return input;
}

// --- Draft polish ------------------------------------------------------------------------

Task<void> ComposeController::_polishDraft()
{
    if (!editState().draftId || editState().isPolishingDraft)
        co_return;
    QPointer<ComposeController> self(this);
    const QString draftId = *editState().draftId;
    const std::optional<Post> post = activePost();
    const ComposeDraftPolishSnapshot snapshot =
        captureComposeDraftPolishSnapshot(editState().editorText, editState().polishInstructionText);
    const bool hasInstruction = snapshot.instruction.has_value();
    const double strictness = editState().humanizeStrictness;
    editState().isPolishingDraft = true;
    editState().statusError.reset();
    emit changed();

    auto drafts = draftRepo_;
    std::optional<int> sourceCount;
    try {
        // Typed words are saved before anything can fail.
        cancelTimer(ComposeTimer::editor);
        co_await drafts->updateCanonicalMarkdown(snapshot.markdown, draftId);
        if (!self)
            co_return;
        const std::vector<SourceItem> selected =
            _selectedPolishSources(co_await recentScopeSources(), editState().excludedPolishSourceIds);
        if (!self)
            co_return;
        if (selected.empty()) {
            trackDraftPolish(QStringLiteral("failed"), Json{{"reason", "no_source_context"}});
            showMessage(QStringLiteral("Select at least one source in Polish context."));
            editState().isPolishingDraft = false;
            emit changed();
            co_return;
        }
        sourceCount = static_cast<int>(selected.size());
        trackDraftPolish(QStringLiteral("requested"),
            Json{{"source_count", *sourceCount}, {"has_instruction", hasInstruction}, {"strictness", strictness}});

        const StyleProfile profile = co_await polishStyleProfile();
        if (!self)
            co_return;
        const std::optional<QString> personalPrompt =
            co_await journalContextService_->composePersonalPrompt(profile.customPrompt);
        if (!self)
            co_return;
        PolishRequestInput input = polishRequestInput(
            profile, personalPrompt, snapshot.markdown, polishSourceMaterials(selected), snapshot.instruction);
        input.strictness = strictness;
        const PreparedPolishRequest full = buildPolishRequestPayload(input);
        PolishRequestInput minimalInput = input;
        minimalInput.minimal = true;
        PolishRequestInput compatibilityInput = input;
        compatibilityInput.compatibility = true;
        const PreparedPolishRequest minimal = buildPolishRequestPayload(minimalInput);
        const PreparedPolishRequest compatibility = buildPolishRequestPayload(compatibilityInput);

        const QString apiBase = ref().read(apiBaseUrlProvider);
        const QString primaryUri = composeDraftPolishUri(apiBase, draftId);
        const QString previewUri = composePolishPreviewUri(apiBase);
        const bool ownRoute = primaryUri != previewUri;
        auto sent = _postPolishRequestWithRetry(
            compatibility, full, minimal, QStringLiteral("compose.draft_polish"), primaryUri);
        HttpResponse response = co_await sent;
        auto read = readAnswer(std::move(response));
        ReadAnswer answer = co_await read;
        bool usedPreviewFallback = false;
        if (answer.status == 404 && ownRoute &&
            readableErrorDetailFromBody(answer.text) == QStringLiteral("Draft not found")) {
            if (!self)
                co_return;
            auto resent = _postPolishRequestWithRetry(
                compatibility, full, minimal, QStringLiteral("compose.draft_polish.preview_fallback"), previewUri);
            HttpResponse fallback = co_await resent;
            auto reread = readAnswer(std::move(fallback));
            answer = co_await reread;
            usedPreviewFallback = true;
        }
        if (!self)
            co_return;

        QString polished;
        bool llmUsed = false;
        std::optional<QString> fallbackReason;
        if (answer.status >= 200 && answer.status < 300) {
            const Json object = decodeObject(answer.text);
            captureStyleMeta(object);
            polished = trimmedString(object, "canonical_markdown");
            if (polished.isEmpty())
                throw ComposePolishError(QStringLiteral("Polish returned empty text"));
            llmUsed = boolField(object, "llm_used");
            const QString reason = trimmedString(object, "fallback_reason");
            if (!reason.isEmpty())
                fallbackReason = reason;
        } else if (answer.status == 413 || answer.status == 404) {
            if (answer.status == 413)
                logInfo(QStringLiteral("compose.draft_polish.local_fallback_after_413"),
                    Json{{"draft_id", toStd(draftId)}, {"primary_uri", toStd(primaryUri)}});
            polished = _fallbackPolishText(profile.bannedPhrases, snapshot.markdown, strictness);
            fallbackReason =
                answer.status == 413 ? QStringLiteral("Request too large") : QStringLiteral("Draft not found");
        } else {
            throw ComposePolishError(statusFailure(QStringLiteral("Polish failed"), answer.status, answer.text));
        }

        co_await drafts->updateCanonicalMarkdown(polished, draftId);
        if (!self)
            co_return;
        applyGeneratedTexts(polished);
        editState().lastDraftPolishedAt = now();
        editState().isPolishingDraft = false;
        emit changed();
        runDetached(titles().refreshSuggestedTags(std::nullopt, true));

        if (!llmUsed || fallbackReason) {
            logInfo(fallbackReason ? QStringLiteral("compose.draft_polish.backend_fallback reason=") + *fallbackReason
                                   : QStringLiteral("compose.draft_polish.backend_fallback"),
                Json{{"draft_id", toStd(draftId)}, {"post_id", post ? Json(toStd(post->id)) : Json()},
                    {"status_code", answer.status}, {"llm_used", llmUsed},
                    {"fallback_reason", jsonOrNull(fallbackReason)}, {"primary_uri", toStd(primaryUri)},
                    {"used_preview_fallback", usedPreviewFallback}});
            _flushLogs();
        }
        showMessage(draftPolishMessage(llmUsed, fallbackReason));
        trackDraftPolish(QStringLiteral("succeeded"),
            Json{{"source_count", *sourceCount}, {"llm_used", llmUsed}, {"has_instruction", hasInstruction},
                {"strictness", strictness}, {"fallback_reason", jsonOrNull(fallbackReason)}});
        co_return;
    } catch (...) {
        const QString error = describe(std::current_exception());
        // A time-out is a failure like any other: nothing was polished.
        if (self)
            trackDraftPolish(QStringLiteral("failed"), Json{{"error", toStd(error)}});
        if (!self)
            co_return;
        editState().isPolishingDraft = false;
        setStatusError(QStringLiteral("Draft polish failed: ") + error);
    }
}

// --- Polish context ----------------------------------------------------------------------

void ComposeController::_togglePolishSource(const QString& sourceId)
{
    editState().excludedPolishSourceIds = togglePolishSourceId(editState().excludedPolishSourceIds, sourceId);
    emit changed();
    runDetached(savePolishSourceSelection());
}

void ComposeController::useAllPolishSources()
{
    editState().excludedPolishSourceIds.clear();
    emit changed();
    runDetached(savePolishSourceSelection());
}

// --- Variant polish and humanize ---------------------------------------------------------

Task<void> ComposeController::_polishVariant(Variant variant)
{
    if (!deps_.askVariantPolishNote)
        co_return;
    QPointer<ComposeController> self(this);
    const QString platform = variant.platform.toUpper();
    auto asked = deps_.askVariantPolishNote(QStringLiteral("Polish %1 variant").arg(platform),
        editState().polishInstructionText.trimmed(), editState().variantPolishInstructions.value(variant.id), platform);
    const std::optional<QString> note = co_await asked;
    if (!self || !note)
        co_return;
    const QString trimmed = note->trimmed();
    if (trimmed.isEmpty())
        editState().variantPolishInstructions.remove(variant.id);
    else
        editState().variantPolishInstructions.insert(variant.id, trimmed);
    emit changed();
    auto polish = _polishVariantInternal(std::move(variant), trimmed);
    co_await polish;
}

Task<bool> ComposeController::_polishVariantInternal(Variant variant, QString note)
{
    QPointer<ComposeController> self(this);
    const QString platform = variant.platform.toUpper();
    const double strictness = editState().humanizeStrictness;
    const std::optional<QString> instruction =
        composeVariantPolishInstruction(editState().polishInstructionText, variant.platform, note);
    const Json mode = "variant_polish";
    trackVariantEvent(variant, QStringLiteral("requested"),
        Json{{"strictness", strictness}, {"mode", mode}, {"has_instruction", instruction.has_value()},
            {"has_variant_instruction", !note.isEmpty()}});
    editState().busyVariantIds.insert(variant.id);
    emit changed();
    auto variants = ref().read(variantRepoProvider);
    try {
        const std::vector<SourceItem> selected =
            _selectedPolishSources(co_await recentScopeSources(), editState().excludedPolishSourceIds);
        if (!self)
            co_return false;
        const StyleProfile profile = co_await polishStyleProfile();
        if (!self)
            co_return false;
        const std::optional<QString> personalPrompt =
            co_await journalContextService_->composePersonalPrompt(profile.customPrompt);
        if (!self)
            co_return false;
        PolishRequestInput input =
            polishRequestInput(profile, personalPrompt, variant.body, polishSourceMaterials(selected), instruction);
        input.strictness = strictness;
        PolishRequestInput minimalInput = input;
        minimalInput.minimal = true;
        input.contentType = activePost() ? activePost()->contentType : std::optional<QString>();
        PolishRequestInput compatibilityInput = input;
        compatibilityInput.compatibility = true;
        auto sent = _postPolishRequestWithRetry(buildPolishRequestPayload(compatibilityInput),
            buildPolishRequestPayload(input), buildPolishRequestPayload(minimalInput),
            QStringLiteral("compose.variant_polish"), composePolishPreviewUri(ref().read(apiBaseUrlProvider)));
        HttpResponse response = co_await sent;
        auto read = readAnswer(std::move(response));
        const ReadAnswer answer = co_await read;
        if (!self)
            co_return false;
        QString text;
        bool llmUsed = false;
        if (answer.status >= 200 && answer.status < 300) {
            const Json object = decodeObject(answer.text);
            captureStyleMeta(object);
            text = trimmedString(object, "canonical_markdown");
            if (text.isEmpty())
                throw ComposePolishError(QStringLiteral("Variant polish returned empty text"));
            llmUsed = boolField(object, "llm_used");
        } else if (answer.status == 404 || answer.status == 413) {
            text = _fallbackPolishText(profile.bannedPhrases, variant.body, strictness);
        } else {
            throw ComposePolishError(
                statusFailure(QStringLiteral("Variant polish failed"), answer.status, answer.text));
        }
        const QString fitted = enforcePlatformVariantLimit(variant.platform, text);
        co_await variants->updateVariantBody(fitted, variant.id);
        if (!self)
            co_return true;
        const std::optional<int> limit = platformVariantCharLimit(variant.platform);
        if (fitted.size() < text.size() && limit)
            showMessage(QStringLiteral("Polished %1 variant (trimmed to %2 chars)").arg(platform).arg(*limit));
        else
            showMessage(llmUsed ? QStringLiteral("Polished %1 variant with AI").arg(platform)
                                : QStringLiteral("Polished %1 variant with built-in rules").arg(platform));
        trackVariantEvent(variant, QStringLiteral("succeeded"),
            Json{{"strictness", strictness}, {"mode", mode}, {"llm_used", llmUsed},
                {"has_instruction", instruction.has_value()}, {"has_variant_instruction", !note.isEmpty()},
                {"source_count", static_cast<int>(selected.size())}});
        editState().busyVariantIds.remove(variant.id);
        emit changed();
        co_return true;
    } catch (...) {
        const QString error = describe(std::current_exception());
        trackVariantEvent(variant, QStringLiteral("failed"),
            Json{{"strictness", strictness}, {"mode", mode}, {"error", toStd(error)}});
        if (!self)
            co_return false;
        showMessage(QStringLiteral("Variant polish failed: ") + error);
        editState().busyVariantIds.remove(variant.id);
        emit changed();
        co_return false;
    }
}

Task<void> ComposeController::_humanizeVariant(Variant variant)
{
    auto humanize = _humanizeVariantInternal(std::move(variant), true);
    co_await humanize;
}

Task<bool> ComposeController::_humanizeVariantInternal(Variant variant, bool showMessageAfter)
{
    QPointer<ComposeController> self(this);
    const double strictness = editState().humanizeStrictness;
    trackVariantEvent(variant, QStringLiteral("requested"), Json{{"strictness", strictness}});
    editState().busyVariantIds.insert(variant.id);
    emit changed();
    auto variants = ref().read(variantRepoProvider);
    std::shared_ptr<HttpClient> client = ref().read(httpClientProvider);
    try {
        const StyleProfile profile = co_await polishStyleProfile();
        if (!self)
            co_return false;
        const Json body{{"style_profile_id", toStd(profile.id)}, {"strictness", strictness},
            {"content_type", activePost() ? jsonOrNull(activePost()->contentType) : Json()}};
        const QUrl url(composeApiBase(ref().read(apiBaseUrlProvider)) + QStringLiteral("/variants/") +
            QString::fromLatin1(QUrl::toPercentEncoding(variant.id)) + QStringLiteral("/humanize"));
        auto sent = meteredPost(*client, url, body);
        HttpResponse response = co_await sent;
        auto read = readAnswer(std::move(response));
        const ReadAnswer answer = co_await read;
        if (answer.status < 200 || answer.status >= 300)
            throw ComposePolishError(QStringLiteral("Humanize failed: %1").arg(answer.status));
        const QString text = trimmedString(decodeObject(answer.text), "text");
        if (text.isEmpty())
            throw ComposePolishError(QStringLiteral("Humanize returned empty text"));
        co_await variants->updateVariantBody(text, variant.id);
        if (!self)
            co_return true;
        if (showMessageAfter)
            showMessage(QStringLiteral("Humanized %1 variant").arg(variant.platform.toUpper()));
        trackVariantEvent(variant, QStringLiteral("succeeded"), Json{{"strictness", strictness}});
        editState().busyVariantIds.remove(variant.id);
        emit changed();
        co_return true;
    } catch (...) {
        const QString error = describe(std::current_exception());
        trackVariantEvent(variant, QStringLiteral("failed"), Json{{"strictness", strictness}, {"error", toStd(error)}});
        if (!self)
            co_return false;
        showMessage(QStringLiteral("Humanize failed: ") + error);
        editState().busyVariantIds.remove(variant.id);
        emit changed();
        co_return false;
    }
}

Task<void> ComposeController::_humanizeVisibleVariants(std::vector<Variant> variants)
{
    QPointer<ComposeController> self(this);
    std::vector<Variant> idle;
    for (Variant& variant : variants)
        if (!editState().busyVariantIds.contains(variant.id))
            idle.push_back(std::move(variant));
    if (idle.empty()) {
        showMessage(QStringLiteral("No visible variants available to humanize"));
        co_return;
    }
    int successes = 0;
    for (Variant& variant : idle) {
        if (!self)
            co_return;
        if (co_await _humanizeVariantInternal(variant, false))
            ++successes;
    }
    if (self)
        showMessage(QStringLiteral("Humanized %1/%2 visible variants").arg(successes).arg(idle.size()));
}

} // namespace corvanta
