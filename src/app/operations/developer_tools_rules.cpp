/*
 * Works out what the developer tools page shows, sends and exports: website key forms and rows,
 * the log file path, sync run history and diagnostics. The functions take their data as arguments
 * and keep no page state between calls, so the caller owns the run list and the chosen expiry. Key
 * input passes through normalizeOrigin and parseWebsiteKeyOrigins before websiteKeyFormError
 * judges the result. One sync run can end up as a text line, a CSV row or a JSON object, and the
 * last two draw on the same groups of SyncSummary fields.
 */
#include "operations/developer_tools_rules.h"

#include "config/app_runtime_config.h"
#include "core/exception.h"
#include "data/network/api_auth_exception.h"
#include "logging/user_error_log.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>

namespace corvanta {

namespace {

// Each entry of fields is a pointer to a member of SyncSummary, so one loop serves the pushed,
// deleted and pulled groups alike. The total is 64 bits wide, which leaves room for adding up many
// counts.
std::int64_t sum(const SyncSummary& s, const SyncSummary::Counts& fields)
{
    std::int64_t total = 0;
    for (auto member : fields)
        total += s.*member;
    return total;
}

// Matched to the field groups by position alone. A table added or moved in a SyncSummary group has
// to move here too, or counts appear under the wrong key; a group longer than these nine names
// would read past the end.
const char* const kTableKeys[] = {"source_items", "projects", "posts", "bundles", "drafts", "variants", "publish_logs",
    "style_profiles", "scheduled_posts"};

Json tableCounts(const SyncSummary& s, const SyncSummary::Counts& fields)
{
    Json map = Json::object();
    for (std::size_t i = 0; i < fields.size(); ++i)
        map[kTableKeys[i]] = s.*fields[i];
    return map;
}

// A missing count becomes JSON null, which keeps "not loaded" apart from a real 0.
Json optionalCount(const std::optional<int>& n)
{
    return n ? Json(*n) : Json(nullptr);
}

QString countText(const std::optional<int>& n)
{
    return n ? QString::number(*n) : QStringLiteral("...");
}

} // namespace

std::optional<QString> normalizeOrigin(const QString& piece)
{
    if (piece.isEmpty())
        return std::nullopt;
    const QUrl url(piece, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    if (host.isEmpty())
        return std::nullopt;
    const QString path = url.path(QUrl::FullyEncoded);
    if (!path.isEmpty() && path != QLatin1String("/"))
        return std::nullopt;
    if (url.hasQuery() || url.hasFragment())
        return std::nullopt;
    const int defaultPort = scheme == QLatin1String("http") ? 80 : 443;
    const int port = url.port(-1);
    QString origin = scheme + QStringLiteral("://") +
        (url.host(QUrl::FullyEncoded).contains(QLatin1Char(':')) ? QStringLiteral("[") + host + QStringLiteral("]")
                                                                 : host);
    if (port != -1 && port != defaultPort)
        origin += QLatin1Char(':') + QString::number(port);
    return origin;
}

QStringList parseWebsiteKeyOrigins(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[\\n,]"));
    QStringList origins;
    for (const QString& piece : text.split(separators)) {
        const auto origin = normalizeOrigin(piece.trimmed());
        if (!origin || origins.contains(*origin))
            continue;
        origins.append(*origin);
        if (origins.size() == kMaxWebsiteKeyOrigins)
            break;
    }
    return origins;
}

// Expects a name the caller has already trimmed, since a name of spaces would pass here. The
// length is counted in UTF-16 units: 80 passes, 81 fails.
std::optional<QString> websiteKeyFormError(const QString& trimmedName, const QStringList& origins)
{
    if (trimmedName.isEmpty() || trimmedName.size() > kMaxWebsiteKeyNameLength)
        return kWebsiteKeyNameError;
    if (origins.isEmpty())
        return kWebsiteKeyOriginError;
    return std::nullopt;
}

// Rethrows the stored exception so that the catch clauses can sort it by type. The pointer must
// not be null, as std::rethrow_exception requires one that holds an exception.
QString websiteKeyErrorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiAuthException& e) {
        if (e.statusCode() == 401)
            return QStringLiteral("Session expired. Sign in again to manage website feed keys.");
        return e.message();
    } catch (...) {
        return loggedUserErrorText(std::current_exception(), QStringLiteral("developer_tools.website_keys"));
    }
}

// With now at 2025-03-07 10:00 and nothing chosen, the picker opens on 2025-04-06. A choice of
// 2025-03-01 has passed, so it opens on 2025-03-08. A choice of today at 23:59:59 is still ahead
// and stays.
QDate websiteKeyExpiryInitialDate(const std::optional<Instant>& chosen, Instant now)
{
    const QDateTime localNow = now.toLocalDateTime();
    QDateTime initial = chosen ? chosen->toLocalDateTime() : localNow.addDays(30);
    if (initial <= localNow)
        initial = localNow.addDays(1);
    return initial.date();
}

// Taking the last second keeps the whole picked day usable, and picking today still gives a time
// that lies ahead.
Instant websiteKeyExpiryFromDay(const QDate& day)
{
    return Instant::fromDateTime(QDateTime(day, QTime(23, 59, 59), Qt::LocalTime));
}

// Seconds are cut off, not rounded, so an expiry at 23:59:59 reads 23:59.
QString formatDeveloperToolsTime(const std::optional<Instant>& at)
{
    if (!at)
        return QStringLiteral("unknown");
    return at->toLocalDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// The first five parts are present for every key, with wording of their own for no origins and no
// use. The expiry part is left out when the key has none, because "Expires unknown" would suggest
// a date exists.
QString websiteKeyDetails(const BlogFeedApiKey& key)
{
    QStringList parts;
    parts << QStringLiteral("Prefix ") + key.tokenPrefix;
    parts << (key.allowedOrigins.isEmpty() ? QStringLiteral("Any origin")
                                           : key.allowedOrigins.join(QStringLiteral(", ")));
    parts << key.status;
    parts << QStringLiteral("Created ") + formatDeveloperToolsTime(key.createdAt);
    parts << (key.lastUsedAt ? QStringLiteral("Last used ") + formatDeveloperToolsTime(key.lastUsedAt)
                             : QStringLiteral("Never used"));
    if (key.expiresAt)
        parts << QStringLiteral("Expires ") + formatDeveloperToolsTime(key.expiresAt);
    return parts.join(QStringLiteral(" \u2022 "));
}

bool isActiveWebsiteKey(const BlogFeedApiKey& key)
{
    return key.status.toLower() == QLatin1String("active");
}

// A key without a name is identified by its token prefix, so the question still says which key is
// meant.
QString websiteKeyRevokeText(const BlogFeedApiKey& key)
{
    const QString label = key.name.isEmpty() ? key.tokenPrefix : key.name;
    return QStringLiteral("Revoke ") + label +
        QStringLiteral("? Websites using this token will stop loading the feed.");
}

QString websiteKeyRevealText(const BlogFeedApiKey& key)
{
    const QString prefix = key.tokenPrefix.isEmpty() ? QStringLiteral("the prefix") : key.tokenPrefix;
    return QStringLiteral("Website feed tokens are shown only once when created. Copy ") + prefix +
        QStringLiteral(" for identification, or revoke and create a replacement if the token is lost.");
}

QString resolveLogFilePath(bool loggerInitialized, const QString& loggerPath, const AppRuntimeConfig& config)
{
    if (loggerInitialized)
        return loggerPath;
    return config.logDirectory + QLatin1Char('/') + config.logFileName;
}

// Inserting at the front keeps the newest run first, so trimming the tail drops the oldest: a 21st
// run pushes out the first one recorded. The limit is cast because size() is unsigned.
void addSyncRun(std::vector<SyncRunEntry>& runs, SyncRunEntry run)
{
    runs.insert(runs.begin(), std::move(run));
    if (runs.size() > static_cast<std::size_t>(kMaxSyncRuns))
        runs.resize(kMaxSyncRuns);
}

QString syncRunLine(const SyncRunEntry& run)
{
    QString line = formatDeveloperToolsTime(run.at) + QStringLiteral(" [") +
        (run.ok ? QStringLiteral("ok") : QStringLiteral("error")) + QStringLiteral("] ") +
        QString::number(run.durationMs) + QStringLiteral("ms ");
    // A dash stands in for a successful run without a summary, or a failed one without an error
    // text.
    if (run.ok)
        line += QStringLiteral("cursor=") + (run.summary ? QString::number(run.summary->cursor) : QStringLiteral("-"));
    else
        line += run.error.value_or(QStringLiteral("-"));
    return line;
}

// Adds up posts, drafts, variants, source items and scheduled posts only. The CSV totals run over
// the whole field groups, so the two can differ for the same run.
QString developerToolsSummaryText(const SyncSummary& s)
{
    const std::int64_t pushed =
        s.pushedPosts + s.pushedDrafts + s.pushedVariants + s.pushedSourceItems + s.pushedScheduledPosts;
    const std::int64_t pulled =
        s.pulledPosts + s.pulledDrafts + s.pulledVariants + s.pulledSourceItems + s.pulledScheduledPosts;
    return QStringLiteral("Pushed %1 \u00B7 Pulled %2 \u00B7 Conflicts %3")
        .arg(pushed)
        .arg(pulled)
        .arg(s.detectedConflicts);
}

QString syncRunsCsv(const std::vector<SyncRunEntry>& runs)
{
    QStringList lines;
    lines << QStringLiteral(
        "at_utc,ok,duration_ms,cursor,pushed_total,pushed_deletes_total,pulled_total,deleted_total,conflicts,error");
    for (const auto& run : runs) {
        QStringList cells;
        cells << run.at.toIsoUtc() << (run.ok ? QStringLiteral("true") : QStringLiteral("false"))
              << QString::number(run.durationMs);
        if (run.summary) {
            const SyncSummary& s = *run.summary;
            cells << QString::number(s.cursor) << QString::number(sum(s, SyncSummary::pushedFields()))
                  << QString::number(sum(s, SyncSummary::pushedDeletedFields()))
                  << QString::number(sum(s, SyncSummary::pulledFields()))
                  << QString::number(sum(s, SyncSummary::deletedFields())) << QString::number(s.detectedConflicts);
        } else {
            // Six empty cells stand for cursor, four totals and conflicts, so the error stays in
            // the tenth column. A column added to the summary branch needs an empty cell here and
            // a name in the header.
            cells << QString() << QString() << QString() << QString() << QString() << QString();
        }
        // The cells are bare, so a comma or a line break in the error would split the run.
        QString error = run.error.value_or(QString());
        error.replace(QLatin1Char(','), QLatin1Char(';'));
        // Each character is replaced on its own, so a "\r\n" pair leaves two spaces.
        error.replace(QLatin1Char('\r'), QLatin1Char(' '));
        error.replace(QLatin1Char('\n'), QLatin1Char(' '));
        cells << error;
        lines << cells.join(QLatin1Char(','));
    }
    return lines.join(QLatin1Char('\n'));
}

// The first arg call fills %1 to %9 in one pass and the second fills %10 and %11. The argument
// order must follow the labels, which differs from the member order of DiagnosticsCounts.
QString diagnosticsCountsText(const DiagnosticsCounts& c)
{
    return QStringLiteral("sources=%1 drafts=%2 variants=%3 posts=%4 projects=%5 bundles=%6\n"
                          "logs=%7 queue=%8 conflicts=%9 integrations=%10 connected=%11")
        .arg(countText(c.sourceItems), countText(c.drafts), countText(c.variants), countText(c.posts),
            countText(c.projects), countText(c.bundles), countText(c.publishLogs), countText(c.scheduledPosts),
            QString::number(c.openSyncConflicts))
        .arg(countText(c.integrations), countText(c.connectedIntegrations));
}

Json syncSummaryMap(const SyncSummary& s)
{
    Json map = Json::object();
    map["cursor"] = s.cursor;
    map["pushed"] = tableCounts(s, SyncSummary::pushedFields());
    map["pushed_deletes"] = tableCounts(s, SyncSummary::pushedDeletedFields());
    map["pulled"] = tableCounts(s, SyncSummary::pulledFields());
    map["deleted"] = tableCounts(s, SyncSummary::deletedFields());
    map["detected_conflicts"] = s.detectedConflicts;
    return map;
}

// Missing values are written as null instead of being left out, so a reader finds the same keys in
// each export. The open conflict count is a plain number and is 0 at the least informed, never
// null.
QString diagnosticsJson(const DiagnosticsSnapshot& d)
{
    Json root = Json::object();
    root["generated_at"] = jsonText(d.generatedAt.toIsoUtc());
    root["api_base_url"] = jsonText(d.apiBaseUrl);
    root["log_file"] = jsonText(d.logFile);
    root["debug_enabled"] = d.debugEnabled;
    Json sync = Json::object();
    sync["last_run_at"] = d.lastRunAt ? jsonText(d.lastRunAt->toIsoUtc()) : Json(nullptr);
    sync["last_error"] = d.lastError ? jsonText(*d.lastError) : Json(nullptr);
    sync["last_summary"] = d.lastSummary ? syncSummaryMap(*d.lastSummary) : Json(nullptr);
    root["sync"] = std::move(sync);
    const DiagnosticsCounts& c = d.counts;
    Json counts = Json::object();
    counts["source_items"] = optionalCount(c.sourceItems);
    counts["drafts"] = optionalCount(c.drafts);
    counts["variants"] = optionalCount(c.variants);
    counts["posts"] = optionalCount(c.posts);
    counts["projects"] = optionalCount(c.projects);
    counts["bundles"] = optionalCount(c.bundles);
    counts["publish_logs"] = optionalCount(c.publishLogs);
    counts["scheduled_posts"] = optionalCount(c.scheduledPosts);
    counts["open_sync_conflicts"] = c.openSyncConflicts;
    counts["integrations"] = optionalCount(c.integrations);
    counts["connected_integrations"] = optionalCount(c.connectedIntegrations);
    root["counts"] = std::move(counts);
    Json runs = Json::array();
    // Runs keep the order of the snapshot, and each carries its own full summary next to the last
    // one under "sync".
    for (const auto& run : d.runs) {
        Json item = Json::object();
        item["at"] = jsonText(run.at.toIsoUtc());
        item["duration_ms"] = run.durationMs;
        item["ok"] = run.ok;
        item["error"] = run.error ? jsonText(*run.error) : Json(nullptr);
        item["summary"] = run.summary ? syncSummaryMap(*run.summary) : Json(nullptr);
        runs.push_back(std::move(item));
    }
    root["recent_sync_runs"] = std::move(runs);
    return jsonPretty(root);
}

} // namespace corvanta
