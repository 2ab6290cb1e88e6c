/*
 * Keeps one View in step with the drafts, the active post and project, the sources and the style
 * profile. Provider callbacks update their field and call recompute(), which picks a draft,
 * requests a profile when the post changes and runs the rubric once that profile is there. The
 * profile is read in a detached coroutine that ends in another recompute(). The copy and open
 * actions work from the finished View, so what is copied belongs to the draft on screen.
 */
#include "publishing/publish_checklist_controller.h"

#include "compose/compose_entry.h"
#include "core/exception.h"
#include "core/text.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/repository_providers.h"
#include "data/repos/stream_providers.h"
#include "data/repos/style_profile_repo.h"
#include "logging/user_error_log.h"
#include "publishing/publish_checklist_rules.h"

#include <QPointer>

namespace corvanta {

PublishChecklistController::PublishChecklistController(
    ProviderContainer& ref, std::optional<QString> routeDraftId, Deps deps, QObject* parent)
    : QObject(parent), ref_(ref), deps_(std::move(deps))
{
    // A blank route id counts as none. The id is set before the subscriptions below, so the first
    // recompute() already prefers the routed draft.
    if (routeDraftId && !isBlank(*routeDraftId))
        selectedId_ = trimText(*routeDraftId);
    QPointer<PublishChecklistController> self(this);
    postSub_ = ref_.listen(activePostProvider, [self](const auto&, const std::optional<Post>& post) {
        if (!self)
            return;
        self->activePost_ = post;
        self->recompute();
    });
    projectSub_ = ref_.listen(activeProjectProvider, [self](const auto&, const std::optional<Project>& project) {
        if (!self)
            return;
        self->activeProject_ = project;
        self->recompute();
    });
    sourcesSub_ = ref_.listen(
        scopedSourceItemsStreamProvider, [self](const auto&, const AsyncValue<std::vector<SourceItem>>& value) {
            if (!self)
                return;
            self->sources_ = value;
            self->recompute();
        });
    // An edited profile (its banned phrases) is read again for the same post.
    profilesSub_ = ref_.listen(
        styleProfilesStreamProvider,
        [self](const auto&, const AsyncValue<std::vector<StyleProfile>>& value) {
            if (!self || !value.hasValue() || !self->profilePostId_)
                return;
            // For a draft with a post id, forgetting the last request makes recompute() see a
            // different post and read the profile again.
            self->profilePostId_.reset();
            self->recompute();
        },
        false);
    followDrafts();
}

void PublishChecklistController::followDrafts()
{
    QPointer<PublishChecklistController> self(this);
    const auto onDrafts = [self](const auto&, const AsyncValue<std::vector<Draft>>& value) {
        if (!self)
            return;
        self->drafts_ = value;
        self->recompute();
    };
    // Reset before listen(), so drafts of the former scope are dropped at once and a value
    // delivered during the call is not overwritten.
    drafts_ = AsyncValue<std::vector<Draft>>::loading();
    draftsSub_ =
        allPosts_ ? ref_.listen(allDraftsStreamProvider, onDrafts) : ref_.listen(scopedDraftsStreamProvider, onDrafts);
}

void PublishChecklistController::recompute()
{
    View v;
    v.project = activeProject_;
    v.activePost = activePost_;
    v.allPosts = allPosts_;
    if (drafts_.hasError()) {
        v.body = View::Body::draftsError;
        v.error = QStringLiteral("Failed loading drafts: ") + drafts_.errorText();
    } else if (!drafts_.hasValue()) {
        v.body = View::Body::loadingDrafts;
    } else {
        v.drafts = *drafts_.valueOrNull();
        const Draft* chosen = chooseChecklistDraft(v.drafts, selectedId_);
        if (!chosen) {
            v.body = View::Body::noDrafts;
        } else {
            v.draft = *chosen;
            // An unlinked draft borrows the active post's profile; a linked one uses its own
            // post's, whichever post is active.
            const std::optional<QString> postId =
                chosen->postId ? chosen->postId : (activePost_ ? std::optional(activePost_->id) : std::nullopt);
            if (profilePostId_ != std::optional(postId))
                loadProfileFor(postId);
            // Tested first because a failed read also leaves profile_ empty, which would otherwise
            // show as loading.
            if (profileError_) {
                v.body = View::Body::profileError;
                v.error = QStringLiteral("Failed loading style profile: ") + *profileError_;
            } else if (profileLoading_ || !profile_) {
                v.body = View::Body::loadingProfile;
            } else {
                v.body = View::Body::checklist;
                if (!allPosts_ && sources_.hasValue())
                    v.scopedSourceCount = int(sources_.valueOrNull()->size());
                v.checks = evaluateChecklist(*chosen, activePost_, profile_->bannedPhrases, v.scopedSourceCount);
                v.passed = passedCount(v.checks);
                v.total = int(v.checks.size());
            }
        }
    }
    // The view is complete before the signal, since slots read it through view().
    view_ = std::move(v);
    emit changed();
}

void PublishChecklistController::loadProfileFor(std::optional<QString> postId)
{
    profilePostId_ = postId;
    // A profile read again for the same post keeps the checklist on screen meanwhile.
    if (!profile_ || heldProfilePost_ != std::optional(postId))
        profileLoading_ = true;
    profileError_.reset();
    // The raised generation outdates a read still under way: if post A's read is number 1 and post
    // B's number 2, A's late answer finds 2 and is dropped.
    runDetached(fetchProfile(std::move(postId), ++profileGeneration_));
}

Task<void> PublishChecklistController::fetchProfile(std::optional<QString> postId, int generation)
{
    QPointer<PublishChecklistController> self(this);
    // ref_ is reached through the controller, so the repository is fetched before the first
    // co_await, after which the controller may be gone.
    const auto repo = ref_.read(styleProfileRepoProvider);
    std::optional<StyleProfile> profile;
    std::optional<QString> error;
    try {
        auto read = repo->getProfileForPostId(postId);
        profile = co_await read;
    } catch (...) {
        error = loggedUserErrorText(std::current_exception(), QStringLiteral("publish_checklist.style_profile"));
    }
    if (!self || generation != self->profileGeneration_)
        co_return;
    self->profileLoading_ = false;
    self->profile_ = profile;
    self->heldProfilePost_ = postId;
    self->profileError_ = error;
    self->recompute();
}

// The id is stored even when it is not listed; chooseChecklistDraft() falls back to the first
// draft until one with that id turns up.
void PublishChecklistController::selectDraft(const std::optional<QString>& draftId)
{
    if (!draftId)
        return;
    selectedId_ = draftId;
    recompute();
}

void PublishChecklistController::setAllPosts(bool on)
{
    if (allPosts_ == on)
        return;
    allPosts_ = on;
    selectedId_.reset();
    followDrafts();
    recompute();
}

void PublishChecklistController::openInCompose()
{
    if (view_.draft && deps_.go)
        deps_.go(composeDraftRoute(view_.draft->id));
}

void PublishChecklistController::openCompose()
{
    if (deps_.go)
        deps_.go(QStringLiteral("/compose"));
}

void PublishChecklistController::copyReport()
{
    // view_.draft is already set while the profile loads or has failed, when checks is empty, so
    // without the body test the report would score 0/0.
    if (!view_.draft || view_.body != View::Body::checklist)
        return;
    deps_.copyText(checklistReportText(*view_.draft, view_.checks, deps_.clock->now()));
    deps_.showMessage(QStringLiteral("Checklist report copied"));
}

void PublishChecklistController::copyRevisionPrompt()
{
    if (!view_.draft || view_.body != View::Body::checklist || !profile_)
        return;
    std::vector<SourceItem> sources;
    // Sources are passed under the same condition that gives scopedSourceCount its value, so the
    // prompt's sources and count agree.
    if (!allPosts_ && sources_.hasValue())
        sources = *sources_.valueOrNull();
    deps_.copyText(checklistRevisionPrompt(
        *view_.draft, profile_->bannedPhrases, profile_->voiceName, view_.checks, sources, view_.scopedSourceCount));
    deps_.showMessage(revisionPromptCopiedMessage(view_.checks));
}

} // namespace corvanta
