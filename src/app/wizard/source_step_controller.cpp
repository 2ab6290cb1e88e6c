#include "wizard/source_step_controller.h"

#include "core/held_edits.h"
#include "data/repos/draft_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/repository_providers.h"
#include "data/repos/stream_providers.h"
#include "wizard/source_rules.h"
#include "wizard/wizard_providers.h"

#include <QPointer>

namespace corvanta {

PolishSourceListModel::PolishSourceListModel(QObject* parent)
    : KeyedListModel<SourceItem>([](const SourceItem& s) { return s.id; }, parent)
{}

void PolishSourceListModel::setExcluded(const QSet<QString>& excluded)
{
    if (excluded == excluded_)
        return;
    excluded_ = excluded;
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {includedRole});
}

QVariant PolishSourceListModel::rowData(const SourceItem& row, int role) const
{
    switch (role) {
    case Qt::DisplayRole:
    case titleRole:
        return wizardSourceTitle(row);
    case subtitleRole:
        return wizardSourceSubtitle(row);
    case includedRole:
        return !excluded_.contains(row.id);
    case idRole:
        return row.id;
    default:
        return {};
    }
}

SourceStepController::SourceStepController(ProviderContainer& ref, QObject* parent)
    : QObject(parent), ref_(ref), model_(new PolishSourceListModel(this)),
      exclusions_(*ref.read(heldEditsProvider), QStringLiteral("source step exclusions"), 0,
          heldDraftExclusions(ref.read(draftRepoProvider), heldConflictTell(ref)))
{
    QPointer<SourceStepController> self(this);
    sourcesSub_ =
        ref_.listen(v2PolishSourcesProvider, [self](const auto&, const AsyncValue<std::vector<SourceItem>>& v) {
            if (!self)
                return;
            self->sources_ = v;
            if (const auto* list = v.valueOrNull(); list && !v.hasError())
                self->model_->setRows(*list);
            emit self->changed();
        });
    draftsSub_ = ref_.listen(draftsStreamProvider, [self](const auto&, const auto&) {
        if (self)
            self->refreshExcluded();
    });
    auto onSwitch = [self](const auto&, bool) {
        if (self)
            emit self->changed();
    };
    projectSwitchSub_ = ref_.listen(includeProjectSourcesProvider, onSwitch, false);
    globalSwitchSub_ = ref_.listen(includeGlobalSourcesProvider, onSwitch, false);
    // Chosen on another page (the compose page's sources card), or stored at last: the boxes
    // show what the draft's holder holds.
    exclusions_.onUnsavedChanged([this] {
        if (!queued() && draftId_ && exclusions_.rowId() == *draftId_)
            show(exclusions_.shown().shown);
        else
            emit changed();
    });
}

void SourceStepController::setPost(const Post& post)
{
    const bool other = !post_ || post_->id != post.id;
    post_ = post;
    if (other)
        refreshExcluded();
}

void SourceStepController::refreshExcluded()
{
    const std::optional<Draft> latest = post_ ? latestDraftRead(ref_, post_->id) : std::nullopt;
    draftId_ = latest ? std::optional<QString>(latest->id) : std::nullopt;
    if (latest) {
        noteDraftPlace(*ref_.read(heldEditsProvider), *latest);
        if (exclusions_.rowId() != latest->id)
            exclusions_.load(latest->id, heldExclusionsOf(*latest));
        else
            exclusions_.follow(heldExclusionsOf(*latest));
    }
    // Choices on their way to a new draft stay shown until it carries them.
    if (queued())
        return;
    show(latest ? exclusions_.shown().shown : QStringList());
}

void SourceStepController::show(const QStringList& ids)
{
    shown_ = ids;
    excluded_ = QSet<QString>(ids.begin(), ids.end());
    model_->setExcluded(excluded_);
    emit changed();
}

SourceStepController::Body SourceStepController::body() const
{
    if (sources_.hasError())
        return Body::failed;
    const auto* list = sources_.valueOrNull();
    if (!list)
        return Body::loading;
    return list->empty() ? Body::empty : Body::list;
}

QString SourceStepController::countLine() const
{
    return sourcesCountLine(model_->rows(), excluded_);
}

bool SourceStepController::includeProject() const
{
    return ref_.read(includeProjectSourcesProvider);
}

bool SourceStepController::includeGlobal() const
{
    return ref_.read(includeGlobalSourcesProvider);
}

void SourceStepController::setIncludeProject(bool on)
{
    ref_.set(includeProjectSourcesProvider, on);
}

void SourceStepController::setIncludeGlobal(bool on)
{
    ref_.set(includeGlobalSourcesProvider, on);
}

void SourceStepController::setIncluded(const QString& sourceId, bool included)
{
    choose([sourceId, included](const QStringList& ids) { return exclusionsWith(ids, sourceId, included); });
}

void SourceStepController::includeAll()
{
    choose([](const QStringList&) { return QStringList(); });
}

void SourceStepController::retry()
{
    ref_.invalidate(scopedSourceItemsStreamProvider);
}

void SourceStepController::choose(std::function<QStringList(const QStringList& shown)> change)
{
    if (!post_)
        return;
    if (draftId_ && exclusions_.rowId() == *draftId_ && !queued()) {
        // A choice held for the draft and not stored yet (the compose page's) is what this one
        // changes and replaces: its holder stores this one over what the draft holds.
        chooseHeld(exclusions_, chosenExclusions(change(exclusions_.shown().shown)));
        exclusions_.saveNow();
        show(exclusions_.shown().shown);
        return;
    }
    // No draft yet: shown at once; the draft that carries the choice follows.
    show(change(shown_));
    enqueue(std::move(change));
}

namespace {

Task<void> drainExclusionWrites(std::shared_ptr<SourceStepController::WriteQueue> writes,
    QPointer<ProviderContainer> ref, QPointer<SourceStepController> step)
{
    writes->writing = true;
    bool failed = false;
    std::optional<QString> postId;
    while (ref && !writes->queue.empty()) {
        auto [post, change] = std::move(writes->queue.front());
        writes->queue.pop_front();
        postId = post.id;
        try {
            // Each from the exclusions held when it is stored, so quick taps never undo each
            // other.
            auto write = changeExcludedForPost(*ref, post, change);
            co_await write;
        } catch (...) {
            // A draft that could not be made leaves no exclusions; a failed store of a draft's
            // stays with its holder, which tries it again.
            failed = true;
        }
    }
    writes->writing = false;
    // The list shows what is held now; a new draft the recent drafts do not list yet shows
    // once they do.
    if (step && ref && (failed || (postId && latestDraftRead(*ref, *postId))))
        step->refreshExcluded();
}

} // namespace

void SourceStepController::enqueue(std::function<QStringList(const QStringList& held)> change)
{
    writes_->queue.emplace_back(*post_, std::move(change));
    if (!writes_->writing)
        runDetached(
            drainExclusionWrites(writes_, QPointer<ProviderContainer>(&ref_), QPointer<SourceStepController>(this)));
}

} // namespace corvanta
