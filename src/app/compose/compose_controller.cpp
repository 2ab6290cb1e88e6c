#include "compose/compose_controller.h"

#include "compose/compose_polish_instruction.h"
#include "compose/compose_screen_rules.h"
#include "compose/compose_variant_rules.h"
#include "compose/composer_links.h"
#include "config/app_providers.h"
#include "core/exception.h"
#include "core/stream_first_value.h"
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
#include "frame/transient_message_host.h"
#include "logging/app_logger.h"
#include "platform/clipboard.h"
#include "platform/link_opener.h"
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

QStringList mergedIds(const QStringList& first, const QStringList& second)
{
    QStringList out;
    for (const QStringList* list : {&first, &second})
        for (const QString& id : *list)
            if (!out.contains(id))
                out.append(id);
    return out;
}

} // namespace

ComposeController::ComposeController(ProviderContainer& ref, ComposeRouteArgs route, Deps deps, QObject* parent)
    : QObject(parent), ref_(ref), route_(std::move(route)), deps_(std::move(deps))
{
    // Before anything else connects to the quit: the flush must come before other quit work
    // and, above all, before the database closes (its queue drains what was issued).
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &ComposeController::dispose);
    if (!deps_.clock)
        deps_.clock = systemClock();

    draftRepo_ = ref_.read(draftRepoProvider);
    postRepo_ = ref_.read(postRepoProvider);
    journalContextService_ = ref_.read(journalContextServiceProvider);
    coverImagePreferences_ = std::make_shared<CoverImageGenerationPreferences>(ref_.read(preferencesStoreProvider));
    state_.coverImageSize =
        CoverImageGenerationPreferences::normalizeSize(ref_.read(appRuntimeConfigProvider).coverImageSize);
    state_.draftTemplateType = wizardDraftTemplateFromKey(route_.draftTemplate);
    state_.initialWizardExcludedSourceIds = _parseExcludedSourceIdsCsv(route_.excludedSources);

    // The five save timers, in one place: each fires its save once input has paused.
    const std::array<std::function<Task<void>()>, 5> saves{
        [this] { return _persistDraft(); },
        [this] { return _persistPolishInstruction(); },
        [this] { return _persistHumanizeStrictness(); },
        [this] { return _persistVoiceModeOverride(); },
        [this] { return _persistStyleControlOverrides(); },
    };
    for (std::size_t i = 0; i < timers_.size(); ++i) {
        timers_[i].setSingleShot(true);
        connect(&timers_[i], &QTimer::timeout, this, [save = saves[i]] { runDetached(save()); });
    }

    QPointer<ComposeController> self(this);
    activePostSub_ = ref_.listen(
        activePostProvider,
        [self](const auto&, const std::optional<Post>& post) {
            if (self)
                self->onActivePost(post);
        },
        true);
    runDetached(_loadCoverImageGenerationPrefs());
    runDetached(_loadOrCreateDraft());
}

ComposeController::~ComposeController()
{
    dispose();
}

void ComposeController::dispose()
{
    if (disposed_)
        return;
    _flushPendingEditorChanges();
    stopTimers();
    disposed_ = true;
}

Instant ComposeController::now() const
{
    return deps_.clock->now();
}

bool ComposeController::isTimerActive(ComposeTimer timer) const
{
    return timers_[static_cast<std::size_t>(timer)].isActive();
}

void ComposeController::restartTimer(ComposeTimer timer, int delayMs)
{
    if (disposed_)
        return;
    QTimer& t = timers_[static_cast<std::size_t>(timer)];
    t.start(delayMs);
}

void ComposeController::stopTimers()
{
    for (QTimer& t : timers_)
        t.stop();
}

// --- Input -------------------------------------------------------------------------------

void ComposeController::setEditorText(const QString& text)
{
    state_.editorText = text;
    _onEditorChanged();
}

void ComposeController::editorSelectionChanged()
{
    _onEditorChanged();
}

void ComposeController::setPolishInstructionText(const QString& text)
{
    state_.polishInstructionText = text;
    _onPolishInstructionChanged();
}

void ComposeController::setVariantPlatformFilter(const QString& key)
{
    if (state_.variantPlatformFilter == key)
        return;
    state_.variantPlatformFilter = key;
    emit changed();
}

void ComposeController::_onHumanizeStrictnessChanged(double value)
{
    state_.humanizeStrictness = std::clamp(value, 0.0, 1.0);
    emit changed();
    restartTimer(ComposeTimer::humanizeStrictness, 300);
}

void ComposeController::_onEditorChanged()
{
    if (state_.isApplyingText || !state_.draftId)
        return;
    _clearRefreshedTagSuggestions();
    restartTimer(ComposeTimer::editor, kTextSaveDelayMs);
    emit editorEdited();
}

void ComposeController::_onPolishInstructionChanged()
{
    if (state_.isApplyingText)
        return;
    restartTimer(ComposeTimer::polishInstruction, kTextSaveDelayMs);
}

void ComposeController::_clearRefreshedTagSuggestions()
{
    if (!state_.suggestedTags && !state_.suggestedTagsSignature)
        return;
    state_.suggestedTags.reset();
    state_.suggestedTagsLlmUsed.reset();
    state_.suggestedTagsSignature.reset();
    emit changed();
}

// --- Load --------------------------------------------------------------------------------

Task<std::optional<Post>> ComposeController::settledActivePost()
{
    // The active post is derived from the projects and the scoped posts; until both have
    // arrived it reads as none, which would wrongly load the page without a post.
    ProviderContainer& ref = ref_;
    co_await currentOrFirstValue(ref, projectsStreamProvider);
    co_await currentOrFirstValue(ref, scopedPostsStreamProvider);
    co_return ref.read(activePostProvider);
}

void ComposeController::applyTexts(const std::function<void()>& assign)
{
    state_.isApplyingText = true;
    assign();
    emit textsApplied();
    state_.isApplyingText = false;
}

void ComposeController::applyGeneratedTexts(const QString& markdown, const std::optional<QString>& instruction)
{
    timers_[static_cast<std::size_t>(ComposeTimer::editor)].stop();
    if (instruction)
        timers_[static_cast<std::size_t>(ComposeTimer::polishInstruction)].stop();
    applyTexts([&] {
        state_.editorText = markdown;
        if (instruction)
            state_.polishInstructionText = *instruction;
    });
}

Task<void> ComposeController::_loadOrCreateDraft()
{
    QPointer<ComposeController> self(this);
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

        std::optional<Post> post = co_await settledActivePost();
        if (!self)
            co_return;

        const QStringList routeIds = state_.initialWizardExcludedSourceIds;
        const auto ownExcluded = [](const Draft& d) {
            QStringList own;
            for (const QString& id : d.polishExcludedSourceIds) {
                const QString trimmed = trimText(id);
                if (!trimmed.isEmpty() && !own.contains(trimmed))
                    own.append(trimmed);
            }
            return own;
        };
        const auto applyPostOverrides = [this](const std::optional<Post>& p) {
            if (p) {
                state_.styleControlOverridesEnabled = hasExplicitPostStyleControlOverrides(styleOverridesOf(*p));
                state_.toneOverride = p->toneOverride;
                state_.punchinessOverride = p->punchinessOverride;
                state_.confidenceOverride = p->confidenceOverride;
                state_.emojiLevelOverride = p->emojiLevelOverride;
                state_.humanizeStrictness = p->humanizeStrictness;
                state_.voiceModesOverrideEnabled = p->voiceModesOverrideEnabled;
                state_.modeStrengthOverride = p->modeStrengthOverride;
                state_.voiceModesOverrideText = p->voiceModesOverride.join(QStringLiteral(", "));
            } else {
                state_.styleControlOverridesEnabled = false;
                state_.toneOverride.reset();
                state_.punchinessOverride.reset();
                state_.confidenceOverride.reset();
                state_.emojiLevelOverride.reset();
                state_.voiceModesOverrideEnabled = false;
                state_.modeStrengthOverride.reset();
                state_.voiceModesOverrideText.clear();
            }
            state_.voiceModePreset = voiceModePresetForText(state_.voiceModesOverrideText);
        };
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
                const QString markdown = co_await _buildInitialDraftMarkdown(*post);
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
                applyPostOverrides(post);
                state_.draftTemplateType =
                    routeTemplate ? *routeTemplate : wizardDraftTemplateFromKey(post->draftTemplateType);
                state_.editorText = draft ? draft->canonicalMarkdown : QString();
                state_.polishInstructionText = resolveComposePolishInstruction(
                    draft ? draft->polishInstruction : std::nullopt, post->polishInstruction);
            });
            const QStringList own = draft ? ownExcluded(*draft) : QStringList();
            finishLoad(mergedIds(own, routeIds));
            const bool routeAddsIds =
                std::any_of(routeIds.begin(), routeIds.end(), [&](const QString& id) { return !own.contains(id); });
            if (!routeIds.isEmpty() && draft && routeAddsIds)
                runDetached(_persistPolishSourceSelection());
            runDetached(_refreshSuggestedTags(std::nullopt, true));
            if (routeTemplate &&
                trimText(post->draftTemplateType.value_or(QString())) !=
                    wizardDraftTemplateKey(state_.draftTemplateType))
                runDetached(_persistAutoFlowTemplate(false));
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
                applyPostOverrides(draftPost);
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
            const QStringList own = ownExcluded(*draft);
            finishLoad(mergedIds(own, routeIds));
            const bool routeAddsIds =
                std::any_of(routeIds.begin(), routeIds.end(), [&](const QString& id) { return !own.contains(id); });
            if (!routeIds.isEmpty() && routeAddsIds)
                runDetached(_persistPolishSourceSelection());
        } else {
            applyTexts([&] {
                state_.draftId.reset();
                state_.loadedPostId.reset();
                state_.editorText.clear();
                state_.polishInstructionText.clear();
                applyPostOverrides(std::nullopt);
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
        state_.loadError = describeException(failure);
        _logInfo(QStringLiteral("compose.load.failed"), Json{{"error", toStd(*state_.loadError)}});
        emit changed();
        co_return;
    }
    checkActivePostReload();
}

Task<QString> ComposeController::_buildInitialDraftMarkdown(Post post)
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

void ComposeController::watchDraft()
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
    QPointer<ComposeController> self(this);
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

void ComposeController::onActivePost(const std::optional<Post>& post)
{
    activePost_ = post;
    watchCoverVersions();
    emit changed();
    checkActivePostReload();
}

void ComposeController::checkActivePostReload()
{
    const auto due = [this] {
        return !state_.isLoading && !state_.loadError && activePost_ && activePost_->id != state_.loadedPostId;
    };
    if (reloadQueued_ || !due())
        return;
    // Never inside a redraw: at the end of this turn of the event loop, if still due.
    reloadQueued_ = true;
    QPointer<ComposeController> self(this);
    QTimer::singleShot(0, this, [self, due] {
        if (!self)
            return;
        self->reloadQueued_ = false;
        if (due())
            self->startReload();
    });
}

void ComposeController::startReload()
{
    // The old draft's and post's pending edits are written first, and no timer may fire into
    // the draft that the load brings.
    _flushPendingEditorChanges();
    stopTimers();
    state_.isLoading = true;
    state_.loadError.reset();
    emit changed();
    runDetached(_loadOrCreateDraft());
}

void ComposeController::routeDraftIdChanged(const std::optional<QString>& draftId)
{
    const QString next = trimText(draftId.value_or(QString()));
    const QString previous = trimText(route_.draftId.value_or(QString()));
    route_.draftId = draftId;
    if (next.isEmpty() || next == previous)
        return;
    startReload();
}

void ComposeController::retryLoad()
{
    if (!state_.loadError)
        return;
    startReload();
}

// --- Flush and saves ---------------------------------------------------------------------

void ComposeController::_flushPendingEditorChanges()
{
    if (disposed_ || state_.isApplyingText)
        return;
    if (state_.draftId) {
        runDetached(_persistDraft(false));
        runDetached(_persistPolishInstruction(false));
    }
    runDetached(_persistStyleControlOverrides(false));
    runDetached(_persistHumanizeStrictness(false));
    runDetached(_persistVoiceModeOverride(false));
}

void ComposeController::setStatusError(std::optional<QString> text)
{
    state_.statusError = std::move(text);
    emit changed();
}

void ComposeController::clearStatusErrorIf(const QString& text)
{
    if (state_.statusError == text)
        setStatusError(std::nullopt);
}

Task<void> ComposeController::_persistDraft(bool updateUi)
{
    if (!state_.draftId)
        co_return;
    QPointer<ComposeController> self(this);
    const std::exception_ptr error =
        co_await attempt(draftRepo_->updateCanonicalMarkdown(state_.editorText, *state_.draftId));
    if (!updateUi || !self)
        co_return;
    self->setStatusError(error ? std::optional<QString>(kFailedSavingDraft + describeException(error)) : std::nullopt);
}

Task<void> ComposeController::_persistPolishInstruction(bool updateUi)
{
    if (!state_.draftId && !isNonEmpty(state_.loadedPostId))
        co_return;
    QPointer<ComposeController> self(this);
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
    if (!updateUi || !self)
        co_return;
    if (error)
        self->setStatusError(kFailedSavingInstruction);
    else
        self->clearStatusErrorIf(kFailedSavingInstruction);
}

Task<void> ComposeController::_persistHumanizeStrictness(bool updateUi)
{
    if (!isNonEmpty(state_.loadedPostId))
        co_return;
    QPointer<ComposeController> self(this);
    const std::exception_ptr error =
        co_await attempt(postRepo_->updateHumanizeStrictness(*state_.loadedPostId, state_.humanizeStrictness));
    if (!updateUi || !self)
        co_return;
    if (error)
        self->setStatusError(kFailedSavingHumanize);
    else
        self->clearStatusErrorIf(kFailedSavingHumanize);
}

Task<void> ComposeController::_persistStyleControlOverrides(bool updateUi)
{
    if (!isNonEmpty(state_.loadedPostId))
        co_return;
    QPointer<ComposeController> self(this);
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
    if (!updateUi || !self)
        co_return;
    if (error)
        self->setStatusError(kFailedSavingStyle);
    else
        self->clearStatusErrorIf(kFailedSavingStyle);
}

Task<void> ComposeController::_persistVoiceModeOverride(bool updateUi)
{
    if (!isNonEmpty(state_.loadedPostId))
        co_return;
    QPointer<ComposeController> self(this);
    const std::exception_ptr error =
        co_await attempt(postRepo_->updateVoiceModeOverride(*state_.loadedPostId, state_.voiceModesOverrideEnabled,
            _voiceModesOverrideList(state_.voiceModesOverrideText), state_.modeStrengthOverride));
    if (!updateUi || !self)
        co_return;
    if (error)
        self->setStatusError(kFailedSavingVoice);
    else
        self->clearStatusErrorIf(kFailedSavingVoice);
}

Task<void> ComposeController::_persistPolishSourceSelection()
{
    if (!state_.draftId)
        co_return;
    QPointer<ComposeController> self(this);
    const std::exception_ptr error =
        co_await attempt(draftRepo_->updatePolishExcludedSourceIds(*state_.draftId, state_.excludedPolishSourceIds));
    if (!self)
        co_return;
    if (error)
        self->setStatusError(kFailedSavingSources);
    else
        self->clearStatusErrorIf(kFailedSavingSources);
}

Task<void> ComposeController::_persistAutoFlowTemplate(bool updateUi)
{
    if (!isNonEmpty(state_.loadedPostId))
        co_return;
    QPointer<ComposeController> self(this);
    const std::exception_ptr error = co_await attempt(
        postRepo_->updateDraftTemplateType(*state_.loadedPostId, wizardDraftTemplateKey(state_.draftTemplateType)));
    if (!updateUi || !self)
        co_return;
    if (error)
        self->setStatusError(kFailedSavingTemplate);
    else
        self->clearStatusErrorIf(kFailedSavingTemplate);
}

// --- Page actions ------------------------------------------------------------------------

Task<void> ComposeController::_deleteDraft()
{
    if (!isNonEmpty(state_.draftId) || !deps_.confirm)
        co_return;
    QPointer<ComposeController> self(this);
    auto asked = deps_.confirm(QStringLiteral("Delete draft?"),
        QStringLiteral("This permanently removes the draft, linked variants, and syncs the deletion."),
        QStringLiteral("Delete"));
    const bool confirmed = co_await asked;
    if (!self || !confirmed || !state_.draftId)
        co_return;
    // The text of a draft about to go is not saved.
    const bool textPending = isTimerActive(ComposeTimer::editor);
    timers_[static_cast<std::size_t>(ComposeTimer::editor)].stop();
    const QString draftId = *state_.draftId;
    const std::exception_ptr error = co_await attempt(draftRepo_->deleteDraftById(draftId));
    if (!self)
        co_return;
    if (error) {
        // The draft stays loaded; nothing is shown, and its pending text is saved after all.
        if (textPending)
            restartTimer(ComposeTimer::editor, kTextSaveDelayMs);
        _logInfo(QStringLiteral("compose.draft.delete_failed"), Json{{"error", toStd(describeException(error))}});
        co_return;
    }
    // The post's pending edits still count; the gone draft takes none.
    const bool instructionPending = isTimerActive(ComposeTimer::polishInstruction);
    state_.draftId.reset();
    if (instructionPending)
        runDetached(_persistPolishInstruction(false));
    _flushPendingEditorChanges();
    stopTimers();
    state_.loadedPostId.reset();
    state_.variantError.reset();
    state_.statusError.reset();
    state_.loadError.reset();
    state_.isLoading = true;
    watchDraft();
    emit changed();
    co_await _loadOrCreateDraft();
    if (!self)
        co_return;
    showMessage(QStringLiteral("Draft deleted"));
}

void ComposeController::_openPublishChecklist()
{
    if (!isNonEmpty(state_.draftId) || !deps_.go)
        return;
    deps_.go(composePublishChecklistRoute(*state_.draftId));
}

void ComposeController::_copyPostTitle(const QString& title)
{
    if (deps_.clipboard)
        deps_.clipboard->setText(title);
    showMessage(QStringLiteral("Copied post title"));
}

Task<void> ComposeController::_openComposerForVariant(QString platform, QString text)
{
    const AssistedPublishPolicy policy = assistedPublishPolicyForPlatform(platform);
    if (deps_.clipboard)
        deps_.clipboard->setText(text);
    const std::optional<QUrl> address = composerUriForPlatform(platform, text);
    if (!address) {
        showMessage(QStringLiteral("Copied text. No composer URL configured for ") + platform);
        co_return;
    }
    const bool opened = deps_.linkOpener && deps_.linkOpener->openExternal(*address);
    showMessage(opened ? policy.openedSnack : QStringLiteral("Copied text. Unable to open composer for ") + platform);
}

void ComposeController::_captureStyleMetaFromResponse(const Json& answer)
{
    captureStyleMetaFromResponse(state_, answer);
}

// --- Shared ------------------------------------------------------------------------------

void ComposeController::showMessage(const QString& text)
{
    if (deps_.messages)
        deps_.messages->show(TransientMessage{text, 4000, std::nullopt, false});
}

void ComposeController::_showSnackBarWithLog(const QString& message, const QString& category)
{
    if (deps_.messages) {
        deps_.messages->hideCurrent();
        deps_.messages->show(TransientMessage{message, 4000, std::nullopt, true});
    }
    _logInfo(QStringLiteral("compose.ui.snackbar"), Json{{"category", toStd(category)}, {"message", toStd(message)}});
}

void ComposeController::_logInfo(const QString& event, const Json& fields)
{
    try {
        if (AppLogger::isInitialized())
            AppLogger::instance().logInfo(event, fields);
    } catch (...) {
        // A log line never fails its caller.
    }
}

void ComposeController::runAfterFrame(std::function<void()> work)
{
    if (deps_.afterFrame)
        deps_.afterFrame(std::move(work));
    else
        QTimer::singleShot(0, this, std::move(work));
}

} // namespace corvanta
