/*
 * Runs the auto flow from four directions to a stored draft, two covers, a readiness verdict and
 * variants, writing its progress into the session as it goes. The dialog and the one-time start
 * from the route both end in run(), which checks the preconditions, saves pending typing, claims
 * the busy guard and hands over to runSteps(). The page may close during any co_await, so a
 * guarded pointer is tested before the session is touched again. Draft and cover problems are met
 * with local substitutes; other exceptions reach the failure branch of run().
 */
#include "compose/compose_auto_flow_controller.h"

#include "compose/compose_polish_rules.h"
#include "compose/compose_variant_rules.h"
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
#include "sources/journal_providers.h"
#include "writing/auto_flow_defaults.h"
#include "writing/auto_flow_fallbacks.h"
#include "writing/draft_route_request.h"
#include "writing/polish_request.h"

#include "core/while_alive.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>

namespace corvanta {

namespace {

const QString kCategory = QStringLiteral("auto_flow");
const QString kGeneratingDraft = QStringLiteral("Auto flow: generating draft...");
const QString kGeneratingPortrait = QStringLiteral("Auto flow: generating portrait cover...");
const QString kCheckingReadiness = QStringLiteral("Auto flow: checking readiness...");
const QString kGeneratingVariants = QStringLiteral("Auto flow: generating variants...");

// The page closed before the draft request could be built: the run stops without writing.
class AutoFlowPageClosed {};

// Looks at the length alone, so callers trim first where blanks should count as no value.
std::optional<QString> nonEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Analytics are optional: if the service cannot be built, the run goes on and track() does
// nothing.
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
struct ComposeAutoFlowController::Run {
    // Draft id and post are copies from the start, so the stored texts, covers and analytics stay
    // with them even if another post is picked during the run.
    QString draftId;
    Post post;
    QString templateKey;
    // The draft text the run started from: the generated draft replaces only that.
    QString startText;
    // Likewise the draft's instruction, and the instruction field as it stood.
    std::optional<QString> startInstruction;
    // Compared with the field on the page, whereas startInstruction is compared with the stored
    // value; the two can differ.
    QString startInstructionField;
    std::shared_ptr<AnalyticsService> analytics;
    // The step announced last. The failure branch reports it to show how far the run came.
    QString status;

    // Detached, so the run does not wait for analytics. Draft and post ids go in as options, which
    // is why callers leave them out of the properties.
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

// The guard's callback copies its state into the session and announces it, so claiming and
// releasing the guard both redraw the page without further code in run().
ComposeAutoFlowController::ComposeAutoFlowController(ComposeSession& session, Deps deps, QObject* parent)
    : QObject(parent), session_(session), deps_(std::move(deps)),
      journalContext_(session.ref().read(journalContextServiceProvider)), running_([this](bool busy) {
          session_.editState().isRunningAutoFlow = busy;
          session_.notifyChanged();
      })
{
    // What data arriving starts is started here, never from drawing.
    connect(&session_, &ComposeSession::changed, this, &ComposeAutoFlowController::maybeRunEntry);
}

// --- Input ---------------------------------------------------------------------------------

Task<AutoFlowInput> ComposeAutoFlowController::buildDialogDefaults()
{
    // Post, project and exclusions are read before the wait; after it, nothing touches the
    // session, which may have changed or gone while the sources were loading.
    const std::optional<Post> post = session_.activePost();
    const std::optional<Project> project = session_.ref().read(activeProjectProvider);
    const QStringList excluded = session_.state().excludedPolishSourceIds;
    auto read = session_.recentScopeSources();
    const std::vector<SourceItem> recent = co_await read;
    const std::vector<SourceItem> selected = _selectedPolishSources(recent, excluded);
    const QList<SourceItem> recentList(recent.begin(), recent.end());
    const QList<SourceItem> selectedList(selected.begin(), selected.end());
    AutoFlowInput out;
    out.project = project ? trimText(project->name) : QString();
    out.topics = autoFlowDefaultTopics(post);
    out.sourceDirection = autoFlowDefaultSourceDirection(selectedList);
    out.libraryDirection = autoFlowDefaultLibraryDirection(recentList, selectedList);
    co_return out;
}

// Gives both entrances one way to fail: the error is logged under the caller's event name, and the
// caller sees an empty optional and simply stops.
Task<std::optional<AutoFlowInput>> ComposeAutoFlowController::defaultsOrReport(QString logEvent)
{
    auto build = whileAlive(this, buildDialogDefaults());
    auto defaults = co_await build;
    if (!defaults.failed())
        co_return std::move(*defaults);
    composeLogException(defaults.error(), logEvent);
    // Logging needs no page, but the snack bar goes through the session, so it is shown only while
    // the owner is still there.
    if (!defaults.ownerGone())
        session_.services().showSnackBarWithLog(
            QStringLiteral("Auto flow launch failed"), kCategory, MessageTone::failure);
    co_return std::nullopt;
}

// A cancelled dialog returns no input and ends this without a message.
Task<void> ComposeAutoFlowController::runFromDialog()
{
    QPointer<ComposeAutoFlowController> self(this);
    auto build = defaultsOrReport(QStringLiteral("compose.auto_flow.dialog"));
    const std::optional<AutoFlowInput> defaults = co_await build;
    // The pointer is tested first because deps_ is a member and must not be read once the
    // controller is gone.
    if (!self || !defaults || !deps_.askAutoFlowInput)
        co_return;
    // The dialog can stay open for a long time, so run() looks up the draft, the post and the busy
    // state itself instead of relying on what held before.
    auto ask = deps_.askAutoFlowInput(*defaults);
    const std::optional<AutoFlowInput> input = co_await ask;
    if (!self || !input)
        co_return;
    auto started = run(*input);
    co_await started;
}

// Ignored during a run, so the template key that the run reports stays in line with the session's
// choice.
void ComposeAutoFlowController::setTemplate(WizardDraftTemplateType type)
{
    if (running_.isBusy())
        return;
    session_.editState().draftTemplateType = type;
    session_.notifyChanged();
    runDetached(session_.saveDraftTemplate());
}

// Called on every session change. While the page loads or has no draft id it just returns, and a
// later change tries again.
void ComposeAutoFlowController::maybeRunEntry()
{
    ComposeScreenState& state = session_.editState();
    if (!session_.route().autoFlow || state.entryAutoFlowStarted || state.isLoading || running_.isBusy() ||
        !state.draftId)
        return;
    // Set before the start is scheduled; otherwise a second change arriving before the next frame
    // would schedule a second run. Nothing here clears it, so a failed entry run is not repeated.
    state.entryAutoFlowStarted = true;
    QPointer<ComposeAutoFlowController> self(this);
    auto start = [self] {
        if (self)
            runDetached(self->runEntry());
    };
    // Waiting for the frame keeps the run from starting inside the changed signal that led here.
    // The page may close before then, hence the guarded pointer in the callback.
    session_.services().runAfterFrame(start);
}

// Does what runFromDialog() does without asking: the computed defaults are used as they are.
Task<void> ComposeAutoFlowController::runEntry()
{
    QPointer<ComposeAutoFlowController> self(this);
    auto build = defaultsOrReport(QStringLiteral("compose.auto_flow.entry"));
    const std::optional<AutoFlowInput> input = co_await build;
    if (!self || !input)
        co_return;
    auto started = run(*input);
    co_await started;
}

// --- The run -------------------------------------------------------------------------------

Task<void> ComposeAutoFlowController::run(AutoFlowInput input)
{
    // Trimming here covers both entrances, and the lengths reported below then match what is sent.
    // Without a draft or post the user gets a message; a start during another run is dropped
    // silently.
    input = trimmedAutoFlowInput(input);
    const std::optional<QString> draftId = session_.state().draftId;
    const std::optional<Post> post = session_.activePost();
    if (!draftId || !post) {
        composeLogInfo(QStringLiteral("compose.auto_flow.blocked"),
            Json{{"has_draft_id", draftId.has_value()}, {"has_active_post", post.has_value()}});
        session_.services().showSnackBarWithLog(QStringLiteral("Select a post and draft first"), kCategory);
        co_return;
    }
    // There is no co_await between this test and the claim of the guard below, so this coroutine
    // is not suspended between the two.
    if (running_.isBusy())
        co_return;
    QPointer<ComposeAutoFlowController> self(this);
    // Shared with runSteps(), so the failure branch can still read it after the page has closed.
    auto run = std::make_shared<Run>();
    run->draftId = *draftId;
    run->post = *post;
    run->templateKey = wizardDraftTemplateKey(session_.state().draftTemplateType);
    run->startText = session_.state().editorText;
    // The value the store is expected to hold when the run writes its own instruction. If the row
    // says "shorter" and the field says "shorter, warmer" with its timer still pending, the field
    // is saved below and is the value to expect. Without a pending timer the row's value counts,
    // which may be null.
    run->startInstructionField = session_.state().polishInstructionText;
    // An instruction typed just before the start is stored below, before the run writes its own.
    run->startInstruction = session_.isTimerActive(ComposeTimer::polishInstruction) || !session_.draftRow()
        ? std::optional<QString>(run->startInstructionField)
        : session_.draftRow()->polishInstruction;
    run->analytics = autoFlowAnalytics(session_.ref());

    // Logs and analytics receive the lengths of the directions, not their words. The log entry
    // also gets the ids, which track() adds on its own for analytics.
    Json lengths{{"project_len", input.project.size()}, {"topics_len", input.topics.size()},
        {"source_len", input.sourceDirection.size()}, {"library_len", input.libraryDirection.size()},
        {"template_key", toStd(run->templateKey)}};
    Json started{{"draft_id", toStd(run->draftId)}, {"post_id", toStd(post->id)}};
    for (const auto& [key, value] : lengths.items())
        started[key] = value;
    composeLogInfo(QStringLiteral("compose.auto_flow.started"), started);
    run->track(QStringLiteral("requested"), lengths);

    // Words typed just before the start are stored before the flow writes its draft.
    if (session_.isTimerActive(ComposeTimer::editor)) {
        // The timer is cancelled before the save; left running, it would fire during the run and
        // save once more.
        session_.cancelTimer(ComposeTimer::editor);
        runDetached(session_.saveDraftText(false));
    }
    if (session_.isTimerActive(ComposeTimer::polishInstruction)) {
        session_.cancelTimer(ComposeTimer::polishInstruction);
        runDetached(session_.savePolishInstruction());
    }
    // Ends the running state when the run ends, unless the page has gone meanwhile.
    std::optional<BusyGuard::Lease> running = running_.tryAcquire();
    ComposeScreenState& state = session_.editState();
    // Results of an earlier run are cleared first. For variantError this is more than display:
    // runSteps() reads it after generating variants, and an old error would mark good variants as
    // failed.
    state.autoFlowReady.reset();
    state.statusError.reset();
    state.variantError.reset();
    run->status = kGeneratingDraft;
    state.autoFlowStatus = run->status;
    session_.notifyChanged();

    // Only an exception counts as a failure here. When runSteps() returns false the page has
    // closed, and the run ends without a report.
    auto steps = whileAlive(this, runSteps(input, run));
    const auto ran = co_await steps;
    if (!ran.failed())
        co_return;
    // Two wordings of one error: this one goes to the log and analytics, the one from
    // userErrorText() is shown on the page.
    const QString error = describeException(ran.error());
    composeLogException(ran.error(), QStringLiteral("compose.auto_flow.run"),
        Json{{"draft_id", toStd(run->draftId)}, {"status", toStd(run->status)}});
    // Sent before the owner test, because it needs nothing but the run record; below that test the
    // session is used again.
    run->track(QStringLiteral("failed"),
        Json{
            {"status_detail", toStd(run->status)}, {"error", toStd(error)}, {"template_key", toStd(run->templateKey)}});
    if (ran.ownerGone())
        co_return;
    session_.editState().autoFlowReady = false;
    const QString shown = QStringLiteral("Auto flow failed: ") + userErrorText(ran.error());
    session_.editState().autoFlowStatus = shown;
    session_.notifyChanged();
    session_.services().showSnackBarWithLog(shown, kCategory, MessageTone::failure);
}

// Returns false when the page has gone and true when the run ended with a status on the page,
// which includes stopping for newer text. Cover failures come back as plain false values, so they
// do not end the run.
Task<bool> ComposeAutoFlowController::runSteps(AutoFlowInput input, std::shared_ptr<Run> run)
{
    QPointer<ComposeAutoFlowController> self(this);
    // Both repositories are fetched before the first wait and held locally, so they can be used
    // without going through the session again.
    auto drafts = session_.ref().read(draftRepoProvider);
    auto variantRepo = session_.ref().read(variantRepoProvider);
    const QString draftId = run->draftId;
    // Writes the status twice: into the run record for the failure report and into the session for
    // the page. It uses the session, so call it only after the guarded pointer was tested.
    const auto setStatus = [this, &run](const QString& status) {
        run->status = status;
        session_.editState().autoFlowStatus = status;
        session_.notifyChanged();
    };

    // Draft.
    std::optional<AutoFlowDraftResult> generated;
    // A closed page is caught here so that it is not reported as a failed run. Other exceptions
    // pass through to run().
    try {
        auto step = generateDraft(input, draftId);
        generated = co_await step;
    } catch (const AutoFlowPageClosed&) {}
    if (!generated)
        co_return false;
    const AutoFlowDraftResult draft = *generated;
    composeLogInfo(QStringLiteral("compose.auto_flow.draft_generated"),
        Json{{"draft_id", toStd(draftId)}, {"llm_used", draft.llmUsed},
            {"fallback_reason", textOrNull(draft.fallbackReason)}, {"markdown_chars", draft.markdown.size()}});
    // Built from the same input as in generateDraft(), so the stored instruction equals the one
    // sent with the request.
    const QString instruction = _buildAutoFlowInstruction(input);
    // Words typed since the start, or a newer text that reached the draft meanwhile (another
    // device's, pulled), stay: the run then ends without its later steps.
    const auto typedSince = [&] {
        // Typing that is still held back is taken over first, so that the comparison below sees
        // it. A closed page counts as no typing, which lets the finished draft still be stored.
        if (self)
            session_.takeHeldTyping();
        return self && session_.state().editorText != run->startText;
    };
    // The editor is compared before the write and again after it, because the user can type while
    // the write is running. Text found by the second test stays in the editor, as the run returns
    // before applying its own.
    bool stored = false;
    if (!typedSince()) {
        // Hands over the start text as the expected value; a false result means the stored draft
        // was no longer that text and is treated like newer typing.
        auto writeText = drafts->replaceCanonicalMarkdown(draftId, run->startText, draft.markdown);
        stored = co_await writeText;
    }
    if (!stored || typedSince()) {
        composeLogInfo(QStringLiteral("compose.auto_flow.newer_text_kept"), Json{{"draft_id", toStd(draftId)}});
        if (!self)
            co_return false;
        const QString kept = newerTextKeptMessage(QStringLiteral("draft"));
        // Stopping for newer text is a regular end and not an error, so the page gets a status and
        // an explicit not-ready.
        session_.editState().autoFlowReady = false;
        setStatus(kept);
        session_.services().showSnackBarWithLog(kept, kCategory);
        co_return true;
    }
    // The instruction only over the one the run started from: one typed or pulled since stays.
    bool instructionStored = false;
    // If the field changed, the write is skipped. If the page has gone, the field cannot be asked
    // and the comparison with startInstruction in the store decides alone. Either way a kept
    // instruction does not stop the run.
    if (!(self && session_.state().polishInstructionText != run->startInstructionField)) {
        auto writeInstruction = drafts->replacePolishInstruction(draftId, run->startInstruction, instruction);
        instructionStored = co_await writeInstruction;
    }
    if (!instructionStored)
        composeLogInfo(
            QStringLiteral("compose.auto_flow.newer_instruction_kept"), Json{{"draft_id", toStd(draftId)}});
    if (!self)
        co_return false;
    // The session gets the instruction only if it was stored, so the page does not show one that
    // the draft lacks.
    session_.applyGeneratedTexts(
        draft.markdown, instructionStored ? std::optional<QString>(instruction) : std::nullopt);
    session_.editState().lastDraftPolishedAt = session_.services().now();
    setStatus(autoFlowDraftReadyStatus(draft.llmUsed));
    // An optional extra: it runs beside the covers, and its result plays no part in the outcome.
    if (deps_.refreshTags)
        runDetached(deps_.refreshTags());

    // Covers: the landscape one goes on the post, the portrait one is only kept.
    auto landscape = generateCover(true, draftId, run->post, QString::fromLatin1(kAutoFlowLandscapeHint),
        QString::fromLatin1(kAutoFlowLandscapeSize));
    // A failed cover gives false and the run continues; autoFlowOutcome() later turns it into
    // "Needs: cover generation".
    const bool landscapeOk = co_await landscape;
    composeLogInfo(QStringLiteral("compose.auto_flow.cover_landscape_result"),
        Json{{"draft_id", toStd(draftId)}, {"ok", landscapeOk}});
    if (!self)
        co_return false;
    // The covers are made one after the other, so the portrait request starts once the landscape
    // cover is saved and applied.
    setStatus(kGeneratingPortrait);
    auto portrait = generateCover(false, draftId, run->post, QString::fromLatin1(kAutoFlowPortraitHint),
        QString::fromLatin1(kAutoFlowPortraitSize));
    const bool portraitOk = co_await portrait;
    composeLogInfo(QStringLiteral("compose.auto_flow.cover_portrait_result"),
        Json{{"draft_id", toStd(draftId)}, {"ok", portraitOk}});
    if (!self)
        co_return false;
    setStatus(kCheckingReadiness);

    // Readiness of the text the flow wrote.
    auto judge = evaluateReadiness(draftId, draft.markdown);
    // The generated markdown is judged rather than the editor's text, so words typed during the
    // cover steps do not change the verdict.
    const AutoFlowReadiness readiness = co_await judge;
    if (!self)
        co_return false;
    setStatus(kGeneratingVariants);

    // Variants. The stored rows are read back rather than the live list, which may not have
    // caught up with the generation's writes yet.
    auto generate = deps_.generateVariants();
    // The call returns no result of its own; a problem shows up as variantError in the session,
    // which run() cleared at the start.
    co_await generate;
    if (!self)
        co_return false;
    const std::optional<QString> variantError = session_.editState().variantError;
    auto readVariants = variantRepo->getVariantsForDraft(draftId);
    const std::vector<Variant> variants = co_await readVariants;
    const int variantsCount = static_cast<int>(variants.size());
    // Both conditions are needed: rows of an earlier generation may still be stored when the new
    // one fails, so three rows together with an error still count as not ok.
    const bool variantsOk = !variantError && variantsCount > 0;
    composeLogInfo(QStringLiteral("compose.auto_flow.variants_result"),
        Json{{"draft_id", toStd(draftId)}, {"ok", variantsOk}, {"variant_error", textOrNull(variantError)},
            {"variants_count", variantsCount}});

    // Outcome.
    const AutoFlowOutcome outcome = autoFlowOutcome(readiness, landscapeOk, portraitOk, variantsOk, variantsCount);
    if (!self)
        co_return false;
    session_.editState().autoFlowReady = outcome.ready;
    setStatus(outcome.status);
    composeLogInfo(QStringLiteral("compose.auto_flow.completed"),
        Json{{"draft_id", toStd(draftId)}, {"ready", outcome.ready}, {"landscape_ok", landscapeOk},
            {"portrait_ok", portraitOk}, {"variants_ok", variantsOk}, {"variants_count", variantsCount},
            {"checklist_passed", readiness.checklistPassed}, {"checklist_total", readiness.checklistTotal},
            {"failed_checks", toStd(readiness.failedChecks.join(QStringLiteral(", ")))}});
    // "succeeded" means that the run reached its end, even with gaps; the "ready" property tells
    // the two apart, and "failed" is kept for exceptions.
    run->track(QStringLiteral("succeeded"),
        Json{{"ready", outcome.ready}, {"landscape_ok", landscapeOk}, {"portrait_ok", portraitOk},
            {"variants_ok", variantsOk}, {"variants_count", variantsCount},
            {"checklist_passed", readiness.checklistPassed}, {"checklist_total", readiness.checklistTotal},
            {"template_key", toStd(run->templateKey)}});
    session_.services().showSnackBarWithLog(outcome.ready ? QStringLiteral("Auto flow complete: ready for publish")
                                                          : QStringLiteral("Auto flow complete with issues"),
        kCategory);
    co_return true;
}

// --- Draft step ----------------------------------------------------------------------------

Task<AutoFlowDraftResult> ComposeAutoFlowController::generateDraft(AutoFlowInput input, QString draftId)
{
    // Session values that the request needs are read before the first wait, so the request
    // reflects one moment. After each later wait a closed page ends the step through
    // AutoFlowPageClosed, up to the point where the request is sent.
    QPointer<ComposeAutoFlowController> self(this);
    input = trimmedAutoFlowInput(input);
    const std::optional<Post> post = session_.activePost();
    const QString postType = post ? trimText(post->contentType) : QString();
    // Two forms of one value: the request is told of no type when the post has none, while the
    // local draft and the rubric need a name and use "general_post".
    const QString contentType = postType.isEmpty() ? QStringLiteral("general_post") : postType;
    const double strictness = session_.editState().humanizeStrictness;
    const QStringList excluded = session_.editState().excludedPolishSourceIds;
    const QString uri = draftPolishPreviewAddress(session_.ref().read(apiBaseUrlProvider));
    auto journal = journalContext_;
    const QString skeleton = buildWizardDraftTemplate(input.libraryDirection, input.project, input.sourceDirection,
        session_.editState().draftTemplateType, input.topics);
    const QString instruction = _buildAutoFlowInstruction(input);

    auto resolve = session_.polishStyleProfile();
    const StyleProfile profile = co_await resolve;
    if (!self)
        throw AutoFlowPageClosed();
    // Built before the request because three exits below may need it: a request that throws, an
    // answer that is refused, and a backend text that fails the rubric.
    const QString localFallback = _fallbackPolishText(profile.bannedPhrases,
        buildAutoFlowFallbackDraft(
            contentType, input.libraryDirection, input.project, input.sourceDirection, input.topics),
        strictness);
    auto recent = session_.recentScopeSources();
    const std::vector<SourceItem> scoped = co_await recent;
    if (!self)
        throw AutoFlowPageClosed();
    // Selected sources come first; the notes made from the directions are appended, so the backend
    // receives both in one list.
    Json materials = polishSourceMaterials(_selectedPolishSources(scoped, excluded));
    for (const Json& note : autoFlowSyntheticSourceNotes(input))
        materials.push_back(note);
    auto personal = journal->composePersonalPrompt(profile.customPrompt);
    const std::optional<QString> personalPrompt = co_await personal;
    if (!self)
        throw AutoFlowPageClosed();

    // The page supplies the general request; strictness and content type are then replaced by the
    // values read at the start, in case the page changed during the waits.
    PolishRequestInput fullInput = deps_.polishRequestInput(profile, personalPrompt, skeleton, materials, instruction);
    fullInput.strictness = strictness;
    fullInput.contentType = nonEmpty(postType);
    const PolishRequestBodies bodies = PolishRequestBodies::from(fullInput);

    int status = 0;
    QString text;
    // An exception from getting the client or from sending is kept here and becomes a fallback
    // draft, so a network problem does not end the run.
    std::exception_ptr requestError;
    try {
        std::shared_ptr<HttpClient> client = session_.ref().read(httpClientProvider);
        auto send = postPolishRequest(*client, uri, bodies, QStringLiteral("compose.auto_flow.draft"), &composeLogInfo);
        const BackendAnswer answer = co_await send;
        status = answer.status;
        text = answer.text;
    } catch (...) {
        requestError = std::current_exception();
    }
    if (requestError) {
        composeLogException(requestError, QStringLiteral("compose.auto_flow.draft.request"), Json{{"url", toStd(uri)}});
        co_return AutoFlowDraftResult{
            localFallback, false, QStringLiteral("request failed: ") + userErrorText(requestError)};
    }

    const std::optional<Json> answer = autoFlowDraftAnswer(status, text);
    if (!answer) {
        // The reason is the backend's own text where one can be read; a 503 with an unreadable
        // body gives "HTTP 503".
        const std::optional<QString> detail = readableErrorDetailFromBody(text);
        composeLogInfo(QStringLiteral("compose.auto_flow.draft.request_failed"),
            Json{{"status_code", status}, {"detail", textOrNull(detail)}});
        co_return AutoFlowDraftResult{localFallback, false, detail ? *detail : QStringLiteral("HTTP %1").arg(status)};
    }
    // A page that closed during the request is not an error at this point: just the session update
    // is skipped, and the draft is returned so that runSteps() can still store it.
    if (self)
        captureStyleMetaFromResponse(session_.editState(), *answer);
    const bool llmUsed = jsonBool(*answer, "llm_used");
    const std::optional<QString> reason = nonEmpty(trimText(jsonString(*answer, "fallback_reason")));
    // The local rules apply to the backend's text as well.
    const QString ruled =
        _fallbackPolishText(profile.bannedPhrases, trimText(jsonString(*answer, "canonical_markdown")), strictness);
    // The local draft wins only if the model did not write the text and that text fails a check
    // after the local rules. A text by the model is kept even if it fails; the readiness step
    // reports that later.
    const bool useLocal = !llmUsed && _shouldPreferLocalAutoFlowFallback(profile.bannedPhrases, contentType, ruled);
    if (useLocal)
        composeLogInfo(QStringLiteral("compose.auto_flow.draft.local_fallback_applied"),
            Json{{"status_code", status}, {"fallback_reason", textOrNull(reason)},
                {"content_type", toStd(contentType)}});
    if (!llmUsed || reason)
        composeLogInfo(QStringLiteral("compose.auto_flow.draft.backend_fallback"),
            Json{{"status_code", status}, {"llm_used", llmUsed}, {"fallback_reason", textOrNull(reason)},
                {"used_local_fallback", useLocal}});
    // With llm_used false and reason "quota", a text that passes is returned with "quota"; one
    // that fails is replaced by the local draft with "local fallback draft applied".
    co_return AutoFlowDraftResult{useLocal ? localFallback : ruled, llmUsed,
        useLocal ? std::optional<QString>(QStringLiteral("local fallback draft applied")) : reason};
}

// --- Cover steps ---------------------------------------------------------------------------

Task<bool> ComposeAutoFlowController::generateCover(
    bool applyToPost, QString draftId, Post post, QString compositionHint, QString size)
{
    // Ends in one of three ways: the cover is stored, localReason is set and a local cover is
    // drawn instead, or the page has gone and nothing more is tried.
    QPointer<ComposeAutoFlowController> self(this);
    const Json where{{"draft_id", toStd(draftId)}, {"size", toStd(size)}, {"apply_to_post", applyToPost}};
    std::optional<QString> localReason;
    bool stored = false;
    std::exception_ptr failure;
    try {
        // Takes the editor's text as it stands when this cover starts, so the second cover may see
        // words typed during the first.
        auto request = deps_.requestCoverImage(session_.editState().editorText, draftId, compositionHint, size);
        const CoverImageResult result = co_await request;
        // Either a link or inline data is enough; the trimmed copies serve this test, and the
        // untrimmed values are what gets saved.
        const QString url = trimText(result.imageUrl.value_or(QString()));
        const QString data = trimText(result.imageDataUri.value_or(QString()));
        if (!self) {
            // The run stops at its next check; nothing more is written.
        } else if (url.isEmpty() && data.isEmpty()) {
            composeLogInfo(QStringLiteral("compose.auto_flow.cover.missing_image"),
                Json{{"draft_id", toStd(draftId)}, {"size", toStd(size)}, {"llm_used", result.llmUsed},
                    {"fallback_reason", textOrNull(result.fallbackReason)}, {"model", textOrNull(result.model)}});
            const QString reason = trimText(result.fallbackReason.value_or(QString()));
            localReason = reason.isEmpty() ? QStringLiteral("empty image payload") : reason;
        } else {
            // The post gets the bare prompt, while the saved version's note also carries the size
            // and model tag.
            const QString revised = trimText(result.revisedPrompt.value_or(QString()));
            const QString prompt = revised.isEmpty() ? result.prompt : revised;
            auto save = deps_.saveCoverVersion(result.imageDataUri, result.imageUrl, result.model, post,
                autoFlowCoverNote(result.revisedPrompt, result.prompt, size, result.model));
            co_await save;
            // The pointer is tested separately for the session and for the post. If the page
            // closes during the save, the post stays as it was, but the version is saved and the
            // step still counts as successful.
            if (self) {
                session_.editState().lastCoverGeneratedAt = session_.services().now();
                session_.notifyChanged();
            }
            if (applyToPost && self) {
                auto apply = deps_.applyCoverToPost(result.imageDataUri, result.imageUrl, post, prompt);
                co_await apply;
            }
            composeLogInfo(QStringLiteral("compose.auto_flow.cover.generated"),
                Json{{"draft_id", toStd(draftId)}, {"size", toStd(size)}, {"apply_to_post", applyToPost},
                    {"llm_used", result.llmUsed}, {"model", textOrNull(result.model)}});
            stored = true;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Handled after the catch block because C++ forbids co_await inside a handler, and the local
    // cover below needs one. Errors in saving or applying lead here as well, not just those of the
    // request.
    if (failure) {
        const QString error = describeException(failure);
        qInfo().noquote() << QStringLiteral("compose.auto_flow.cover_failed size=%1 error=%2 stack=").arg(size, error);
        composeLogException(failure, QStringLiteral("compose.auto_flow.cover"), where);
        localReason = userErrorText(failure);
    }
    if (!localReason || !self)
        co_return stored;
    auto local = createLocalFallbackCover(applyToPost, draftId, post, *localReason, size);
    const bool drawn = co_await local;
    co_return drawn;
}

// Saves and applies a drawn cover in the same order as a generated one. Its own errors are logged
// and returned as false, so a failed substitute costs the run its ready state but not its later
// steps.
Task<bool> ComposeAutoFlowController::createLocalFallbackCover(
    bool applyToPost, QString draftId, Post post, QString reason, QString size)
{
    QPointer<ComposeAutoFlowController> self(this);
    // Replaced before first use, so that the log, the picture and the note all give the same
    // reason.
    reason = autoFlowLocalCoverReason(reason);
    const Json fields{
        {"draft_id", toStd(draftId)}, {"size", toStd(size)}, {"apply_to_post", applyToPost}, {"reason", toStd(reason)}};
    std::exception_ptr failure;
    try {
        const QString image = buildAutoFlowFallbackCoverDataUri(size, reason, post.title);
        const QString note = autoFlowLocalCoverNote(size, reason);
        auto save =
            deps_.saveCoverVersion(image, std::nullopt, QString::fromLatin1(kAutoFlowLocalCoverModel), post, note);
        co_await save;
        if (self) {
            session_.editState().lastCoverGeneratedAt = session_.services().now();
            session_.notifyChanged();
        }
        if (applyToPost && self) {
            // No prompt exists for a drawn cover, so the note takes its place on the post.
            auto apply = deps_.applyCoverToPost(image, std::nullopt, post, note);
            co_await apply;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        composeLogException(failure, QStringLiteral("compose.auto_flow.cover.local_fallback"), fields);
        co_return false;
    }
    composeLogInfo(QStringLiteral("compose.auto_flow.cover.local_fallback"), fields);
    co_return true;
}

// --- Readiness -----------------------------------------------------------------------------

Task<AutoFlowReadiness> ComposeAutoFlowController::evaluateReadiness(QString draftId, QString text)
{
    // The post and the repository are taken before the first wait, and the session is not touched
    // after it, so a page that closes meanwhile does no harm here.
    const std::optional<Post> post = session_.activePost();
    auto drafts = session_.ref().read(draftRepoProvider);
    auto resolve = session_.styleProfileForPost(post ? std::optional<QString>(post->id) : std::nullopt);
    const StyleProfile profile = co_await resolve;
    auto read = drafts->getDraftById(draftId);
    const std::optional<Draft> row = co_await read;
    // The draft's own type comes first, then the post's, then "general_post". Without a row, a
    // post type of "news " gives "news".
    QString contentType = row ? trimText(row->contentType.value_or(QString())) : QString();
    if (contentType.isEmpty() && post)
        contentType = trimText(post->contentType);
    if (contentType.isEmpty())
        contentType = QStringLiteral("general_post");
    co_return autoFlowReadinessOf(evaluatePublishReadiness(profile.bannedPhrases, contentType, text));
}

} // namespace corvanta
