/*
 * Turns publish logs into what the log pages show: CSV text, filter choices, search matches,
 * counts, labels and history links. buildConsoleView ties the filtering together: the bundle
 * narrows the logs first, the options come from that narrowed set, the stored filters are checked
 * against those options, and only then are single logs matched. Field values are compared in lower
 * case, ids exactly. Search texts outlive a call only in the ConsoleHaystackCache that a caller
 * passes in.
 */
#include "publishing/publish_log_rules.h"

#include "core/text.h"
#include "publishing/clipboard_csv.h"
#include "publishing/publish_capability.h"
#include "publishing/publish_vocabulary.h"

#include <QDate>
#include <QSet>
#include <QUrl>
#include <cstdio>
#include <algorithm>
#include <set>

namespace corvanta {

namespace {

QString opt(const std::optional<QString>& value)
{
    return value.value_or(QString());
}

// Also encodes "&" and "=", so a stored value cannot start another query parameter. The result is
// pure ASCII, which makes fromLatin1 lossless.
QString percentEncoded(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

QString isoUtcMillis(Instant instant)
{
    // Written by hand: the export formats two times per log, and QDateTime formatting
    // dominated the cost of a large export.
    const std::int64_t millis = instant.millis();
    // Both divisions round down rather than toward zero, so the time of day and the milliseconds
    // stay non-negative before 1970. For -1 ms, secs is -1, days is -1, sod is 86399 and ms is
    // 999, which prints 1969-12-31T23:59:59.999Z.
    const std::int64_t secs = millis >= 0 ? millis / 1000 : -((-millis + 999) / 1000);
    const std::int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
    const int sod = int(secs - days * 86400);
    const int ms = int(millis - secs * 1000);
    const QDate date = QDate(1970, 1, 1).addDays(days);
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", date.year(), date.month(),
        date.day(), sod / 3600, sod / 60 % 60, sod % 60, ms);
    return QString::fromLatin1(buf, n);
}

QString publishLogCsv(const std::vector<PublishLog>& logs)
{
    std::vector<QStringList> rows;
    rows.reserve(logs.size());
    for (const auto& log : logs) {
        // The cells must keep the column order of kPublishLogCsvHeader. Absent optional values
        // become empty cells, so the columns stay aligned.
        rows.push_back({log.id, log.platform, log.status, log.mode, opt(log.variantId), opt(log.postId),
            opt(log.externalUrl), log.postedAt ? isoUtcMillis(*log.postedAt) : QString(), isoUtcMillis(log.createdAt)});
    }
    return clipboardCsv(kPublishLogCsvHeader, rows);
}

QStringList filterOptionsFor(
    const std::vector<PublishLog>& logs, const std::function<QString(const PublishLog&)>& field)
{
    // Few distinct stored values among many logs: lower-case each distinct one once.
    QSet<QString> stored;
    for (const auto& log : logs)
        stored.insert(field(log));
    // Seeding the set offers "all" even without logs. It is sorted in with the rest, not pinned
    // first: "Posted", "posted" and "Failed" give all, failed, posted, while an empty field value
    // gives an empty option ahead of "all".
    std::set<QString> values{QString::fromLatin1(kAllFilter)};
    for (const QString& value : stored)
        values.insert(value.toLower());
    return QStringList(values.begin(), values.end());
}

QStringList platformOptionsFor(const std::vector<PublishLog>& logs)
{
    return filterOptionsFor(logs, [](const PublishLog& l) { return l.platform; });
}

QStringList statusOptionsFor(const std::vector<PublishLog>& logs)
{
    return filterOptionsFor(logs, [](const PublishLog& l) { return l.status; });
}

QStringList modeOptionsFor(const std::vector<PublishLog>& logs)
{
    return filterOptionsFor(logs, [](const PublishLog& l) { return l.mode; });
}

QString normalizeFilter(const QString& stored, const QStringList& options)
{
    // The comparison is case-sensitive and the options are lower case, so a stored "Posted" falls
    // back to "all" even when posted logs exist.
    return options.contains(stored) ? stored : QString::fromLatin1(kAllFilter);
}

bool filterPasses(const QString& effective, const QString& value)
{
    // Stored values are mostly lower case already; only the others pay for a lowered copy.
    return effective == QLatin1String(kAllFilter) || effective == value || effective == value.toLower();
}

std::optional<Bundle> findBundleById(const std::vector<Bundle>& bundles, const std::optional<QString>& bundleId)
{
    // No id, an empty id and an id without a bundle all end as nullopt, which filterLogsForBundle
    // takes as "do not narrow".
    if (!bundleId || bundleId->isEmpty())
        return std::nullopt;
    for (const auto& bundle : bundles)
        if (bundle.id == *bundleId)
            return bundle;
    return std::nullopt;
}

std::vector<PublishLog> filterLogsForBundle(const std::vector<PublishLog>& logs, const std::optional<Bundle>& bundle)
{
    if (!bundle)
        return logs;
    // A bundle with no variants gives an empty set and therefore no logs, unlike a missing bundle,
    // which gives all of them.
    const std::set<QString> ids(bundle->relatedVariantIds.begin(), bundle->relatedVariantIds.end());
    std::vector<PublishLog> out;
    for (const auto& log : logs)
        if (log.variantId && ids.contains(*log.variantId))
            out.push_back(log);
    return out;
}

QString consoleHaystack(const PublishLog& log)
{
    const QStringList parts{log.platform, log.status, log.mode, opt(log.variantId), opt(log.postId),
        opt(log.externalUrl), log.postedAt ? log.postedAt->toIsoLocal() : QString()};
    return parts.join(QLatin1Char(' ')).toLower();
}

// The reference points into the hash, so use it before the next haystack or trim call, either of
// which may move or drop the entry. The whole log is compared, so a change in a field outside the
// search text also rebuilds it.
const QString& ConsoleHaystackCache::haystack(const PublishLog& log)
{
    auto it = texts_.find(log.id);
    if (it == texts_.end())
        it = texts_.insert(log.id, {log, consoleHaystack(log)});
    else if (!(it->first == log))
        *it = {log, consoleHaystack(log)};
    return it->second;
}

void ConsoleHaystackCache::trim(std::size_t liveLogs)
{
    // Entries of deleted logs leave only through this clear. With 100 live logs the limit is 456
    // entries; the 457th empties the cache, and the next search rebuilds the texts it needs.
    if (texts_.size() > qsizetype(2 * liveLogs + 256))
        texts_.clear();
}

ConsoleView buildConsoleView(const std::vector<PublishLog>& logs, const std::vector<Bundle>& bundles,
    const ConsoleFilters& filters, ConsoleHaystackCache* cache)
{
    ConsoleView view;
    view.bundle = findBundleById(bundles, filters.bundleId);
    view.scoped = filterLogsForBundle(logs, view.bundle);
    view.platformOptions = platformOptionsFor(view.scoped);
    view.statusOptions = statusOptionsFor(view.scoped);
    view.modeOptions = modeOptionsFor(view.scoped);
    view.platform = normalizeFilter(filters.platform, view.platformOptions);
    view.status = normalizeFilter(filters.status, view.statusOptions);
    view.mode = normalizeFilter(filters.mode, view.modeOptions);
    // The query is lowered to suit the haystack but not trimmed here. It is one contiguous piece
    // of text, so "failed assisted" matches a log whose status and mode are those, as the two are
    // joined by a space.
    const QString needle = filters.query.toLower();
    for (const auto& log : view.scoped) {
        if (!filterPasses(view.platform, log.platform) || !filterPasses(view.status, log.status) ||
            !filterPasses(view.mode, log.mode))
            continue;
        // The cheap field filters run first, and without a query no search text is built at all.
        // The conditional yields a QString by value on both branches, so no reference into the
        // cache is kept.
        if (!needle.isEmpty() && !(cache ? cache->haystack(log) : consoleHaystack(log)).contains(needle))
            continue;
        // Nothing is sorted here: filtered keeps the order of the logs passed in, so the caller
        // decides what comes first.
        view.filtered.push_back(log);
    }
    return view;
}

LogMetrics publishLogMetrics(const std::vector<PublishLog>& logs)
{
    LogMetrics m;
    m.total = int(logs.size());
    for (const auto& log : logs) {
        const QString status = log.status.toLower();
        // Each comparison adds 0 or 1. Other statuses, such as "queued", count only in total, so
        // the three counts need not add up to it.
        m.posted += status == QLatin1String("posted");
        m.failed += status == QLatin1String("failed");
        m.skipped += status == QLatin1String("skipped");
    }
    return m;
}

QString togglePlatformFilter(const QString& current, const QString& key)
{
    const QString lowered = key.toLower();
    // Only the key is lowered, so current is expected in lower case already, as this function
    // itself returns it.
    return current == lowered ? QString::fromLatin1(kAllFilter) : lowered;
}

QString publishLogTitle(const PublishLog& log)
{
    if (log.externalUrl && !log.externalUrl->isEmpty())
        return *log.externalUrl;
    return log.platform + QStringLiteral(" - ") + log.mode;
}

QString publishLogTimeLabel(const PublishLog& log)
{
    return log.postedAt.value_or(log.updatedAt).toLocalDateTime().toString(QStringLiteral("HH:mm"));
}

QString publishLogSubtitle(const PublishLog& log)
{
    return assistedPublishModeLabel(log.mode) + QStringLiteral(" - ") + publishLogTimeLabel(log);
}

std::vector<PublishConsoleLogAction> consoleLogActions(const PublishLog& log)
{
    std::vector<PublishConsoleLogAction> actions{PublishConsoleLogAction::openHistory};
    // A URL made only of blanks gets no open action. The history and delete actions are offered
    // for every log.
    if (!trimText(opt(log.externalUrl)).isEmpty())
        actions.push_back(PublishConsoleLogAction::openExternal);
    actions.push_back(PublishConsoleLogAction::deleteLog);
    return actions;
}

QString historyLocationForLog(const PublishLog& log)
{
    // One arg call with three values fills the markers in a single pass. Chained calls would
    // rescan text already inserted and could take the "%20" of an encoded space for a marker.
    QString location = QStringLiteral("/history?platform=%1&status=%2&mode=%3")
                           .arg(percentEncoded(log.platform.toLower()), percentEncoded(log.status.toLower()),
                               percentEncoded(log.mode.toLower()));
    const QString variantId = trimText(opt(log.variantId));
    if (!variantId.isEmpty())
        location += QStringLiteral("&variantId=") + percentEncoded(variantId);
    const QString postId = trimText(opt(log.postId));
    if (!postId.isEmpty())
        location += QStringLiteral("&postId=") + percentEncoded(postId);
    return location;
}

QString integrationCapabilityLabel(const IntegrationStatusItem& item)
{
    // Direct readiness replaces the summary instead of being added to it, since the tile has room
    // for one line.
    if (PublishCapability::fromCapabilities(item.capabilities).state == PublishReadinessState::directReady)
        return QStringLiteral("Direct publishing ready");
    return capabilityText(item.capabilities);
}

QString unknownPlatformGlyph(const QString& key)
{
    return key.isEmpty() ? QStringLiteral("?") : leadingCharacter(key).toUpper();
}

} // namespace corvanta
