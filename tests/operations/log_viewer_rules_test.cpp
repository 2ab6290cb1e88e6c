/*
 * Checks how log lines become entries, and how entries become status codes, filtered text and card
 * content. entryOf() sends a line through buildLogDisplayTail(), which also takes the text of
 * several lines, so the tests start from log text and not from entries built by hand. The entries
 * then go to the filter functions or to buildLogEntryCard(), whose pills are flattened by
 * pillTexts() for comparison. A tail holds its entries newest first, and the expected orders rest
 * on that.
 */
#include "operations/log_viewer_rules.h"

#include "support/scoped_time_zone.h"

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// One entry as the log file would carry it.
LogDisplayEntry entryOf(const QString& line)
{
    const LogDisplayTail tail = buildLogDisplayTail(line);
    EXPECT_EQ(tail.entries.size(), 1) << line.toStdString();
    // value(0) returns a default entry when the list is empty, so a wrong count shows up as a
    // failure and not as a crash.
    return tail.entries.value(0);
}

// Leaves out the tones, which the tests compare separately.
QStringList pillTexts(const std::vector<LogMetaPill>& pills)
{
    QStringList out;
    for (const auto& p : pills)
        out << p.name + QLatin1Char(' ') + p.value;
    return out;
}

} // namespace

// A status may come as an integer, a fraction or numeric text; fractions are cut, so 404.9 gives
// 404, while true and null give no code. An entry is an error through its level, with case and
// outer blanks ignored, or through its code: 399 is not an error, 404 is. Level "Error" wins over
// a 200.
TEST(LogViewerRulesTest, StatusCodesAndErrorEntries)
{
    const struct {
        const char* line;
        std::optional<std::int64_t> code;
        bool error;
    } cases[] = {
        {R"({"level":"INFO","message":"m","status_code":404})", 404, true},
        {R"({"level":"INFO","message":"m","status_code":404.0})", 404, true},
        {R"({"level":"INFO","message":"m","status_code":404.9})", 404, true},
        {R"({"level":"INFO","message":"m","status_code":"404"})", 404, true},
        {R"({"level":"INFO","message":"m","status_code":399})", 399, false},
        {R"({"level":"INFO","message":"m","status_code":"not a number"})", std::nullopt, false},
        {R"({"level":"INFO","message":"m","status_code":true})", std::nullopt, false},
        {R"({"level":"INFO","message":"m","status_code":null})", std::nullopt, false},
        {R"({"level":" error ","message":"m"})", std::nullopt, true},
        {R"({"level":"Error","message":"m","status_code":200})", 200, true},
        {R"({"level":"NETWORK","message":"m","status_code":503})", 503, true},
        {R"({"level":"INFO","message":"m"})", std::nullopt, false},
        {"plain text that is no JSON", std::nullopt, false},
    };
    for (const auto& c : cases) {
        const LogDisplayEntry entry = entryOf(QString::fromUtf8(c.line));
        EXPECT_EQ(statusCodeOf(entry), c.code) << c.line;
        EXPECT_EQ(isErrorEntry(entry), c.error) << c.line;
        EXPECT_TRUE(matchesStatusFilter(entry, LogStatusFilter::all)) << c.line;
        // The error and normal filters divide the entries between them, so an entry matches
        // exactly one of the two.
        EXPECT_EQ(matchesStatusFilter(entry, LogStatusFilter::error), c.error) << c.line;
        EXPECT_EQ(matchesStatusFilter(entry, LogStatusFilter::normal), !c.error) << c.line;
    }
}

// The file runs from "first" to "last", so the tail holds last, broke, first, and the normal
// filter keeps entries 0 and 2.
TEST(LogViewerRulesTest, VisibleTextAndEmptyMessages)
{
    const QString file = QStringLiteral("{\"level\":\"INFO\",\"message\":\"first\"}\n"
                                        "{\"level\":\"ERROR\",\"message\":\"broke\"}\n"
                                        "{\"level\":\"INFO\",\"message\":\"last\"}\n");
    LogDisplayTail tail = buildLogDisplayTail(file);
    ASSERT_EQ(tail.entries.size(), 3);
    // Set by hand, as the notice line depends on this flag and not on the length of the text.
    tail.truncated = true;

    // Newest first, the notice line on top, an empty line between entries, no trailing break.
    const QString normal = buildVisibleLogText(tail, LogStatusFilter::normal);
    const QString expected = QStringLiteral("[showing latest log tail; file truncated for display]\n") +
        tail.entries[0].displayText.trimmed() + QStringLiteral("\n\n") + tail.entries[2].displayText.trimmed();
    EXPECT_EQ(normal, expected);
    EXPECT_FALSE(normal.endsWith(QLatin1Char('\n')));
    EXPECT_EQ(visibleLogEntries(tail, LogStatusFilter::error).size(), 1);

    tail.truncated = false;
    // With the flag off the text starts with the entry itself.
    EXPECT_EQ(buildVisibleLogText(tail, LogStatusFilter::error), tail.entries[1].displayText.trimmed());

    // A filter without matches says so for the current tail; the unfiltered view calls the file
    // empty.
    EXPECT_EQ(logEmptyStateMessage(LogStatusFilter::error), "No error log entries in current tail.");
    EXPECT_EQ(logEmptyStateMessage(LogStatusFilter::normal), "No normal log entries in current tail.");
    EXPECT_EQ(logEmptyStateMessage(LogStatusFilter::all), "(log file is empty)");
}

// The codes sit at the edges of the ranges: error from 500, tertiary from 400, secondary from 300,
// and primary for 200 and 299. Levels are compared without regard to case or outer blanks.
TEST(LogViewerRulesTest, PillTones)
{
    EXPECT_EQ(logStatusTone(503), LogPillTone::error);
    EXPECT_EQ(logStatusTone(500), LogPillTone::error);
    EXPECT_EQ(logStatusTone(404), LogPillTone::tertiary);
    EXPECT_EQ(logStatusTone(400), LogPillTone::tertiary);
    EXPECT_EQ(logStatusTone(302), LogPillTone::secondary);
    EXPECT_EQ(logStatusTone(300), LogPillTone::secondary);
    EXPECT_EQ(logStatusTone(299), LogPillTone::primary);
    EXPECT_EQ(logStatusTone(200), LogPillTone::primary);
    EXPECT_EQ(logLevelTone(QStringLiteral(" error")), LogPillTone::error);
    EXPECT_EQ(logLevelTone(QStringLiteral("network")), LogPillTone::primary);
    EXPECT_EQ(logLevelTone(QStringLiteral("INFO")), LogPillTone::secondary);
}

// Known fields of a network entry go to fixed pills in a fixed order, and the remaining ones
// become detail rows.
TEST(LogViewerRulesTest, NetworkEntryCardRows)
{
    // Pins the zone, so the time on the card can be compared with the UTC time in the line.
    ScopedTimeZone zone("UTC0");
    // zeta stands before alpha_beta in the line, so the order of the detail rows can't come from
    // the input. The \n inside the raw string is a JSON escape that turns into a line break when
    // parsed.
    const LogDisplayEntry entry = entryOf(QStringLiteral(
        R"({"timestamp":"2025-03-07T09:05:01.042Z","level":"network","message":"http.response","method":"GET",)"
        R"("url":"https://api.test/x","status_code":503,"elapsed_ms":12,"response_bytes":340,)"
        R"("zeta":null,"alpha_beta":{"k":1},"stack_trace":"at a\nat b"})"));
    const LogEntryCardContent card = buildLogEntryCard(entry);
    ASSERT_TRUE(card.level);
    EXPECT_EQ(card.level->value, "NETWORK");
    // Stays primary although the status pill is an error: the level pill takes its tone from the
    // level alone.
    EXPECT_EQ(card.level->tone, LogPillTone::primary);
    EXPECT_EQ(card.message, "http.response");
    ASSERT_TRUE(card.time);
    EXPECT_EQ(card.time->value, "2025-03-07 09:05:01.042");
    EXPECT_EQ(pillTexts(card.request), (QStringList{"METHOD GET", "STATUS 503", "URL https://api.test/x"}));
    EXPECT_EQ(card.request[1].tone, LogPillTone::error);
    EXPECT_EQ(pillTexts(card.sizes), (QStringList{"ELAPSED 12 ms", "RESP 340 B"}));
    // Rows are sorted by key, and underscores in the names become blanks. An object is written as
    // compact JSON, a string without quotes, and null as the word.
    ASSERT_EQ(card.details.size(), 3u);
    EXPECT_EQ(card.details[0], (LogDetailRow{"ALPHA BETA", R"({"k":1})"}));
    EXPECT_EQ(card.details[1], (LogDetailRow{"STACK TRACE", "at a\nat b"}));
    EXPECT_EQ(card.details[2], (LogDetailRow{"ZETA", "null"}));
    EXPECT_FALSE(card.rawLine);
}

// Covers lines that lack what a card expects: no JSON, a timestamp that is no date, a timestamp
// that is no text, and a status that is no number.
TEST(LogViewerRulesTest, PlainLinesAndOddTimestamps)
{
    // Not JSON: no pills, the text in bold and again as the raw line.
    const LogDisplayEntry plain = entryOf(QStringLiteral("segfault near the parser"));
    const LogEntryCardContent plainCard = buildLogEntryCard(plain);
    EXPECT_FALSE(plainCard.level);
    EXPECT_FALSE(plainCard.time);
    EXPECT_TRUE(plainCard.request.empty());
    EXPECT_TRUE(plainCard.details.empty());
    EXPECT_EQ(plainCard.message, "segfault near the parser");
    EXPECT_EQ(plainCard.rawLine, "segfault near the parser");

    const LogEntryCardContent textTime =
        buildLogEntryCard(entryOf(QStringLiteral(R"({"timestamp":"yesterday noon","message":"m"})")));
    ASSERT_TRUE(textTime.time);
    // Text that can't be read as a date is shown as it stands and not dropped.
    EXPECT_EQ(textTime.time->value, "yesterday noon");
    EXPECT_FALSE(textTime.rawLine) << "a message that differs from the line";

    const LogEntryCardContent numberTime =
        buildLogEntryCard(entryOf(QStringLiteral(R"({"timestamp":1700000000,"message":"m"})")));
    // A number in the timestamp field gives no time at all, unlike unreadable text.
    EXPECT_FALSE(numberTime.time);

    // A status that is not a number gives neither a pill nor a detail row.
    const LogEntryCardContent oddStatus =
        buildLogEntryCard(entryOf(QStringLiteral(R"({"level":"INFO","message":"m","status_code":"n/a"})")));
    EXPECT_TRUE(oddStatus.request.empty());
    EXPECT_TRUE(oddStatus.details.empty());
}
