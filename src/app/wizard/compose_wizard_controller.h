#pragma once

#include "compose/compose_screen_rules.h"
#include "core/saved_field.h"
#include "wizard/followed_field.h"
#include "core/registry.h"
#include "core/task.h"
#include "data/repos/shown_post.h"
#include "data/db/tables/drafts_table.h"
#include "data/db/tables/posts_table.h"
#include "data/db/tables/variants_table.h"
#include "wizard/compose_wizard_rules.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace corvanta {

class PostRepo;
class PreferencesStore;

// The rules of the guided compose page without its widgets: which post it works on, the
// step shown and the highest one reached, the step remembered per post, the title field and
// its autosave, the bottom bar, the overflow actions and the hand-off to the tune sheet and
// the per-platform page. It reads only registry entries and writes only through repositories.
// The title field follows the post while it holds no unsaved edit (another device's title
// shows as soon as it is pulled) and saves only a changed title, over the one it showed.
class ComposeWizardController : public QObject {
    Q_OBJECT
public:
    // resolving: a draft id from the route is being made the active post's.
    enum class Body { resolving, noPost, creatingPost, post };

    // The page's notice while the post it shows is gone.
    static inline const QString kPostDeletedText = kComposePostDeletedText;

    struct Deps {
        // Null: the registry's preferences.
        std::shared_ptr<PreferencesStore> prefs;
        // Empty: Qt timers.
        OneShotTimerFactory timers;
        std::function<void(const QString& text)> showMessage;
        // A failure, shown ahead of ordinary messages (see tellFailure).
        std::function<void(const QString& text)> showFailure;
        // "Delete draft?": true to delete.
        std::function<Task<bool>()> confirmDeleteDraft;
        // Goes to a route (the classic compose view).
        // Pushes the classic compose page on the draft (none: the post has no draft).
        std::function<void(std::optional<QString> draftId)> openClassic;
        // Opens the tune sheet of a step for the post as it is now.
        std::function<void(int step, const Post& post)> openTune;
        // Opens the per-platform page of a version with the publish title.
        std::function<void(const Variant& variant, const QString& publishTitle)> openPlatform;
    };

    // `draftId` is the raw route value: when it names a draft of a post, that post becomes
    // the active one before the page shows it.
    ComposeWizardController(
        ProviderContainer& ref, std::optional<QString> draftId, Deps deps, QObject* parent = nullptr);
    ~ComposeWizardController() override;

    Body body() const;
    const std::optional<Post>& post() const { return post_; }
    int currentStep() const { return currentStep_; }
    int highestStep() const { return highestStep_; }
    const QString& titleText() const { return titleText_; }
    QString headerTitle() const { return composeHeaderTitle(titleText_, post_); }
    QString stepCaption() const { return composeStepCaption(currentStep_); }
    bool hasVersions() const { return hasVersions_; }
    BottomActions bottomActions() const { return bottomActionsFor(currentStep_, hasVersions_); }
    bool titleSavePending() const { return title_.saveWaiting(); }
    // A save of the title failed and the title typed is not stored yet (it is tried again).
    bool titleUnsaved() const { return title_.unsaved(); }
    // The post shown was deleted on another device: the page stays on it, and its steps take
    // no more input, until the user picks a post or moves on (leaveDeletedPost).
    bool postDeleted() const { return postDeleted_; }
    // From a deleted post to the post the scope holds now.
    void leaveDeletedPost();

    void go(int step);
    // "Next": the step after the current one, up to Publish.
    void next();
    // Every change of the title field, for the post shown.
    void onTitleChanged(const QString& text);
    // Saves a pending title now.
    void flushTitle();
    // The empty state's way on: the blank post "Start a post" on Home makes and chooses (one at
    // a time); the page then shows it. A failure is shown as a message.
    Task<void> startPost();
    bool startingPost() const { return startingPost_; }
    Task<void> openInClassicView();
    Task<void> confirmAndDeleteDraft();
    void openTune();
    void openPlatform(const Variant& variant);
    // Page writes flush when this page hides or closes.
    void flushWhenHidden(QObject* page) { title_.flushWhenHidden(page); }

signals:
    void changed();
    // The page area should show `step`: with the 220 ms move, or at once.
    void stepRequested(int step, bool animate);
    // A new post is shown: the title field takes its title.
    void titleReset(const QString& text);

private:
    Task<void> resolveDraft(QString draftId);
    void showTitle(const QString& text);
    void startWatching();
    void onPost(const std::optional<Post>& post);
    void showPost(const std::optional<Post>& post);
    // The scope moved off the post shown without the user choosing another: its row decides
    // (see shownPostFate). Only the newest check counts.
    Task<void> checkShownPost(QString postId, ScopeSelection at, int check);
    // The deleted post is back ("Keep mine" over its delete): the page takes input for it again.
    void revivePost(const Post& row);
    // While a chosen post is not shown: finds out whether the scope can still bring it.
    void checkAwaitedPost();
    Task<void> checkAwaitedPost(QString postId, int check);
    void onDrafts();
    void restoreLastStep(const QString& postId);
    PreferencesStore& prefs();

    ProviderContainer& ref_;
    Deps deps_;
    std::shared_ptr<PostRepo> posts_;
    bool resolving_ = false;
    bool startingPost_ = false;
    std::optional<Post> post_;
    std::optional<QString> activePostId_;
    // The chosen post that the scope will never bring (see activePostCanArrive).
    std::optional<QString> unreachablePostId_;
    int awaitedPostCheck_ = 0;
    int goneCheck_ = 0;
    bool postDeleted_ = false;
    std::optional<QString> lastShownPostId_;
    std::optional<QString> draftIdShown_;
    int currentStep_ = stepTopic;
    int highestStep_ = stepTopic;
    QString titleText_;
    bool hasVersions_ = false;
    // The title as stored (trimmed), for the post shown.
    SavedField<QString> title_;
    Subscription postSub_;
    // The deleted post's own row, watched for its return.
    Subscription postRowSub_;
    Subscription postIdSub_;
    Subscription projectIdSub_;
    Subscription draftsSub_;
    Subscription variantsSub_;
};

} // namespace corvanta
