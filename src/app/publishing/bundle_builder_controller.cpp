/*
 * Keeps live copies of the variants, drafts, bundles, source items and active post, and runs the
 * bundle actions on them. Each stream update replaces its copy and emits changed(), and the
 * visible lists are computed from the copies on request. The actions are coroutines that can
 * outlive the controller, so they take the callbacks and repositories they need before the first
 * co_await and look at a QPointer before they touch members again. A write that has started is not
 * undone when the page goes away; only the follow-up on the page is dropped.
 */
#include "publishing/bundle_builder_controller.h"

#include "core/json.h"
#include "core/text.h"
#include "data/repos/bundle_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/repository_providers.h"
#include "data/repos/stream_providers.h"
#include "operations/analytics_service.h"

#include <QPointer>

namespace corvanta {

BundleBuilderController::BundleBuilderController(ProviderContainer& ref, BundleBuilderDeps deps, QObject* parent)
    : QObject(parent), ref_(ref), deps_(std::move(deps))
{
    // The callbacks hold this guarded pointer instead of a bare this, so a late update after
    // destruction does nothing.
    QPointer<BundleBuilderController> self(this);
    variantsSub_ = ref.listen(allVariantsStreamProvider, [self](auto, const AsyncValue<std::vector<Variant>>& v) {
        if (!self)
            return;
        self->variants_ = v;
        // While the stream has no value the last map stays in use, so bundle texts can still find
        // their variants.
        if (const auto* list = v.valueOrNull())
            self->variantsById_ = variantsById(*list);
        emit self->changed();
    });
    draftsSub_ = ref.listen(allDraftsStreamProvider, [self](auto, const AsyncValue<std::vector<Draft>>& v) {
        if (self) {
            self->drafts_ = v;
            emit self->changed();
        }
    });
    bundlesSub_ = ref.listen(bundlesStreamProvider, [self](auto, const AsyncValue<std::vector<Bundle>>& v) {
        if (self) {
            self->bundles_ = v;
            emit self->changed();
        }
    });
    sourcesSub_ = ref.listen(sourceItemsStreamProvider, [self](auto, const AsyncValue<std::vector<SourceItem>>& v) {
        if (!self)
            return;
        self->sources_ = v;
        // Counted afresh on each update, otherwise a source that moved to another bundle would
        // count for both. Without a value the counts stay empty and read as 0.
        self->sourceCounts_.clear();
        if (const auto* list = v.valueOrNull()) {
            for (const auto& s : *list) {
                if (s.bundleId)
                    ++self->sourceCounts_[*s.bundleId];
            }
        }
        emit self->changed();
    });
    activeSub_ = ref.listen(activePostProvider, [self](auto, const std::optional<Post>& post) {
        if (self) {
            self->activePost_ = post;
            emit self->changed();
        }
    });
}

std::optional<QString> BundleBuilderController::activePostId() const
{
    return activePostIdOf(activePost_);
}

void BundleBuilderController::setIncludeAllPosts(bool on)
{
    includeAllPosts_ = on;
    emit changed();
}

void BundleBuilderController::setSelected(const QString& variantId, bool selected)
{
    // The list keeps the order of selection and holds an id once: selecting a, b and then a again
    // leaves a, b.
    if (selected && !selection_.contains(variantId))
        selection_ << variantId;
    else if (!selected)
        selection_.removeAll(variantId);
    emit changed();
}

std::vector<Variant> BundleBuilderController::visibleVariants() const
{
    const auto* variants = variants_.valueOrNull();
    const auto* drafts = drafts_.valueOrNull();
    // Drafts are needed as well as variants because the scope filter takes both.
    if (!variants || !drafts)
        return {};
    return visibleBundleVariants(*variants, *drafts, activePostId(), includeAllPosts_);
}

std::vector<Bundle> BundleBuilderController::visibleBundlesNow() const
{
    const auto* bundles = bundles_.valueOrNull();
    return bundles ? visibleBundles(*bundles, activePostId(), includeAllPosts_) : std::vector<Bundle>{};
}

Task<bool> BundleBuilderController::create(BundleForm form)
{
    QPointer<BundleBuilderController> self(this);
    // A copy, because deps_ is destroyed with the controller while the messages below may come
    // after that.
    const BundleBuilderDeps deps = deps_;
    // Fixed before the write, so the bundle and its usage event name the same post even if the
    // active post changes meanwhile.
    const std::optional<QString> postId = activePostId();
    const bool loaded = variants_.hasValue() && drafts_.hasValue();
    const BundleCreateCheck check = checkBundleCreate(postId, loaded, form.name, selection_, visibleVariants());
    if (check.refusal) {
        deps.showMessage(*check.refusal);
        co_return false;
    }
    NewBundle bundle;
    bundle.anchorRef = form.anchorRef;
    bundle.anchorType = form.anchorType;
    bundle.name = trimText(form.name);
    bundle.notes = form.notes;
    bundle.postId = postId;
    // Uses the ids that the check kept, not the raw selection; the variant count in the usage
    // event follows the same list.
    bundle.relatedVariantIds = check.keptIds;
    auto repo = ref_.read(bundleRepoProvider);
    auto analytics = ref_.read(analyticsServiceProvider);
    auto write = repo->createBundle(std::move(bundle));
    co_await write;

    AnalyticsUsageOptions options;
    options.postId = postId;
    options.properties = Json::object();
    options.properties["anchor_type"] = toStd(form.anchorType);
    options.properties["variant_count"] = int(check.keptIds.size());
    // Runs on its own after the write, so the page does not wait for the event, and the event is
    // sent even if the page has closed.
    runDetached(analytics->trackUsage(QStringLiteral("bundle_create"), QStringLiteral("/bundles"),
        QStringLiteral("succeeded"), QStringLiteral("bundle"), std::move(options)));

    // The bundle is already stored at this point; false only tells the caller that there is no
    // page left to update.
    if (!self || !deps.shown())
        co_return false;
    self->selection_.clear();
    deps.showMessage(QStringLiteral("Bundle created"));
    emit self->changed();
    co_return true;
}

Task<void> BundleBuilderController::edit(Bundle bundle)
{
    QPointer<BundleBuilderController> self(this);
    const BundleBuilderDeps deps = deps_;
    // Read before the dialog opens, because ref_ belongs to the controller, which may be gone when
    // the answer comes.
    auto repo = ref_.read(bundleRepoProvider);
    auto ask = deps.editBundle(bundle);
    const std::optional<BundleForm> form = co_await ask;
    if (!form || !self)
        co_return;
    if (trimText(form->name).isEmpty()) {
        if (deps.shown())
            deps.showMessage(QStringLiteral("Bundle name is required"));
        co_return;
    }
    BundleEdit change;
    change.anchorRef = form->anchorRef;
    change.anchorType = form->anchorType;
    // The form has no field for the canonical draft, so it is carried over from the bundle as it
    // was when the edit began.
    change.canonicalDraftId = bundle.canonicalDraftId;
    change.name = trimText(form->name);
    change.notes = form->notes;
    // A bundle keeps its own post; one without a post takes the post that is active once the
    // dialog has closed.
    change.postId = bundle.postId ? bundle.postId : self->activePostId();
    auto write = repo->updateBundle(bundle.id, std::move(change));
    co_await write;
    if (self && deps.shown())
        deps.showMessage(QStringLiteral("Bundle updated"));
}

Task<void> BundleBuilderController::remove(Bundle bundle)
{
    QPointer<BundleBuilderController> self(this);
    const BundleBuilderDeps deps = deps_;
    auto repo = ref_.read(bundleRepoProvider);
    auto ask = deps.confirmDelete();
    const bool yes = co_await ask;
    // If the controller went away while the question was open, even a "yes" deletes nothing.
    if (!yes || !self)
        co_return;
    auto write = repo->deleteBundle(bundle.id);
    co_await write;
    if (self && deps.shown())
        deps.showMessage(QStringLiteral("Bundle deleted"));
}

Task<void> BundleBuilderController::queue(Bundle bundle)
{
    auto run = queueBundleFromVariants(ref_, deps_.queue, std::move(bundle), variantsById_);
    co_await run;
}

} // namespace corvanta
