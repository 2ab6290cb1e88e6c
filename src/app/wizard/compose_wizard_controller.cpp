/*
 * Keeps the state behind the compose wizard page (the shown post, its title, the step, whether its
 * draft has versions) and emits changed() when it moves. Provider listeners feed it: a post passes
 * through onPost() to showPost(), which loads title and step and then looks up the draft. When the
 * scope drops the shown post without a choice, the page keeps it until a stored read tells whether
 * it moved or was deleted. The two checks that read stored posts carry a number, and a result with
 * an outdated number is dropped.
 */
#include "wizard/compose_wizard_controller.h"
#include "core/transient_message_host.h"

#include "compose/compose_post_starter.h"
#include "config/app_providers.h"
#include "core/text.h"
#include "data/repos/draft_repo.h"
#include "data/repos/held_post_fields.h"
#include "data/repos/post_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/repository_providers.h"
#include "data/repos/shown_post.h"
#include "data/repos/stream_providers.h"
#include "logging/user_error_log.h"
#include "platform/preferences_store.h"

#include <QPointer>
#include <QUrl>

namespace corvanta {

namespace {

constexpr int kTitleDelayMs = 600;

} // namespace

// title_ is built from posts_ and deps_, so both must be declared before it in the class.
ComposeWizardController::ComposeWizardController(
    ProviderContainer& ref, std::optional<QString> draftId, Deps deps, QObject* parent)
    : QObject(parent), ref_(ref), deps_(std::move(deps)), posts_(ref.read(postRepoProvider)),
      title_(*ref.read(heldEditsProvider), QStringLiteral("wizard title"), kTitleDelayMs,
          heldPostTitle(posts_, deps_.showMessage), deps_.timers)
{
    title_.onUnsavedChanged([this] { emit changed(); });
    if (draftId && !trimText(*draftId).isEmpty()) {
        // Nothing is listened to until the draft is resolved, so the page does not first show the
        // post that was active before.
        resolving_ = true;
        runDetached(resolveDraft(*draftId));
    } else {
        startWatching();
    }
}

ComposeWizardController::~ComposeWizardController()
{
    // Hands on a title still waiting out its delay, so closing the page right after typing does
    // not lose it.
    title_.flush();
}

// Resolving wins over everything, then a shown post. A chosen id without its post counts as being
// created until checkAwaitedPost() finds it unreachable: with "p7" marked so the page reports
// noPost, but choosing "p8" next gives creatingPost again, as the mark holds one id only.
ComposeWizardController::Body ComposeWizardController::body() const
{
    if (resolving_)
        return Body::resolving;
    if (post_)
        return Body::post;
    return activePostId_ && !activePostId_->isEmpty() && activePostId_ != unreachablePostId_ ? Body::creatingPost
                                                                                             : Body::noPost;
}

Task<void> ComposeWizardController::resolveDraft(QString draftId)
{
    // The controller can be destroyed during any co_await below, so self is tested after each one
    // before a member is touched. The id is taken by value because the coroutine outlives the
    // constructor's argument.
    QPointer<ComposeWizardController> self(this);
    auto drafts = ref_.read(draftRepoProvider);
    auto posts = ref_.read(postRepoProvider);
    try {
        auto readDraft = drafts->getDraftById(draftId);
        const auto draft = co_await readDraft;
        if (!self)
            co_return;
        if (draft && draft->postId && !draft->postId->isEmpty()) {
            auto readPost = posts->getPostById(*draft->postId);
            const auto post = co_await readPost;
            if (!self)
                co_return;
            if (post) {
                // Chosen before startWatching(), so the listeners start with this post selected. A
                // draft without a stored post leaves the selection as it was.
                if (post->projectId && !post->projectId->isEmpty())
                    setActivePostSelection(ref_, post->id, *post->projectId);
                else
                    ref_.set(activePostIdProvider, std::optional<QString>(post->id));
            }
        }
    } catch (...) {
        // A failed read must end the resolving state too, or the page would stay in it with no
        // listeners.
        if (self) {
            self->resolving_ = false;
            self->startWatching();
        }
        throw;
    }
    resolving_ = false;
    startWatching();
}

// Runs once per controller: from the constructor, or when resolveDraft() ends, whether it
// succeeded or failed.
void ComposeWizardController::startWatching()
{
    QPointer<ComposeWizardController> self(this);
    postIdSub_ = ref_.listen(activePostIdProvider, [self](const auto&, const std::optional<QString>& id) {
        if (!self)
            return;
        self->activePostId_ = id;
        // A post chosen while a deleted one is shown: the page goes to it.
        if (self->postDeleted_ && id && !id->isEmpty() && id != self->lastShownPostId_) {
            // If the chosen post is not loaded yet, onPost() leaves the deleted one on the page
            // until postSub_ brings the new one.
            self->onPost(self->ref_.read(activePostProvider));
            return;
        }
        self->checkAwaitedPost();
        emit self->changed();
    });
    // The awaited post may be reachable from one project and not from another, so its verdict is
    // taken again.
    projectIdSub_ = ref_.listen(activeProjectIdProvider, [self](const auto&, const std::optional<QString>&) {
        if (self)
            self->checkAwaitedPost();
    });
    draftsSub_ = ref_.listen(draftsStreamProvider, [self](const auto&, const AsyncValue<std::vector<Draft>>&) {
        if (self)
            self->onDrafts();
    });
    postSub_ = ref_.listen(activePostProvider, [self](const auto&, const std::optional<Post>& post) {
        if (self)
            self->onPost(post);
    });
}

// Tells a choice from a drift. With A shown, B arriving while the scope's post id is B was chosen
// and is shown at once; an empty value, or B while the id is still A, leaves A in place and starts
// a check.
void ComposeWizardController::onPost(const std::optional<Post>& post)
{
    const bool another = post_ && (!post || post->id != post_->id);
    if (another) {
        const ScopeSelection at = currentScopeSelection(ref_);
        if (!post || at.postId != post->id) {
            // The scope stands in another post for the one shown, which nobody chose away from
            // (a pull may have deleted its row or moved it to another project): the page keeps
            // it until its row tells which.
            if (!postDeleted_)
                runDetached(checkShownPost(post_->id, at, ++goneCheck_));
            return;
        }
    }
    // Outdates a running check, which could otherwise mark the page's post as deleted after this
    // one is shown.
    ++goneCheck_;
    postDeleted_ = false;
    showPost(post);
}

Task<void> ComposeWizardController::checkShownPost(QString postId, ScopeSelection at, int check)
{
    QPointer<ComposeWizardController> self(this);
    auto read = posts_->getPostById(postId);
    const std::optional<Post> stored = co_await read;
    if (!self || check != goneCheck_)
        co_return;
    switch (shownPostFate(postId, stored, at)) {
    case ShownPostFate::followScope:
        showPost(ref_.read(activePostProvider));
        co_return;
    case ShownPostFate::stays:
        // Moved to another project: the scope goes along, and brings the post back to the page.
        followShownPostToItsProject(ref_, *stored, at);
        co_return;
    case ShownPostFate::deleted:
        break;
    }
    // post_ stays set, so body() still reports a post, while onTitleChanged() takes no more edits.
    postDeleted_ = true;
    // A title typed for it goes to its holder now, not when the page closes.
    title_.flush();
    postRowSub_ = watchDeletedPostRow(ref_, postId, [self](const Post& row) {
        if (self)
            self->revivePost(row);
    });
    emit changed();
}

void ComposeWizardController::revivePost(const Post& row)
{
    // A row can arrive after the page has moved on; it counts only for the deleted post still
    // shown.
    if (!postDeleted_ || !post_ || row.id != post_->id)
        return;
    if (scopeLeftDeletedPost(ref_, *post_, row)) {
        leaveDeletedPost();
        return;
    }
    // Cleared before the scope moves back, so a listener that runs because of it sees an ordinary
    // shown post.
    postDeleted_ = false;
    ++goneCheck_;
    showPost(row);
    bringScopeBackToShownPost(ref_, row);
}

void ComposeWizardController::leaveDeletedPost()
{
    if (!postDeleted_)
        return;
    postDeleted_ = false;
    ++goneCheck_;
    // Goes straight to showPost(): onPost() would hold on to the deleted post when the scope has
    // none.
    showPost(ref_.read(activePostProvider));
}

void ComposeWizardController::showPost(const std::optional<Post>& post)
{
    post_ = post;
    // Compared with the last post shown, not with post_: if A gives way to no post and then
    // returns, its title and step are not loaded again.
    if (post && post->id != lastShownPostId_) {
        lastShownPostId_ = post->id;
        title_.load(post->id, post->title);
        // A title typed earlier and not stored yet is what the field shows.
        showTitle(title_.shown());
        restoreLastStep(post->id);
    } else if (post) {
        // A newer row of the same post changes the field only when follow() returns a title.
        if (const auto row = title_.follow(post->title))
            showTitle(*row);
    }
    checkAwaitedPost();
    onDrafts();
    emit changed();
}

void ComposeWizardController::checkAwaitedPost()
{
    // Counted up even when there is nothing to check: if check 4 is still reading when the post
    // arrives, the count becomes 5 and the late answer is ignored.
    ++awaitedPostCheck_;
    if (post_ || !activePostId_ || activePostId_->isEmpty())
        return;
    runDetached(checkAwaitedPost(*activePostId_, awaitedPostCheck_));
}

// A post that is being created is stored before it is chosen, so one read tells whether the
// post list will bring it; only the newest check counts.
Task<void> ComposeWizardController::checkAwaitedPost(QString postId, int check)
{
    QPointer<ComposeWizardController> self(this);
    auto read = ref_.read(postRepoProvider)->getPostById(postId);
    const std::optional<Post> stored = co_await read;
    if (!self || check != awaitedPostCheck_)
        co_return;
    const std::optional<Project> shown = ref_.read(activeProjectProvider);
    const bool arrives = activePostCanArrive(
        stored, ref_.read(activeProjectIdProvider), shown ? std::optional<QString>(shown->id) : std::nullopt);
    const std::optional<QString> unreachable = arrives ? std::nullopt : std::optional<QString>(postId);
    if (unreachable == unreachablePostId_)
        co_return;
    unreachablePostId_ = unreachable;
    emit changed();
}

// Runs on each drafts update and from showPost(), after post_ is set. Until the drafts stream has
// a value, the post counts as having no draft.
void ComposeWizardController::onDrafts()
{
    std::optional<Draft> draft;
    if (post_) {
        const auto drafts = ref_.read(draftsStreamProvider);
        if (const auto* list = drafts.valueOrNull())
            draft = draftOfPost(*list, post_->id);
    }
    const std::optional<QString> draftId = draft ? std::optional<QString>(draft->id) : std::nullopt;
    // Without this, each drafts update would reopen the variants listener and reset hasVersions_.
    if (draftId == draftIdShown_)
        return;
    draftIdShown_ = draftId;
    // The old draft's variants must not set the flag for the new one.
    variantsSub_.close();
    const bool had = hasVersions_;
    hasVersions_ = false;
    if (draftId) {
        QPointer<ComposeWizardController> self(this);
        variantsSub_ = ref_.listen(
            draftVariantsStreamProvider(*draftId), [self](const auto&, const AsyncValue<std::vector<Variant>>& value) {
                if (!self)
                    return;
                const bool next = hasVersionText(value.valueOr({}));
                if (next != self->hasVersions_) {
                    self->hasVersions_ = next;
                    emit self->changed();
                }
            });
    }
    if (had != hasVersions_)
        emit changed();
}

PreferencesStore& ComposeWizardController::prefs()
{
    // A store given in deps_ wins; otherwise it is read at first use and kept. Both callers do
    // this inside a try, so a failure costs only the remembered step.
    if (!deps_.prefs)
        deps_.prefs = ref_.read(preferencesStoreProvider);
    return *deps_.prefs;
}

void ComposeWizardController::restoreLastStep(const QString& postId)
{
    std::optional<int> step;
    try {
        step = restorableStep(prefs().getInt(v2LastStepPrefKey(postId)));
    } catch (...) {
        return; // an unreadable preference leaves the page as it is
    }
    if (!step)
        return;
    currentStep_ = *step;
    // Only ever raised here and in go(): moving from step 2 back to 1 leaves it at 2.
    highestStep_ = std::max(highestStep_, *step);
    emit stepRequested(*step, false);
}

void ComposeWizardController::go(int step)
{
    if (step < 0 || step >= kComposeStepCount)
        return;
    currentStep_ = step;
    highestStep_ = std::max(highestStep_, step);
    if (post_) {
        try {
            prefs().setInt(v2LastStepPrefKey(post_->id), step);
        } catch (...) {
            // The move stands even when it cannot be remembered.
        }
    }
    emit stepRequested(step, true);
    emit changed();
}

void ComposeWizardController::next()
{
    if (currentStep_ < stepPublish)
        go(currentStep_ + 1);
}

void ComposeWizardController::showTitle(const QString& text)
{
    titleText_ = text;
    emit titleReset(titleText_);
}

void ComposeWizardController::onTitleChanged(const QString& text)
{
    if (postDeleted_)
        return;
    titleText_ = text;
    // Without a post there is nothing to save to; the text is only kept for openPlatform().
    if (!post_) {
        emit changed();
        return;
    }
    // Only the trimmed text is saved: after typing "Launch " the field keeps its space and the
    // title becomes "Launch".
    if (const auto row = title_.edit(trimText(text))) {
        // Taken back to the title it had: the field shows the one the post holds now.
        showTitle(*row);
    } else {
        title_.saveLater();
    }
    emit changed();
}

void ComposeWizardController::flushTitle()
{
    title_.flush();
}

Task<void> ComposeWizardController::startPost()
{
    // A second call while the first is still creating a post would create another.
    if (startingPost_)
        co_return;
    QPointer<ComposeWizardController> self(this);
    startingPost_ = true;
    emit changed();
    std::exception_ptr failure;
    try {
        auto start = ref_.read(composePostStarterProvider)->createFreshComposePost();
        co_await std::move(start);
    } catch (...) {
        // Kept until self is tested, because reporting it needs deps_.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    startingPost_ = false;
    if (failure)
        tellFailure(deps_, startPostFailureMessage(loggedUserErrorText(failure, QStringLiteral("wizard.start_post"))));
    emit changed();
}

Task<void> ComposeWizardController::openInClassicView()
{
    if (!post_)
        co_return;
    QPointer<ComposeWizardController> self(this);
    auto read = ref_.read(draftRepoProvider)->getLatestDraft(post_->id);
    const auto draft = co_await read;
    if (!self)
        co_return;
    // A post without a draft still opens, with an empty id.
    if (deps_.openClassic)
        deps_.openClassic(draft ? std::optional<QString>(draft->id) : std::nullopt);
}

Task<void> ComposeWizardController::confirmAndDeleteDraft()
{
    if (!post_)
        co_return;
    QPointer<ComposeWizardController> self(this);
    auto drafts = ref_.read(draftRepoProvider);
    auto read = drafts->getLatestDraft(post_->id);
    const auto draft = co_await read;
    if (!self || !draft)
        co_return;
    // The draft was picked before asking, so the one deleted is the one asked about, even if the
    // page has since moved to another post. The callback is called untested and must be set.
    auto ask = deps_.confirmDeleteDraft();
    const bool confirmed = co_await ask;
    if (!self || !confirmed)
        co_return;
    auto remove = drafts->deleteDraftById(draft->id);
    co_await remove;
    if (!self)
        co_return;
    // Set directly because go() cannot lower highestStep_.
    currentStep_ = stepTopic;
    highestStep_ = stepTopic;
    emit stepRequested(stepTopic, false);
    emit changed();
}

void ComposeWizardController::openTune()
{
    // Asks the scope instead of post_, so a deleted post that is merely kept on the page does not
    // open it.
    const auto post = ref_.read(activePostProvider);
    if (!post) {
        if (deps_.showMessage)
            deps_.showMessage(QStringLiteral("Pick a post first."));
        return;
    }
    if (deps_.openTune)
        deps_.openTune(currentStep_, *post);
}

void ComposeWizardController::openPlatform(const Variant& variant)
{
    // Comes first, so a title still waiting to be saved is handed on before the platform view
    // opens.
    flushTitle();
    if (deps_.openPlatform)
        deps_.openPlatform(variant, currentPublishTitle(titleText_, post_));
}

} // namespace corvanta
