#pragma once

#include "data/db/tables/bundles_table.h"
#include "data/db/tables/publish_logs_table.h"
#include "data/network/integration_status.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace corvanta {

// Rules of the publish-log pages (console, history, queue), free of widgets.

inline constexpr char kAllFilter[] = "all";
inline const QString kPublishLogCsvHeader =
    QStringLiteral("id,platform,status,mode,variant_id,post_id,external_url,posted_at,created_at");

// "2024-03-05T14:07:09.000Z": the instant in UTC with milliseconds.
QString isoUtcMillis(Instant instant);
// The publish-log CSV of the logs in the order given.
QString publishLogCsv(const std::vector<PublishLog>& logs);

// "all" plus the distinct lower-cased values of one field, sorted by code units.
QStringList filterOptionsFor(
    const std::vector<PublishLog>& logs, const std::function<QString(const PublishLog&)>& field);
QStringList platformOptionsFor(const std::vector<PublishLog>& logs);
QStringList statusOptionsFor(const std::vector<PublishLog>& logs);
QStringList modeOptionsFor(const std::vector<PublishLog>& logs);
// A stored filter that no current value matches acts as "all"; the stored value is kept.
QString normalizeFilter(const QString& stored, const QStringList& options);
bool filterPasses(const QString& effective, const QString& value);

// The first bundle whose id equals the filter exactly.
std::optional<Bundle> findBundleById(const std::vector<Bundle>& bundles, const std::optional<QString>& bundleId);
// Logs of the bundle's variants (a log without variant never belongs); all logs without a bundle.
std::vector<PublishLog> filterLogsForBundle(const std::vector<PublishLog>& logs, const std::optional<Bundle>& bundle);

struct ConsoleFilters {
    std::optional<QString> bundleId;
    QString platform = QString::fromLatin1(kAllFilter);
    QString status = QString::fromLatin1(kAllFilter);
    QString mode = QString::fromLatin1(kAllFilter);
    QString query; // trimmed
};

// Everything the console draws from the logs and bundles under its filters.
struct ConsoleView {
    std::optional<Bundle> bundle;
    std::vector<PublishLog> scoped;
    QStringList platformOptions, statusOptions, modeOptions;
    QString platform, status, mode; // effective
    std::vector<PublishLog> filtered; // every match, newest created first
};
// The console's search text of a log: platform, status, mode, variant id, post id, URL, posted time.
QString consoleHaystack(const PublishLog& log);
// Search texts kept between keystrokes: a text is reused while its log is unchanged.
class ConsoleHaystackCache {
public:
    const QString& haystack(const PublishLog& log);
    // Forgets everything once it holds far more than the logs that are live.
    void trim(std::size_t liveLogs);

private:
    QHash<QString, std::pair<PublishLog, QString>> texts_;
};
ConsoleView buildConsoleView(const std::vector<PublishLog>& logs, const std::vector<Bundle>& bundles,
    const ConsoleFilters& filters, ConsoleHaystackCache* cache = nullptr);

struct LogMetrics {
    int total = 0, posted = 0, failed = 0, skipped = 0;
    bool operator==(const LogMetrics&) const = default;
};
LogMetrics publishLogMetrics(const std::vector<PublishLog>& logs);

// A tile tap: the same platform again clears the filter.
QString togglePlatformFilter(const QString& current, const QString& key);

// A row's title: its URL, else "platform - mode" as stored.
QString publishLogTitle(const PublishLog& log);
// "HH:mm" of the posted time, else the updated time, local.
QString publishLogTimeLabel(const PublishLog& log);
QString publishLogSubtitle(const PublishLog& log);

enum class PublishConsoleLogAction { openHistory, openExternal, deleteLog };
// The actions a log's menu offers, in menu order.
std::vector<PublishConsoleLogAction> consoleLogActions(const PublishLog& log);
// "/history?platform=..&status=..&mode=..[&variantId=..][&postId=..]".
QString historyLocationForLog(const PublishLog& log);

// The one line of an integration tile: direct readiness, else the capability summary.
QString integrationCapabilityLabel(const IntegrationStatusItem& item);

// The glyph of the badge of a key that names no platform: its first character upper-cased, or "?".
QString unknownPlatformGlyph(const QString& key);

} // namespace corvanta
