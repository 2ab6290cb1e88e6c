// The compose page's auto flow: a draft from the template skeleton, two covers, the local
// readiness rubric and the variants, each AI step falling back to a local result.
#include "compose/compose_controller.h"

#include "compose/auto_flow_rules.h"
#include "compose/compose_polish_rules.h"
#include "core/exception.h"
#include "core/text.h"
#include "data/network/api_auth_client.h"
#include "data/network/network_providers.h"
#include "data/network/readable_error_detail.h"
#include "data/repos/draft_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/repository_providers.h"
#include "data/repos/variant_repo.h"
#include "operations/analytics_service.h"
#include "publishing/publish_readiness.h"
#include "sources/journal_context_service.h"
#include "writing/auto_flow_defaults.h"
#include "writing/auto_flow_fallbacks.h"
#include "writing/polish_request.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>

namespace corvanta {

namespace {

const QString kCategory = QStringLiteral("auto_flow");
// The landscape cover has no text of its own here: while it is made, the status from
// `autoFlowDraftReadyStatus` stays on show.
const QString kGeneratingDraft = QStringLiteral("Auto flow: generating draft...");
const QString kGeneratingPortrait = QStringLiteral("Auto flow: generating portrait cover...");
const QString kCheckingReadiness = QStringLiteral("Auto flow: checking readiness...");
const QString kGeneratingVariants = QStringLiteral("Auto flow: generating variants...");

// The page closed before the draft request could be built: the run stops without writing.
class AutoFlowPageClosed {};

// Turns an empty text into no value, so that an optional field is left out rather than set to an
// empty string.
std::optional<QString> nonEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Analytics is optional to a run: if the provider throws, the run goes on with a null service and
// `track` does nothing.
std::shared_ptr<AnalyticsService> autoFlowAnalytics(ProviderContainer& ref)
{
    try {
        return ref.read(analyticsServiceProvider);
    } catch (...) {
        return nullptr;
    }
}

} // namespace

// What one run carries from step to step; it outlives the page so the failure branch can
// still report after a close.
struct ComposeController::AutoFlowRun {
    // The draft and post are copies taken at the start. A run keeps writing to these even if the
    // user selects another post while a step is waiting.
    QString draftId;
    Post post;
    QString templateKey;
    std::shared_ptr<AnalyticsService> analytics;
    // Repeats the state's `autoFlowStatus`, so a failure can be logged with the step it happened
    // in even when the page's state is gone.
    QString status;

    // Sends one usage event without waiting for it, so a slow service can't hold up the run. The
    // parameter `status` is the event's outcome and hides the member of the same name, which holds
    // the step text.
    void track(const QString& status, Json properties) const
    {
        if (!analytics)
            return;
        AnalyticsUsageOptions options;
        options.draftId = draftId;
        options.postId = post.id;
        options.properties = std::move(properties);
        runDetached(analytics->trackUsage(QStringLiteral("auto_flow_run"), QStringLiteral("/compose"), status,
            QStringLiteral("automation"), std::move(options)));
    }
};

// --- Input ---------------------------------------------------------------------------------

Task<AutoFlowInput> ComposeController::_buildAutoFlowDialogDefaults()
{
    // The post, project and excluded ids are taken before the wait, so the defaults describe the
    // page as it was when they were asked for.
    const std::optional<Post> post = activePost();
    const std::optional<Project> project = ref().read(activeProjectProvider);
    const QStringList excluded = editState().excludedPolishSourceIds;
    auto read = recentScopeSources();
    const std::vector<SourceItem> recent = co_await read;
    const std::vector<SourceItem> selected = _selectedPolishSources(recent, excluded);
    const QList<SourceItem> recentList(recent.begin(), recent.end());
    const QList<SourceItem> selectedList(selected.begin(), selected.end());
    AutoFlowInput out;
    out.project = project ? trimText(project->name) : QString();
    out.topics = autoFlowDefaultTopics(post);
    // The source direction comes from the selected sources alone, while the library direction is
    // given both lists and so can tell the selected ones from the other recent ones.
    out.sourceDirection = autoFlowDefaultSourceDirection(selectedList);
    out.libraryDirection = autoFlowDefaultLibraryDirection(recentList, selectedList);
    co_return out;
}

Task<std::optional<AutoFlowInput>> ComposeController::autoFlowDefaultsOrReport(QString logEvent)
{
    QPointer<ComposeController> self(this);
    std::optional<AutoFlowInput> defaults;
    // The exception is carried out of the handler and dealt with below, the same pattern as in the
    // run itself, where the outcome is handled once the waiting is over.
    std::exception_ptr failure;
    try {
        auto build = _buildAutoFlowDialogDefaults();
        defaults = co_await build;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logException(failure, logEvent);
        // Logging needs no page and has been done by now; the message does need one, so it is
        // skipped after a close.
        if (self)
            showSnackBarWithLog(QStringLiteral("Auto flow launch failed"), kCategory);
    }
    co_return defaults;
}

Task<void> ComposeController::_runAutoFlowFromDialog()
{
    QPointer<ComposeController> self(this);
    auto build = autoFlowDefaultsOrReport(QStringLiteral("compose.auto_flow.dialog"));
    const std::optional<AutoFlowInput> defaults = co_await build;
    // Three quiet exits: the page closed, the defaults failed and were already reported, or no
    // dialog is wired in.
    if (!self || !defaults || !deps_.askAutoFlowInput)
        co_return;
    auto ask = deps_.askAutoFlowInput(*defaults);
    const std::optional<AutoFlowInput> input = co_await ask;
    // No input means that the dialog gave no texts to run with, so nothing is started and nothing
    // is reported.
    if (!self || !input)
        co_return;
    auto run = _runAutoFlow(*input);
    co_await run;
}

void ComposeController::setAutoFlowTemplate(WizardDraftTemplateType type)
{
    // The run records its template key at the start, but the draft step reads the template from
    // the state. Holding the choice during a run keeps the skeleton and the reported key the same.
    if (editState().isRunningAutoFlow)
        return;
    editState().draftTemplateType = type;
    emit changed();
    runDetached(saveDraftTemplate());
}

void ComposeController::maybeRunEntryAutoFlow()
{
    // Called on changes, so it has to be cheap and repeatable. A missing draft id or a load in
    // progress just means that a later call will try again.
    if (!route().autoFlow || editState().entryAutoFlowStarted || editState().isLoading ||
        editState().isRunningAutoFlow || !editState().draftId)
        return;
    // Set before the start is deferred, not inside the deferred call. Otherwise further changes
    // arriving before the frame ends would each schedule a run.
    editState().entryAutoFlowStarted = true;
    QPointer<ComposeController> self(this);
    // The page can close between the scheduling and the call, so the lambda holds a guarded
    // pointer instead of `this`.
    auto start = [self] {
        if (self)
            runDetached(self->runEntryAutoFlow());
    };
    runAfterFrame(start);
}

// The entry run skips the dialog: the defaults go straight in as the input.
Task<void> ComposeController::runEntryAutoFlow()
{
    QPointer<ComposeController> self(this);
    auto build = autoFlowDefaultsOrReport(QStringLiteral("compose.auto_flow.entry"));
    const std::optional<AutoFlowInput> input = co_await build;
    if (!self || !input)
        co_return;
    auto run = _runAutoFlow(*input);
    co_await run;
}

// --- The run -------------------------------------------------------------------------------

Task<void> ComposeController::_runAutoFlow(AutoFlowInput input)
{
    input = trimmedAutoFlowInput(input);
    const std::optional<QString> draftId = editState().draftId;
    const std::optional<Post> post = activePost();
    // Both are needed because the run writes texts to the draft and covers to the post. The log
    // tells which one was missing; the state is left untouched.
    if (!draftId || !post) {
        logInfo(QStringLiteral("compose.auto_flow.blocked"),
            Json{{"has_draft_id", draftId.has_value()}, {"has_active_post", post.has_value()}});
        showSnackBarWithLog(QStringLiteral("Select a post and draft first"), kCategory);
        co_return;
    }
    // There is no wait between this check and the line that sets the flag, so two calls can't both
    // get past it. The second one ends without a message.
    if (editState().isRunningAutoFlow)
        co_return;
    QPointer<ComposeController> self(this);
    // Shared with `runAutoFlowSteps`, which updates the status in it, so that the failure branch
    // below can read how far the steps got.
    auto run = std::make_shared<AutoFlowRun>();
    run->draftId = *draftId;
    run->post = *post;
    run->templateKey = wizardDraftTemplateKey(editState().draftTemplateType);
    run->analytics = autoFlowAnalytics(ref());

    // Only the lengths of the user's texts go to the log and to analytics, not the texts
    // themselves. For example, a project named "Notes" is reported as `project_len` 5.
    Json lengths{{"project_len", input.project.size()}, {"topics_len", input.topics.size()},
        {"source_len", input.sourceDirection.size()}, {"library_len", input.libraryDirection.size()},
        {"template_key", toStd(run->templateKey)}};
    Json started{{"draft_id", toStd(run->draftId)}, {"post_id", toStd(post->id)}};
    // The log entry carries the ids beside the lengths. The analytics event gets the lengths
    // alone, since `track` passes the ids in its own fields.
    for (const auto& [key, value] : lengths.items())
        started[key] = value;
    logInfo(QStringLiteral("compose.auto_flow.started"), started);
    run->track(QStringLiteral("requested"), lengths);

    // Words typed just before the start are stored before the flow writes its draft.
    if (isTimerActive(ComposeTimer::editor)) {
        // The timer is stopped first so that the pending autosave can't fire later, during the
        // run, on top of the save made here.
        cancelTimer(ComposeTimer::editor);
        runDetached(saveDraftText(false));
    }
    if (isTimerActive(ComposeTimer::polishInstruction)) {
        cancelTimer(ComposeTimer::polishInstruction);
        runDetached(savePolishInstruction(false));
    }
    editState().isRunningAutoFlow = true;
    // No value means that there is no verdict yet. A finished run sets the outcome and a failed
    // one sets false, so an old verdict must not stay visible in between.
    editState().autoFlowReady.reset();
    editState().statusError.reset();
    // The steps read this field after the variant generation to learn whether it failed. An error
    // left from earlier would make good variants count as failed.
    editState().variantError.reset();
    run->status = kGeneratingDraft;
    editState().autoFlowStatus = run->status;
    emit changed();

    std::exception_ptr failure;
    // The returned bool is not needed here. False means that the page closed, and then the guarded
    // pointer below is null as well.
    try {
        auto steps = runAutoFlowSteps(input, run);
        co_await steps;
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached only by errors the steps don't absorb, such as a failing write of the draft. The log
    // and the analytics event go out even after a close; the state and the message are touched
    // only while the page is open.
    if (failure) {
        const QString error = describeException(failure);
        logException(failure, QStringLiteral("compose.auto_flow.run"),
            Json{{"draft_id", toStd(run->draftId)}, {"status", toStd(run->status)}});
        run->track(QStringLiteral("failed"),
            Json{{"status_detail", toStd(run->status)}, {"error", toStd(error)},
                {"template_key", toStd(run->templateKey)}});
        if (self) {
            editState().autoFlowReady = false;
            editState().autoFlowStatus = QStringLiteral("Auto flow failed: ") + error;
            emit changed();
            showSnackBarWithLog(QStringLiteral("Auto flow failed: ") + error, kCategory);
        }
    }
    // Shared by success and failure, so the flag can't stay set on an open page and block later
    // runs.
    if (self) {
        editState().isRunningAutoFlow = false;
        emit changed();
    }
}

// Runs the steps strictly one after another and returns true only at the very end. Each early
// false follows from a closed page. A missing cover or variant error doesn't stop the run but
// counts in the outcome.
Task<bool> ComposeController::runAutoFlowSteps(AutoFlowInput input, std::shared_ptr<AutoFlowRun> run)
{
    QPointer<ComposeController> self(this);
    // Held as locals because the writes of the draft below can happen after the page has closed,
    // when members are out of reach.
    auto drafts = draftRepo_;
    auto variantRepo = ref().read(variantRepoProvider);
    const QString draftId = run->draftId;
    // Uses `this`, so it may be called only after `self` has been checked since the last wait. It
    // sets the run's copy and the state's together, which keeps the failure report in step with
    // what the page showed.
    const auto setStatus = [this, &run](const QString& status) {
        run->status = status;
        editState().autoFlowStatus = status;
        emit changed();
    };

    // Draft.
    std::optional<AutoFlowDraftResult> generated;
    // Only the page-closed signal is absorbed, leaving `generated` empty. Anything else passes
    // through to the failure branch of `_runAutoFlow`.
    try {
        auto step = _generateDraftForAutoFlow(input, draftId);
        generated = co_await step;
    } catch (const AutoFlowPageClosed&) {}
    if (!generated)
        co_return false;
    const AutoFlowDraftResult draft = *generated;
    logInfo(QStringLiteral("compose.auto_flow.draft_generated"),
        Json{{"draft_id", toStd(draftId)}, {"llm_used", draft.llmUsed},
            {"fallback_reason", textOrNull(draft.fallbackReason)}, {"markdown_chars", draft.markdown.size()}});
    const QString instruction = _buildAutoFlowInstruction(input);
    // There is no check of `self` before these writes: if the page closes while the backend is
    // answering, the finished draft is still stored. Only the steps after them are dropped.
    auto writeText = drafts->updateCanonicalMarkdown(draft.markdown, draftId);
    co_await writeText;
    auto writeInstruction = drafts->updatePolishInstruction(draftId, instruction);
    co_await writeInstruction;
    if (!self)
        co_return false;
    // The page gets the texts after both writes have succeeded, so a failed write doesn't leave it
    // showing a draft that was not stored.
    applyGeneratedTexts(draft.markdown, instruction);
    editState().lastDraftPolishedAt = now();
    setStatus(autoFlowDraftReadyStatus(draft.llmUsed));
    runDetached(_refreshSuggestedTags(std::nullopt, true));

    // Covers: the landscape one goes on the post, the portrait one is only kept.
    auto landscape = _generateCoverImageForAutoFlow(true, draftId, run->post,
        QString::fromLatin1(kAutoFlowLandscapeHint), QString::fromLatin1(kAutoFlowLandscapeSize));
    // A false result is kept for the outcome and the run goes on, since the portrait, the check
    // and the variants don't depend on this cover.
    const bool landscapeOk = co_await landscape;
    logInfo(QStringLiteral("compose.auto_flow.cover_landscape_result"),
        Json{{"draft_id", toStd(draftId)}, {"ok", landscapeOk}});
    if (!self)
        co_return false;
    setStatus(kGeneratingPortrait);
    auto portrait = _generateCoverImageForAutoFlow(false, draftId, run->post,
        QString::fromLatin1(kAutoFlowPortraitHint), QString::fromLatin1(kAutoFlowPortraitSize));
    const bool portraitOk = co_await portrait;
    logInfo(QStringLiteral("compose.auto_flow.cover_portrait_result"),
        Json{{"draft_id", toStd(draftId)}, {"ok", portraitOk}});
    if (!self)
        co_return false;
    setStatus(kCheckingReadiness);

    // Readiness of the text the flow wrote.
    auto judge = _evaluateAutoFlowReadiness(draftId, draft.markdown);
    const AutoFlowReadiness readiness = co_await judge;
    if (!self)
        co_return false;
    setStatus(kGeneratingVariants);

    // Variants. The stored rows are read back rather than the live list, which may not have
    // caught up with the generation's writes yet.
    auto generate = variantActions().generate();
    co_await generate;
    if (!self)
        co_return false;
    // Copied before the next wait, during which another action on the page could change the field.
    const std::optional<QString> variantError = editState().variantError;
    auto readVariants = variantRepo->getVariantsForDraft(draftId);
    const std::vector<Variant> variants = co_await readVariants;
    const int variantsCount = static_cast<int>(variants.size());
    // Both conditions count: three stored rows with an error are not a success, and neither is a
    // clean generation that left no rows.
    const bool variantsOk = !variantError && variantsCount > 0;
    logInfo(QStringLiteral("compose.auto_flow.variants_result"),
        Json{{"draft_id", toStd(draftId)}, {"ok", variantsOk}, {"variant_error", textOrNull(variantError)},
            {"variants_count", variantsCount}});

    // Outcome.
    const AutoFlowOutcome outcome = autoFlowOutcome(readiness, landscapeOk, portraitOk, variantsOk, variantsCount);
    if (!self)
        co_return false;
    editState().autoFlowReady = outcome.ready;
    setStatus(outcome.status);
    logInfo(QStringLiteral("compose.auto_flow.completed"),
        Json{{"draft_id", toStd(draftId)}, {"ready", outcome.ready}, {"landscape_ok", landscapeOk},
            {"portrait_ok", portraitOk}, {"variants_ok", variantsOk}, {"variants_count", variantsCount},
            {"checklist_passed", readiness.checklistPassed}, {"checklist_total", readiness.checklistTotal},
            {"failed_checks", toStd(readiness.failedChecks.join(QStringLiteral(", ")))}});
    // "succeeded" means that the run reached its end, not that the post is ready. A run with a
    // missing cover is tracked here too, with the details in its properties.
    run->track(QStringLiteral("succeeded"),
        Json{{"ready", outcome.ready}, {"landscape_ok", landscapeOk}, {"portrait_ok", portraitOk},
            {"variants_ok", variantsOk}, {"variants_count", variantsCount},
            {"checklist_passed", readiness.checklistPassed}, {"checklist_total", readiness.checklistTotal},
            {"template_key", toStd(run->templateKey)}});
    showSnackBarWithLog(outcome.ready ? QStringLiteral("Auto flow complete: ready for publish")
                                      : QStringLiteral("Auto flow complete with issues"),
        kCategory);
    co_return true;
}

// --- Draft step ----------------------------------------------------------------------------

Task<AutoFlowDraftResult> ComposeController::_generateDraftForAutoFlow(AutoFlowInput input, QString draftId)
{
    QPointer<ComposeController> self(this);
    // The run has trimmed the input already; this covers a direct call of the step.
    input = trimmedAutoFlowInput(input);
    const std::optional<Post> post = activePost();
    const QString postType = post ? trimText(post->contentType) : QString();
    // The local helpers need a concrete type, so an empty one becomes `general_post`. The request
    // further down gets the post's own type or none.
    const QString contentType = postType.isEmpty() ? QStringLiteral("general_post") : postType;
    const double strictness = editState().humanizeStrictness;
    const QStringList excluded = editState().excludedPolishSourceIds;
    const QString uri = composePolishPreviewUri(ref().read(apiBaseUrlProvider));
    auto journal = journalContextService_;
    const QString skeleton = buildWizardDraftTemplate(
        input.libraryDirection, input.project, input.sourceDirection, editState().draftTemplateType, input.topics);
    const QString instruction = _buildAutoFlowInstruction(input);

    auto resolve = polishStyleProfile();
    const StyleProfile profile = co_await resolve;
    if (!self)
        throw AutoFlowPageClosed();
    // Built before the request so that every fallback path below has it at hand. It goes through
    // the same rules as the backend's text, with the same banned phrases and strictness.
    const QString localFallback = _fallbackPolishText(profile.bannedPhrases,
        buildAutoFlowFallbackDraft(
            contentType, input.libraryDirection, input.project, input.sourceDirection, input.topics),
        strictness);
    auto recent = recentScopeSources();
    const std::vector<SourceItem> scoped = co_await recent;
    if (!self)
        throw AutoFlowPageClosed();
    // The selected sources come first and the notes made from the user's input are appended, so
    // the backend gets the input's directions even when no source is selected.
    Json materials = polishSourceMaterials(_selectedPolishSources(scoped, excluded));
    for (const Json& note : autoFlowSyntheticSourceNotes(input))
        materials.push_back(note);
    auto personal = journal->composePersonalPrompt(profile.customPrompt);
    const std::optional<QString> personalPrompt = co_await personal;
    if (!self)
        throw AutoFlowPageClosed();

    PolishRequestInput fullInput =
        polish().polishRequestInput(profile, personalPrompt, skeleton, materials, instruction);
    // The value read before the waits replaces whatever the builder took from the page, so the
    // request and the local rules work with one strictness even if the setting was changed
    // meanwhile.
    fullInput.strictness = strictness;
    fullInput.contentType = nonEmpty(postType);
    const PolishRequestBodies bodies = PolishRequestBodies::from(fullInput);

    int status = 0;
    QString text;
    std::exception_ptr requestError;
    // Reading the client is inside the block too, so a provider that throws leads to the local
    // draft just like a network error.
    try {
        std::shared_ptr<HttpClient> client = ref().read(httpClientProvider);
        auto send = postPolishRequest(*client, uri, bodies, QStringLiteral("compose.auto_flow.draft"), &logInfo);
        const BackendAnswer answer = co_await send;
        status = answer.status;
        text = answer.text;
    } catch (...) {
        requestError = std::current_exception();
    }
    if (requestError) {
        logException(requestError, QStringLiteral("compose.auto_flow.draft.request"), Json{{"url", toStd(uri)}});
        co_return AutoFlowDraftResult{
            localFallback, false, QStringLiteral("request failed: ") + describeException(requestError)};
    }

    // No usable answer ends in the local draft. The reason is the backend's readable detail or
    // else the status: a 503 without one gives "HTTP 503".
    const std::optional<Json> answer = autoFlowDraftAnswer(status, text);
    if (!answer) {
        const std::optional<QString> detail = readableErrorDetailFromBody(text);
        logInfo(QStringLiteral("compose.auto_flow.draft.request_failed"),
            Json{{"status_code", status}, {"detail", textOrNull(detail)}});
        co_return AutoFlowDraftResult{localFallback, false, detail ? *detail : QStringLiteral("HTTP %1").arg(status)};
    }
    // From here on a closed page no longer raises the signal. The answer has arrived and is
    // returned for storing; just the style data, which belongs to the page, is skipped.
    if (self)
        captureStyleMeta(*answer);
    const bool llmUsed = jsonBool(*answer, "llm_used");
    const std::optional<QString> reason = nonEmpty(trimText(jsonString(*answer, "fallback_reason")));
    // The local rules apply to the backend's text as well.
    const QString ruled =
        _fallbackPolishText(profile.bannedPhrases, trimText(jsonString(*answer, "canonical_markdown")), strictness);
    // Text the model wrote is kept whatever the check would say. Only when the backend answered
    // without the model can the local draft replace its text, and then only if the check prefers
    // it.
    const bool useLocal = !llmUsed && _shouldPreferLocalAutoFlowFallback(profile.bannedPhrases, contentType, ruled);
    if (useLocal)
        logInfo(QStringLiteral("compose.auto_flow.draft.local_fallback_applied"),
            Json{{"status_code", status}, {"fallback_reason", textOrNull(reason)},
                {"content_type", toStd(contentType)}});
    // A reason can come along even when the model was used, so that case is logged as well.
    if (!llmUsed || reason)
        logInfo(QStringLiteral("compose.auto_flow.draft.backend_fallback"),
            Json{{"status_code", status}, {"llm_used", llmUsed}, {"fallback_reason", textOrNull(reason)},
                {"used_local_fallback", useLocal}});
    // When the local draft is used, its fixed reason replaces the backend's, which by then is in
    // the log.
    co_return AutoFlowDraftResult{useLocal ? localFallback : ruled, llmUsed,
        useLocal ? std::optional<QString>(QStringLiteral("local fallback draft applied")) : reason};
}

// --- Cover steps ---------------------------------------------------------------------------

Task<bool> ComposeController::_generateCoverImageForAutoFlow(
    bool applyToPost, QString draftId, Post post, QString compositionHint, QString size)
{
    QPointer<ComposeController> self(this);
    const Json where{{"draft_id", toStd(draftId)}, {"size", toStd(size)}, {"apply_to_post", applyToPost}};
    // Doubles as the signal for the local cover: a value means draw one and say why. It stays
    // empty on success and when the page closed during the request.
    std::optional<QString> localReason;
    bool stored = false;
    std::exception_ptr failure;
    try {
        auto request = covers_->requestImage(draftId, {editState().editorText, compositionHint, {}, {}, {}, size});
        const CoverImageResult result = co_await request;
        // Either form of the image is enough, and one made of blanks counts as absent.
        const QString url = trimText(result.imageUrl.value_or(QString()));
        const QString data = trimText(result.imageDataUri.value_or(QString()));
        if (!self) {
            // The run stops at its next check; nothing more is written.
        } else if (url.isEmpty() && data.isEmpty()) {
            logInfo(QStringLiteral("compose.auto_flow.cover.missing_image"),
                Json{{"draft_id", toStd(draftId)}, {"size", toStd(size)}, {"llm_used", result.llmUsed},
                    {"fallback_reason", textOrNull(result.fallbackReason)}, {"model", textOrNull(result.model)}});
            const QString reason = trimText(result.fallbackReason.value_or(QString()));
            localReason = reason.isEmpty() ? QStringLiteral("empty image payload") : reason;
        } else {
            const QString revised = trimText(result.revisedPrompt.value_or(QString()));
            // The revised prompt is preferred, as it is closer to what the image was made from;
            // without one, the prompt of the request is used.
            const QString prompt = revised.isEmpty() ? result.prompt : revised;
            // The version is saved before the cover is put on the post, and for the portrait cover
            // this is the only write.
            auto save = covers_->saveGeneratedVersion(result.imageDataUri, result.imageUrl, result.model, post,
                autoFlowCoverNote(result.revisedPrompt, result.prompt, size, result.model));
            co_await save;
            if (self) {
                editState().lastCoverGeneratedAt = now();
                emit changed();
            }
            if (applyToPost && self) {
                auto apply = covers_->applyToPost(result.imageDataUri, result.imageUrl, post, prompt, true, false);
                co_await apply;
            }
            logInfo(QStringLiteral("compose.auto_flow.cover.generated"),
                Json{{"draft_id", toStd(draftId)}, {"size", toStd(size)}, {"apply_to_post", applyToPost},
                    {"llm_used", result.llmUsed}, {"model", textOrNull(result.model)}});
            // Set last, so a failure in saving or applying leaves it false and leads to the local
            // cover.
            stored = true;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString error = describeException(failure);
        // The two-argument `arg` fills both places in one pass. With chained calls, an error text
        // that contains "%1" or "%2" could itself be filled in.
        qInfo().noquote() << QStringLiteral("compose.auto_flow.cover_failed size=%1 error=%2 stack=").arg(size, error);
        logException(failure, QStringLiteral("compose.auto_flow.cover"), where);
        localReason = error;
    }
    // Returns true for a stored cover, even if the page has closed since, and false when the page
    // closed before anything was stored. The local cover is tried only with a reason and an open
    // page.
    if (!localReason || !self)
        co_return stored;
    auto local = _createAutoFlowLocalFallbackCover(applyToPost, draftId, post, *localReason, size);
    const bool drawn = co_await local;
    co_return drawn;
}

Task<bool> ComposeController::_createAutoFlowLocalFallbackCover(
    bool applyToPost, QString draftId, Post post, QString reason, QString size)
{
    QPointer<ComposeController> self(this);
    // Normalized once at the top, so the image, the note and the log entry all give the same
    // reason.
    reason = autoFlowLocalCoverReason(reason);
    const Json fields{
        {"draft_id", toStd(draftId)}, {"size", toStd(size)}, {"apply_to_post", applyToPost}, {"reason", toStd(reason)}};
    std::exception_ptr failure;
    try {
        // Drawing is inside the block as well: an error there is handled like a failed save.
        const QString image = buildAutoFlowFallbackCoverDataUri(size, reason, post.title);
        const QString note = autoFlowLocalCoverNote(size, reason);
        auto save = covers_->saveGeneratedVersion(
            image, std::nullopt, QString::fromLatin1(kAutoFlowLocalCoverModel), post, note);
        co_await save;
        if (self) {
            editState().lastCoverGeneratedAt = now();
            emit changed();
        }
        if (applyToPost && self) {
            // No prompt was sent for a drawn cover, so its note takes the prompt's place.
            auto apply = covers_->applyToPost(image, std::nullopt, post, note, true, false);
            co_await apply;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logException(failure, QStringLiteral("compose.auto_flow.cover.local_fallback"), fields);
        // This is the last fallback, so a failure is returned as false instead of thrown. The run
        // continues and the outcome counts the cover as missing.
        co_return false;
    }
    logInfo(QStringLiteral("compose.auto_flow.cover.local_fallback"), fields);
    co_return true;
}

// --- Readiness -----------------------------------------------------------------------------

Task<AutoFlowReadiness> ComposeController::_evaluateAutoFlowReadiness(QString draftId, QString text)
{
    const std::optional<Post> post = activePost();
    auto drafts = draftRepo_;
    auto resolve = styleProfileForPost(post ? std::optional<QString>(post->id) : std::nullopt);
    const StyleProfile profile = co_await resolve;
    auto read = drafts->getDraftById(draftId);
    const std::optional<Draft> row = co_await read;
    // The draft's own type wins, then the post's, then `general_post`. With a blank type on the
    // draft and "essay" on the post, the text is judged as an essay. A missing draft row is
    // treated like a blank type.
    QString contentType = row ? trimText(row->contentType.value_or(QString())) : QString();
    if (contentType.isEmpty() && post)
        contentType = trimText(post->contentType);
    if (contentType.isEmpty())
        contentType = QStringLiteral("general_post");
    // The row supplies only the type; the text judged is the one passed in, whatever the draft
    // holds by now.
    co_return autoFlowReadinessOf(evaluatePublishReadiness(profile.bannedPhrases, contentType, text));
}

} // namespace corvanta
