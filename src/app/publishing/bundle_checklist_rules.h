#pragma once

#include "data/db/app_database.h"
#include "publishing/bundle_queue_action.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace corvanta {

// The platforms a bundle is expected to cover, in order.
const QStringList& bundleBackfillPlatforms();

struct ChecklistLine {
    QString label;
    bool passed = false;
    QString detail;
    bool operator==(const ChecklistLine&) const = default;
};

// One bundle judged against the current lists; never stored.
struct BundleReport {
    Bundle bundle;
    std::vector<ChecklistLine> lines;
    int passed = 0;
    int total = 0;
    std::vector<SourceItem> linkedSources;
    int variantCount = 0;
    int postedCount = 0;
    QStringList missingVariantIds;
    QStringList missingPlatforms;
    std::optional<QString> referenceDraftId;

    bool ready() const { return passed == total; }
    double readiness() const { return total == 0 ? 0.0 : double(passed) / double(total); }
};

BundleReport buildBundleReport(const Bundle& bundle, const std::vector<SourceItem>& sources,
    const VariantsById& variants, const std::vector<PublishLog>& logs);
// The least ready first; equal readiness keeps the list's order.
void sortBundleReports(std::vector<BundleReport>& reports);

struct BundleChecklistSummary {
    int count = 0;
    int ready = 0;
    int missingPlatforms = 0;
    int missingVariants = 0;
};
BundleChecklistSummary summarizeBundleReports(const std::vector<BundleReport>& reports);

// A card's fixes, in order, each present only when it applies.
enum class BundleFix { attachSource, generateCanonical, openCanonical, openPublish, queueBundle, backfill, cleanRefs };
std::vector<BundleFix> bundleFixes(const BundleReport& report);
QString bundleFixLabel(BundleFix fix, const BundleReport& report);

QString bundleChecklistCsv(const std::vector<BundleReport>& reports);

// "/history?postId=<id>" with the switch off and a post active, else "/history".
QString bundleChecklistHistoryLocation(const std::optional<QString>& activePostId, bool includeAllPosts);
QString composeLocationForDraft(const QString& draftId);

} // namespace corvanta
