/*
 * Rewrites the draft or a variant through the polish backend, or a variant through the humanize
 * service, and reports the outcome. The flows are coroutines that can outlive the page, so they
 * hold a QPointer to the controller and fetch the repositories, services and analytics target
 * before the first await. The polish flows store a rewrite by handing the repository both the text
 * that was sent and its replacement, so a newer text wins over the answer. The draft is marked
 * busy by a lease and variants by their id in a set; where the page is still open, both marks are
 * cleared and the change announced.
 */
#include "compose/compose_polish_controller.h"

#include "compose/compose_polish_rules.h"
#include "compose/compose_variant_rules.h"
#include "config/app_providers.h"
#include "core/exception.h"
#include "data/network/api_auth_client.h"
#include "data/network/network_providers.h"
#include "data/network/readable_error_detail.h"
#include "data/normalizers/post_style_controls.h"
#include "data/normalizers/voice_mode_settings.h"
#include "data/repos/draft_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/variant_repo.h"
#include "logging/app_logger.h"
#include "logging/user_error_log.h"
#include "operations/analytics_service.h"
#include "sources/journal_context_service.h"
#include "sources/journal_providers.h"
#include "writing/humanize_service.h"
#include "writing/platform_variant_policy.h"
#include "writing/draft_route_request.h"
#include "writing/polish_request.h"
#include "writing/variant_polish_instruction.h"
#include "writing/writing_providers.h"

#include <QPointer>

namespace corvanta {

namespace {

// The route name reported with the analytics events; the requests go to addresses built elsewhere.
const QString kPolishRoute = QStringLiteral("/compose");

// A failure this page raises; shown as "Exception: <message>".
class ComposePolishFailure : public AppException {
public:
    using AppException::AppException;
};

// An empty optional becomes JSON null, so the field stays present in the event.
Json textOrNullJson(const std::optional<QString>& text)
{
    return text ? Json(toStd(*text)) : Json();
}

// Parsing runs with exceptions switched off, so malformed text gives a discarded value that is not
// an object. Broken JSON and a valid answer such as [1] therefore end in the same FormatException.
Json decodePolishAnswer(const QString& text)
{
    Json value = Json::parse(toStd(text), nullptr, false);
    if (!value.is_object())
        throw FormatException(QStringLiteral("The answer is not a JSON object"));
    return value;
}

// A missing field, a value of another type and a blank string all come back empty, so callers need
// a single isEmpty test.
QString trimmedTextField(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? fromStd(it->get<std::string>()).trimmed() : QString();
}

// Counts a real JSON true and nothing else: the string "true" or the number 1 reads as false.
bool trueField(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// With the lead "Polish failed", status 500 and the detail "busy" this gives "Polish failed: 500
// (busy)"; without a detail it stops after the status.
QString polishStatusFailure(const QString& lead, const BackendAnswer& answer)
{
    const std::optional<QString> detail = answer.errorDetail();
    return detail ? QStringLiteral("%1: %2 (%3)").arg(lead).arg(answer.status).arg(*detail)
                  : QStringLiteral("%1: %2").arg(lead).arg(answer.status);
}

// Waits until every pending log line is written; a failed flush never fails the polish.
void flushPolishLogs()
{
    try {
        if (AppLogger::isInitialized())
            AppLogger::instance().flush();
    } catch (...) {}
}

// Where the draft polish's analytics events go; taken when the polish starts, so that a failure
// that ends after the page closed is still counted.
struct DraftEventTarget {
    // Shared ownership keeps the service alive for events sent after the page has gone.
    std::shared_ptr<AnalyticsService> analytics;
    QString draftId;
    std::optional<QString> postId;
};

// The event is sent detached, so neither the polish nor its error handling waits for analytics.
void sendDraftPolishEvent(const DraftEventTarget& target, const QString& status, Json properties)
{
    AnalyticsUsageOptions options;
    options.draftId = target.draftId;
    options.postId = target.postId;
    options.properties = std::move(properties);
    runDetached(target.analytics->trackUsage(
        QStringLiteral("draft_polish"), kPolishRoute, status, QStringLiteral("draft"), options));
}

Json draftPolishSucceededProperties(int sourceCount, bool llmUsed, bool hasInstruction, double strictness,
    const std::optional<QString>& fallbackReason)
{
    return Json{{"source_count", sourceCount}, {"llm_used", llmUsed}, {"has_instruction", hasInstruction},
        {"strictness", strictness}, {"fallback_reason", textOrNullJson(fallbackReason)}};
}

// Where a variant's analytics events go; taken when its polish or humanize starts, so that a
// failure that ends after the page closed is still counted.
struct VariantEventTarget {
    std::shared_ptr<AnalyticsService> analytics;
    std::optional<QString> postId;
};

// Variant polish and humanize share this event name. Polish adds a mode property of
// "variant_polish" to tell the two apart, so keep it in the properties of each polish event.
void sendVariantEvent(const VariantEventTarget& target, const Variant& variant, const QString& status, Json properties)
{
    AnalyticsUsageOptions options;
    options.platform = variant.platform;
    options.draftId = variant.draftId;
    options.variantId = variant.id;
    options.postId = target.postId;
    options.properties = std::move(properties);
    runDetached(target.analytics->trackUsage(
        QStringLiteral("variant_humanize"), kPolishRoute, status, QStringLiteral("variant"), options));
}

// A rewrite that comes back after its text changed is not stored: the newer text stays.
void logNewerTextKept(const QString& prefix, const Json& fields)
{
    composeLogInfo(prefix + QStringLiteral(".newer_text_kept"), fields);
}

// The user reads that the variant could not be synced; the log keeps why.
void logPushFailure(std::exception_ptr error, const QString& variantId)
{
    try {
        // Rethrowing is the way to find the type behind an exception_ptr. Other failures are
        // dropped here because the caller reports them itself.
        std::rethrow_exception(error);
    } catch (const VariantPushException& failure) {
        composeLogInfo(QStringLiteral("compose.humanize.push_failed"),
            Json{{"variant_id", toStd(variantId)}, {"error", toStd(failure.cause())}});
    } catch (...) {}
}

} // namespace

// The guard's callback sets the flag without announcing it, which is why releasing the lease is
// followed by a step that updates the page. It captures the session, not the controller.
ComposePolishController::ComposePolishController(ComposeSession& session, Deps deps, QObject* parent)
    : QObject(parent), session_(session), deps_(std::move(deps)),
      draftPolish_([&session](bool busy) { session.editState().isPolishingDraft = busy; })
{}

// Joins the profile's fixed traits with the style and voice values that result from the post's own
// overrides. The session is read at the moment of the call, so callers that have awaited since
// they started get the current overrides.
PolishRequestInput ComposePolishController::polishRequestInput(const StyleProfile& profile,
    const std::optional<QString>& personalPrompt, const QString& markdown, const Json& sourceMaterials,
    const std::optional<QString>& instruction) const
{
    const ComposeScreenState& state = session_.state();
    const EffectivePostStyleControls style = _effectiveStyleControlsForStyleProfile(state, profile);
    const EffectiveVoiceModeSettings voice = _effectiveVoiceModeSettingsForStyleProfile(state, profile);
    PolishRequestInput input;
    input.canonicalMarkdown = markdown;
    input.sourceMaterials = sourceMaterials;
    input.styleProfileId = profile.id;
    input.bannedPhrases = profile.bannedPhrases;
    input.styleTraits = profile.personalTraits;
    input.preferredDiscourseMarkers = profile.preferredDiscourseMarkers;
    input.avoidedDiscourseMarkers = profile.avoidedDiscourseMarkers;
    input.differentiationPoints = profile.differentiationPoints;
    // Anything but an object is replaced by an empty one, so the request keeps a single shape for
    // this field.
    input.surfaceHabits = profile.surfaceHabits.is_object() ? profile.surfaceHabits : Json::object();
    input.tone = style.tone;
    input.punchiness = style.punchiness;
    input.confidence = style.confidence;
    input.emojiLevel = style.emojiLevel;
    input.voiceModes = voice.voiceModes;
    input.modeStrength = voice.modeStrength;
    input.personalPrompt = personalPrompt;
    input.polishInstruction = instruction;
    // Both callers overwrite this with the strictness they read at their start, so that the
    // request agrees with the value in their analytics events.
    input.strictness = state.humanizeStrictness;
    return input;
}

// --- Draft polish ------------------------------------------------------------------------

Task<void> ComposePolishController::polishDraft()
{
    // Must come before the draft id is dereferenced below.
    if (!session_.state().draftId)
        co_return;
    // One draft polish runs at a time: a second call gets no lease and returns without a message
    // or an event.
    std::optional<BusyGuard::Lease> busy = draftPolish_.tryAcquire();
    if (!busy)
        co_return;
    // Turns null when the controller is destroyed. After an await, this is what tells whether
    // members may still be used.
    QPointer<ComposePolishController> self(this);
    ComposeScreenState& state = session_.editState();
    // Copied out of the state, because the id is needed for storing and logging after the page may
    // have closed.
    const QString draftId = *state.draftId;
    const std::optional<Post> post = session_.activePost();
    const DraftEventTarget events{session_.ref().read(analyticsServiceProvider), draftId, session_.activePostId()};
    // The instruction is fixed at the start, so editing it while the request runs does not alter
    // this polish. The text is replaced below by what the save returns.
    ComposeDraftPolishSnapshot snapshot =
        captureComposeDraftPolishSnapshot(state.editorText, state.polishInstructionText);
    const bool hasInstruction = snapshot.instruction.has_value();
    const double strictness = state.humanizeStrictness;
    state.statusError.reset();
    session_.notifyChanged();

    auto drafts = session_.ref().read(draftRepoProvider);
    auto journal = session_.ref().read(journalContextServiceProvider);
    std::optional<int> sourceCount;
    try {
        // Typed words are saved before anything can fail.
        // (Only the user's edit; a newer text the draft took meanwhile is the one polished.)
        snapshot.markdown = co_await session_.saveDraftTextFirst();
        if (!self)
            co_return;
        auto recent = session_.recentScopeSources();
        // This await may suspend for a while, so the exclusions used are those in force once the
        // sources have arrived, including a toggle made in the meantime.
        const std::vector<SourceItem> selected =
            _selectedPolishSources(co_await recent, session_.state().excludedPolishSourceIds);
        if (!self)
            co_return;
        // Ends before a request is sent. It is counted as failed with a reason of its own, but
        // shown as a plain message rather than as a status error.
        if (selected.empty()) {
            sendDraftPolishEvent(events, QStringLiteral("failed"), Json{{"reason", "no_source_context"}});
            session_.services().showMessage(QStringLiteral("Select at least one source in Polish context."));
            // Released before the notification, so that the page redraws with the busy flag
            // already off.
            busy.reset();
            session_.notifyChanged();
            co_return;
        }
        sourceCount = static_cast<int>(selected.size());
        sendDraftPolishEvent(events, QStringLiteral("requested"),
            Json{{"source_count", *sourceCount}, {"has_instruction", hasInstruction}, {"strictness", strictness}});

        auto resolve = session_.polishStyleProfile();
        const StyleProfile profile = co_await resolve;
        if (!self)
            co_return;
        auto personal = journal->composePersonalPrompt(profile.customPrompt);
        const std::optional<QString> personalPrompt = co_await personal;
        if (!self)
            co_return;
        // Takes the saved text from the snapshot, not the editor's current text: the same string
        // is later the expected value when the result is stored.
        PolishRequestInput input = polishRequestInput(
            profile, personalPrompt, snapshot.markdown, polishSourceMaterials(selected), snapshot.instruction);
        input.strictness = strictness;
        const PolishRequestBodies bodies = PolishRequestBodies::from(input);

        const QString apiBase = session_.ref().read(apiBaseUrlProvider);
        const QString primaryUri = composeDraftPolishUri(apiBase, draftId);
        const QString previewUri = draftPolishPreviewAddress(apiBase);
        // When both addresses are equal, a second post would only repeat the first, so the preview
        // retry is ruled out.
        const bool ownRoute = primaryUri != previewUri;
        std::shared_ptr<HttpClient> client = session_.ref().read(httpClientProvider);
        auto sent =
            postPolishRequest(*client, primaryUri, bodies, QStringLiteral("compose.draft_polish"), &composeLogInfo);
        BackendAnswer answer = co_await sent;
        bool usedPreviewFallback = false;
        // A draft the backend does not know is polished on the preview route instead. From here
        // on the answer is judged and counted even when the page has closed meanwhile, and the
        // polished text is stored while the draft still holds the text that was sent.
        if (ownRoute && isDraftNotFoundAnswer(answer)) {
            // The second answer replaces the first, so the branches below judge the preview
            // route's status. If that is 404 too, the built-in rules take over.
            auto resent = postPolishRequest(
                *client, previewUri, bodies, QStringLiteral("compose.draft_polish.preview_fallback"), &composeLogInfo);
            answer = co_await resent;
            usedPreviewFallback = true;
        }

        QString polished;
        bool llmUsed = false;
        std::optional<QString> fallbackReason;
        // Three outcomes: a success supplies the text, 413 and 404 fall back to the built-in rules
        // with llmUsed left false, and any other status throws into the handler below.
        if (answer.succeeded()) {
            const Json object = decodePolishAnswer(answer.text);
            if (self)
                captureStyleMetaFromResponse(session_.editState(), object);
            polished = trimmedTextField(object, "canonical_markdown");
            // Throwing here keeps a blank answer from replacing the draft.
            if (polished.isEmpty())
                throw ComposePolishFailure(QStringLiteral("Polish returned empty text"));
            llmUsed = trueField(object, "llm_used");
            const QString reason = trimmedTextField(object, "fallback_reason");
            if (!reason.isEmpty())
                fallbackReason = reason;
        } else if (answer.status == 413 || answer.status == 404) {
            if (answer.status == 413)
                composeLogInfo(QStringLiteral("compose.draft_polish.local_fallback_after_413"),
                    Json{{"draft_id", toStd(draftId)}, {"primary_uri", toStd(primaryUri)}});
            // Works on the same snapshot that was sent, so the comparison before storing holds for
            // this text as well.
            polished = _fallbackPolishText(profile.bannedPhrases, snapshot.markdown, strictness);
            fallbackReason =
                answer.status == 413 ? QStringLiteral("Request too large") : QStringLiteral("Draft not found");
        } else {
            throw ComposePolishFailure(polishStatusFailure(QStringLiteral("Polish failed"), answer));
        }

        // The answer rewrites the snapshot: words typed since, or a newer text that reached the
        // draft meanwhile (another page, a sync), stay.
        const auto typedSince = [&] { return self && session_.state().editorText != snapshot.markdown; };
        // Stays false when the user has typed, which skips the write altogether. For example, with
        // "A" sent and "A!" now in the editor, the polished text is dropped.
        bool stored = false;
        if (!typedSince())
            stored = co_await drafts->replaceCanonicalMarkdown(draftId, snapshot.markdown, polished);
        // The editor is compared again because the user can type while the write is awaited.
        // Without this second test the polished text would be put over those words.
        const bool newerTextKept = !stored || typedSince();
        // Built once, so that both ways of ending a successful polish report the same figures.
        const Json succeeded =
            draftPolishSucceededProperties(*sourceCount, llmUsed, hasInstruction, strictness, fallbackReason);
        if (newerTextKept)
            logNewerTextKept(QStringLiteral("compose.draft_polish"), Json{{"draft_id", toStd(draftId)}});
        // Either the page has closed or a newer text was kept. The polish itself worked, so both
        // are counted as succeeded, and the message is left out when there is no page to show it.
        if (!self || newerTextKept) {
            if (self) {
                busy.reset();
                session_.notifyChanged();
                session_.services().showMessage(newerTextKeptMessage(QStringLiteral("draft")));
            }
            sendDraftPolishEvent(events, QStringLiteral("succeeded"), succeeded);
            co_return;
        }
        // Reached when the page is open, the write went through and the editor still holds the
        // snapshot, so no typed words are lost here.
        session_.applyGeneratedTexts(polished);
        session_.editState().lastDraftPolishedAt = session_.services().now();
        busy.reset();
        session_.notifyChanged();
        if (deps_.refreshSuggestedTags)
            deps_.refreshSuggestedTags();

        // Covers a rewrite made without the model as well as one that names a fallback reason. An
        // answer with llm_used true and a reason is logged too, with the reason added to the event
        // name.
        if (!llmUsed || fallbackReason) {
            composeLogInfo(fallbackReason
                    ? QStringLiteral("compose.draft_polish.backend_fallback reason=") + *fallbackReason
                    : QStringLiteral("compose.draft_polish.backend_fallback"),
                Json{{"draft_id", toStd(draftId)}, {"post_id", post ? Json(toStd(post->id)) : Json()},
                    {"status_code", answer.status}, {"llm_used", llmUsed},
                    {"fallback_reason", textOrNullJson(fallbackReason)}, {"primary_uri", toStd(primaryUri)},
                    {"used_preview_fallback", usedPreviewFallback}});
            flushPolishLogs();
        }
        session_.services().showMessage(draftPolishMessage(llmUsed, fallbackReason));
        sendDraftPolishEvent(events, QStringLiteral("succeeded"), succeeded);
        co_return;
    } catch (...) {
        const QString error = describeException(std::current_exception());
        // A time-out is a failure like any other: nothing was polished. Counted even when the
        // page has closed meanwhile.
        sendDraftPolishEvent(events, QStringLiteral("failed"), Json{{"error", toStd(error)}});
        // The page's lease and status line are touched after this point, so a closed page ends
        // here, once the failure has been counted.
        if (!self)
            co_return;
        busy.reset();
        // The analytics event carries the raw description, while the user reads the text from
        // loggedUserErrorText. current_exception is valid here because the handler is still
        // active.
        session_.setStatusError(QStringLiteral("Draft polish failed: ") +
            loggedUserErrorText(std::current_exception(), QStringLiteral("compose.draft_polish")));
    }
}

// --- Sources card ------------------------------------------------------------------------

void ComposePolishController::toggleSource(const QString& sourceId)
{
    // The choice is kept as a set of excluded ids, so a source that turns up later takes part
    // until the user switches it off.
    session_.editState().excludedPolishSourceIds =
        togglePolishSourceId(session_.state().excludedPolishSourceIds, sourceId);
    session_.notifyChanged();
    // Saved at once and detached: the click does not wait for the write.
    runDetached(session_.savePolishSourceSelection());
}

// An empty exclusion set means that all recent sources take part.
void ComposePolishController::useAllSources()
{
    session_.editState().excludedPolishSourceIds.clear();
    session_.notifyChanged();
    runDetached(session_.savePolishSourceSelection());
}

// --- Variant polish and humanize ---------------------------------------------------------

Task<void> ComposePolishController::polishVariant(Variant variant)
{
    // The note dialog is optional; without it a variant polish cannot be started from here.
    if (!deps_.askVariantPolishNote)
        co_return;
    QPointer<ComposePolishController> self(this);
    const QString platform = variant.platform.toUpper();
    // The dialog receives the shared instruction and the note last kept for this variant, so the
    // user can build on both.
    auto asked = deps_.askVariantPolishNote(QStringLiteral("Polish %1 variant").arg(platform),
        session_.state().polishInstructionText.trimmed(), session_.state().variantPolishInstructions.value(variant.id),
        platform);
    const std::optional<QString> note = co_await asked;
    // No value means the dialog was cancelled, and the kept note stays. An empty string is an
    // answer: it removes the kept note and the polish goes on.
    if (!self || !note)
        co_return;
    const QString trimmed = note->trimmed();
    if (trimmed.isEmpty())
        session_.editState().variantPolishInstructions.remove(variant.id);
    else
        session_.editState().variantPolishInstructions.insert(variant.id, trimmed);
    session_.notifyChanged();
    auto polish = polishVariantWithNote(std::move(variant), trimmed);
    co_await polish;
}

// Gives true when the rewrite was stored, and false after a failure, when a newer text was kept,
// or when the page closed before the request went out.
Task<bool> ComposePolishController::polishVariantWithNote(Variant variant, QString note)
{
    QPointer<ComposePolishController> self(this);
    const QString platform = variant.platform.toUpper();
    // Read before the first await, so the requested, succeeded and failed events and the request
    // itself carry one value even if the setting moves.
    const double strictness = session_.state().humanizeStrictness;
    const std::optional<QString> instruction =
        composeVariantPolishInstruction(session_.state().polishInstructionText, variant.platform, note);
    const Json mode = "variant_polish";
    const VariantEventTarget events{session_.ref().read(analyticsServiceProvider), session_.activePostId()};
    sendVariantEvent(events, variant, QStringLiteral("requested"),
        Json{{"strictness", strictness}, {"mode", mode}, {"has_instruction", instruction.has_value()},
            {"has_variant_instruction", !note.isEmpty()}});
    // The mark is kept by variant id, so several variants can be busy side by side;
    // humanizeVisible leaves out the ids it finds here.
    session_.editState().busyVariantIds.insert(variant.id);
    session_.notifyChanged();
    auto variants = session_.ref().read(variantRepoProvider);
    auto journal = session_.ref().read(journalContextServiceProvider);
    try {
        auto recent = session_.recentScopeSources();
        // Unlike the draft polish, an empty selection does not stop a variant: the request then
        // goes out with no selected sources.
        const std::vector<SourceItem> selected =
            _selectedPolishSources(co_await recent, session_.state().excludedPolishSourceIds);
        if (!self)
            co_return false;
        auto resolve = session_.polishStyleProfile();
        const StyleProfile profile = co_await resolve;
        if (!self)
            co_return false;
        auto personal = journal->composePersonalPrompt(profile.customPrompt);
        const std::optional<QString> personalPrompt = co_await personal;
        if (!self)
            co_return false;
        PolishRequestInput input =
            polishRequestInput(profile, personalPrompt, variant.body, polishSourceMaterials(selected), instruction);
        input.strictness = strictness;
        // The copy must be taken before the content type is set on the next lines, otherwise the
        // smallest body would carry it too.
        PolishRequestInput minimalInput = input;
        minimalInput.minimal = true;
        // The smallest body goes without the content type.
        input.contentType = session_.activePost() ? session_.activePost()->contentType : std::optional<QString>();
        PolishRequestBodies bodies = PolishRequestBodies::from(input);
        // Replaces the minimal body that from() derived from the full input with the one built
        // from the copy.
        bodies.minimal = buildPolishRequestPayload(minimalInput);
        std::shared_ptr<HttpClient> client = session_.ref().read(httpClientProvider);
        // Variants go straight to the preview address, so there is no second attempt as there is
        // for a draft; a 404 leads to the built-in rules.
        auto sent = postPolishRequest(*client, draftPolishPreviewAddress(session_.ref().read(apiBaseUrlProvider)), bodies,
            QStringLiteral("compose.variant_polish"), &composeLogInfo);
        // From here on the answer is judged and counted even when the page has closed meanwhile,
        // and the polished text is stored while the variant still holds the text that was sent.
        const BackendAnswer answer = co_await sent;
        QString text;
        bool llmUsed = false;
        if (answer.succeeded()) {
            const Json object = decodePolishAnswer(answer.text);
            if (self)
                captureStyleMetaFromResponse(session_.editState(), object);
            text = trimmedTextField(object, "canonical_markdown");
            // A blank answer is a failure, so the variant keeps its body.
            if (text.isEmpty())
                throw ComposePolishFailure(QStringLiteral("Variant polish returned empty text"));
            llmUsed = trueField(object, "llm_used");
        } else if (answer.status == 404 || answer.status == 413) {
            text = _fallbackPolishText(profile.bannedPhrases, variant.body, strictness);
        } else {
            throw ComposePolishFailure(polishStatusFailure(QStringLiteral("Variant polish failed"), answer));
        }
        // Applied to the backend's text and the built-in result alike, since neither is known to
        // fit the platform. The unfitted text is kept for the length comparison below.
        const QString fitted = enforcePlatformVariantLimit(variant.platform, text);
        // The body that was sent is the expected value. If the variant has changed since, nothing
        // is written and false comes back.
        const bool stored = co_await variants->replaceVariantBody(variant.id, variant.body, fitted);
        // Counted as succeeded whether or not it was stored, because the event describes the
        // rewrite; a kept newer text gets its own log line.
        sendVariantEvent(events, variant, QStringLiteral("succeeded"),
            Json{{"strictness", strictness}, {"mode", mode}, {"llm_used", llmUsed},
                {"has_instruction", instruction.has_value()}, {"has_variant_instruction", !note.isEmpty()},
                {"source_count", static_cast<int>(selected.size())}});
        if (!stored)
            logNewerTextKept(QStringLiteral("compose.variant_polish"), Json{{"variant_id", toStd(variant.id)}});
        if (!self)
            co_return stored;
        const std::optional<int> limit = platformVariantCharLimit(variant.platform);
        // The first fitting message wins: a kept newer text, then trimming, then who did the
        // rewrite. A 300-character text cut to a limit of 280 reads "(trimmed to 280 chars)" and
        // does not mention the AI.
        if (!stored)
            session_.services().showMessage(newerTextKeptMessage(QStringLiteral("%1 variant").arg(platform)));
        else if (fitted.size() < text.size() && limit)
            session_.services().showMessage(
                QStringLiteral("Polished %1 variant (trimmed to %2 chars)").arg(platform).arg(*limit));
        else
            session_.services().showMessage(llmUsed
                    ? QStringLiteral("Polished %1 variant with AI").arg(platform)
                    : QStringLiteral("Polished %1 variant with built-in rules").arg(platform));
        session_.editState().busyVariantIds.remove(variant.id);
        session_.notifyChanged();
        co_return stored;
    } catch (...) {
        const QString error = describeException(std::current_exception());
        sendVariantEvent(events, variant, QStringLiteral("failed"),
            Json{{"strictness", strictness}, {"mode", mode}, {"error", toStd(error)}});
        // With the page gone there is no busy mark to clear and nowhere to show the failure.
        if (!self)
            co_return false;
        session_.services().showFailure(
            QStringLiteral("Variant polish failed: ") +
            loggedUserErrorText(std::current_exception(), QStringLiteral("compose.variant_polish")));
        // The failure path has to clear the mark as well, or humanizeVisible would go on skipping
        // this variant.
        session_.editState().busyVariantIds.remove(variant.id);
        session_.notifyChanged();
        co_return false;
    }
}

Task<void> ComposePolishController::humanizeVariant(Variant variant)
{
    auto humanize = humanizeOne(std::move(variant), true);
    co_await humanize;
}

// Unlike the polish above, the service gets the variant's id rather than its text and does the
// storing itself, reporting back whether it did. showMessage governs the success message alone: a
// failure or a kept newer text is shown either way.
Task<bool> ComposePolishController::humanizeOne(Variant variant, bool showMessage)
{
    QPointer<ComposePolishController> self(this);
    const double strictness = session_.state().humanizeStrictness;
    const VariantEventTarget events{session_.ref().read(analyticsServiceProvider), session_.activePostId()};
    sendVariantEvent(events, variant, QStringLiteral("requested"), Json{{"strictness", strictness}});
    session_.editState().busyVariantIds.insert(variant.id);
    session_.notifyChanged();
    auto humanize = session_.ref().read(humanizeServiceProvider);
    try {
        auto resolve = session_.polishStyleProfile();
        const StyleProfile profile = co_await resolve;
        if (!self)
            co_return false;
        // A post without a content type and a missing post both reach the service as no value.
        const std::optional<QString> contentType =
            session_.activePost() ? std::optional<QString>(session_.activePost()->contentType) : std::nullopt;
        auto rewrite = humanize->humanizeStoredVariant(variant.id, profile.id, strictness, contentType);
        const StoredVariantRewrite result = co_await rewrite;
        sendVariantEvent(events, variant, QStringLiteral("succeeded"), Json{{"strictness", strictness}});
        if (!result.stored)
            logNewerTextKept(QStringLiteral("compose.humanize"), Json{{"variant_id", toStd(variant.id)}});
        // The service has finished by now, so its result is still returned to the caller when the
        // page has closed.
        if (!self)
            co_return result.stored;
        if (!result.stored)
            session_.services().showMessage(
                newerTextKeptMessage(QStringLiteral("%1 variant").arg(variant.platform.toUpper())));
        else if (showMessage)
            session_.services().showMessage(QStringLiteral("Humanized %1 variant").arg(variant.platform.toUpper()));
        session_.editState().busyVariantIds.remove(variant.id);
        session_.notifyChanged();
        co_return result.stored;
    } catch (...) {
        const QString error = describeException(std::current_exception());
        // Adds a log line when the cause was a failed push; for other errors it does nothing, and
        // the reporting below covers both.
        logPushFailure(std::current_exception(), variant.id);
        sendVariantEvent(
            events, variant, QStringLiteral("failed"), Json{{"strictness", strictness}, {"error", toStd(error)}});
        if (!self)
            co_return false;
        session_.services().showFailure(QStringLiteral("Humanize failed: ") +
            loggedUserErrorText(std::current_exception(), QStringLiteral("compose.humanize")));
        session_.editState().busyVariantIds.remove(variant.id);
        session_.notifyChanged();
        co_return false;
    }
}

// Works through the variants one after another and sums up at the end, in place of a success
// message for each.
Task<void> ComposePolishController::humanizeVisible(std::vector<Variant> variants)
{
    QPointer<ComposePolishController> self(this);
    // Variants that are busy at the start are left out, and they do not count in the total shown
    // at the end.
    std::vector<Variant> idle;
    for (Variant& variant : variants)
        if (!session_.state().busyVariantIds.contains(variant.id))
            idle.push_back(std::move(variant));
    if (idle.empty()) {
        session_.services().showMessage(QStringLiteral("No visible variants available to humanize"));
        co_return;
    }
    int successes = 0;
    for (Variant& variant : idle) {
        // Checked before each round because humanizeOne uses the session straight away. If the
        // page closes during a round, the remaining variants are left as they are.
        if (!self)
            co_return;
        auto one = humanizeOne(variant, false);
        // A failure or a kept newer text adds nothing, so three idle variants with one failure end
        // as "Humanized 2/3 visible variants".
        if (co_await one)
            ++successes;
    }
    if (self)
        session_.services().showMessage(
            QStringLiteral("Humanized %1/%2 visible variants").arg(successes).arg(idle.size()));
}

} // namespace corvanta
