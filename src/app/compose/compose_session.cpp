#include "compose/compose_session.h"

#include "compose/compose_polish_instruction.h"
#include "compose/compose_polish_rules.h"
#include "compose/compose_screen_rules.h"
#include "compose/compose_variant_rules.h"
#include "compose/composer_links.h"
#include "config/app_providers.h"
#include "core/exception.h"
#include "core/transient_message_host.h"
#include "core/text.h"
#include "data/db/live_query.h"
#include "data/normalizers/content_type_utils.h"
#include "data/normalizers/post_style_controls.h"
#include "data/normalizers/style_record_inputs.h"
#include "data/normalizers/voice_mode_settings.h"
#include "data/repos/content_repo_support.h"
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

// Runs a save and hands back its failure instead of throwing it.
Task<std::pair<repo::EditOutcome, std::exception_ptr>> attemptEdit(Task<repo::EditOutcome> save)
{
    std::pair<repo::EditOutcome, std::exception_ptr> out;
    try {
        out.first = co_await std::move(save);
    } catch (...) {
        out.second = std::current_exception();
    }
    co_return out;
}

std::optional<double> clampedUnitOrNull(std::optional<double> value)
{
    if (!value)
        return std::nullopt;
    return std::clamp(*value, 0.0, 1.0);
}

// The post's values of the columns the page edits.
PostsCompanion postColumnsOf(const Post& post)
{
    PostsCompanion c;
    c.humanizeStrictness = post.humanizeStrictness;
    c.toneOverride = post.toneOverride;
    c.punchinessOverride = post.punchinessOverride;
    c.confidenceOverride = post.confidenceOverride;
    c.emojiLevelOverride = post.emojiLevelOverride;
    c.voiceModesOverrideEnabled = post.voiceModesOverrideEnabled;
    c.voiceModesOverride = post.voiceModesOverride;
    c.modeStrengthOverride = post.modeStrengthOverride;
    c.draftTemplateType = post.draftTemplateType;
    c.polishInstruction = post.polishInstruction;
    return c;
}

// What the page shows, in the form the post stores it (as the post repository's updates do).
PostsCompanion storedPostValuesOf(const ComposeScreenState& state)
{
    PostsCompanion c;
    c.humanizeStrictness = std::clamp(state.humanizeStrictness, 0.0, 1.0);
    const bool on = state.styleControlOverridesEnabled;
    c.toneOverride = on ? clampedUnitOrNull(state.toneOverride) : std::nullopt;
    c.punchinessOverride = on ? clampedUnitOrNull(state.punchinessOverride) : std::nullopt;
    c.confidenceOverride = on ? clampedUnitOrNull(state.confidenceOverride) : std::nullopt;
    c.emojiLevelOverride =
        normalizePostEmojiLevel(on ? state.emojiLevelOverride : std::nullopt, QStringLiteral("light"));
    const QStringList modes = normalizeVoiceModes(_voiceModesOverrideList(state.voiceModesOverrideText));
    c.voiceModesOverrideEnabled = state.voiceModesOverrideEnabled;
    c.voiceModesOverride = modes;
    c.modeStrengthOverride = state.voiceModesOverrideEnabled && !modes.isEmpty()
        ? std::optional<double>(normalizeVoiceModeStrength(state.modeStrengthOverride))
        : std::nullopt;
    c.draftTemplateType = repo::trimmedOrNull(wizardDraftTemplateKey(state.draftTemplateType));
    return c;
}

template <typename Fn>
void forPostFields(ComposePostFields which, Fn&& fn)
{
    switch (which) {
    case ComposePostFields::humanize:
        fn(&PostsCompanion::humanizeStrictness);
        break;
    case ComposePostFields::style:
        fn(&PostsCompanion::toneOverride, &PostsCompanion::punchinessOverride, &PostsCompanion::confidenceOverride,
            &PostsCompanion::emojiLevelOverride);
        break;
    case ComposePostFields::voice:
        fn(&PostsCompanion::voiceModesOverrideEnabled, &PostsCompanion::voiceModesOverride,
            &PostsCompanion::modeStrengthOverride);
        break;
    case ComposePostFields::draftTemplate:
        fn(&PostsCompanion::draftTemplateType);
        break;
    }
}

constexpr std::array kAllPostFields{ComposePostFields::humanize, ComposePostFields::style, ComposePostFields::voice,
    ComposePostFields::draftTemplate};

// The columns of one group that the user changed: `edit` holds what the page shows now,
// `base` what the post held when the page loaded or last saved them.
struct PostFieldsEdit {
    PostsCompanion base;
    PostsCompanion edit;
    bool any = false;
};

PostFieldsEdit postFieldsEdit(
    ComposePostFields which, const PostsCompanion& now, const PostsCompanion& shown, const PostsCompanion& row)
{
    PostFieldsEdit out;
    forPostFields(which, [&](auto... field) {
        const auto one = [&](auto f) {
            if ((now.*f) == (shown.*f))
                return;
            out.edit.*f = now.*f;
            out.base.*f = row.*f;
            out.any = true;
        };
        (one(field), ...);
    });
    return out;
}

void copyPostFields(ComposePostFields which, const PostsCompanion& from, PostsCompanion& to)
{
    forPostFields(which, [&](auto... field) { ((to.*field = from.*field), ...); });
}

} // namespace

void ComposeConflictNotice::seen(const repo::EditOutcome& outcome)
{
    if (!outcome.conflict || told_ || !host_)
        return;
    told_ = true;
    host_->show(TransientMessage{repo::kEditConflictMessage, 4000, std::nullopt, false});
}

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
    editor_.leave();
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
    // A cursor move changes no text: it saves nothing unless the text holds an edit.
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
    syncEditorEdit();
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
    // Already stored on the draft by whoever generated them.
    editor_.load(markdown);
    if (instruction) {
        instructionLoaded_.saved(*instruction);
        draftInstructionRow_ = repo::trimmedOrNull(*instruction);
    }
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
            excludedLoaded_.load(state_.excludedPolishSourceIds);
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
            loadBases(draft, post);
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
            loadBases(draft, draftPost);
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
            loadBases(std::nullopt, std::nullopt);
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

void ComposeSession::loadBases(const std::optional<Draft>& draft, const std::optional<Post>& post)
{
    ++loadGeneration_;
    editor_.load(state_.editorText);
    instructionLoaded_.load(state_.polishInstructionText);
    draftInstructionRow_ = draft ? draft->polishInstruction : std::nullopt;
    excludedRow_ = draft ? draft->polishExcludedSourceIds : QStringList();
    postRow_ = post ? postColumnsOf(*post) : PostsCompanion();
    // The post's stored template, not the route's: a route template is a change to store.
    ComposeScreenState shown = state_;
    if (post)
        shown.draftTemplateType = wizardDraftTemplateFromKey(post->draftTemplateType);
    postShown_ = storedPostValuesOf(shown);
    // A route's template is stored unless the post holds exactly its key (an absent one differs).
    if (post && !trimText(route_.draftTemplate.value_or(QString())).isEmpty())
        postShown_.draftTemplateType = repo::trimmedOrNull(post->draftTemplateType);
}

void ComposeSession::followDraftText(const QString& rowText)
{
    std::optional<QString> shown = editor_.edit(state_.editorText);
    if (auto row = editor_.follow(rowText))
        shown = std::move(row);
    if (!shown)
        return;
    applyTexts([&] { state_.editorText = *shown; });
    emit changed();
}

void ComposeSession::syncEditorEdit()
{
    const auto shown = editor_.edit(state_.editorText);
    if (!shown)
        return;
    cancelTimer(ComposeTimer::editor);
    applyTexts([&] { state_.editorText = *shown; });
    emit changed();
}

void ComposeSession::followInstruction()
{
    const std::optional<QString> postInstruction =
        postRow_.polishInstruction.present() ? postRow_.polishInstruction.value() : std::nullopt;
    const QString rowText = resolveComposePolishInstruction(draftInstructionRow_, postInstruction);
    if (!instructionLoaded_.follow(state_.polishInstructionText, rowText))
        return;
    applyTexts([&] { state_.polishInstructionText = rowText; });
    emit changed();
}

void ComposeSession::followDraftRow(const Draft& row)
{
    if (state_.isLoading || state_.draftId != row.id)
        return;
    followDraftText(row.canonicalMarkdown);
    if (!instructionLoaded_.edited(state_.polishInstructionText)) {
        draftInstructionRow_ = row.polishInstruction;
        followInstruction();
    }
    const QStringList rowExcluded = loadedPolishExclusions(row, state_.initialWizardExcludedSourceIds).excluded;
    if (!excludedLoaded_.edited(state_.excludedPolishSourceIds))
        excludedRow_ = row.polishExcludedSourceIds;
    if (excludedLoaded_.follow(state_.excludedPolishSourceIds, rowExcluded))
        state_.excludedPolishSourceIds = rowExcluded;
}

void ComposeSession::followPost(const Post& post)
{
    if (state_.isLoading || state_.loadedPostId != post.id)
        return;
    ComposeScreenState fromRow = state_;
    applyPostOverrides(fromRow, post);
    fromRow.draftTemplateType = wizardDraftTemplateFromKey(post.draftTemplateType);
    const PostsCompanion now = storedPostValuesOf(state_);
    const PostsCompanion rowNow = postColumnsOf(post);
    const PostsCompanion shownFromRow = storedPostValuesOf(fromRow);
    bool voiceText = false;
    for (const ComposePostFields which : kAllPostFields) {
        if (postFieldsEdit(which, now, postShown_, postRow_).any)
            continue; // the user's edit stays, and its save sees both changes
        copyPostFields(which, rowNow, postRow_);
        copyPostFields(which, shownFromRow, postShown_);
        if (!postFieldsEdit(which, now, shownFromRow, postRow_).any)
            continue;
        switch (which) {
        case ComposePostFields::humanize:
            state_.humanizeStrictness = fromRow.humanizeStrictness;
            break;
        case ComposePostFields::style:
            state_.styleControlOverridesEnabled = fromRow.styleControlOverridesEnabled;
            state_.toneOverride = fromRow.toneOverride;
            state_.punchinessOverride = fromRow.punchinessOverride;
            state_.confidenceOverride = fromRow.confidenceOverride;
            state_.emojiLevelOverride = fromRow.emojiLevelOverride;
            break;
        case ComposePostFields::voice:
            state_.voiceModesOverrideEnabled = fromRow.voiceModesOverrideEnabled;
            state_.modeStrengthOverride = fromRow.modeStrengthOverride;
            state_.voiceModesOverrideText = fromRow.voiceModesOverrideText;
            state_.voiceModePreset = fromRow.voiceModePreset;
            voiceText = true;
            break;
        case ComposePostFields::draftTemplate:
            state_.draftTemplateType = fromRow.draftTemplateType;
            break;
        }
    }
    if (voiceText)
        applyTexts([] {});
    if (!instructionLoaded_.edited(state_.polishInstructionText)) {
        postRow_.polishInstruction = post.polishInstruction;
        followInstruction();
    }
}

void ComposeSession::watchDraft()
{
    if (watchedDraftId_ == state_.draftId)
        return;
    watchedDraftId_ = state_.draftId;
    draftRowSub_ = Subscription();
    variantsSub_ = Subscription();
    draftRow_.reset();
    if (std::exchange(draftGone_, false))
        clearStatusErrorIf(kDraftDeletedText);
    variants_ = AsyncValue<std::vector<Variant>>::loading();
    if (!state_.draftId)
        return;
    QPointer<ComposeSession> self(this);
    draftRowSub_ = ref_.listen(
        composeDraftProvider(*state_.draftId),
        [self](const auto&, const AsyncValue<std::optional<Draft>>& value) {
            if (!self)
                return;
            if (const auto* row = value.valueOrNull()) {
                const bool wasThere = self->draftRow_.has_value();
                self->draftRow_ = *row;
                if (*row) {
                    self->followDraftRow(**row);
                    // Back (its deletion undone from the conflicts page): what was typed
                    // meanwhile is saved now.
                    if (std::exchange(self->draftGone_, false)) {
                        self->clearStatusErrorIf(kDraftDeletedText);
                        self->restartTimer(ComposeTimer::editor, kTextSaveDelayMs);
                    }
                } else if (wasThere) {
                    self->draftGone_ = true;
                    self->cancelTimer(ComposeTimer::editor);
                    self->setStatusError(kDraftDeletedText);
                }
            } else if (value.hasError()) {
                self->draftRow_.reset();
            } else {
                return;
            }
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
    if (post)
        followPost(*post);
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
    // Tracked: a quit waits for them (a page closed just before it, or the quit itself). Each
    // writes only a field the user changed; one message tells of any conflict they keep.
    const auto notice = conflictNotice();
    if (state_.draftId) {
        runTrackedWrite(QStringLiteral("compose draft text"), saveDraftText(false, notice));
        runTrackedWrite(QStringLiteral("compose polish instruction"), savePolishInstruction(false, notice));
    }
    runTrackedWrite(QStringLiteral("compose style controls"), saveStyleControlOverrides(false, notice));
    runTrackedWrite(QStringLiteral("compose humanize strength"), saveHumanizeStrictness(false, notice));
    runTrackedWrite(QStringLiteral("compose voice modes"), saveVoiceModeOverride(false, notice));
}

std::shared_ptr<ComposeConflictNotice> ComposeSession::conflictNotice() const
{
    return std::make_shared<ComposeConflictNotice>(services_.messages());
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

Task<void> ComposeSession::saveDraftText(bool updateUi, std::shared_ptr<ComposeConflictNotice> notice)
{
    // A gone draft takes nothing; the text stays in the editor and is saved if the row returns.
    if (!state_.draftId || draftGone_)
        co_return;
    syncEditorEdit();
    // None while one is on its way: that one saves this text when it ends, over what it stored.
    const auto save = editor_.startSave();
    if (!save)
        co_return;
    if (!notice)
        notice = conflictNotice();
    QPointer<ComposeSession> self(this);
    // Held by value: the text typed while this save runs is written after it, also when the
    // page has closed by then.
    const std::shared_ptr<DraftRepo> drafts = draftRepo_;
    const QString draftId = *state_.draftId;
    DraftsCompanion base;
    base.canonicalMarkdown = save->base;
    DraftsCompanion edit;
    edit.canonicalMarkdown = save->value;
    const auto [outcome, error] = co_await attemptEdit(drafts->saveEdit(draftId, base, edit));
    notice->seen(outcome);
    if (!self) {
        if (const auto left = SaveSequence<QString>::leftAfter(*save, !error)) {
            base.canonicalMarkdown = left->base;
            edit.canonicalMarkdown = left->value;
            auto write = drafts->saveEdit(draftId, base, edit);
            notice->seen(co_await write);
        }
        co_return;
    }
    if (editor_.endSave(*save, !error))
        runTrackedWrite(QStringLiteral("compose draft text"), saveDraftText(updateUi, notice));
    if (!updateUi)
        co_return;
    setStatusError(error ? std::optional<QString>(kFailedSavingDraft +
                               loggedUserErrorText(error, QStringLiteral("compose.draft.save")))
                         : std::nullopt);
}

Task<QString> ComposeSession::saveDraftTextFirst()
{
    cancelTimer(ComposeTimer::editor);
    // Copies: a co_returned lvalue is moved from.
    if (!state_.draftId)
        co_return QString(state_.editorText);
    QPointer<ComposeSession> self(this);
    // Held by value: the page may be gone once the save has been awaited.
    const std::shared_ptr<DraftRepo> drafts = draftRepo_;
    const QString draftId = *state_.draftId;
    syncEditorEdit();
    const QString text = state_.editorText;
    if (const auto save = editor_.startSave()) {
        DraftsCompanion base;
        base.canonicalMarkdown = save->base;
        DraftsCompanion edit;
        edit.canonicalMarkdown = save->value;
        const auto notice = conflictNotice();
        auto write = drafts->saveEdit(draftId, base, edit);
        const auto [outcome, error] = co_await attemptEdit(std::move(write));
        if (error) {
            if (self)
                self->editor_.endSave(*save, false);
            std::rethrow_exception(error);
        }
        notice->seen(outcome);
        if (!self)
            co_return QString(text);
        if (editor_.endSave(*save, true))
            runTrackedWrite(QStringLiteral("compose draft text"), saveDraftText(true, notice));
    }
    // A newer text that reached the draft is what the request works on, and what the page shows.
    auto read = drafts->getDraftById(draftId);
    const std::optional<Draft> row = co_await read;
    if (!self)
        co_return QString(row ? row->canonicalMarkdown : text);
    if (row && state_.draftId == draftId)
        followDraftText(row->canonicalMarkdown);
    co_return QString(state_.editorText);
}

Task<void> ComposeSession::savePolishInstruction(bool updateUi, std::shared_ptr<ComposeConflictNotice> notice)
{
    if (!state_.draftId && !isNonEmpty(state_.loadedPostId))
        co_return;
    const QString text = state_.polishInstructionText;
    if (!instructionLoaded_.edited(text))
        co_return;
    if (!notice)
        notice = conflictNotice();
    QPointer<ComposeSession> self(this);
    const std::uint64_t generation = loadGeneration_;
    // Stored as the repositories store it: trimmed, none when empty.
    const std::optional<QString> value = repo::trimmedOrNull(text);
    // Both writes are issued before either is awaited: the database runs them in this order,
    // and a flush at quit cannot lose the second one to an event loop that no longer turns.
    std::optional<Task<std::pair<repo::EditOutcome, std::exception_ptr>>> postWrite;
    std::optional<Task<std::pair<repo::EditOutcome, std::exception_ptr>>> draftWrite;
    if (isNonEmpty(state_.loadedPostId)) {
        PostsCompanion base;
        base.polishInstruction = postRow_.polishInstruction;
        PostsCompanion edit;
        edit.polishInstruction = value;
        postWrite.emplace(attemptEdit(postRepo_->saveEdit(*state_.loadedPostId, base, edit)));
    }
    if (state_.draftId) {
        DraftsCompanion base;
        base.polishInstruction = draftInstructionRow_;
        DraftsCompanion edit;
        edit.polishInstruction = value;
        draftWrite.emplace(attemptEdit(draftRepo_->saveEdit(*state_.draftId, base, edit)));
    }
    std::exception_ptr error;
    std::exception_ptr postError;
    std::exception_ptr draftError;
    if (postWrite) {
        const auto [outcome, failed] = co_await std::move(*postWrite);
        notice->seen(outcome);
        postError = failed;
    }
    if (draftWrite) {
        const auto [outcome, failed] = co_await std::move(*draftWrite);
        notice->seen(outcome);
        draftError = failed;
    }
    error = postError ? postError : draftError;
    if (!self)
        co_return;
    if (generation != loadGeneration_) {
        if (updateUi)
            reportSave(error, kFailedSavingInstruction);
        co_return;
    }
    if (!postError && postWrite)
        postRow_.polishInstruction = value;
    if (!draftError && draftWrite)
        draftInstructionRow_ = value;
    if (!error)
        instructionLoaded_.saved(text);
    if (updateUi)
        reportSave(error, kFailedSavingInstruction);
}

Task<void> ComposeSession::savePostFields(
    ComposePostFields which, QString failureText, bool updateUi, std::shared_ptr<ComposeConflictNotice> notice)
{
    if (!isNonEmpty(state_.loadedPostId))
        co_return;
    const PostsCompanion now = storedPostValuesOf(state_);
    const PostFieldsEdit changed = postFieldsEdit(which, now, postShown_, postRow_);
    if (!changed.any)
        co_return;
    if (!notice)
        notice = conflictNotice();
    QPointer<ComposeSession> self(this);
    const std::uint64_t generation = loadGeneration_;
    const auto [outcome, error] =
        co_await attemptEdit(postRepo_->saveEdit(*state_.loadedPostId, changed.base, changed.edit));
    notice->seen(outcome);
    if (!self)
        co_return;
    if (!error && generation == loadGeneration_) {
        // The post holds these values now.
        copyPostFields(which, now, postShown_);
        copyPostFields(which, now, postRow_);
    }
    if (updateUi)
        reportSave(error, failureText);
}

Task<void> ComposeSession::saveHumanizeStrictness(bool updateUi, std::shared_ptr<ComposeConflictNotice> notice)
{
    return savePostFields(ComposePostFields::humanize, kFailedSavingHumanize, updateUi, std::move(notice));
}

Task<void> ComposeSession::saveStyleControlOverrides(bool updateUi, std::shared_ptr<ComposeConflictNotice> notice)
{
    return savePostFields(ComposePostFields::style, kFailedSavingStyle, updateUi, std::move(notice));
}

Task<void> ComposeSession::saveVoiceModeOverride(bool updateUi, std::shared_ptr<ComposeConflictNotice> notice)
{
    return savePostFields(ComposePostFields::voice, kFailedSavingVoice, updateUi, std::move(notice));
}

Task<void> ComposeSession::savePolishSourceSelection()
{
    if (!state_.draftId)
        co_return;
    const QStringList shown = state_.excludedPolishSourceIds;
    QPointer<ComposeSession> self(this);
    DraftsCompanion base;
    base.polishExcludedSourceIds = excludedRow_;
    DraftsCompanion edit;
    edit.polishExcludedSourceIds = repo::trimmedUniqueIds(shown);
    const auto notice = conflictNotice();
    const std::uint64_t generation = loadGeneration_;
    const auto [outcome, error] = co_await attemptEdit(draftRepo_->saveEdit(*state_.draftId, base, edit));
    notice->seen(outcome);
    if (!self)
        co_return;
    if (!error && generation == loadGeneration_) {
        excludedRow_ = repo::trimmedUniqueIds(shown);
        excludedLoaded_.saved(shown);
    }
    reportSave(error, kFailedSavingSources);
}

Task<void> ComposeSession::saveDraftTemplate(bool updateUi)
{
    return savePostFields(ComposePostFields::draftTemplate, kFailedSavingTemplate, updateUi, nullptr);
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
