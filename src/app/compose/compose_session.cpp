#include "compose/compose_session.h"

#include "compose/compose_polish_instruction.h"
#include "compose/compose_polish_rules.h"
#include "compose/compose_screen_rules.h"
#include "compose/compose_variant_rules.h"
#include "compose/composer_links.h"
#include "config/app_providers.h"
#include "core/exception.h"
#include "core/held_edits.h"
#include "core/transient_message_host.h"
#include "core/text.h"
#include "data/db/live_query.h"
#include "data/normalizers/content_type_utils.h"
#include "data/normalizers/post_style_controls.h"
#include "data/normalizers/style_record_inputs.h"
#include "data/normalizers/voice_mode_settings.h"
#include "data/repos/content_repo_support.h"
#include "data/repos/draft_repo.h"
#include "data/repos/held_row_field.h"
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
const QString kDraftNotSaved = QStringLiteral("Failed saving draft");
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

// The post as it is once the present columns of `columns` the page edits are stored.
Post withPostColumns(Post post, const PostsCompanion& columns)
{
    const auto take = [](auto& field, const auto& column) {
        if (column.present())
            field = column.value();
    };
    take(post.humanizeStrictness, columns.humanizeStrictness);
    take(post.toneOverride, columns.toneOverride);
    take(post.punchinessOverride, columns.punchinessOverride);
    take(post.confidenceOverride, columns.confidenceOverride);
    take(post.emojiLevelOverride, columns.emojiLevelOverride);
    take(post.voiceModesOverrideEnabled, columns.voiceModesOverrideEnabled);
    take(post.voiceModesOverride, columns.voiceModesOverride);
    take(post.modeStrengthOverride, columns.modeStrengthOverride);
    take(post.draftTemplateType, columns.draftTemplateType);
    take(post.polishInstruction, columns.polishInstruction);
    return post;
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

// The post's column group of the page's control (humanize strength is a field of its own).
HeldPostColumns heldGroupOf(ComposePostFields which)
{
    switch (which) {
    case ComposePostFields::style:
        return HeldPostColumns::styleOverrides;
    case ComposePostFields::voice:
        return HeldPostColumns::voiceOverride;
    case ComposePostFields::humanize:
    case ComposePostFields::draftTemplate:
        break;
    }
    return HeldPostColumns::draftTemplate;
}

template <typename Fn>
void forPostFields(ComposePostFields which, Fn&& fn)
{
    forHeldPostColumns(heldGroupOf(which), std::forward<Fn>(fn));
}

// The groups of several columns, or of a form of its own (humanize strength is one number).
constexpr std::array kGroupPostFields{ComposePostFields::style, ComposePostFields::voice, ComposePostFields::draftTemplate};

// One group's columns of `from`, the others absent.
PostsCompanion postFieldsOf(ComposePostFields which, const PostsCompanion& from)
{
    return heldColumnsOf(heldGroupOf(which), from);
}

Task<void> nothingToWrite()
{
    co_return;
}

// One save of a page's edit; throws when it was not stored.
template <typename Repo, typename C>
Task<void> writeEdit(std::shared_ptr<Repo> repository, QString id, C base, C edit,
    std::shared_ptr<ComposeConflictNotice> notice)
{
    auto write = repository->saveEdit(id, base, edit);
    notice->seen(co_await write);
}

// A field of a row held by the device's holder (data/repos/held_row_field.h); a conflict is
// told through the notice the saves started together share.
template <typename T, typename Repo, typename C>
HeldField<T> heldComposeField(
    std::shared_ptr<Repo> repository, std::function<C(const T&)> row, std::shared_ptr<ComposeSaveNotices> notices)
{
    HeldField<T> field = heldRowField<T, Repo, C>(repository, row, {});
    field.write = [repository, row, notices](const QString& rowId, const typename HeldField<T>::Save& save) {
        return writeEdit(repository, rowId, row(save.base), row(save.value), notices->take());
    };
    return field;
}

// A field named for every page (data/repos/held_post_fields.h), its conflicts told as above.
template <typename T, typename Repo, typename C>
HeldField<T> withComposeNotices(HeldField<T> field, std::shared_ptr<Repo> repository, std::function<C(const T&)> row,
    std::shared_ptr<ComposeSaveNotices> notices)
{
    const QString key = field.key;
    auto fromKept = std::move(field.fromKept);
    field = heldComposeField<T, Repo, C>(std::move(repository), std::move(row), std::move(notices));
    field.key = key;
    field.fromKept = std::move(fromKept);
    return field;
}

// Loads a field with what row `rowId` holds; on the row it shows already, an edit not stored
// yet stays (its save goes on, over what the row holds).
template <typename T>
void loadKeepingEdit(SavedField<T>& field, const QString& rowId, T value)
{
    if (field.rowId() == rowId && field.pending())
        field.follow(value);
    else
        field.load(rowId, std::move(value));
}

// A field's save whose failure the field keeps (marked and tried again), not its caller.
Task<void> settled(Task<void> write)
{
    try {
        co_await std::move(write);
    } catch (...) {
    }
}

Task<void> bothSettled(Task<void> first, Task<void> second)
{
    co_await std::move(first);
    co_await std::move(second);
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

    // Every field is saved in order over what its row holds, by the device's holder of that
    // field of the row; the writes hold nothing of the page, as they may end after it.
    notices_ = std::make_shared<ComposeSaveNotices>(ComposeSaveNotices{services_.messages(), nullptr});
    const auto posts = postRepo_;
    const auto drafts = draftRepo_;
    const auto notices = notices_;
    HeldEdits& held = *ref_.read(heldEditsProvider);
    editor_ = std::make_unique<SavedField<QString>>(held, QStringLiteral("compose draft text"), 0,
        withComposeNotices<QString, DraftRepo, DraftsCompanion>(
            heldDraftText(drafts, {}), drafts, heldDraftTextRow, notices));
    humanize_ = std::make_unique<SavedField<double>>(held, QStringLiteral("compose humanize strength"), 0,
        withComposeNotices<double, PostRepo, PostsCompanion>(
            heldPostHumanize(posts, {}), posts, heldHumanizeRow, notices));
    postInstruction_ = std::make_unique<SavedField<QString>>(held, QStringLiteral("compose polish instruction"), 0,
        withComposeNotices<QString, PostRepo, PostsCompanion>(
            heldPostInstruction(posts, {}), posts, heldPostInstructionRow, notices));
    draftInstruction_ = std::make_unique<SavedField<QString>>(held, QStringLiteral("compose polish instruction"), 0,
        withComposeNotices<QString, DraftRepo, DraftsCompanion>(
            heldDraftInstruction(drafts, {}), drafts, heldDraftInstructionRow, notices));
    exclusions_ = std::make_unique<SavedField<ComposeExclusionsValue>>(held,
        QStringLiteral("compose polish source selection"), 0,
        withComposeNotices<ComposeExclusionsValue, DraftRepo, DraftsCompanion>(
            heldDraftExclusions(drafts, {}), drafts, heldExclusionsRow, notices));
    const std::array<QString, 4> postFieldNames{QStringLiteral("compose humanize strength"),
        QStringLiteral("compose style controls"), QStringLiteral("compose voice modes"),
        QStringLiteral("compose template type")};
    for (const ComposePostFields which : kGroupPostFields) {
        // Only the columns the user changed differ from the base, each over what the post held.
        HeldField<ComposePostValue> group = withComposeNotices<ComposePostValue, PostRepo, PostsCompanion>(
            heldPostColumns(heldGroupOf(which), posts, {}), posts,
            [which](const ComposePostValue& value) { return postFieldsOf(which, value.row); }, notices);
        postFields_[static_cast<std::size_t>(which)] = std::make_unique<SavedField<ComposePostValue>>(
            held, postFieldNames[static_cast<std::size_t>(which)], 0, std::move(group));
    }
    QPointer<ComposeSession> self(this);
    editor_->onUnsavedChanged([self] {
        if (!self || self->disposed_)
            return;
        // Stored through the draft's holder on another page (the guided auto-draft): the editor
        // shows it, and goes on from it.
        if (!self->state_.isLoading && self->editor_->rowId() == self->state_.draftId &&
            self->editor_->shown() != self->state_.editorText) {
            self->applyTexts([&] { self->state_.editorText = self->editor_->shown(); });
            emit self->changed();
        }
        // The failure's own words are shown by the save that failed; a later store clears them.
        const bool shownNow = self->state_.statusError && self->state_.statusError->startsWith(kFailedSavingDraft);
        if (self->editor_->unsaved() && !shownNow)
            self->setStatusError(kDraftNotSaved);
        else if (!self->editor_->unsaved() && (shownNow || self->state_.statusError == kDraftNotSaved))
            self->setStatusError(std::nullopt);
    });
    for (SavedField<QString>* instruction : {postInstruction_.get(), draftInstruction_.get()}) {
        instruction->onUnsavedChanged([this] {
            if (disposed_)
                return;
            // Typed on another page (the guided Style step's notes): this page shows it too.
            if (!syncingInstruction_)
                showInstruction(instructionFromFields());
            if (postInstruction_->unsaved() || draftInstruction_->unsaved())
                setStatusError(kFailedSavingInstruction);
            else
                clearStatusErrorIf(kFailedSavingInstruction);
        });
    }
    markUnsaved(*exclusions_, kFailedSavingSources, [this] {
        // Chosen on another page (the guided Source step): the card shows it.
        if (state_.isLoading || exclusions_->rowId() != state_.draftId ||
            exclusions_->shown().shown == state_.excludedPolishSourceIds)
            return;
        state_.excludedPolishSourceIds = exclusions_->shown().shown;
        emit changed();
    });
    markUnsaved(*humanize_, kFailedSavingHumanize, [this] {
        if (humanize_->shown() == state_.humanizeStrictness)
            return;
        state_.humanizeStrictness = humanize_->shown();
        emit changed();
    });
    markUnsaved(postField(ComposePostFields::style), kFailedSavingStyle);
    markUnsaved(postField(ComposePostFields::voice), kFailedSavingVoice);
    markUnsaved(postField(ComposePostFields::draftTemplate), kFailedSavingTemplate);
    connect(this, &ComposeSession::changed, this, &ComposeSession::checkStyleProfilePost);
}

template <typename T>
void ComposeSession::markUnsaved(SavedField<T>& field, QString failureText, std::function<void()> shownElsewhere)
{
    field.onUnsavedChanged([this, &field, failureText, shownElsewhere] {
        if (disposed_)
            return;
        if (shownElsewhere)
            shownElsewhere();
        if (field.unsaved())
            setStatusError(failureText);
        else
            clearStatusErrorIf(failureText);
    });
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
    if (disposed_ || state_.postDeleted)
        return;
    // The change counts as an edit from now on: a pulled row does not replace it meanwhile.
    switch (timer) {
    case ComposeTimer::editor:
        break;
    case ComposeTimer::polishInstruction:
        syncInstructionEdit();
        break;
    case ComposeTimer::humanizeStrictness:
        syncPostEdit(ComposePostFields::humanize);
        break;
    case ComposeTimer::voiceModesOverride:
        syncPostEdit(ComposePostFields::voice);
        break;
    case ComposeTimer::styleControlOverrides:
        syncPostEdit(ComposePostFields::style);
        break;
    }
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
    if (state_.postDeleted)
        return;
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
    if (state_.postDeleted)
        return;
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
    if (state_.postDeleted) {
        emit changed();
        return;
    }
    state_.humanizeStrictness = std::clamp(value, 0.0, 1.0);
    emit changed();
    restartTimer(ComposeTimer::humanizeStrictness, 300);
}

void ComposeSession::onEditorChanged()
{
    // After the quit's flush nothing more is taken: the database is about to close.
    if (state_.isApplyingText || !state_.draftId || disposed_ || state_.postDeleted)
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
    // Already stored on the draft by whoever generated them.
    if (state_.draftId)
        editor_->load(*state_.draftId, markdown);
    if (instruction) {
        instructionRows_.draft = repo::trimmedOrNull(*instruction);
        if (!draftInstruction_->rowId().isEmpty())
            draftInstruction_->load(draftInstruction_->rowId(), *instruction);
    }
    // The post's instruction is not the generated one's to replace: its value, or one another
    // page holds for it and has not stored yet, stays, and the field shows what the rows give.
    applyTexts([&] {
        state_.editorText = markdown;
        if (instruction)
            state_.polishInstructionText = instructionFromFields();
    });
}

Task<void> ComposeSession::loadOrCreateDraft()
{
    QPointer<ComposeSession> self(this);
    auto drafts = draftRepo_;
    auto posts = postRepo_;
    const ComposeRouteArgs route = route_;
    const bool routeDraft = routeDraftWanted_;
    std::exception_ptr failure;
    try {
        std::optional<WizardDraftTemplateType> routeTemplate;
        const QString templateKey = trimText(route.draftTemplate.value_or(QString()));
        if (!templateKey.isEmpty())
            routeTemplate = wizardDraftTemplateFromKey(templateKey);

        std::optional<Draft> draft;
        const QString routeDraftId = routeDraft ? trimText(route.draftId.value_or(QString())) : QString();
        if (!routeDraftId.isEmpty()) {
            draft = co_await drafts->getDraftById(routeDraftId);
            if (!self)
                co_return;
        }

        // Ends with the page: a closed page leaves no load waiting for the lists.
        std::optional<Post> post = co_await settledActivePost(ref_, this);
        if (!self)
            co_return;

        const QStringList routeIds = state_.initialWizardExcludedSourceIds;
        const auto finishLoad = [this](QStringList excluded, const std::optional<Draft>& loaded) {
            // The draft's own selection is what it holds; the route's ids are an edit to save.
            const QStringList own = loaded ? loadedPolishExclusions(*loaded, {}).excluded : excluded;
            loadKeepingEdit(*exclusions_, loaded ? loaded->id : QString(),
                ComposeExclusionsValue{own, loaded ? loaded->polishExcludedSourceIds : QStringList()});
            // A selection made earlier and not stored yet is shown, unless the route adds ids.
            const bool held = exclusions_->pending() && excluded == own;
            state_.excludedPolishSourceIds = held ? exclusions_->shown().shown : std::move(excluded);
            syncExclusionsEdit();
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
            loadBases(draft, post, routeTemplate.has_value());
            const LoadedPolishExclusions exclusions =
                draft ? loadedPolishExclusions(*draft, routeIds) : LoadedPolishExclusions{routeIds};
            finishLoad(exclusions.excluded, draft);
            if (exclusions.routeAddsIds)
                runDetached(savePolishSourceSelection());
            emit postDraftLoaded();
            if (routeTemplate &&
                trimText(post->draftTemplateType.value_or(QString())) !=
                    wizardDraftTemplateKey(state_.draftTemplateType))
                runDetached(saveDraftTemplate());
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
            loadBases(draft, draftPost, false);
            const LoadedPolishExclusions exclusions = loadedPolishExclusions(*draft, routeIds);
            finishLoad(exclusions.excluded, draft);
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
            loadBases(std::nullopt, std::nullopt, false);
            finishLoad(routeIds, std::nullopt);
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

void ComposeSession::loadBases(const std::optional<Draft>& draft, const std::optional<Post>& post, bool storeTemplate)
{
    // Another draft than the last: the last one's edit stays with its holder, which writes it
    // over what its save on the way stores, tries it again and keeps it at quit.
    loadKeepingEdit(*editor_, draft ? draft->id : QString(), state_.editorText);
    if (draft)
        noteDraftPlace(*ref_.read(heldEditsProvider), *draft);
    loadedPost_ = post;
    instructionRows_ = ComposeInstructionRows{
        isNonEmpty(state_.loadedPostId) ? state_.loadedPostId : std::nullopt,
        draft ? std::optional<QString>(draft->id) : std::nullopt,
        post ? post->polishInstruction : std::nullopt,
        draft ? draft->polishInstruction : std::nullopt,
    };
    loadKeepingEdit(*postInstruction_, instructionRows_.postId.value_or(QString()),
        instructionRows_.post.value_or(QString()));
    loadKeepingEdit(*draftInstruction_, instructionRows_.draftId.value_or(QString()),
        instructionRows_.draft.value_or(QString()));
    const PostsCompanion row = post ? postColumnsOf(*post) : PostsCompanion();
    PostsCompanion shown = storedPostValuesOf(state_);
    // A route's template is a change to store, unless the post holds exactly its key (an
    // absent one differs).
    if (post && storeTemplate)
        shown.draftTemplateType = repo::trimmedOrNull(post->draftTemplateType);
    const QString postId = isNonEmpty(state_.loadedPostId) ? *state_.loadedPostId : QString();
    loadKeepingEdit(*humanize_, postId, std::clamp(state_.humanizeStrictness, 0.0, 1.0));
    for (const ComposePostFields which : kGroupPostFields)
        loadKeepingEdit(postField(which), postId, ComposePostValue{postFieldsOf(which, shown), postFieldsOf(which, row)});
    showHeldEdits(post);
    syncPostEdit(ComposePostFields::draftTemplate);
}

void ComposeSession::showHeldEdits(const std::optional<Post>& post)
{
    // A value typed earlier and not stored yet (its save failed, or is on its way) is what
    // the page shows, and what it goes on saving.
    const bool text = editor_->shown() != state_.editorText;
    const QString held = instructionFromFields();
    const bool instruction = !sameInstruction(state_.polishInstructionText, held);
    if (text || instruction) {
        applyTexts([&] {
            state_.editorText = editor_->shown();
            if (instruction)
                state_.polishInstructionText = held;
        });
    }
    if (!humanize_->rowId().isEmpty())
        state_.humanizeStrictness = humanize_->shown();
    if (!post)
        return;
    bool voiceText = false;
    for (const ComposePostFields which : kGroupPostFields) {
        const SavedField<ComposePostValue>& field = postField(which);
        if (!field.edited())
            continue;
        ComposeScreenState fromRow = state_;
        const Post held = withPostColumns(*post, field.shown().row);
        applyPostOverrides(fromRow, held);
        fromRow.draftTemplateType = wizardDraftTemplateFromKey(held.draftTemplateType);
        voiceText = showPostFields(which, fromRow) || voiceText;
    }
    if (voiceText)
        applyTexts([] {});
}

void ComposeSession::followDraftText(const QString& rowText)
{
    takeHeldTyping();
    std::optional<QString> shown = editor_->edit(state_.editorText);
    if (auto row = editor_->follow(rowText))
        shown = std::move(row);
    if (!shown)
        return;
    applyTexts([&] { state_.editorText = *shown; });
    emit changed();
}

void ComposeSession::syncEditorEdit()
{
    const auto shown = editor_->edit(state_.editorText);
    if (!shown)
        return;
    cancelTimer(ComposeTimer::editor);
    applyTexts([&] { state_.editorText = *shown; });
    emit changed();
}

QString ComposeSession::instructionFromFields() const
{
    const auto held = [](const SavedField<QString>& field, const std::optional<QString>& row) {
        return field.rowId().isEmpty() ? row : repo::trimmedOrNull(field.shown());
    };
    return resolveComposePolishInstruction(
        held(*draftInstruction_, instructionRows_.draft), held(*postInstruction_, instructionRows_.post));
}

bool ComposeSession::sameInstruction(const QString& text, const QString& fromRows)
{
    // Spaces around it, or an emptied field where the rows hold nothing, change nothing stored.
    return resolveComposePolishInstruction(repo::trimmedOrNull(text), std::nullopt) == fromRows;
}

void ComposeSession::showInstruction(const QString& text)
{
    if (sameInstruction(state_.polishInstructionText, text))
        return;
    applyTexts([&] { state_.polishInstructionText = text; });
    emit changed();
}

void ComposeSession::followInstruction()
{
    syncInstructionEdit();
    const bool post = postInstruction_->follow(instructionRows_.post.value_or(QString())).has_value();
    const bool draft = draftInstruction_->follow(instructionRows_.draft.value_or(QString())).has_value();
    if (!post && !draft)
        return;
    showInstruction(instructionFromFields());
}

void ComposeSession::syncInstructionEdit()
{
    if (postInstruction_->rowId().isEmpty() && draftInstruction_->rowId().isEmpty())
        return;
    const QString text = state_.polishInstructionText;
    // What the field shows of the rows (or of a value another page holds for them, such as the
    // Style step's notes) is no edit of this page: only a text the user changed here goes to
    // both rows.
    if (sameInstruction(text, instructionFromFields()))
        return;
    const QString loaded = resolveComposePolishInstruction(
        repo::trimmedOrNull(draftInstruction_->base()), repo::trimmedOrNull(postInstruction_->base()));
    bool back = false;
    syncingInstruction_ = true;
    for (SavedField<QString>* field : {postInstruction_.get(), draftInstruction_.get()}) {
        if (!field->rowId().isEmpty())
            back = field->edit(text == loaded ? field->base() : text).has_value() || back;
    }
    syncingInstruction_ = false;
    if (back)
        showInstruction(instructionFromFields());
}

void ComposeSession::syncExclusionsEdit()
{
    if (exclusions_->rowId().isEmpty())
        return;
    const QStringList shownNow = state_.excludedPolishSourceIds;
    const auto shown = exclusions_->edit(ComposeExclusionsValue{shownNow, repo::trimmedUniqueIds(shownNow)});
    if (!shown)
        return;
    state_.excludedPolishSourceIds = shown->shown;
    emit changed();
}

void ComposeSession::syncHumanizeEdit()
{
    if (humanize_->rowId().isEmpty())
        return;
    const auto shown = humanize_->edit(std::clamp(state_.humanizeStrictness, 0.0, 1.0));
    if (!shown)
        return;
    state_.humanizeStrictness = *shown;
    emit changed();
}

void ComposeSession::syncPostEdit(ComposePostFields which)
{
    if (which == ComposePostFields::humanize) {
        syncHumanizeEdit();
        return;
    }
    SavedField<ComposePostValue>& field = postField(which);
    // Without a post there is no row to save to.
    if (field.rowId().isEmpty())
        return;
    const PostsCompanion now = postFieldsOf(which, storedPostValuesOf(state_));
    // What the post holds after this value is stored: the changed columns take it.
    ComposePostValue value{now, field.base().row};
    forPostFields(which, [&](auto... column) {
        const auto one = [&](auto c) {
            if (!((now.*c) == (field.base().shown.*c)))
                value.row.*c = now.*c;
        };
        (one(column), ...);
    });
    if (!field.edit(value) || !loadedPost_)
        return;
    ComposeScreenState fromRow = state_;
    applyPostOverrides(fromRow, loadedPost_);
    fromRow.draftTemplateType = wizardDraftTemplateFromKey(loadedPost_->draftTemplateType);
    if (showPostFields(which, fromRow))
        applyTexts([] {});
    emit changed();
}

bool ComposeSession::showPostFields(ComposePostFields which, const ComposeScreenState& fromRow)
{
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
        return true;
    case ComposePostFields::draftTemplate:
        state_.draftTemplateType = fromRow.draftTemplateType;
        break;
    }
    return false;
}

void ComposeSession::followDraftRow(const Draft& row)
{
    if (state_.isLoading || state_.draftId != row.id)
        return;
    followDraftText(row.canonicalMarkdown);
    instructionRows_.draft = row.polishInstruction;
    followInstruction();
    syncExclusionsEdit();
    const QStringList rowExcluded = loadedPolishExclusions(row, state_.initialWizardExcludedSourceIds).excluded;
    if (const auto shown = exclusions_->follow(ComposeExclusionsValue{rowExcluded, row.polishExcludedSourceIds}))
        state_.excludedPolishSourceIds = shown->shown;
}

void ComposeSession::followPost(const Post& post)
{
    if (state_.isLoading || state_.loadedPostId != post.id)
        return;
    loadedPost_ = post;
    syncHumanizeEdit();
    for (const ComposePostFields which : kGroupPostFields)
        syncPostEdit(which);
    ComposeScreenState fromRow = state_;
    applyPostOverrides(fromRow, post);
    fromRow.draftTemplateType = wizardDraftTemplateFromKey(post.draftTemplateType);
    const PostsCompanion rowNow = postColumnsOf(post);
    const PostsCompanion shownFromRow = storedPostValuesOf(fromRow);
    if (const auto shown = humanize_->follow(post.humanizeStrictness))
        state_.humanizeStrictness = *shown;
    bool voiceText = false;
    for (const ComposePostFields which : kGroupPostFields) {
        // A field with the user's edit keeps it, and its save sees both changes.
        if (postField(which).follow(ComposePostValue{postFieldsOf(which, shownFromRow), postFieldsOf(which, rowNow)}))
            voiceText = showPostFields(which, fromRow) || voiceText;
    }
    if (voiceText)
        applyTexts([] {});
    instructionRows_.post = post.polishInstruction;
    followInstruction();
}

void ComposeSession::watchDraft()
{
    if (watchedDraftId_ == state_.draftId)
        return;
    watchedDraftId_ = state_.draftId;
    draftRowSub_ = Subscription();
    variantsSub_ = Subscription();
    draftRow_.reset();
    if (std::exchange(state_.draftDeleted, false))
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
                    if (std::exchange(self->state_.draftDeleted, false)) {
                        self->clearStatusErrorIf(kDraftDeletedText);
                        self->restartTimer(ComposeTimer::editor, kTextSaveDelayMs);
                    }
                } else if (wasThere && !self->state_.draftDeleted && !self->deletingOwnDraft_) {
                    // Words typed and not stored yet go to the draft's holder now (which keeps
                    // what a gone row cannot take); the editor then takes no more typing.
                    self->cancelTimer(ComposeTimer::editor);
                    runTrackedWrite(
                        QStringLiteral("compose draft text"), self->saveDraftText(false, self->conflictNotice()));
                    self->state_.draftDeleted = true;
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
    const bool showsLoaded = !state_.isLoading && activePost_ && state_.loadedPostId == activePost_->id;
    if (showsLoaded && (!post || post->id != activePost_->id)) {
        const ScopeSelection at = currentScopeSelection(ref_);
        if (!post || at.postId != post->id) {
            // The scope stands in another post (or none) for the loaded one, which nobody chose
            // away from: the page keeps it until its row tells whether it was deleted or moved.
            if (!state_.postDeleted)
                runDetached(checkShownPost(activePost_->id, at, ++shownPostCheck_));
            return;
        }
    }
    if (state_.postDeleted && post && activePost_ && post->id == activePost_->id) {
        revivePost(*post);
        return;
    }
    ++shownPostCheck_;
    showScopePost(post);
}

void ComposeSession::showScopePost(const std::optional<Post>& post)
{
    activePost_ = post;
    if (post)
        followPost(*post);
    emit activePostChanged();
    emit changed();
    checkActivePostReload();
}

Task<void> ComposeSession::checkShownPost(QString postId, ScopeSelection at, int check)
{
    QPointer<ComposeSession> self(this);
    std::optional<Post> stored;
    try {
        auto read = postRepo_->getPostById(postId);
        stored = co_await read;
    } catch (...) {
        co_return; // unreadable for now: the page stays where it is
    }
    if (!self || disposed_ || check != shownPostCheck_)
        co_return;
    switch (shownPostFate(postId, stored, at)) {
    case ShownPostFate::followScope:
        showScopePost(ref_.read(activePostProvider));
        break;
    case ShownPostFate::stays:
        // Moved to another project: the scope goes along, and brings the post back to the page.
        followShownPostToItsProject(ref_, *stored, at);
        break;
    case ShownPostFate::deleted:
        markPostDeleted();
        break;
    }
}

void ComposeSession::markPostDeleted()
{
    // What was typed for the post and its draft goes to their holders now; then the page takes
    // no more typing.
    flushPendingEdits();
    stopTimers();
    state_.postDeleted = true;
    QPointer<ComposeSession> self(this);
    postRowSub_ = watchDeletedPostRow(ref_, activePost_->id, [self](const Post& row) {
        if (self)
            self->revivePost(row);
    });
    emit changed();
}

void ComposeSession::revivePost(const Post& row)
{
    if (!state_.postDeleted || disposed_ || !activePost_ || row.id != activePost_->id)
        return;
    if (scopeLeftDeletedPost(ref_, *activePost_, row)) {
        leaveDeletedPost();
        return;
    }
    ++shownPostCheck_;
    state_.postDeleted = false;
    showScopePost(row);
    bringScopeBackToShownPost(ref_, row);
}

void ComposeSession::leaveDeletedPost()
{
    if (!state_.postDeleted)
        return;
    ++shownPostCheck_;
    activePost_ = ref_.read(activePostProvider);
    emit activePostChanged();
    // The scope's post is the page's now (without one the page is empty), not the route's draft.
    routeDraftWanted_ = false;
    startReload();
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
        if (!due())
            return;
        // Another post was picked: its own draft is the page's now, not the one the route named.
        self->routeDraftWanted_ = false;
        self->startReload();
    });
}

void ComposeSession::startReload()
{
    // The old draft's and post's pending edits are written first, and no timer may fire into
    // the draft that the load brings.
    flushPendingEdits();
    stopTimers();
    state_.postDeleted = false;
    postRowSub_ = Subscription();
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
    routeDraftWanted_ = true;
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
    // A deleted post's edits went to their holders when it went; nothing typed since is taken.
    if (disposed_ || state_.isApplyingText || state_.postDeleted)
        return;
    // Tracked: a quit waits for them (a page closed just before it, or the quit itself). Each
    // writes only a field the user changed; one message tells of any conflict they keep.
    const auto notice = conflictNotice();
    if (state_.draftId)
        runTrackedWrite(QStringLiteral("compose draft text"), saveDraftText(false, notice));
    // Each field writes to the rows it was loaded from (a deleted draft takes nothing).
    runTrackedWrite(QStringLiteral("compose polish instruction"), savePolishInstruction(notice));
    runTrackedWrite(QStringLiteral("compose style controls"), saveStyleControlOverrides(notice));
    runTrackedWrite(QStringLiteral("compose humanize strength"), saveHumanizeStrictness(notice));
    runTrackedWrite(QStringLiteral("compose voice modes"), saveVoiceModeOverride(notice));
    runTrackedWrite(QStringLiteral("compose template type"), savePostFields(ComposePostFields::draftTemplate, notice));
    syncExclusionsEdit();
    runTrackedWrite(QStringLiteral("compose polish source selection"), saveFieldNow(*exclusions_, notice));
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


Task<void> ComposeSession::saveDraftText(bool updateUi, std::shared_ptr<ComposeConflictNotice> notice)
{
    takeHeldTyping();
    // A gone draft takes nothing; the text stays in the editor and is saved if the row returns.
    if (!state_.draftId || state_.draftDeleted || state_.postDeleted)
        co_return;
    syncEditorEdit();
    if (!editor_->pending())
        co_return;
    if (!notice)
        notice = conflictNotice();
    QPointer<ComposeSession> self(this);
    // The draft's holder writes it (after a save on its way, over what that one stores), and
    // keeps a failed text marked and tried again, also once the page has closed.
    notices_->shared = std::move(notice);
    Task<void> save = editor_->saveAwaited();
    notices_->shared.reset();
    const WriteOutcome outcome = co_await attempt(std::move(save));
    if (!self || !updateUi)
        co_return;
    setStatusError(outcome.error ? std::optional<QString>(kFailedSavingDraft +
                                       loggedUserErrorText(outcome.error, QStringLiteral("compose.draft.save")))
                                 : std::nullopt);
}

Task<QString> ComposeSession::saveDraftTextFirst()
{
    takeHeldTyping();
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
    if (editor_->pending()) {
        notices_->shared = conflictNotice();
        Task<void> save = editor_->saveAwaited();
        notices_->shared.reset();
        // A failure stays with the draft's holder (marked, tried again) and stops the request.
        co_await std::move(save);
        if (!self)
            co_return QString(text);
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

template <typename T>
Task<void> ComposeSession::saveFieldNow(SavedField<T>& field, std::shared_ptr<ComposeConflictNotice> notice)
{
    // The field's write takes the notice when it starts, which is now.
    notices_->shared = std::move(notice);
    Task<void> write = field.saveAwaited();
    notices_->shared.reset();
    return settled(std::move(write));
}

Task<void> ComposeSession::savePolishInstruction(std::shared_ptr<ComposeConflictNotice> notice)
{
    syncInstructionEdit();
    // Both writes are issued before either is awaited: a flush at quit cannot lose the second
    // one to an event loop that no longer turns.
    Task<void> post = saveFieldNow(*postInstruction_, notice);
    Task<void> draft = saveFieldNow(*draftInstruction_, std::move(notice));
    return bothSettled(std::move(post), std::move(draft));
}

Task<void> ComposeSession::savePostFields(ComposePostFields which, std::shared_ptr<ComposeConflictNotice> notice)
{
    if (which == ComposePostFields::humanize)
        return saveHumanizeStrictness(std::move(notice));
    syncPostEdit(which);
    return saveFieldNow(postField(which), std::move(notice));
}

Task<void> ComposeSession::saveHumanizeStrictness(std::shared_ptr<ComposeConflictNotice> notice)
{
    syncHumanizeEdit();
    if (humanize_->rowId().isEmpty())
        return settled(nothingToWrite());
    return saveFieldNow(*humanize_, std::move(notice));
}

Task<void> ComposeSession::saveStyleControlOverrides(std::shared_ptr<ComposeConflictNotice> notice)
{
    return savePostFields(ComposePostFields::style, std::move(notice));
}

Task<void> ComposeSession::saveVoiceModeOverride(std::shared_ptr<ComposeConflictNotice> notice)
{
    return savePostFields(ComposePostFields::voice, std::move(notice));
}

Task<void> ComposeSession::savePolishSourceSelection()
{
    syncExclusionsEdit();
    return saveFieldNow(*exclusions_, nullptr);
}

Task<void> ComposeSession::saveDraftTemplate()
{
    return savePostFields(ComposePostFields::draftTemplate, nullptr);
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
    deletingOwnDraft_ = true;
    const std::exception_ptr error = co_await attempt(draftRepo_->deleteDraftById(draftId));
    if (!self)
        co_return;
    deletingOwnDraft_ = false;
    if (error) {
        // The draft stays loaded; nothing is shown, and its pending text is saved after all.
        if (textPending)
            restartTimer(ComposeTimer::editor, kTextSaveDelayMs);
        composeLogInfo(QStringLiteral("compose.draft.delete_failed"), Json{{"error", toStd(describeException(error))}});
        co_return;
    }
    // The post's pending edits still count; the gone draft takes none.
    state_.draftId.reset();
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
