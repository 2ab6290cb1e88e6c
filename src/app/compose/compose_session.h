#pragma once

#include "compose/compose_page_services.h"
#include "compose/compose_screen_rules.h"
#include "compose/compose_screen_state.h"
#include "core/debouncer.h"
#include "core/instant.h"
#include "core/json.h"
#include "core/saved_field.h"
#include "core/quit_coordinator.h"
#include "core/registry.h"
#include "core/task.h"
#include "data/db/tables/drafts_table.h"
#include "data/db/tables/posts_table.h"
#include "data/db/tables/source_items_table.h"
#include "data/db/tables/style_profiles_table.h"
#include "data/db/tables/variants_table.h"
#include "data/repos/held_post_fields.h"
#include "data/repos/shown_post.h"

#include <QObject>
#include <QTimer>
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvanta {

class DraftRepo;
class PostRepo;
class TransientMessageHost;
namespace repo {
struct EditOutcome;
}

// The route values of the classic compose page, as the route table reads them.
struct ComposeRouteArgs {
    std::optional<QString> draftId; // untrimmed
    bool autoFlow = false;
    bool wizard = false;
    std::optional<QString> draftTemplate;
    std::optional<QString> excludedSources;
};

// The loaded draft row, live; none while it is missing.
extern const StreamProviderFamily<std::optional<Draft>, QString> composeDraftProvider;

// The five delayed saves of the page.
enum class ComposeTimer { editor, polishInstruction, humanizeStrictness, voiceModesOverride, styleControlOverrides };

// The post columns the page edits, by the control that changes them together.
enum class ComposePostFields { humanize, style, voice, draftTemplate };

// Tells the user once that a save kept another device's version as a conflict, however many
// of the saves started together found one. It outlives the page: a save started by the close
// still tells.
class ComposeConflictNotice {
public:
    explicit ComposeConflictNotice(std::shared_ptr<TransientMessageHost> host) : host_(std::move(host)) {}
    void seen(const repo::EditOutcome& outcome);

private:
    std::shared_ptr<TransientMessageHost> host_;
    bool told_ = false;
};

// The rows the polish instruction is saved to, and what they hold.
struct ComposeInstructionRows {
    std::optional<QString> postId;
    std::optional<QString> draftId;
    std::optional<QString> post;
    std::optional<QString> draft;
};

// One group of the post's columns: in the stored form of what the page shows, and as the post
// holds them (the form every page holding the group shares).
using ComposePostValue = HeldColumns<PostsCompanion>;
// The excluded polish sources: as shown (with the route's), and as the draft holds them; in
// the form every page holding them shares.
using ComposeExclusionsValue = HeldExclusions;

// The conflict notice that saves started together share; a save started alone has its own.
struct ComposeSaveNotices {
    std::shared_ptr<TransientMessageHost> host;
    std::shared_ptr<ComposeConflictNotice> shared;
    std::shared_ptr<ComposeConflictNotice> take() const
    {
        return shared ? shared : std::make_shared<ComposeConflictNotice>(host);
    }
};

// What the classic compose page edits: the one state, the draft it loads or creates with its
// post, the field texts, their delayed saves and the flush; it owns the page-wide services
// (messages, confirmation, navigation) every capability of the page uses. The page is "open"
// for as long as this object lives; pending edits are written when the page closes, reloads or
// the application quits.
class ComposeSession : public QObject {
    Q_OBJECT
public:
    using Deps = ComposePageServices::Deps;
    // The app bar's warning while the loaded draft's row is gone (deleted on another device and
    // pulled); the page says it above its fields and at the editor too.
    static inline const QString kDraftDeletedText = kComposeDraftDeletedText;

    // Reads the repositories and parses the route; `start` begins watching and loading.
    ComposeSession(ProviderContainer& ref, ComposeRouteArgs route, Deps deps, QObject* parent = nullptr);
    // Flushes the pending edits and stops the timers.
    ~ComposeSession() override;

    ProviderContainer& ref() const { return ref_; }
    const ComposeScreenState& state() const { return state_; }
    // The state for a capability to change; it calls `notifyChanged` afterwards.
    ComposeScreenState& editState() { return state_; }
    void notifyChanged() { emit changed(); }
    const ComposeRouteArgs& route() const { return route_; }
    const ComposePageServices& services() const { return services_; }
    // The post the page shows: the scope's, or the loaded one while the scope stands another in
    // for it that nobody chose (it was deleted, or moved to another project, elsewhere).
    const std::optional<Post>& activePost() const { return activePost_; }
    std::optional<QString> activePostId() const;
    // The watched row of the loaded draft; none without a draft or while it loads.
    const std::optional<Draft>& draftRow() const { return draftRow_; }
    // The loaded draft's variants, oldest first.
    const AsyncValue<std::vector<Variant>>& variants() const { return variants_; }
    // The active post's style profile, read once per page and refreshed by each AI pass.
    const std::optional<StyleProfile>& styleProfile() const { return styleProfile_; }
    // The style profile of a post (the default one without a post).
    Task<StyleProfile> styleProfileForPost(std::optional<QString> postId);
    // The active post's style profile, read again and kept as `styleProfile` (the AI passes
    // read it before each request).
    Task<StyleProfile> polishStyleProfile();
    // The 12 newest sources of the active post's scope with the current switches.
    Task<std::vector<SourceItem>> recentScopeSources();
    bool isTimerActive(ComposeTimer timer) const;
    // The active post's scoped sources, newest first; none while they load or after an error.
    const std::optional<std::vector<SourceItem>>& scopedSources() const { return scopedSources_; }
    bool scopedSourcesLoading() const { return scopedSourcesLoading_; }
    const std::optional<QString>& scopedSourcesError() const { return scopedSourcesError_; }

    // --- Input from the view ---------------------------------------------------------------
    void setEditorText(const QString& text);
    // How a view hands over words it holds back (read from a very large draft once typing
    // pauses): the session takes them before it saves the draft or follows its row.
    void setHeldTypingSource(std::function<void()> hand) { handHeldTyping_ = std::move(hand); }
    // Takes the words a view holds back, if any.
    void takeHeldTyping()
    {
        if (handHeldTyping_)
            handHeldTyping_();
    }
    // A cursor or selection move restarts the delayed save, which writes only an edit of the
    // text (a move alone writes nothing).
    void editorSelectionChanged();
    void setPolishInstructionText(const QString& text);
    void setVariantPlatformFilter(const QString& key);
    // The humanize strength slider moved.
    void setHumanizeStrictness(double value);
    // The route's draft id changed while the page stays.
    void routeDraftIdChanged(const std::optional<QString>& draftId);
    // After a failed load: load again.
    void retryLoad();
    // From a post deleted elsewhere to the post the scope holds now.
    void leaveDeletedPost();

    // --- Delayed saves and texts -----------------------------------------------------------
    // Restarts one save timer with the given delay.
    void restartTimer(ComposeTimer timer, int delayMs);
    // Drops one pending save (its text is written by the caller or not at all).
    void cancelTimer(ComposeTimer timer);
    // Sets field texts as the program's, not typed ones: no save starts and the view copies them.
    void applyTexts(const std::function<void()>& assign);
    // Puts texts the draft holds now into the fields; a pending save of older typed draft text
    // is dropped first so it cannot land on top of them. The post's instruction stays as held.
    void applyGeneratedTexts(const QString& markdown, const std::optional<QString>& instruction = std::nullopt);

    // --- Saves -------------------------------------------------------------------------------
    // Each writes only what the user changed on the page, over the value it loaded or last
    // saved; without a change nothing is written. A failed save of a field stays pending: the
    // app bar says so, it is tried again, and written when the page closes or reloads.
    Task<void> saveDraftText(bool updateUi = true, std::shared_ptr<ComposeConflictNotice> notice = nullptr);
    Task<void> savePolishInstruction(std::shared_ptr<ComposeConflictNotice> notice = nullptr);
    // Before a request that sends the draft: the user's unsaved edit of the text is saved and a
    // newer text the draft took meanwhile is shown; returns the text the draft holds. Throws
    // when the save fails.
    Task<QString> saveDraftTextFirst();
    Task<void> savePolishSourceSelection();
    Task<void> saveDraftTemplate();

    // --- Page actions ------------------------------------------------------------------------
    Task<void> deleteDraft();
    void openPublishChecklist();
    void copyPostTitle(const QString& title);
    // The app bar's warning text; none clears it.
    void setStatusError(std::optional<QString> text);

signals:
    // Any field changed; the view redraws.
    void changed();
    // The editor text changed by typing; the view redraws only what depends on it.
    void editorEdited();
    // A load (or another operation) set the field texts; the view copies them.
    void textsApplied();
    // The active post changed (before `changed`).
    void activePostChanged();
    // A draft of a post was loaded.
    void postDraftLoaded();
    void scopedSourcesChanged();

protected:
    // Watches the active post and starts the first load (without waiting); the page calls it
    // once its capabilities are in place.
    void start();

private:
    Task<void> loadOrCreateDraft();
    Task<QString> buildInitialDraftMarkdown(Post post);
    // Starts every write of a pending edit at once (without waiting for each other): the
    // draft text when a draft is loaded, every other field to the rows it was loaded from.
    void flushPendingEdits();
    void stopTimers();
    // The three post overrides the delayed saves and the flush write.
    Task<void> saveHumanizeStrictness(std::shared_ptr<ComposeConflictNotice> notice = nullptr);
    Task<void> saveStyleControlOverrides(std::shared_ptr<ComposeConflictNotice> notice = nullptr);
    Task<void> saveVoiceModeOverride(std::shared_ptr<ComposeConflictNotice> notice = nullptr);
    Task<void> savePostFields(ComposePostFields which, std::shared_ptr<ComposeConflictNotice> notice);
    // Starts the save of a field's edit now; its failure shows as the field's unsaved mark.
    template <typename T>
    Task<void> saveFieldNow(SavedField<T>& field, std::shared_ptr<ComposeConflictNotice> notice);
    std::shared_ptr<ComposeConflictNotice> conflictNotice() const;
    SavedField<ComposePostValue>& postField(ComposePostFields which)
    {
        return *postFields_[static_cast<std::size_t>(which)];
    }
    // The app bar tells while a field's value could not be saved; `shownElsewhere` runs when
    // another page changed the value the field shows.
    template <typename T>
    void markUnsaved(SavedField<T>& field, QString failureText, std::function<void()> shownElsewhere = {});
    // The instruction field's text as the rows give it, with what their holders hold that no
    // save has stored yet (typed here or on another page).
    QString instructionFromFields() const;
    // The field's `text` stores what `fromRows` shows.
    static bool sameInstruction(const QString& text, const QString& fromRows);
    // The instruction field shows `text` (when it does not mean it already).
    void showInstruction(const QString& text);
    // What a load showed: every field starts without an edit (but a route's template to store).
    void loadBases(const std::optional<Draft>& draft, const std::optional<Post>& post, bool storeTemplate);
    // The values of the loaded rows' holders that no save has stored yet.
    void showHeldEdits(const std::optional<Post>& post);
    // A newer row reaches the fields that hold no unsaved edit.
    void followDraftRow(const Draft& row);
    void followPost(const Post& post);
    void followDraftText(const QString& rowText);
    // The editor's text as typed reaches its saves; a text taken back to what the draft had
    // shows the draft's text when it has changed meanwhile.
    void syncEditorEdit();
    void followInstruction();
    // What the page shows reaches the fields' saves; a value taken back to what the row had
    // shows the row's newer value.
    void syncInstructionEdit();
    void syncExclusionsEdit();
    void syncPostEdit(ComposePostFields which);
    void syncHumanizeEdit();
    // Shows one group of the post's columns as `fromRow` holds them; true when the voice modes
    // text changed.
    bool showPostFields(ComposePostFields which, const ComposeScreenState& fromRow);
    void setStyleProfile(const StyleProfile& profile);
    // The active post's profile read again without its result; a failed read keeps the last.
    Task<void> refreshStyleProfile();
    void clearRefreshedTagSuggestions();
    void onEditorChanged();
    void onPolishInstructionChanged();
    void onActivePost(const std::optional<Post>& post);
    // The scope's post becomes the page's (a reload follows when it is another).
    void showScopePost(const std::optional<Post>& post);
    // The scope moved off the loaded post without the user choosing another: its row decides
    // whether the page stays (see shownPostFate). Only the newest check counts.
    Task<void> checkShownPost(QString postId, ScopeSelection at, int check);
    void markPostDeleted();
    // The deleted post is back ("Keep mine" over its delete): the page takes typing for it again.
    void revivePost(const Post& row);
    // The reload trigger of the active post, checked after every change of the state.
    void checkActivePostReload();
    void startReload();
    void watchDraft();
    void onScopedSources(const AsyncValue<std::vector<SourceItem>>& value);
    // Reads the style profile again once a load has ended on another post.
    void checkStyleProfilePost();
    void clearStatusErrorIf(const QString& text);
    void dispose();

    ProviderContainer& ref_;
    ComposeRouteArgs route_;
    ComposePageServices services_;
    ComposeScreenState state_;
    std::shared_ptr<DraftRepo> draftRepo_;
    std::shared_ptr<PostRepo> postRepo_;
    // The page's own flush joins the quit before its five saves, so it runs first.
    QuitCoordinator::Membership quit_;
    std::function<void()> handHeldTyping_;
    std::array<std::unique_ptr<Debouncer>, 5> timers_;
    std::optional<Post> activePost_;
    std::optional<Draft> draftRow_;
    AsyncValue<std::vector<Variant>> variants_ = AsyncValue<std::vector<Variant>>::loading();
    std::optional<StyleProfile> styleProfile_;
    // The post whose profile was last asked for; none before the first ask.
    std::optional<std::optional<QString>> styleProfilePostId_;
    std::optional<std::vector<SourceItem>> scopedSources_;
    bool scopedSourcesLoading_ = true;
    std::optional<QString> scopedSourcesError_;
    Subscription scopedSourcesSub_;
    Subscription activePostSub_;
    // The deleted post's own row, watched for its return.
    Subscription postRowSub_;
    Subscription draftRowSub_;
    Subscription variantsSub_;
    std::optional<QString> watchedDraftId_;
    // Each field's value is held by the device's holder of that field of the row the page
    // shows (the draft's text by the draft, a post column by the post): a value not stored
    // yet outlives the page, is tried again and is written at quit or kept for the next start.
    std::shared_ptr<ComposeSaveNotices> notices_;
    std::unique_ptr<SavedField<QString>> editor_;
    // Shared with every other page that edits the post's humanize strength.
    std::unique_ptr<SavedField<double>> humanize_;
    // The instruction goes to the post and to the draft; the post's is held with the notes of
    // the guided Style step.
    std::unique_ptr<SavedField<QString>> postInstruction_;
    std::unique_ptr<SavedField<QString>> draftInstruction_;
    // The instruction's rows as last seen (the post's and the draft's).
    ComposeInstructionRows instructionRows_;
    // The field's text is being handed to both rows: what they show meanwhile is half of it.
    bool syncingInstruction_ = false;
    std::unique_ptr<SavedField<ComposeExclusionsValue>> exclusions_;
    // The post's other column groups (none for humanize, held by `humanize_`).
    std::array<std::unique_ptr<SavedField<ComposePostValue>>, 4> postFields_;
    // The loaded post's row as last seen.
    std::optional<Post> loadedPost_;
    bool reloadQueued_ = false;
    int shownPostCheck_ = 0;
    // The route's draft is the one to load; no longer once another post has been picked.
    bool routeDraftWanted_ = true;
    bool disposed_ = false;
    // The page deletes its own draft: the row going away is no news, and its text is not kept.
    bool deletingOwnDraft_ = false;
};

} // namespace corvanta
