#pragma once

#include "core/instant.h"
#include "core/json.h"
#include "data/network/blog_feed_api_key.h"
#include "data/sync/sync_summary.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

namespace corvanta {

struct AppRuntimeConfig;

// --- Website feed keys ----------------------------------------------------------------------

inline constexpr int kMaxWebsiteKeyNameLength = 80;
inline constexpr int kMaxWebsiteKeyOrigins = 10;
inline const QString kWebsiteKeyNameError = QStringLiteral("Name must be 1-80 characters.");
inline const QString kWebsiteKeyOriginError =
    QStringLiteral("Allowed origin must be an exact http:// or https:// origin.");

// "scheme://host[:port]" of an exact http(s) origin (no path beyond "/", no query, no
// fragment; default ports dropped, scheme and host lower-cased); none otherwise.
std::optional<QString> normalizeOrigin(const QString& piece);
// The field split at line feeds and commas, normalised, each origin once, at most ten.
QStringList parseWebsiteKeyOrigins(const QString& text);
// The first reason the form cannot be sent (the name is checked first), or none.
std::optional<QString> websiteKeyFormError(const QString& trimmedName, const QStringList& origins);
// A failed key call in the user's words: the sign-in text for a 401, the backend's message,
// else the failure's own text.
QString websiteKeyErrorText(std::exception_ptr error);

// The initial day of the expiry picker: the chosen expiry, else now + 30 days; one day after
// today when that is not after now.
QDate websiteKeyExpiryInitialDate(const std::optional<Instant>& chosen, Instant now);
// The picked day at 23:59:59 local time.
Instant websiteKeyExpiryFromDay(const QDate& day);

// "2025-03-07 09:05" in local time; "unknown" without a value.
QString formatDeveloperToolsTime(const std::optional<Instant>& at);
// The key row's details joined by " • ".
QString websiteKeyDetails(const BlogFeedApiKey& key);
bool isActiveWebsiteKey(const BlogFeedApiKey& key);
QString websiteKeyRevokeText(const BlogFeedApiKey& key);
QString websiteKeyRevealText(const BlogFeedApiKey& key);

// --- Debug logs -----------------------------------------------------------------------------

// The logger's file once it is set up, else "<configured folder>/<configured file name>".
QString resolveLogFilePath(bool loggerInitialized, const QString& loggerPath, const AppRuntimeConfig& config);

// --- Diagnostics ----------------------------------------------------------------------------

// One manual sync run of the page.
struct SyncRunEntry {
    Instant at;
    std::int64_t durationMs = 0;
    bool ok = false;
    std::optional<SyncSummary> summary;
    std::optional<QString> error;
};

inline constexpr int kMaxSyncRuns = 20;
inline constexpr int kShownSyncRuns = 5;
// Puts the run first and keeps the newest twenty.
void addSyncRun(std::vector<SyncRunEntry>& runs, SyncRunEntry run);
// "2025-03-07 09:05 [ok] 1532ms cursor=118" / "... [error] 80ms <error>".
QString syncRunLine(const SyncRunEntry& run);
// "Pushed P · Pulled Q · Conflicts C" over the five content tables.
QString developerToolsSummaryText(const SyncSummary& summary);
// The header and one bare line per run, newest first; no quotes, so commas in the error
// become ";" and line breaks a space.
QString syncRunsCsv(const std::vector<SyncRunEntry>& runs);

// Counts of the live lists; none while a list has no value.
struct DiagnosticsCounts {
    std::optional<int> sourceItems;
    std::optional<int> drafts;
    std::optional<int> variants;
    std::optional<int> posts;
    std::optional<int> projects;
    std::optional<int> bundles;
    std::optional<int> publishLogs;
    std::optional<int> scheduledPosts;
    int openSyncConflicts = 0;
    std::optional<int> integrations;
    std::optional<int> connectedIntegrations;
};
// The two lines of the counts, "..." for a missing number.
QString diagnosticsCountsText(const DiagnosticsCounts& counts);

// The summary as the diagnostics JSON writes it.
Json syncSummaryMap(const SyncSummary& summary);

struct DiagnosticsSnapshot {
    Instant generatedAt;
    QString apiBaseUrl;
    QString logFile;
    bool debugEnabled = false;
    std::optional<Instant> lastRunAt;
    std::optional<QString> lastError;
    std::optional<SyncSummary> lastSummary;
    DiagnosticsCounts counts;
    std::vector<SyncRunEntry> runs;
};
// Two-space indented JSON with the keys in their fixed order.
QString diagnosticsJson(const DiagnosticsSnapshot& snapshot);

} // namespace corvanta
