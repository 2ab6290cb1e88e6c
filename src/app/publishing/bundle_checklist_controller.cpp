/*
 * Turns five streams into one checklist report per bundle in scope and starts the repairs a report
 * offers. Bundles, sources, variants, logs and the active post each trigger recompute, which
 * rebuilds all reports, sorts them and emits changed(). Nothing is reported until the four lists
 * have values, because a report draws on all of them. Repairs run as detached tasks that write
 * through repositories and do not edit the reports themselves; the reports change when new data
 * comes in through the streams.
 */
#include "publishing/bundle_checklist_controller.h"

#include "data/repos/bundle_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/repository_providers.h"
#include "data/repos/source_repo.h"
#include "data/repos/stream_providers.h"
#include "publishing/bundle_rules.h"

#include <QPointer>

namespace corvanta {

namespace {

// Stores each update in the given slot and then runs after, in that order, because after reads the
// slot. The slot points into the controller, so both steps are skipped once self is null.
template <typename T>
Subscription follow(ProviderContainer& ref, const StreamProvider<T>& entry, QPointer<BundleChecklistController> self,
    AsyncValue<T>* slot, std::function<void()> after)
{
    return ref.listen(entry, [self, slot, after](auto, const AsyncValue<T>& v) {
        if (self) {
            *slot = v;
            after();
        }
    });
}

} // namespace

BundleChecklistController::BundleChecklistController(ProviderContainer& ref, BundleChecklistDeps deps, QObject* parent)
    : QObject(parent), ref_(ref), deps_(std::move(deps))
{
    QPointer<BundleChecklistController> self(this);
    // Captures a bare this, which holds because follow calls it only while the controller exists.
    auto again = [this] { recompute(); };
    bundlesSub_ = follow(ref, bundlesStreamProvider, self, &bundles_, again);
    sourcesSub_ = follow(ref, sourceItemsStreamProvider, self, &sources_, again);
    // The map has to be renewed before recompute, or the reports would look up ids in the previous
    // variant list.
    variantsSub_ = follow(ref, allVariantsStreamProvider, self, &variants_, [this] {
        if (const auto* list = variants_.valueOrNull())
            variantsById_ = variantsById(*list);
        recompute();
    });
    logsSub_ = follow(ref, publishLogsStreamProvider, self, &logs_, again);
    postSub_ = ref.listen(activePostProvider, [self](auto, const std::optional<Post>& post) {
        if (self) {
            self->activePost_ = post;
            self->recompute();
        }
    });
    // No recompute here, as the reports do not depend on the project; it is read when a source is
    // attached.
    projectSub_ = ref.listen(activeProjectProvider, [self](auto, const std::optional<Project>& project) {
        if (self)
            self->activeProject_ = project;
    });
}

std::optional<QString> BundleChecklistController::activePostId() const
{
    return activePostIdOf(activePost_);
}

void BundleChecklistController::setIncludeAllPosts(bool on)
{
    includeAllPosts_ = on;
    recompute();
}

bool BundleChecklistController::loading() const
{
    // A failure ends the loading state, so the page shows either the error or the wait and not
    // both.
    return !failure() && !(bundles_.hasValue() && sources_.hasValue() && variants_.hasValue() && logs_.hasValue());
}

std::optional<QString> BundleChecklistController::failure() const
{
    // In the order the page waits for them; a list still loading hides later failures.
    const std::pair<bool, QString> steps[] = {
        {bundles_.hasError(), QStringLiteral("Failed loading bundles: ") + bundles_.errorText()},
        {sources_.hasError(), QStringLiteral("Failed loading source items: ") + sources_.errorText()},
        {variants_.hasError(), QStringLiteral("Failed loading variants: ") + variants_.errorText()},
        {logs_.hasError(), QStringLiteral("Failed loading publish logs: ") + logs_.errorText()},
    };
    // Must keep the same order as steps, since the loop pairs the two arrays by index.
    const bool loaded[] = {bundles_.hasValue(), sources_.hasValue(), variants_.hasValue(), logs_.hasValue()};
    for (int i = 0; i < 4; ++i) {
        // With bundles loaded, sources loading and variants failed, the loop stops at sources and
        // reports no failure yet; once sources load, the variants error appears.
        if (steps[i].first)
            return steps[i].second;
        if (!loaded[i])
            return std::nullopt;
    }
    return std::nullopt;
}

std::vector<BundleReport> BundleChecklistController::reportsInListOrder() const
{
    std::vector<BundleReport> out;
    const auto* bundles = bundles_.valueOrNull();
    const auto* sources = sources_.valueOrNull();
    const auto* logs = logs_.valueOrNull();
    // An empty result can mean "not loaded" as well as "no bundles", which is why exportCsv tests
    // the lists itself first.
    if (!bundles || !sources || !variants_.hasValue() || !logs)
        return out;
    for (const auto& b : visibleBundles(*bundles, activePostId(), includeAllPosts_))
        out.push_back(buildBundleReport(b, *sources, variantsById_, *logs));
    return out;
}

void BundleChecklistController::recompute()
{
    reports_ = reportsInListOrder();
    sortBundleReports(reports_);
    emit changed();
}

void BundleChecklistController::runFix(const BundleReport& report, BundleFix fix)
{
    // The tasks take the report by value. The reference passed in may point into reports_, which
    // the next recompute replaces while a task is still waiting.
    switch (fix) {
    case BundleFix::attachSource:
        runDetached(attachLatestSource(report));
        break;
    case BundleFix::generateCanonical:
        runDetached(generateCanonical(report));
        break;
    case BundleFix::openCanonical:
        deps_.go(composeLocationForDraft(report.referenceDraftId.value_or(QString())));
        break;
    case BundleFix::openPublish:
        deps_.go(publishConsoleLocationForBundle(report.bundle.id));
        break;
    case BundleFix::queueBundle:
        runDetached(queue(report));
        break;
    case BundleFix::backfill:
        runDetached(backfill(report));
        break;
    case BundleFix::cleanRefs:
        runDetached(cleanStaleRefs(report));
        break;
    }
}

Task<void> BundleChecklistController::attachLatestSource(BundleReport report)
{
    QPointer<BundleChecklistController> self(this);
    const BundleChecklistDeps deps = deps_;
    // The bundle's own post comes first and the active post stands in for it. Both scope ids are
    // settled before the first wait, so a change of post or project does not affect a running
    // repair.
    const std::optional<QString> postId = report.bundle.postId ? report.bundle.postId : activePostId();
    const std::optional<QString> projectId = activeProject_ ? std::optional<QString>(activeProject_->id) : std::nullopt;
    auto repo = ref_.read(sourceRepoProvider);
    auto find = repo->getLatestUnbundledSource(postId, projectId);
    const std::optional<SourceItem> latest = co_await find;
    // An existing source that belongs to no bundle is preferred; a new note is written only when
    // the search finds none.
    if (latest) {
        auto assign = repo->assignBundle(report.bundle.id, latest->id);
        // The repository is a local and the report a parameter, so the write completes without the
        // controller; only the message needs the page.
        co_await assign;
        if (self && deps.shown())
            deps.showMessage(QStringLiteral("Source attached to bundle"));
        co_return;
    }
    NewSourceItem item;
    item.type = QStringLiteral("note");
    item.userNote = QStringLiteral("Seed source for bundle: ") + report.bundle.name;
    item.tags = {QStringLiteral("bundle"), QStringLiteral("seed")};
    // Set at creation, so a new note needs no separate assignBundle call.
    item.bundleId = report.bundle.id;
    item.postId = postId;
    item.projectId = projectId;
    auto create = repo->createSourceItem(std::move(item));
    co_await create;
    if (self && deps.shown())
        deps.showMessage(QStringLiteral("Source note created for bundle"));
}

Task<void> BundleChecklistController::cleanStaleRefs(BundleReport report)
{
    QPointer<BundleChecklistController> self(this);
    const BundleChecklistDeps deps = deps_;
    // Nothing has been awaited yet, so the message needs no check that the page is still there.
    if (report.missingVariantIds.isEmpty()) {
        deps.showMessage(QStringLiteral("No outdated links to clean"));
        co_return;
    }
    auto repo = ref_.read(bundleRepoProvider);
    auto remove = repo->removeRelatedVariantIds(report.bundle.id, report.missingVariantIds);
    co_await remove;
    if (self && deps.shown())
        deps.showMessage(QStringLiteral("Removed %1 missing version links").arg(report.missingVariantIds.size()));
}

Task<void> BundleChecklistController::generateCanonical(BundleReport report)
{
    QPointer<BundleChecklistController> self(this);
    // The controller check is folded into the shown function, which therefore turns false once the
    // controller is gone. The original function is copied into it because deps_ goes away at the
    // same time.
    BundleRepairDeps repair{deps_.showMessage, [self, shown = deps_.shown] { return self && shown(); }};
    repair.showFailure = deps_.showFailure;
    auto run = generateBundleCanonicalDraft(ref_, std::move(repair), std::move(report));
    co_await run;
}

Task<void> BundleChecklistController::backfill(BundleReport report)
{
    QPointer<BundleChecklistController> self(this);
    BundleRepairDeps repair{deps_.showMessage, [self, shown = deps_.shown] { return self && shown(); }};
    repair.showFailure = deps_.showFailure;
    auto run = backfillBundleVariants(ref_, std::move(repair), std::move(report));
    co_await run;
}

Task<void> BundleChecklistController::queue(BundleReport report)
{
    auto run = queueBundleFromVariants(ref_, deps_.queue, std::move(report.bundle), variantsById_);
    co_await run;
}

void BundleChecklistController::exportCsv()
{
    // Asks for values instead of calling loading(), which is false after a failure and would let
    // an export start without data.
    if (!(bundles_.hasValue() && sources_.hasValue() && variants_.hasValue() && logs_.hasValue())) {
        deps_.showMessage(QStringLiteral("Checklist still loading"));
        return;
    }
    // Rows follow the order of the bundle list, not the readiness order of the page.
    const auto reports = reportsInListOrder();
    if (reports.empty()) {
        deps_.showMessage(QStringLiteral("No bundles to export"));
        return;
    }
    deps_.copyText(bundleChecklistCsv(reports));
    deps_.showMessage(QStringLiteral("Copied %1 bundle checklist rows").arg(reports.size()));
}

} // namespace corvanta
