/*
 * Works out the project and post a scope card shows, and the id writes that bring the stored scope
 * in line with them. recompute reads the providers anew, builds a whole PostScopeView, replaces
 * the old one and emits changed. settleScope is the separate second step: it compares the view
 * with the stored ids through scopeWritesFor and applies the difference. The ids are among the
 * listened providers, so a change to them leads back to recompute.
 */
#include "sources/post_scope_header_controller.h"

#include "core/held_edits.h"
#include "core/text.h"
#include "data/normalizers/content_type_utils.h"
#include "data/repos/held_post_fields.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/stream_providers.h"

#include <QPointer>

namespace corvanta {

std::optional<Post> shownScopePost(const std::vector<Post>& posts, const std::optional<QString>& activePostId)
{
    if (posts.empty())
        return std::nullopt;
    if (activePostId)
        for (const Post& post : posts)
            if (post.id == *activePostId)
                return post;
    return posts.front();
}

std::vector<ScopeWrite> scopeWritesFor(const PostScopeView& view, const std::optional<QString>& storedProjectId,
    const std::optional<QString>& storedPostId)
{
    std::vector<ScopeWrite> writes;
    // An unfinished or failed read must not replace the stored choice, so it asks for no writes.
    if (view.loading || view.failure)
        return writes;
    // An unset stored id differs from every shown one and is written too. With no shown project
    // the stored id is left alone.
    if (view.project && storedProjectId != view.project->id)
        writes.push_back({ScopeWrite::Kind::project, QString(), view.project->id});
    if (view.post && storedPostId != view.post->id) {
        // The shown project gives the id; without one the post's own project is used, and a blank
        // id leads to postOnly. With "p1" and "a" stored and "p1" and "b" shown, the only write is
        // postWithProject for "b" and "p1".
        const QString projectId = view.project ? view.project->id : trimText(view.post->projectId.value_or(QString()));
        if (!trimText(projectId).isEmpty())
            writes.push_back({ScopeWrite::Kind::postWithProject, view.post->id, projectId});
        else
            writes.push_back({ScopeWrite::Kind::postOnly, view.post->id, QString()});
    }
    return writes;
}

void applyScopeWrites(ProviderContainer& ref, const std::vector<ScopeWrite>& writes)
{
    for (const ScopeWrite& w : writes) {
        switch (w.kind) {
        case ScopeWrite::Kind::project:
            setActiveProjectSelection(ref, w.projectId);
            break;
        case ScopeWrite::Kind::postWithProject:
            setActivePostSelection(ref, w.postId, w.projectId);
            break;
        case ScopeWrite::Kind::postOnly:
            ref.set(activePostIdProvider, std::optional<QString>(w.postId));
            break;
        }
    }
}

QStringList postScopeChips(const Post& post)
{
    QStringList chips{
        QStringLiteral("type: ") + contentTypeDisplayLabel(post.contentType), QStringLiteral("status: ") + post.status};
    if (post.audience && !post.audience->isEmpty())
        chips.append(QStringLiteral("audience: ") + *post.audience);
    return chips;
}

PostScopeHeaderController::PostScopeHeaderController(ProviderContainer& ref, QObject* parent)
    : QObject(parent), ref_(ref)
{
    QPointer<PostScopeHeaderController> self(this);
    // The delivered value is ignored because the view combines several providers; each
    // announcement reads them all again.
    auto again = [self](const auto&, const auto&) {
        if (self)
            self->recompute();
    };
    subscriptions_.push_back(ref_.listen(projectsStreamProvider, again, false));
    subscriptions_.push_back(ref_.listen(scopedPostsStreamProvider, again, false));
    subscriptions_.push_back(ref_.listen(activeProjectIdProvider, again, false));
    subscriptions_.push_back(ref_.listen(activePostIdProvider, again, false));
    subscriptions_.push_back(ref_.listen(activeProjectProvider, again, false));
    subscriptions_.push_back(ref_.listen(activeProjectlessPostProvider, again, false));
    // A title typed elsewhere and not stored yet is the one the card lists.
    held_ = ref_.read(heldEditsProvider);
    connect(held_.get(), &HeldEdits::heldChanged, this, [this](const QString& key, const QString&) {
        if (isHeldPostTitle(key))
            recompute();
    });
    // Comes last because recompute uses held_ through showHeldTitles.
    recompute();
}

void PostScopeHeaderController::showHeldTitles(PostScopeView& view) const
{
    for (Post& post : view.posts)
        if (const auto title = heldPostTitleOf(*held_, post.id))
            post.title = *title;
}

void PostScopeHeaderController::recompute()
{
    const auto projects = ref_.read(projectsStreamProvider);
    const auto posts = ref_.read(scopedPostsStreamProvider);
    PostScopeView next;
    next.projects = projects.valueOr({});
    next.loading = projects.isLoading() || posts.isLoading();
    // When both lists fail, only the projects' error is shown.
    if (projects.hasError())
        next.failure = QStringLiteral("Failed loading projects: ") + projects.errorText();
    else if (posts.hasError())
        next.failure = QStringLiteral("Failed loading posts: ") + posts.errorText();
    // A failure ends the loading state, even if the other list is still being read.
    if (next.failure)
        next.loading = false;
    const auto projectless = ref_.read(activeProjectlessPostProvider);
    // Until the chosen post is read, the project's own posts would show, and be stored, instead.
    if (projectless.isLoading() && !next.failure)
        next.loading = true;
    // Two levels are tested: the pointer is null without a value, and the optional is empty when
    // the active post is not a projectless one. next.project stays unset here, so no project write
    // follows.
    if (const std::optional<Post>* alone = projectless.valueOrNull(); alone && *alone) {
        // A post of no project is in no project's list: shown alone, so settling keeps it.
        next.posts = {**alone};
        next.post = *alone;
    } else {
        next.project = ref_.read(activeProjectProvider);
        next.posts = posts.valueOr({});
        next.post = shownScopePost(next.posts, ref_.read(activePostIdProvider));
    }
    // The shown post was copied out of the list before this, so only the listed posts take the
    // held titles.
    showHeldTitles(next);
    view_ = std::move(next);
    emit changed();
}

std::vector<ScopeWrite> PostScopeHeaderController::pendingWrites() const
{
    // The stored ids are read at the call, not kept from recompute, so a change made since then is
    // compared as it now stands.
    return scopeWritesFor(view_, ref_.read(activeProjectIdProvider), ref_.read(activePostIdProvider));
}

void PostScopeHeaderController::settleScope()
{
    applyScopeWrites(ref_, pendingWrites());
}

} // namespace corvanta
