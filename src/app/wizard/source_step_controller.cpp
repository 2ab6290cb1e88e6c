#include "wizard/source_step_controller.h"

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
    : QObject(parent), ref_(ref), model_(new PolishSourceListModel(this))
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
    excluded_ = post_ ? excludedForPostRead(ref_, post_->id) : QSet<QString>();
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
    // Shown at once; the stored list follows.
    const QStringList shown = exclusionsWith(excluded_, sourceId, included);
    excluded_ = QSet<QString>(shown.begin(), shown.end());
    model_->setExcluded(excluded_);
    emit changed();
    enqueue([sourceId, included](const QStringList& stored) {
        return exclusionsWith(QSet<QString>(stored.begin(), stored.end()), sourceId, included);
    });
}

void SourceStepController::includeAll()
{
    excluded_.clear();
    model_->setExcluded(excluded_);
    emit changed();
    enqueue([](const QStringList&) { return QStringList(); });
}

void SourceStepController::retry()
{
    ref_.invalidate(scopedSourceItemsStreamProvider);
}

namespace {

Task<void> drainExclusionWrites(std::shared_ptr<SourceStepController::WriteQueue> writes,
    QPointer<ProviderContainer> ref, QPointer<SourceStepController> step)
{
    writes->writing = true;
    while (ref && !writes->queue.empty()) {
        auto [post, change] = std::move(writes->queue.front());
        writes->queue.pop_front();
        try {
            auto read = ref->read(draftRepoProvider)->getLatestDraft(post.id);
            const auto latest = co_await read;
            if (!ref)
                break;
            const QStringList ids = change(latest ? latest->polishExcludedSourceIds : QStringList());
            auto write = setExcludedForPost(*ref, post, ids);
            co_await write;
        } catch (...) {
            // A failed write leaves the stored exclusions in force; the list shows them again.
            if (step)
                step->refreshExcluded();
        }
    }
    writes->writing = false;
}

} // namespace

void SourceStepController::enqueue(std::function<QStringList(const QStringList& stored)> change)
{
    if (!post_)
        return;
    writes_->queue.emplace_back(*post_, std::move(change));
    if (!writes_->writing)
        runDetached(
            drainExclusionWrites(writes_, QPointer<ProviderContainer>(&ref_), QPointer<SourceStepController>(this)));
}

} // namespace corvanta
