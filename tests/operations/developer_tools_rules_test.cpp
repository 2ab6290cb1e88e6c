/*
 * Checks the free functions behind the developer tools page with plain values, without a
 * controller or a network. They cover the form for website feed keys, the texts about a key, the
 * path of the log file, the bounded list of sync runs and the exports as CSV, text and JSON.
 * summaryWith() supplies a summary whose numbers can be traced through the totals. Tests that
 * build or print local times set a fixed time zone first, as their expected texts depend on it.
 */
#include "operations/developer_tools_rules.h"

#include "config/app_runtime_config.h"
#include "data/network/api_auth_exception.h"
#include "support/scoped_time_zone.h"

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// The totals can be worked out by hand: pushed 2 + 1 = 3, pushed deletes 3, pulled 4 + 5 = 9,
// deleted 6, conflicts 1. The cursor is passed in to tell runs apart.
SyncSummary summaryWith(std::int64_t cursor)
{
    SyncSummary s;
    s.cursor = cursor;
    s.pushedPosts = 2;
    s.pushedStyleProfiles = 1; // counts in the CSV totals but not in the page's summary line
    s.pushedDeletedDrafts = 3;
    s.pulledVariants = 4;
    // Like the style profile, this counts in the CSV total but not in the page's line, which says
    // "Pulled 4".
    s.pulledProjects = 5;
    s.deletedPublishLogs = 6;
    s.detectedConflicts = 1;
    return s;
}

} // namespace

// Pairs an input with the expected origin, where nullopt means refused. Scheme and host go to
// lower case; a lone slash, user info and the scheme's default port (443 for https, 80 for http)
// are dropped, while port 8080 stays. A path, query or fragment is refused, even when nothing
// follows the ? or #.
TEST(DeveloperToolsRulesTest, NormalisesExactOrigins)
{
    const struct {
        const char* piece;
        std::optional<QString> origin;
    } cases[] = {
        {"https://blog.example.com", QStringLiteral("https://blog.example.com")},
        {"https://blog.example.com/", QStringLiteral("https://blog.example.com")},
        {"HTTPS://Blog.Example.COM:443/", QStringLiteral("https://blog.example.com")},
        {"http://example.com:80", QStringLiteral("http://example.com")},
        {"http://example.com:8080", QStringLiteral("http://example.com:8080")},
        {"https://user:pw@example.com", QStringLiteral("https://example.com")},
        {"", std::nullopt},
        {"example.com", std::nullopt},
        {"ftp://example.com", std::nullopt},
        {"https://example.com/blog", std::nullopt},
        {"https://example.com?", std::nullopt},
        {"https://example.com?x=1", std::nullopt},
        {"https://example.com#", std::nullopt},
        {"https://", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizeOrigin(QString::fromUtf8(c.piece)), c.origin) << c.piece;
}

// The field is split at commas and line breaks, pieces that don't normalise are skipped, and of
// equal origins the first stays, in the order typed. The eight pieces here shrink to two.
TEST(DeveloperToolsRulesTest, ParsesTheOriginFieldOncePerOriginAndAtMostTen)
{
    EXPECT_EQ(
        parseWebsiteKeyOrigins(QStringLiteral("https://site.test, https://site.test/\n"
                                              "HTTPS://SITE.test,http://site.test:8080,"
                                              "site.test,ftp://site.test,https://site.test/a,https://site.test?q")),
        (QStringList{"https://site.test", "http://site.test:8080"}));
    // Without a valid piece the list is empty, which the form check then reports as the origin
    // error.
    EXPECT_TRUE(parseWebsiteKeyOrigins(QStringLiteral("nothing, ftp://x.test")).isEmpty());

    QStringList twelve;
    for (int i = 1; i <= 12; ++i)
        twelve << QStringLiteral("https://s%1.test").arg(i);
    const QStringList kept = parseWebsiteKeyOrigins(twelve.join(QLatin1Char(',')));
    // Of twelve different origins the first ten stay; s11 and s12 are dropped silently.
    EXPECT_EQ(kept, twelve.mid(0, 10));
}

// A name needs 1 to 80 characters, and nullopt means that the form can be sent. The origins matter
// once the name has passed.
TEST(DeveloperToolsRulesTest, FormChecksTheNameFirst)
{
    const QStringList origins{QStringLiteral("https://a.test")};
    EXPECT_EQ(websiteKeyFormError(QString(80, QLatin1Char('n')), origins), std::nullopt);
    EXPECT_EQ(websiteKeyFormError(QString(81, QLatin1Char('n')), origins), kWebsiteKeyNameError);
    EXPECT_EQ(websiteKeyFormError(QString(), {}), kWebsiteKeyNameError) << "even with no origin";
    // Eighty UTF-16 units: forty characters outside the basic plane fit, forty-one do not.
    const QString wide = QString::fromUtf8("\xF0\x9F\x94\x91");
    EXPECT_EQ(websiteKeyFormError(wide.repeated(40), origins), std::nullopt);
    EXPECT_EQ(websiteKeyFormError(wide.repeated(41), origins), kWebsiteKeyNameError);
    EXPECT_EQ(websiteKeyFormError(QStringLiteral("Blog"), {}), kWebsiteKeyOriginError);
}

// A 401 gets a fixed text that asks for a new sign-in, whatever the exception says. For the 409
// the exception's own message is shown.
TEST(DeveloperToolsRulesTest, KeyErrorTexts)
{
    EXPECT_EQ(websiteKeyErrorText(std::make_exception_ptr(ApiAuthException(401, QStringLiteral("Unauthorized")))),
        "Session expired. Sign in again to manage website feed keys.");
    EXPECT_EQ(websiteKeyErrorText(std::make_exception_ptr(ApiAuthException(409, QStringLiteral("Too many keys")))),
        "Too many keys");
}

// Covers the day the picker opens on, the expiry built from a day, and the texts about a key,
// which change with the fields that are set.
TEST(DeveloperToolsRulesTest, ExpiryDaysAndKeyTexts)
{
    // UTC+5:30, since POSIX zone strings count hours west of UTC as positive. The 09:05 below is
    // local time, 03:35 in UTC.
    ScopedTimeZone zone("XST-5:30");
    const Instant now = Instant::fromDateTime(QDateTime(QDate(2025, 3, 7), QTime(9, 5), Qt::LocalTime));
    // Nothing chosen yet: 7 March plus 30 days.
    EXPECT_EQ(websiteKeyExpiryInitialDate(std::nullopt, now), QDate(2025, 4, 6));
    const Instant past = Instant::fromDateTime(QDateTime(QDate(2025, 3, 1), QTime(23, 59, 59), Qt::LocalTime));
    // A choice that has passed gives tomorrow and not the old day; one still ahead is kept, as the
    // 1 May case below shows.
    EXPECT_EQ(websiteKeyExpiryInitialDate(past, now), QDate(2025, 3, 8));
    const Instant chosen = websiteKeyExpiryFromDay(QDate(2025, 5, 1));
    EXPECT_EQ(websiteKeyExpiryInitialDate(chosen, now), QDate(2025, 5, 1));
    // 23:59:59 local time, sent in UTC.
    EXPECT_EQ(chosen.toIsoUtc(), "2025-05-01T18:29:59.000Z");

    BlogFeedApiKey key;
    key.name = QStringLiteral("Blog");
    key.tokenPrefix = QStringLiteral("bf_12");
    // The capital letter tests two things: the active check ignores case, and the details show the
    // status as it came.
    key.status = QStringLiteral("Active");
    key.createdAt = now;
    EXPECT_TRUE(isActiveWebsiteKey(key));
    // Without origins the text says "Any origin", without a last use "Never used", and without an
    // expiry that part is left out.
    EXPECT_EQ(websiteKeyDetails(key),
        QString::fromUtf8("Prefix bf_12 • Any origin • Active • Created 2025-03-07 09:05 • Never used"));
    key.allowedOrigins = {QStringLiteral("https://a.test"), QStringLiteral("https://b.test")};
    key.lastUsedAt = now;
    key.expiresAt = chosen;
    EXPECT_EQ(websiteKeyDetails(key),
        QString::fromUtf8("Prefix bf_12 • https://a.test, https://b.test • Active • "
                          "Created 2025-03-07 09:05 • Last used 2025-03-07 09:05 • "
                          "Expires 2025-05-01 23:59"));
    // With the name gone, the revoke text falls back to the prefix.
    key.name.clear();
    EXPECT_EQ(websiteKeyRevokeText(key), "Revoke bf_12? Websites using this token will stop loading the feed.");
    // Name and prefix are both empty now, and the reveal text must still give its advice.
    key.tokenPrefix.clear();
    EXPECT_TRUE(websiteKeyRevealText(key).contains(QStringLiteral("Copy the prefix for identification")));
    EXPECT_EQ(formatDeveloperToolsTime(std::nullopt), "unknown");
}

// With false and an empty path, the configured directory and file name are joined. With true, the
// given path wins over them.
TEST(DeveloperToolsRulesTest, LogPathFallsBackToTheConfiguredFile)
{
    AppRuntimeConfig config;
    config.logDirectory = QStringLiteral("/tmp/logs");
    config.logFileName = QStringLiteral("app.log");
    EXPECT_EQ(resolveLogFilePath(false, QString(), config), "/tmp/logs/app.log");
    EXPECT_EQ(resolveLogFilePath(true, QStringLiteral("/var/x.log"), config), "/var/x.log");
}

// Run i has i as its duration, so the order can be read off: of runs 0 to 20, run 20 stands in
// front and run 0 is gone.
TEST(DeveloperToolsRulesTest, RunListKeepsTheNewestTwenty)
{
    std::vector<SyncRunEntry> runs;
    for (int i = 0; i < 21; ++i)
        addSyncRun(runs, SyncRunEntry{Instant::fromSeconds(i), i, true, summaryWith(i), std::nullopt});
    ASSERT_EQ(runs.size(), 20u);
    EXPECT_EQ(runs.front().durationMs, 20);
    EXPECT_EQ(runs.back().durationMs, 1) << "the oldest run dropped out";
}

// A run has to fit on one line of ten columns, so commas and line breaks in the error text are
// replaced instead of being quoted.
TEST(DeveloperToolsRulesTest, SyncRunsCsvKeepsOneRunPerLine)
{
    ScopedTimeZone zone("UTC0");
    // The first time has microseconds and prints six decimals, the second falls on a whole second
    // and prints three.
    const std::vector<SyncRunEntry> runs{
        SyncRunEntry{Instant::fromMicros(1'741'338'301'042'123), 1532, true, summaryWith(118), std::nullopt},
        SyncRunEntry{Instant::fromMillis(1'741'338'000'000), 80, false, std::nullopt,
            QStringLiteral("Push failed: 500 (a, b)\r\nsecond line\nthird")},
    };
    // Carriage return and line feed are replaced one by one, so the pair leaves two spaces after
    // "(a; b)" and the lone line feed leaves one. The good run ends in a comma because its error
    // is empty, and no line break follows the last run.
    EXPECT_EQ(syncRunsCsv(runs),
        "at_utc,ok,duration_ms,cursor,pushed_total,pushed_deletes_total,pulled_total,deleted_total,conflicts,error\n"
        "2025-03-07T09:05:01.042123Z,true,1532,118,3,3,9,6,1,\n"
        "2025-03-07T09:00:00.000Z,false,80,,,,,,,Push failed: 500 (a; b)  second line third");
    // The first two words are date and time, so the comparison starts at the third.
    EXPECT_EQ(syncRunLine(runs[0]).section(QLatin1Char(' '), 2), "[ok] 1532ms cursor=118");
    EXPECT_EQ(syncRunLine(runs[1]).section(QLatin1Char(' '), 2, 4), "[error] 80ms Push");
    EXPECT_EQ(developerToolsSummaryText(summaryWith(1)), QString::fromUtf8("Pushed 2 · Pulled 4 · Conflicts 1"));
}

// A missing count prints as dots and a known zero as 0, so "conflicts=0" can't be mistaken for a
// count still loading.
TEST(DeveloperToolsRulesTest, CountsTextShowsDotsWhileLoading)
{
    DiagnosticsCounts counts;
    counts.sourceItems = 4;
    counts.openSyncConflicts = 0;
    counts.integrations = 3;
    counts.connectedIntegrations = 1;
    EXPECT_EQ(diagnosticsCountsText(counts),
        "sources=4 drafts=... variants=... posts=... projects=... bundles=...\n"
        "logs=... queue=... conflicts=0 integrations=3 connected=1");
}

// Pins the layout of the export: two-space indent, key order, times in UTC, and null for what is
// unknown, so that a key is present even without a value.
TEST(DeveloperToolsRulesTest, DiagnosticsJsonKeepsItsShape)
{
    DiagnosticsSnapshot d;
    d.generatedAt = Instant::fromMillis(1'741'338'301'042);
    d.apiBaseUrl = QStringLiteral("https://api.test/brellow");
    d.logFile = QStringLiteral("/tmp/app.log");
    d.debugEnabled = true;
    d.lastRunAt = Instant::fromMicros(1'741'338'301'000'001);
    d.lastError = QStringLiteral("Sync failed: boom");
    d.counts.drafts = 2;
    d.counts.openSyncConflicts = 1;
    // One run without a summary and one without an error, so both shapes of an entry are written.
    d.runs = {SyncRunEntry{Instant::fromSeconds(1'741'338'000), 5, false, std::nullopt, QStringLiteral("boom")},
        SyncRunEntry{Instant::fromSeconds(1'741'337'000), 7, true, summaryWith(9), std::nullopt}};
    const QString text = diagnosticsJson(d);
    EXPECT_TRUE(text.startsWith(QStringLiteral("{\n  \"generated_at\": \"2025-03-07T09:05:01.042Z\",\n")));
    const Json json = Json::parse(text.toStdString());
    // Collects the names in document order. The comparison relies on Json keeping members in the
    // order they were parsed.
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys,
        (std::vector<std::string>{
            "generated_at", "api_base_url", "log_file", "debug_enabled", "sync", "counts", "recent_sync_runs"}));
    // The microseconds survive here, while generated_at falls on a whole millisecond and prints
    // three decimals.
    EXPECT_EQ(json["sync"]["last_run_at"], "2025-03-07T09:05:01.000001Z");
    EXPECT_EQ(json["sync"]["last_error"], "Sync failed: boom");
    EXPECT_TRUE(json["sync"]["last_summary"].is_null());
    EXPECT_TRUE(json["counts"]["source_items"].is_null());
    EXPECT_EQ(json["counts"]["drafts"], 2);
    EXPECT_EQ(json["counts"]["open_sync_conflicts"], 1);
    ASSERT_EQ(json["recent_sync_runs"].size(), 2u);
    EXPECT_EQ(json["recent_sync_runs"][0]["error"], "boom");
    EXPECT_TRUE(json["recent_sync_runs"][0]["summary"].is_null());
    const Json& summary = json["recent_sync_runs"][1]["summary"];
    std::vector<std::string> tables;
    for (auto it = summary["pushed"].begin(); it != summary["pushed"].end(); ++it)
        tables.push_back(it.key());
    // The nine tables are listed in full, although summaryWith() sets a pushed number for just two
    // of them.
    EXPECT_EQ(tables,
        (std::vector<std::string>{"source_items", "projects", "posts", "bundles", "drafts", "variants", "publish_logs",
            "style_profiles", "scheduled_posts"}));
    EXPECT_EQ(summary["cursor"], 9);
    EXPECT_EQ(summary["pushed"]["posts"], 2);
    EXPECT_EQ(summary["pushed_deletes"]["drafts"], 3);
    EXPECT_EQ(summary["pulled"]["projects"], 5);
    EXPECT_EQ(summary["deleted"]["publish_logs"], 6);
    EXPECT_EQ(summary["detected_conflicts"], 1);
}
