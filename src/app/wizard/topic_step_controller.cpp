/*
 * Turns the current post, the project list and the source list into the Topic step's titles, tags
 * and writes. The listeners and setPost() store new values and emit changed(), and the getters
 * compute from what is stored at that moment. An auto-draft run reads the current text, asks
 * before replacing words, has new text written and stores it only over the text it started from.
 * If that store throws while the shared HeldEdits still holds the text, a watcher takes over until
 * it is written or replaced. Both coroutines check a guarded pointer after waiting, before they
 * touch members.
 */
#include "wizard/topic_step_controller.h"

#include "core/exception.h"
#include "core/held_edits.h"
#include "core/text.h"
#include "data/repos/draft_repo.h"
#include "data/repos/held_post_fields.h"
#include "data/repos/post_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/repository_providers.h"
#include "data/repos/stream_providers.h"
#include "wizard/compose_wizard_rules.h"
#include "wizard/source_rules.h"
#include "wizard/topic_rules.h"
#include "wizard/wizard_providers.h"
#include "writing/humanize_service.h"
#include "writing/post_tag_suggestions.h"
#include "writing/writing_providers.h"

#include <QPointer>

namespace corvanta {

// The busy guard reports through changed() too, so a view that reads autoDraftRunning() needs no
// second signal.
TopicStepController::TopicStepController(ProviderContainer& ref, Deps deps, QObject* parent)
    : QObject(parent), ref_(ref), deps_(std::move(deps)), autoDraft_([this](bool) { emit changed(); })
{
    QPointer<TopicStepController> self(this);
    projectsSub_ = ref_.listen(projectsStreamProvider, [self](const auto&, const AsyncValue<std::vector<Project>>& v) {
        if (!self)
            return;
        self->projects_ = v.valueOr({});
        emit self->changed();
    });
    sourcesSub_ =
        ref_.listen(v2PolishSourcesProvider, [self](const auto&, const AsyncValue<std::vector<SourceItem>>& v) {
            if (!self)
                return;
            // An error counts as no sources at all, whatever the value may still carry, so tags
            // and the auto-draft then work from the title alone.
            self->sources_ = v.hasError() ? std::vector<SourceItem>() : v.valueOr({});
            emit self->changed();
        });
    // Keeps the recent drafts live for the exclusions the auto-draft reads.
    draftsSub_ = ref_.listen(draftsStreamProvider, [](const auto&, const auto&) {});
}

void TopicStepController::setPost(const Post& post)
{
    // An equal post is dropped here, so setting the same post again causes no signal.
    if (post_ == post)
        return;
    post_ = post;
    emit changed();
}

QString TopicStepController::projectTitle() const
{
    return projectRowTitle(post_ ? projectOfPost(*post_, projects_) : std::nullopt);
}

QString TopicStepController::projectSubtitle() const
{
    return projectRowSubtitle(projects_.size());
}

Task<void> TopicStepController::applyProject(std::optional<QString> projectId)
{
    if (!post_)
        co_return;
    QPointer<TopicStepController> self(this);
    auto posts = ref_.read(postRepoProvider);
    ProviderContainer* ref = &ref_;
    // Only the project, over the one the step showed: the rest of the post may have changed on
    // another device since.
    PostsCompanion base;
    base.projectId = post_->projectId;
    PostsCompanion edit;
    edit.projectId = repo::trimmedOrNull(projectId);
    auto write = posts->saveEdit(post_->id, base, edit);
    const repo::EditOutcome outcome = co_await write;
    // A post that is no longer found leaves the active project as it was.
    if (!self || !outcome.found)
        co_return;
    ref->set(activeProjectIdProvider, projectId);
}

QStringList TopicStepController::tags() const
{
    if (!post_)
        return {};
    // Computed anew on each call, so the result follows the post and sources without a cache to
    // clear.
    return suggestPostTags(*post_, QList<SourceItem>(sources_.begin(), sources_.end()));
}

void TopicStepController::copyOne(const QString& tag)
{
    if (deps_.copyText)
        deps_.copyText(tag);
    if (deps_.showMessage)
        deps_.showMessage(QStringLiteral("Copied ") + tag);
}

void TopicStepController::copyAll()
{
    const QStringList all = tags();
    if (all.isEmpty())
        return;
    if (deps_.copyText)
        deps_.copyText(suggestedPostTagsClipboardText(all));
    if (deps_.showMessage)
        deps_.showMessage(copiedTagsMessage(all));
}

// A run with a title ends with a saved message, a message that other text was kept,
// autoDraftError_, or the held notice. It ends silently when the user declines or the controller
// goes away.
Task<void> TopicStepController::runAutoDraft()
{
    if (!post_ || autoDraft_.isBusy())
        co_return;
    // A copy, because setPost() may change post_ while the run waits; the whole run stays on the
    // post it began with.
    const Post post = *post_;
    if (trimText(post.title).isEmpty()) {
        if (deps_.showMessage)
            deps_.showMessage(QStringLiteral("Add a title first — that's the seed."));
        co_return;
    }
    // The lease lives in the coroutine frame, so it covers the run to whichever return ends it.
    auto lease = autoDraft_.tryAcquire();
    if (!lease)
        co_return;
    QPointer<TopicStepController> self(this);
    autoDraftError_.reset();
    // The watcher of an earlier run goes first; otherwise its notice and its saved message could
    // appear during this run.
    stopWatchingHeld();
    emit changed();
    // Sources and exclusions are fixed before the first wait, so later changes to them do not
    // affect this text.
    const auto included = includedSources(sources_, excludedForPostRead(ref_, post.id));
    auto humanize = ref_.read(humanizeServiceProvider);
    auto drafts = ref_.read(draftRepoProvider);
    const std::shared_ptr<HeldEdits> holder = ref_.read(heldEditsProvider);
    const HeldTell tell = heldConflictTell(ref_);
    // Copied into the frame so that the callable survives the controller while its question is
    // open.
    const auto confirmReplace = deps_.confirmReplace;
    QString markdown;
    bool stored = true;
    std::optional<QString> targetId;
    try {
        // The text the draft shows now (typed on the compose page and not stored yet, or the
        // row's): the new one is stored only over it.
        auto readStart = drafts->getLatestDraft(post.id);
        const auto start = co_await readStart;
        if (!self)
            co_return;
        // Held text wins over the row. With "A" in the row and "AB" typed but not stored, asked is
        // "AB", and the new text replaces only "AB". Without a draft it is empty.
        const QString asked =
            start ? heldDraftTextOf(*holder, start->id).value_or(start->canonicalMarkdown) : QString();
        // Written words are replaced only when the user says so.
        if (!trimText(asked).isEmpty()) {
            bool replace = false;
            if (confirmReplace) {
                auto ask = confirmReplace();
                replace = co_await ask;
            }
            if (!self || !replace)
                co_return;
        }
        // From here to the end of the try block only locals are used, so closing the page does not
        // keep the finished text from being stored.
        auto polish = humanize->polishText(post, post.title, included);
        markdown = co_await polish;
        // A draft made meanwhile (the Source step makes empty ones) counts as started empty.
        auto readTarget = start ? drafts->getDraftById(start->id) : drafts->getLatestDraft(post.id);
        // Looked up by id when the run began with a draft, so a newer draft of the same post is
        // not taken for it.
        const auto target = co_await readTarget;
        if (target) {
            // Set before the store, because the catch block needs it to find the held text; a
            // failure before this point leaves it empty and is shown as an error.
            targetId = target->id;
            noteDraftPlace(*holder, *target);
            // Through the draft's holder, the one the compose page saves its text with: a text
            // held there goes no more over this one.
            auto store = storeHeldOver(*holder, QStringLiteral("auto-draft"), heldDraftText(drafts, tell), target->id,
                target->canonicalMarkdown, asked, markdown);
            stored = co_await store;
        } else if (start) {
            // Deleted meanwhile.
            stored = false;
        } else {
            auto create = drafts->createDraft(markdown, post.contentType, post.id);
            co_await create;
        }
    } catch (...) {
        if (!self)
            co_return;
        // Not stored yet but held: the draft's holder writes it once the database takes it.
        if (targetId && heldDraftTextOf(*holder, *targetId) == markdown) {
            self->watchHeldAutoDraft(holder, *targetId, markdown, std::current_exception());
        } else {
            self->autoDraftError_ =
                wizardFailureText(std::current_exception(), QStringLiteral("wizard.topic.auto_draft"));
        }
        emit self->changed();
        co_return;
    }
    if (!self)
        co_return;
    if (!stored) {
        if (deps_.showMessage)
            deps_.showMessage(autoDraftNewerTextKeptMessage());
        co_return;
    }
    if (deps_.showMessage)
        deps_.showMessage(autoDraftSavedMessage(markdown));
}

// Shows the held notice and waits for the draft's held text to differ from this one. No held text
// means it was written and brings the saved message; other held words just end the notice.
void TopicStepController::watchHeldAutoDraft(
    const std::shared_ptr<HeldEdits>& holder, const QString& draftId, const QString& markdown, std::exception_ptr cause)
{
    stopWatchingHeld();
    autoDraftHeld_ = autoDraftHeldMessage(markdown, cause);
    heldDraftId_ = draftId;
    heldMarkdown_ = markdown;
    // Weak, because the connection belongs to the holder: a shared pointer in its own slot would
    // keep the holder alive.
    const std::weak_ptr<HeldEdits> weak = holder;
    heldWatch_ =
        connect(holder.get(), &HeldEdits::heldChanged, this, [this, weak](const QString&, const QString& rowId) {
            const auto held = weak.lock();
            if (!held || rowId != heldDraftId_)
                return;
            const std::optional<QString> now = heldDraftTextOf(*held, heldDraftId_);
            if (now == heldMarkdown_)
                return;
            // Written, or replaced by newer words held for the draft.
            const QString markdown = heldMarkdown_;
            // Clears heldMarkdown_, which is why the text is copied first; it also disconnects, so
            // this slot handles one outcome only.
            stopWatchingHeld();
            emit changed();
            if (!now && deps_.showMessage)
                deps_.showMessage(autoDraftSavedMessage(markdown));
        });
}

void TopicStepController::stopWatchingHeld()
{
    // Also fine when nothing is watched: disconnecting an empty connection does nothing.
    disconnect(heldWatch_);
    autoDraftHeld_.reset();
    heldDraftId_.clear();
    heldMarkdown_.clear();
}

} // namespace corvanta
