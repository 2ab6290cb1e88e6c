/*
 * Judges how ready a bundle is to publish and derives from that the offered fixes, the totals and
 * the CSV export. buildBundleReport gathers the facts from sources, variants and logs and turns
 * them into seven pass-or-fail lines; the other functions read the finished report and look
 * nothing up again. They keep no state, so the same input gives the same result. The functions at
 * the end build page addresses for the history and compose pages.
 */
#include "publishing/bundle_checklist_rules.h"

#include "core/text.h"
#include "publishing/clipboard_csv.h"

#include <QSet>
#include <QUrl>
#include <algorithm>

namespace corvanta {

namespace {

// Keeps a character such as & or # in an id from ending the query value: "a b&c" becomes
// "a%20b%26c". The encoded bytes are plain ASCII, so Latin-1 loses nothing.
QString encoded(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

// Sets both which platforms a bundle is measured against and the order in which missing ones are
// listed. The keys are the same nine as in the assisted publishing table, but the two lists are
// separate, so a new platform has to be added to each.
const QStringList& bundleBackfillPlatforms()
{
    static const QStringList platforms{QStringLiteral("x"), QStringLiteral("linkedin"), QStringLiteral("reddit"),
        QStringLiteral("facebook"), QStringLiteral("instagram"), QStringLiteral("xiaohongshu"),
        QStringLiteral("youtube"), QStringLiteral("substack"), QStringLiteral("medium")};
    return platforms;
}

BundleReport buildBundleReport(const Bundle& bundle, const std::vector<SourceItem>& sources,
    const VariantsById& variants, const std::vector<PublishLog>& logs)
{
    BundleReport r;
    r.bundle = bundle;
    for (const auto& s : sources) {
        if (s.bundleId && *s.bundleId == bundle.id)
            r.linkedSources.push_back(s);
    }
    r.variantCount = int(bundle.relatedVariantIds.size());

    // Collected once, so that a variant with several "posted" logs counts once and each id below
    // needs a single lookup.
    QSet<QString> postedVariants;
    for (const auto& log : logs) {
        if (log.status == u"posted" && log.variantId)
            postedVariants.insert(*log.variantId);
    }
    QSet<QString> counted;
    QSet<QString> platforms;
    for (const QString& id : bundle.relatedVariantIds) {
        // Tested before the variant lookup, so a variant that was posted and later removed still
        // counts as posted while it is also listed as missing.
        if (postedVariants.contains(id) && !counted.contains(id)) {
            counted.insert(id);
            ++r.postedCount;
        }
        const auto it = variants.constFind(id);
        if (it == variants.constEnd()) {
            r.missingVariantIds << id;
            continue;
        }
        platforms.insert(it->platform);
        // Without a canonical draft, the draft of the first related variant that is found stands
        // in. A canonical draft that is not blank replaces this after the loop.
        if (!r.referenceDraftId && isBlank(bundle.canonicalDraftId.value_or(QString())))
            r.referenceDraftId = it->draftId;
    }
    if (!isBlank(bundle.canonicalDraftId.value_or(QString())))
        r.referenceDraftId = bundle.canonicalDraftId;
    for (const QString& p : bundleBackfillPlatforms()) {
        // An exact comparison with the lowercase keys. A missing variant adds no platform, so its
        // platform may be listed here as well.
        if (!platforms.contains(p))
            r.missingPlatforms << p;
    }

    // An absent reference is shown as a dash, for example "youtube:-".
    const QString anchor = bundle.anchorType + u':' + bundle.anchorRef.value_or(QStringLiteral("-"));
    const int missing = int(r.missingVariantIds.size());
    // An empty draft id counts as no draft; bundleFixes uses the same test, so the line and the
    // offered fix agree.
    const bool hasDraft = r.referenceDraftId && !r.referenceDraftId->isEmpty();
    // Example: variants a on x and b on linkedin both exist and only a is posted. Diversity passes
    // with "platforms=2", while progress fails with "posted=1/2". Progress also needs at least one
    // variant, because 0 of 0 would otherwise pass.
    r.lines = {
        {QStringLiteral("Anchor reference set"), !isBlank(bundle.anchorRef.value_or(QString())),
            QStringLiteral("anchor=") + anchor},
        {QStringLiteral("Canonical draft linked"), hasDraft,
            hasDraft ? QStringLiteral("Draft linked") : QStringLiteral("Generate canonical from linked sources")},
        {QStringLiteral("At least 1 source linked"), !r.linkedSources.empty(),
            QStringLiteral("linked sources=%1").arg(r.linkedSources.size())},
        {QStringLiteral("At least 1 variant selected"), r.variantCount >= 1,
            QStringLiteral("selected variants=%1").arg(r.variantCount)},
        {QStringLiteral("No missing local variants"), missing == 0,
            missing >= 1 ? QStringLiteral("missing=%1").arg(missing)
                         : QStringLiteral("all selected variants exist locally")},
        {QStringLiteral("Platform diversity (2+)"), platforms.size() >= 2,
            QStringLiteral("platforms=%1").arg(platforms.size())},
        {QStringLiteral("Publish progress complete"), r.variantCount >= 1 && r.postedCount >= r.variantCount,
            QStringLiteral("posted=%1/%2").arg(r.postedCount).arg(r.variantCount)},
    };
    // Taken from the list itself, so a line added above is counted without a change here.
    r.total = int(r.lines.size());
    r.passed = int(std::count_if(r.lines.begin(), r.lines.end(), [](const ChecklistLine& l) { return l.passed; }));
    return r;
}

// Lowest readiness first. The sort is stable, so bundles with equal readiness keep their list
// order and do not jump about between updates.
void sortBundleReports(std::vector<BundleReport>& reports)
{
    std::stable_sort(reports.begin(), reports.end(),
        [](const BundleReport& a, const BundleReport& b) { return a.readiness() < b.readiness(); });
}

BundleChecklistSummary summarizeBundleReports(const std::vector<BundleReport>& reports)
{
    BundleChecklistSummary s;
    s.count = int(reports.size());
    for (const auto& r : reports) {
        s.ready += r.ready() ? 1 : 0;
        s.missingPlatforms += int(r.missingPlatforms.size());
        s.missingVariants += int(r.missingVariantIds.size());
    }
    return s;
}

// The order here is the order of the result. A bundle with one related id that no longer exists,
// no source and no draft gets attachSource, openPublish, queueBundle, backfill and cleanRefs.
std::vector<BundleFix> bundleFixes(const BundleReport& report)
{
    std::vector<BundleFix> fixes;
    const bool hasDraft = report.referenceDraftId && !report.referenceDraftId->isEmpty();
    if (report.linkedSources.empty())
        fixes.push_back(BundleFix::attachSource);
    // Offered only once a source is linked, because the canonical draft is generated from the
    // sources; until then attachSource takes its place.
    if (!report.linkedSources.empty() && !hasDraft)
        fixes.push_back(BundleFix::generateCanonical);
    if (hasDraft)
        fixes.push_back(BundleFix::openCanonical);
    fixes.push_back(BundleFix::openPublish);
    if (report.variantCount >= 1)
        fixes.push_back(BundleFix::queueBundle);
    if (!report.missingPlatforms.isEmpty())
        fixes.push_back(BundleFix::backfill);
    if (!report.missingVariantIds.isEmpty())
        fixes.push_back(BundleFix::cleanRefs);
    return fixes;
}

QString bundleFixLabel(BundleFix fix, const BundleReport& report)
{
    switch (fix) {
    case BundleFix::attachSource:
        return QStringLiteral("Attach latest source");
    case BundleFix::generateCanonical:
        return QStringLiteral("Generate canonical draft");
    case BundleFix::openCanonical:
        return QStringLiteral("Open canonical");
    case BundleFix::openPublish:
        return QStringLiteral("Open publish console");
    case BundleFix::queueBundle:
        return QStringLiteral("Queue bundle");
    case BundleFix::backfill:
        return QStringLiteral("Backfill %1 platforms").arg(report.missingPlatforms.size());
    case BundleFix::cleanRefs:
        return QStringLiteral("Clean %1 stale refs").arg(report.missingVariantIds.size());
    }
    // Reached only with a value outside the cases above, which gives an empty label.
    return {};
}

QString bundleChecklistCsv(const std::vector<BundleReport>& reports)
{
    std::vector<QStringList> rows;
    for (const auto& r : reports) {
        // The cells must stay in the order of the header below. Readiness gets three decimals, so
        // 0.71428 is written as 0.714, and the platforms share one cell, as in "x|reddit".
        rows.push_back({r.bundle.id, r.bundle.name, QString::number(r.readiness(), 'f', 3), QString::number(r.passed),
            QString::number(r.total), QString::number(r.linkedSources.size()), QString::number(r.variantCount),
            QString::number(r.postedCount), QString::number(r.missingVariantIds.size()), r.missingPlatforms.join(u'|'),
            r.referenceDraftId.value_or(QString())});
    }
    return clipboardCsv(QStringLiteral("bundle_id,bundle_name,readiness_score,passed_checks,total_checks,source_count,"
                                       "variant_count,posted_count,missing_variant_count,missing_platforms,"
                                       "reference_draft_id"),
        rows);
}

QString bundleChecklistHistoryLocation(const std::optional<QString>& activePostId, bool includeAllPosts)
{
    // The post filter is added only when the checklist itself is limited to a post; with all posts
    // included or no active post, the whole history opens.
    if (!includeAllPosts && activePostId && !activePostId->isEmpty())
        return QStringLiteral("/history?postId=") + encoded(*activePostId);
    return QStringLiteral("/history");
}

QString composeLocationForDraft(const QString& draftId)
{
    return QStringLiteral("/compose?draftId=") + encoded(draftId);
}

} // namespace corvanta
