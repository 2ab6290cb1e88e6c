#include "compose/compose_session.h"

#include "compose/compose_polish_instruction.h"
#include "compose/compose_polish_rules.h"
#include "compose/compose_screen_rules.h"
#include "compose/compose_variant_rules.h"
#include "compose/composer_links.h"
#include "config/app_providers.h"
#include "core/exception.h"
#include "core/text.h"
#include "data/db/live_query.h"
#include "data/normalizers/content_type_utils.h"
#include "data/normalizers/post_style_controls.h"
#include "data/normalizers/style_record_inputs.h"
#include "data/normalizers/voice_mode_settings.h"
#include "data/repos/draft_repo.h"
#include "data/repos/post_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/repository_providers.h"
#include "data/repos/source_repo.h"
#include "data/repos/stream_providers.h"
#include "data/repos/style_profile_repo.h"
#include "logging/user_error_log.h"
#include "platform/clipboard.h"
#include "platform/preferences_store.h"
#include "publishing/assisted_publish_policy.h"
#include "sources/journal_providers.h"
#include "writing/auto_flow_defaults.h"
#include "writing/cover_image_generation_preferences.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>

namespace corvanta {

const StreamProviderFamily<std::optional<Draft>, QString> composeDraftProvider(
    QStringLiteral("composeDraftProvider"),
    [](Ref& ref, Emitter<std::optional<Draft>> sink, const QString& draftId) {
        bindLiveQuery(ref, std::move(sink), ref.watch(draftRepoProvider)->watchDraftById(draftId));
    },
    true);

namespace {

constexpr int kTextSaveDelayMs = 500;

const QString kFailedSavingDraft = QStringLiteral("Failed saving draft: ");
const QString kFailedSavingInstruction = QStringLiteral("Failed saving polish instruction");
const QString kFailedSavingHumanize = QStringLiteral("Failed saving humanize strength");
const QString kFailedSavingStyle = QStringLiteral("Failed saving style controls");
const QString kFailedSavingVoice = QStringLiteral("Failed saving voice modes");
const QString kFailedSavingSources = QStringLiteral("Failed saving polish source selection");
const QString kFailedSavingTemplate = QStringLiteral("Failed saving template type");

bool isNonEmpty(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

// The failure of a write, none on success.
struct WriteOutcome {
    std::exception_ptr error;
    operator std::exception_ptr() const { return error; }
};

// Runs a write and hands back its failure instead of throwing it.
Task<WriteOutcome> attempt(Task<void> write)
{
    WriteOutcome outcome;
    try {
        co_await std::move(write);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

} // namespace

ComposeSession::ComposeSession(ProviderContainer& ref, ComposeRouteArgs route, Deps deps, QObject* parent)
    : QObject(parent), ref_(ref), route_(std::move(route)), services_(std::move(deps), this)
{
    // The page's flush joins the quit before its saves do: it runs first and leaves them
    // nothing to write twice.
    quit_ = QuitCoordinator::instance().join(QStringLiteral("compose page"), [this] { dispose(); });

    draftRepo_ = ref_.read(draftRepoProvider);
    postRepo_ = ref_.read(postRepoProvider);
    state_.coverImageSize =
        CoverImageGenerationPreferences::normalizeSize(ref_.read(appRuntimeConfigProvider).coverImageSize);
    state_.draftTemplateType = wizardDraftTemplateFromKey(route_.draftTemplate);
    state_.initialWizardExcludedSourceIds = _parseExcludedSourceIdsCsv(route_.excludedSources);

    // The five delayed saves, in one place: each fires its save once input has paused.
    const std::array<std::pair<QString, Debouncer::Save>, 5> saves{{
        {QStringLiteral("compose draft text"), [this] { return saveDraftText(); }},
        {QStringLiteral("compose polish instruction"), [this] { return savePolishInstruction(); }},
        {QStringLiteral("compose humanize strength"), [this] { return saveHumanizeStrictness(); }},
        {QStringLiteral("compose voice modes"), [this] { return saveVoiceModeOverride(); }},
        {QStringLiteral("compose style controls"), [this] { return saveStyleControlOverrides(); }},
    }};
    for (std::size_t i = 0; i < timers_.size(); ++i)
        timers_[i] = std::make_unique<Debouncer>(saves[i].first, kTextSaveDelayMs, saves[i].second);
    connect(this, &ComposeSession::changed, this, &ComposeSession::checkStyleProfilePost);
}

void ComposeSession::start()
{
    QPointer<ComposeSession> self(this);
    scopedSourcesSub_ = ref_.listen(
        scopedSourceItemsStreamProvider,
        [self](const auto&, const AsyncValue<std::vector<SourceItem>>& value) {
            if (self)
                self->onScopedSources(value);
        },
        true);
    activePostSub_ = ref_.listen(
        activePostProvider,
        [self](const auto&, const std::optional<Post>& post) {
            if (self)
                self->onActivePost(post);
        },
        true);
    runDetached(loadOrCreateDraft());
}

ComposeSession::~ComposeSession()
{
    dispose();
}

void ComposeSession::dispose()
{
    if (disposed_)
        return;
    flushPendingEdits();
    stopTimers();
    disposed_ = true;
}

std::optional<QString> ComposeSession::activePostId() const
{
    return activePost_ ? std::optional<QString>(activePost_->id) : std::nullopt;
}

void ComposeSession::onScopedSources(const AsyncValue<std::vector<SourceItem>>& value)
{
    if (const auto* list = value.valueOrNull())
        scopedSources_ = newestPolishSources(*list);
    else
        scopedSources_.reset();
    scopedSourcesLoading_ = value.isLoading();
    scopedSourcesError_ = value.hasError() ? std::optional<QString>(value.errorText()) : std::nullopt;
    emit scopedSourcesChanged();
}

void ComposeSession::setStyleProfile(const StyleProfile& profile)
{
    if (styleProfile_ == profile)
        return;
    styleProfile_ = profile;
    emit changed();
}

Task<StyleProfile> ComposeSession::styleProfileForPost(std::optional<QString> postId)
{
    auto profiles = ref_.read(styleProfileRepoProvider);
    auto read = profiles->getProfileForPostId(std::move(postId));
    StyleProfile profile = co_await read;
    co_return profile;
}

Task<StyleProfile> ComposeSession::polishStyleProfile()
{
    QPointer<ComposeSession> self(this);
    auto resolve = styleProfileForPost(activePostId());
    StyleProfile profile = co_await resolve;
    if (self)
        setStyleProfile(profile);
    co_return profile;
}

Task<void> ComposeSession::refreshStyleProfile()
{
    try {
        auto resolve = polishStyleProfile();
        co_await resolve;
    } catch (...) {
        // Without a profile the style card stays hidden; the AI passes read it again.
    }
}

void ComposeSession::checkStyleProfilePost()
{
    if (state_.isLoading || state_.loadError)
        return;
    const std::optional<QString> postId = activePostId();
    if (styleProfilePostId_ == std::optional<std::optional<QString>>(postId))
        return;
    styleProfilePostId_ = postId;
    runDetached(refreshStyleProfile());
}

Task<std::vector<SourceItem>> ComposeSession::recentScopeSources()
{
    SourceScope scope;
    scope.postId = activePostId();
    const std::optional<Project> project = ref_.read(activeProjectProvider);
    scope.projectId = project ? std::optional<QString>(project->id) : std::nullopt;
    scope.includeGlobal = ref_.read(includeGlobalSourcesProvider);
    scope.includeProject = ref_.read(includeProjectSourcesProvider);
    auto sources = ref_.read(sourceRepoProvider);
    co_return co_await sources->getRecentSourceItemsForPost(scope);
}

void ComposeSession::cancelTimer(ComposeTimer timer)
{
    timers_[static_cast<std::size_t>(timer)]->cancel();
}

bool ComposeSession::isTimerActive(ComposeTimer timer) const
{
    return timers_[static_cast<std::size_t>(timer)]->isPending();
}

void ComposeSession::restartTimer(ComposeTimer timer, int delayMs)
{
    if (disposed_)
        return;
    timers_[static_cast<std::size_t>(timer)]->schedule(delayMs);
}

void ComposeSession::stopTimers()
{
    for (const auto& t : timers_)
        t->cancel();
}

// --- Input -------------------------------------------------------------------------------

void ComposeSession::setEditorText(const QString& text)
{
    state_.editorText = text;
    onEditorChanged();
}

void ComposeSession::editorSelectionChanged()
{
    onEditorChanged();
}

void ComposeSession::setPolishInstructionText(const QString& text)
{
    state_.polishInstructionText = text;
    onPolishInstructionChanged();
}

void ComposeSession::setVariantPlatformFilter(const QString& key)
{
    if (state_.variantPlatformFilter == key)
        return;
    state_.variantPlatformFilter = key;
    emit changed();
}

void ComposeSession::setHumanizeStrictness(double value)
{
    state_.humanizeStrictness = std::clamp(value, 0.0, 1.0);
    emit changed();
    restartTimer(ComposeTimer::humanizeStrictness, 300);
}

void ComposeSession::onEditorChanged()
{
    if (state_.isApplyingText || !state_.draftId)
        return;
    clearRefreshedTagSuggestions();
    restartTimer(ComposeTimer::editor, kTextSaveDelayMs);
    emit editorEdited();
}

void ComposeSession::onPolishInstructionChanged()
{
    if (state_.isApplyingText)
        return;
    restartTimer(ComposeTimer::polishInstruction, kTextSaveDelayMs);
}

void ComposeSession::clearRefreshedTagSuggestions()
{
    if (!state_.suggestedTags && !state_.suggestedTagsSignature)
        return;
    state_.suggestedTags.reset();
    state_.suggestedTagsLlmUsed.reset();
    state_.suggestedTagsSignature.reset();
    emit changed();
}

// --- Load --------------------------------------------------------------------------------

void ComposeSession::applyTexts(const std::function<void()>& assign)
{
    state_.isApplyingText = true;
    assign();
    emit textsApplied();
    state_.isApplyingText = false;
}

void ComposeSession::applyGeneratedTexts(const QString& markdown, const std::optional<QString>& instruction)
{
    cancelTimer(ComposeTimer::editor);
    if (instruction)
        cancelTimer(ComposeTimer::polishInstruction);
    applyTexts([&] {
        state_.editorText = markdown;
        if (instruction)
            state_.polishInstructionText = *instruction;
    });
}

Task<void> ComposeSession::loadOrCreateDraft()
{
    QPointer<ComposeSession> self(this);
    auto drafts = draftRepo_;
    auto posts = postRepo_;
    const ComposeRouteArgs route = route_;
    std::exception_ptr failure;
    try {
        std::optional<WizardDraftTemplateType> routeTemplate;
        const QString templateKey = trimText(route.draftTemplate.value_or(QString()));
        if (!templateKey.isEmpty())
            routeTemplate = wizardDraftTemplateFromKey(templateKey);

        std::optional<Draft> draft;
        const QString routeDraftId = trimText(route.draftId.value_or(QString()));
        if (!routeDraftId.isEmpty()) {
            draft = co_await drafts->getDraftById(routeDraftId);
            if (!self)
                co_return;
        }

        std::optional<Post> post = co_await settledActivePost(ref_);
        if (!self)
            co_return;

        const QStringList routeIds = state_.initialWizardExcludedSourceIds;
        const auto finishLoad = [this](QStringList excluded) {
            state_.excludedPolishSourceIds = std::move(excluded);
            state_.isLoading = false;
            state_.loadError.reset();
            state_.statusError.reset();
            watchDraft();
            emit changed();
        };

        if (post) {
            if (!draft) {
                draft = co_await drafts->getLatestDraft(post->id);
                if (!self)
                    co_return;
            }
            if (!draft) {
                const QString markdown = co_await buildInitialDraftMarkdown(*post);
                if (!self)
                    co_return;
                DraftOptions options;
                options.intent = intentForContentType(post->contentType);
                options.audience = post->audience;
                options.polishInstruction = post->polishInstruction;
                const QString id = co_await drafts->createDraft(markdown, post->contentType, post->id, options);
                draft = co_await drafts->getDraftById(id);
                if (!self)
                    co_return;
            }
            applyTexts([&] {
                state_.draftId = draft ? std::optional<QString>(draft->id) : std::nullopt;
                state_.loadedPostId = post->id;
                applyPostOverrides(state_, post);
                state_.draftTemplateType =
                    routeTemplate ? *routeTemplate : wizardDraftTemplateFromKey(post->draftTemplateType);
                state_.editorText = draft ? draft->canonicalMarkdown : QString();
                state_.polishInstructionText = resolveComposePolishInstruction(
                    draft ? draft->polishInstruction : std::nullopt, post->polishInstruction);
            });
            const LoadedPolishExclusions exclusions =
                draft ? loadedPolishExclusions(*draft, routeIds) : LoadedPolishExclusions{routeIds};
            finishLoad(exclusions.excluded);
            if (exclusions.routeAddsIds)
                runDetached(savePolishSourceSelection());
            emit postDraftLoaded();
            if (routeTemplate &&
                trimText(post->draftTemplateType.value_or(QString())) !=
                    wizardDraftTemplateKey(state_.draftTemplateType))
                runDetached(saveDraftTemplate(false));
        } else if (draft) {
            const QString postId = trimText(draft->postId.value_or(QString()));
            std::optional<Post> draftPost;
            if (!postId.isEmpty()) {
                draftPost = co_await posts->getPostById(postId);
                if (!self)
                    co_return;
            }
            applyTexts([&] {
                state_.draftId = draft->id;
                state_.loadedPostId = postId.isEmpty() ? std::nullopt : std::optional<QString>(postId);
                const double humanize = state_.humanizeStrictness;
                applyPostOverrides(state_, draftPost);
                if (!draftPost)
                    state_.humanizeStrictness = humanize;
                state_.draftTemplateType = routeTemplate
                    ? *routeTemplate
                    : (draftPost ? wizardDraftTemplateFromKey(draftPost->draftTemplateType)
                                 : WizardDraftTemplateType::defaultDraft);
                state_.editorText = draft->canonicalMarkdown;
                state_.polishInstructionText = resolveComposePolishInstruction(
                    draft->polishInstruction, draftPost ? draftPost->polishInstruction : std::nullopt);
            });
            const LoadedPolishExclusions exclusions = loadedPolishExclusions(*draft, routeIds);
            finishLoad(exclusions.excluded);
            if (exclusions.routeAddsIds)
                runDetached(savePolishSourceSelection());
        } else {
            applyTexts([&] {
                state_.draftId.reset();
                state_.loadedPostId.reset();
                state_.editorText.clear();
                state_.polishInstructionText.clear();
                applyPostOverrides(state_, std::nullopt);
                state_.voiceModePreset = QStringLiteral("custom");
            });
            finishLoad(routeIds);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // Shown with "Retry" instead of a progress indicator that never ends.
        state_.isLoading = false;
        state_.loadError = userErrorText(failure);
        composeLogInfo(QStringLiteral("compose.load.failed"), Json{{"error", toStd(describeException(failure))}});
        emit changed();
        co_return;
    }
    checkActivePostReload();
}

Task<QString> ComposeSession::buildInitialDraftMarkdown(Post post)
{
    const std::optional<Project> project = ref_.read(activeProjectProvider);
    SourceScope scope;
    scope.postId = post.id;
    scope.projectId = project ? std::optional<QString>(project->id) : std::nullopt;
    scope.includeGlobal = ref_.read(includeGlobalSourcesProvider);
    scope.includeProject = ref_.read(includeProjectSourcesProvider);
    const WizardDraftTemplateType type = state_.draftTemplateType;
    const QStringList excluded = state_.initialWizardExcludedSourceIds;
    auto sources = ref_.read(sourceRepoProvider);
    const std::vector<SourceItem> recent = co_await sources->getRecentSourceItemsForPost(scope);
    QList<SourceItem> recentList(recent.begin(), recent.end());
    QList<SourceItem> kept;
    for (const SourceItem& item : recent)
        if (!excluded.contains(item.id))
            kept.append(item);
    co_return buildWizardDraftTemplate(autoFlowDefaultLibraryDirection(recentList, kept),
        project ? trimText(project->name) : QString(), autoFlowDefaultSourceDirection(kept), type,
        autoFlowDefaultTopics(post));
}

void ComposeSession::watchDraft()
{
    if (watchedDraftId_ == state_.draftId)
        return;
    watchedDraftId_ = state_.draftId;
    draftRowSub_ = Subscription();
    variantsSub_ = Subscription();
    draftRow_.reset();
    variants_ = AsyncValue<std::vector<Variant>>::loading();
    if (!state_.draftId)
        return;
    QPointer<ComposeSession> self(this);
    draftRowSub_ = ref_.listen(
        composeDraftProvider(*state_.draftId),
        [self](const auto&, const AsyncValue<std::optional<Draft>>& value) {
            if (!self)
                return;
            if (const auto* row = value.valueOrNull())
                self->draftRow_ = *row;
            else if (value.hasError())
                self->draftRow_.reset();
            else
                return;
            emit self->changed();
        },
        true);
    variantsSub_ = ref_.listen(
        draftVariantsStreamProvider(*state_.draftId),
        [self](const auto&, const AsyncValue<std::vector<Variant>>& value) {
            if (!self)
                return;
            self->variants_ = value;
            emit self->changed();
        },
        true);
}

// --- Reload triggers ---------------------------------------------------------------------

void ComposeSession::onActivePost(const std::optional<Post>& post)
{
    activePost_ = post;
    emit activePostChanged();
    emit changed();
    checkActivePostReload();
}

void ComposeSession::checkActivePostReload()
{
    const auto due = [this] {
        return !state_.isLoading && !state_.loadError && activePost_ && activePost_->id != state_.loadedPostId;
    };
    if (reloadQueued_ || !due())
        return;
    // Never inside a redraw: at the end of this turn of the event loop, if still due.
    reloadQueued_ = true;
    QPointer<ComposeSession> self(this);
    QTimer::singleShot(0, this, [self, due] {
        if (!self)
            return;
        self->reloadQueued_ = false;
        if (due())
            self->startReload();
    });
}

void ComposeSession::startReload()
{
    // The old draft's and post's pending edits are written first, and no timer may fire into
    // the draft that the load brings.
    flushPendingEdits();
    stopTimers();
    state_.isLoading = true;
    state_.loadError.reset();
    emit changed();
    runDetached(loadOrCreateDraft());
}

void ComposeSession::routeDraftIdChanged(const std::optional<QString>& draftId)
{
    const QString next = trimText(draftId.value_or(QString()));
    const QString previous = trimText(route_.draftId.value_or(QString()));
    route_.draftId = draftId;
    if (next.isEmpty() || next == previous)
        return;
    startReload();
}

void ComposeSession::retryLoad()
{
    if (!state_.loadError)
        return;
    startReload();
}

// --- Flush and saves ---------------------------------------------------------------------

void ComposeSession::flushPendingEdits()
{
    if (disposed_ || state_.isApplyingText)
        return;
    // Tracked: a quit waits for them (a page closed just before it, or the quit itself).
    if (state_.draftId) {
        runTrackedWrite(QStringLiteral("compose draft text"), saveDraftText(false));
        runTrackedWrite(QStringLiteral("compose polish instruction"), savePolishInstruction(false));
    }
    runTrackedWrite(QStringLiteral("compose style controls"), saveStyleControlOverrides(false));
    runTrackedWrite(QStringLiteral("compose humanize strength"), saveHumanizeStrictness(false));
    runTrackedWrite(QStringLiteral("compose voice modes"), saveVoiceModeOverride(false));
}

void ComposeSession::setStatusError(std::optional<QString> text)
{
    state_.statusError = std::move(text);
    emit changed();
}

void ComposeSession::clearStatusErrorIf(const QString& text)
{
    if (state_.statusError == text)
        setStatusError(std::nullopt);
}

void ComposeSession::reportSave(std::exception_ptr error, const QString& failureText)
{
    if (error)
        setStatusError(failureText);
    else
        clearStatusErrorIf(failureText);
}

Task<void> ComposeSession::saveDraftText(bool updateUi)
{
    if (!state_.draftId)
        co_return;
    QPointer<ComposeSession> self(this);
    const std::exception_ptr error =
        co_await attempt(draftRepo_->updateCanonicalMarkdown(state_.editorText, *state_.draftId));
    if (!updateUi || !self)
        co_return;
    self->setStatusError(error ? std::optional<QString>(kFailedSavingDraft +
                                     loggedUserErrorText(error, QStringLiteral("compose.draft.save")))
                               : std::nullopt);
}

Task<void> ComposeSession::savePolishInstruction(bool updateUi)
{
    if (!state_.draftId && !isNonEmpty(state_.loadedPostId))
        co_return;
    QPointer<ComposeSession> self(this);
    const QString text = state_.polishInstructionText;
    // Both writes are issued before either is awaited: the database runs them in this order,
    // and a flush at quit cannot lose the second one to an event loop that no longer turns.
    std::optional<Task<WriteOutcome>> postWrite;
    std::optional<Task<WriteOutcome>> draftWrite;
    if (isNonEmpty(state_.loadedPostId))
        postWrite.emplace(attempt(postRepo_->updatePolishInstruction(*state_.loadedPostId, text)));
    if (state_.draftId)
        draftWrite.emplace(attempt(draftRepo_->updatePolishInstruction(*state_.draftId, text)));
    std::exception_ptr error;
    if (postWrite)
        error = (co_await std::move(*postWrite)).error;
    if (draftWrite) {
        const std::exception_ptr draftError = (co_await std::move(*draftWrite)).error;
        if (!error)
            error = draftError;
    }
    if (updateUi && self)
        self->reportSave(error, kFailedSavingInstruction);
}

Task<void> ComposeSession::saveHumanizeStrictness(bool updateUi)
{
    if (!isNonEmpty(state_.loadedPostId))
        co_return;
    QPointer<ComposeSession> self(this);
    const std::exception_ptr error =
        co_await attempt(postRepo_->updateHumanizeStrictness(*state_.loadedPostId, state_.humanizeStrictness));
    if (updateUi && self)
        self->reportSave(error, kFailedSavingHumanize);
}

Task<void> ComposeSession::saveStyleControlOverrides(bool updateUi)
{
    if (!isNonEmpty(state_.loadedPostId))
        co_return;
    QPointer<ComposeSession> self(this);
    const bool on = state_.styleControlOverridesEnabled;
    // Chosen outside the awaited expression: the compiler destroys temporaries of a conditional
    // inside a co_await twice, which freed the emoji text still held by the state.
    const std::optional<double> tone = on ? state_.toneOverride : std::nullopt;
    const std::optional<double> punchiness = on ? state_.punchinessOverride : std::nullopt;
    const std::optional<double> confidence = on ? state_.confidenceOverride : std::nullopt;
    const std::optional<QString> emoji = on ? state_.emojiLevelOverride : std::nullopt;
    Task<void> write =
        postRepo_->updateStyleControlOverrides(*state_.loadedPostId, tone, punchiness, confidence, emoji);
    const std::exception_ptr error = co_await attempt(std::move(write));
    if (updateUi && self)
        self->reportSave(error, kFailedSavingStyle);
}

Task<void> ComposeSession::saveVoiceModeOverride(bool updateUi)
{
    if (!isNonEmpty(state_.loadedPostId))
        co_return;
    QPointer<ComposeSession> self(this);
    const std::exception_ptr error =
        co_await attempt(postRepo_->updateVoiceModeOverride(*state_.loadedPostId, state_.voiceModesOverrideEnabled,
            _voiceModesOverrideList(state_.voiceModesOverrideText), state_.modeStrengthOverride));
    if (updateUi && self)
        self->reportSave(error, kFailedSavingVoice);
}

Task<void> ComposeSession::savePolishSourceSelection()
{
    if (!state_.draftId)
        co_return;
    QPointer<ComposeSession> self(this);
    const std::exception_ptr error =
        co_await attempt(draftRepo_->updatePolishExcludedSourceIds(*state_.draftId, state_.excludedPolishSourceIds));
    if (self)
        self->reportSave(error, kFailedSavingSources);
}

Task<void> ComposeSession::saveDraftTemplate(bool updateUi)
{
    if (!isNonEmpty(state_.loadedPostId))
        co_return;
    QPointer<ComposeSession> self(this);
    const std::exception_ptr error = co_await attempt(
        postRepo_->updateDraftTemplateType(*state_.loadedPostId, wizardDraftTemplateKey(state_.draftTemplateType)));
    if (updateUi && self)
        self->reportSave(error, kFailedSavingTemplate);
}

// --- Page actions ------------------------------------------------------------------------

Task<void> ComposeSession::deleteDraft()
{
    if (!isNonEmpty(state_.draftId))
        co_return;
    QPointer<ComposeSession> self(this);
    // Without a confirmation on the page the answer is no.
    auto asked = services_.confirm(QStringLiteral("Delete draft?"),
        QStringLiteral("This permanently removes the draft, linked variants, and syncs the deletion."),
        QStringLiteral("Delete"));
    const bool confirmed = co_await asked;
    if (!self || !confirmed || !state_.draftId)
        co_return;
    // The text of a draft about to go is not saved.
    const bool textPending = isTimerActive(ComposeTimer::editor);
    cancelTimer(ComposeTimer::editor);
    const QString draftId = *state_.draftId;
    const std::exception_ptr error = co_await attempt(draftRepo_->deleteDraftById(draftId));
    if (!self)
        co_return;
    if (error) {
        // The draft stays loaded; nothing is shown, and its pending text is saved after all.
        if (textPending)
            restartTimer(ComposeTimer::editor, kTextSaveDelayMs);
        composeLogInfo(QStringLiteral("compose.draft.delete_failed"), Json{{"error", toStd(describeException(error))}});
        co_return;
    }
    // The post's pending edits still count; the gone draft takes none.
    const bool instructionPending = isTimerActive(ComposeTimer::polishInstruction);
    state_.draftId.reset();
    if (instructionPending)
        runTrackedWrite(QStringLiteral("compose polish instruction"), savePolishInstruction(false));
    flushPendingEdits();
    stopTimers();
    state_.loadedPostId.reset();
    state_.variantError.reset();
    state_.statusError.reset();
    state_.loadError.reset();
    state_.isLoading = true;
    watchDraft();
    emit changed();
    co_await loadOrCreateDraft();
    if (!self)
        co_return;
    services_.showMessage(QStringLiteral("Draft deleted"));
}

void ComposeSession::openPublishChecklist()
{
    if (!isNonEmpty(state_.draftId) || !services_.go())
        return;
    services_.go()(composePublishChecklistRoute(*state_.draftId));
}

void ComposeSession::copyPostTitle(const QString& title)
{
    if (services_.clipboard())
        services_.clipboard()->setText(title);
    services_.showMessage(QStringLiteral("Copied post title"));
}

} // namespace corvanta
