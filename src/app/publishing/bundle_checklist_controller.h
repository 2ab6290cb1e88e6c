/*
 * Declares the state and actions of the page that shows how complete each bundle is. The reports
 * are a cache rebuilt from the loaded lists, the scope switch and the active post, and the summary
 * is computed from that cache, so the two agree. A fix chosen on the page enters through runFix,
 * which either navigates or starts one of the tasks below.
 */
#pragma once

#include "core/registry.h"
#include "data/db/app_database.h"
#include "publishing/bundle_checklist_rules.h"
#include "publishing/bundle_queue_action.h"
#include "publishing/bundle_repairs.h"

#include <QObject>
#include <functional>
#include <optional>

namespace corvanta {

struct BundleChecklistDeps {
    std::function<void(const QString& text)> showMessage;
    std::function<void(const QString& text)> showFailure;
    // Combined with a check that the controller still exists before a finished repair shows its
    // message.
    std::function<bool()> shown = [] { return true; };
    std::function<void(const QString& location)> go;
    std::function<void(const QString& text)> copyText;
    BundleQueueDeps queue;
};

// The bundle checklist without its widgets: reports of the bundles in scope and their fixes.
class BundleChecklistController : public QObject {
    Q_OBJECT
public:
    BundleChecklistController(ProviderContainer& ref, BundleChecklistDeps deps, QObject* parent = nullptr);

    bool includeAllPosts() const { return includeAllPosts_; }
    void setIncludeAllPosts(bool on);
    std::optional<QString> activePostId() const;

    // The first list still loading (nothing when all are loaded) and the first failure text.
    bool loading() const;
    // Names one failure at most, even when several lists have failed.
    std::optional<QString> failure() const;
    // Sorted, least ready first; empty until every list is loaded.
    const std::vector<BundleReport>& reports() const { return reports_; }
    // Counts the bundles in scope only, since reports_ is already filtered.
    BundleChecklistSummary summary() const { return summarizeBundleReports(reports_); }
    QString historyLocation() const { return bundleChecklistHistoryLocation(activePostId(), includeAllPosts_); }

    void runFix(const BundleReport& report, BundleFix fix);
    Task<void> attachLatestSource(BundleReport report);
    Task<void> cleanStaleRefs(BundleReport report);
    Task<void> generateCanonical(BundleReport report);
    Task<void> backfill(BundleReport report);
    Task<void> queue(BundleReport report);
    void exportCsv();

signals:
    void changed();

private:
    // Has to follow each change to the data or the scope, or reports_ and all that is derived from
    // it go stale.
    void recompute();
    std::vector<BundleReport> reportsInListOrder() const;

    // Must outlive the controller, which reads repositories from it when a repair starts.
    ProviderContainer& ref_;
    BundleChecklistDeps deps_;
    bool includeAllPosts_ = false;
    std::optional<Post> activePost_;
    std::optional<Project> activeProject_;
    AsyncValue<std::vector<Bundle>> bundles_ = AsyncValue<std::vector<Bundle>>::loading();
    AsyncValue<std::vector<SourceItem>> sources_ = AsyncValue<std::vector<SourceItem>>::loading();
    AsyncValue<std::vector<Variant>> variants_ = AsyncValue<std::vector<Variant>>::loading();
    AsyncValue<std::vector<PublishLog>> logs_ = AsyncValue<std::vector<PublishLog>>::loading();
    // Filled from variants_ just before the reports are rebuilt, so that lookups by id match the
    // list.
    VariantsById variantsById_;
    std::vector<BundleReport> reports_;
    Subscription bundlesSub_, sourcesSub_, variantsSub_, logsSub_, postSub_, projectSub_;
};

} // namespace corvanta
