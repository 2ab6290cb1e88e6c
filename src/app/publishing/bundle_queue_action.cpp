/*
 * Turns a bundle's locally stored variants into scheduled posts. The variants are resolved first,
 * so a bundle with none ends with a message before any dialog opens. The user then picks a start
 * and a spacing, those two become one instant per variant, and the posts are created in that same
 * order. Usage tracking and the closing message come only after every post has been created.
 */
#include "publishing/bundle_queue_action.h"

#include "config/app_providers.h"
#include "core/json.h"
#include "core/text.h"
#include "data/repos/repository_providers.h"
#include "data/repos/scheduled_post_repo.h"
#include "operations/analytics_service.h"
#include "platform/preferences_store.h"

namespace corvanta {

// Ids without an entry in the map are skipped without notice. An id listed twice gives its variant
// twice, as nothing here removes duplicates.
std::vector<Variant> localBundleVariants(const Bundle& bundle, const VariantsById& variants)
{
    std::vector<Variant> out;
    for (const QString& id : bundle.relatedVariantIds) {
        if (const auto it = variants.constFind(id); it != variants.constEnd())
            out.push_back(*it);
    }
    return out;
}

// " 15 " gives 15, while "+15", "-5" and "1.5" give nothing. The character test is needed because
// toInt alone would accept a sign.
std::optional<int> parseBundleQueueInterval(const QString& text)
{
    const QString trimmed = trimText(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    for (const QChar c : trimmed) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const int value = trimmed.toInt(&ok);
    // Digits alone can still exceed an int: "3000000000" passes the loop but fails here.
    if (!ok)
        return std::nullopt;
    return value;
}

std::vector<Instant> bundleQueueTimes(const QDateTime& localStart, int intervalMinutes, int count)
{
    const Instant start = Instant::fromDateTime(localStart);
    std::vector<Instant> out;
    // Widening i first keeps the product in 64 bits. A 09:00 start, interval 15 and count 3 give
    // 09:00, 09:15 and 09:30; interval 0 repeats the start.
    for (int i = 0; i < count; ++i)
        out.push_back(start.plusSeconds(std::int64_t(i) * intervalMinutes * 60));
    return out;
}

QString formatBundleQueueStart(const QDateTime& local)
{
    const QDate d = local.date();
    const int hour = local.time().hour();
    // Hours 0 and 12 both show as 12, and 13 shows as 1; AM or PM below tells them apart.
    const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    return QStringLiteral("%1-%2-%3 %4:%5 %6")
        .arg(d.year())
        .arg(d.month(), 2, 10, QChar(u'0'))
        .arg(d.day(), 2, 10, QChar(u'0'))
        .arg(hour12)
        .arg(local.time().minute(), 2, 10, QChar(u'0'))
        .arg(hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

QString bundleQueuedMessage(int count, int intervalMinutes)
{
    if (intervalMinutes == 0)
        return QStringLiteral("Queued %1 bundle variants (same time)").arg(count);
    return QStringLiteral("Queued %1 bundle variants (%2 min apart)").arg(count).arg(intervalMinutes);
}

namespace {

struct BundleQueueSchedule {
    QDateTime start;
    int intervalMinutes = 0;
};

// Nothing is returned when either dialog is cancelled or the page is gone after the first one; the
// caller then stops without a message.
Task<std::optional<BundleQueueSchedule>> promptBundleQueueSchedule(ProviderContainer& ref, BundleQueueDeps deps)
{
    const QDateTime now = deps.now().toLocalDateTime();
    auto pick = pickLocalDateTime(deps.pickers, now, now.addSecs(3600));
    const std::optional<QDateTime> start = co_await pick;
    if (!start || !deps.shown())
        co_return std::nullopt;
    auto prefs = ref.read(preferencesStoreProvider);
    const int stored = int(prefs->getInt(kBundleQueueIntervalKey).value_or(kDefaultBundleQueueInterval));
    if (!deps.shown())
        co_return std::nullopt;
    auto ask = deps.askSpacing(formatBundleQueueStart(*start), stored);
    const std::optional<int> interval = co_await ask;
    if (!interval)
        co_return std::nullopt;
    // Stored only once the spacing is accepted, so cancelling keeps the earlier default.
    prefs->setInt(kBundleQueueIntervalKey, *interval);
    co_return BundleQueueSchedule{*start, *interval};
}

} // namespace

Task<void> queueBundleFromVariants(ProviderContainer& ref, BundleQueueDeps deps, Bundle bundle, VariantsById variants)
{
    const std::vector<Variant> local = localBundleVariants(bundle, variants);
    if (local.empty()) {
        if (deps.shown())
            deps.showMessage(QStringLiteral("Bundle has no local variants to queue"));
        co_return;
    }
    auto prompt = promptBundleQueueSchedule(ref, deps);
    const std::optional<BundleQueueSchedule> schedule = co_await prompt;
    if (!schedule)
        co_return;
    // Sized from the same list the loop walks, so times[i] exists for each variant.
    const auto times = bundleQueueTimes(schedule->start, schedule->intervalMinutes, int(local.size()));
    auto repo = ref.read(scheduledPostRepoProvider);
    for (std::size_t i = 0; i < local.size(); ++i) {
        const Variant& v = local[i];
        auto create = repo->createScheduledPost(v.body, v.platform, times[i], v.id);
        co_await create;
    }

    AnalyticsUsageOptions options;
    options.postId = bundle.postId;
    options.properties = Json::object();
    options.properties["bundle_id"] = toStd(bundle.id);
    options.properties["anchor_type"] = toStd(bundle.anchorType);
    options.properties["variant_count"] = int(local.size());
    options.properties["interval_minutes"] = schedule->intervalMinutes;
    // Detached, so the queued message doesn't wait for the tracking call.
    runDetached(ref.read(analyticsServiceProvider)
                    ->trackUsage(QStringLiteral("bundle_queue_batch"), QStringLiteral("/bundles"),
                        QStringLiteral("succeeded"), QStringLiteral("bundle"), std::move(options)));

    if (deps.shown())
        deps.showQueuedMessage(bundleQueuedMessage(int(local.size()), schedule->intervalMinutes));
}

} // namespace corvanta
