/*
 * Checks how raw log text turns into a list of display entries and one joined text. The tests
 * follow the text through that path: trailing blanks go, long input is cut to its newest part,
 * each remaining line is read as a JSON record or kept as plain text, and dated entries move ahead
 * of undated ones. The inputs are built by hand except in the last test, which reads back a file
 * written by the logger, so the writing and reading sides are held to the same format.
 */
#include "logging/app_logger.h"
#include "logging/log_display_tail.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// Builds a one-line INFO record. The values go in without JSON escaping, so a quote or backslash
// in the message would yield a line that no longer parses as intended.
QString record(const QString& timestamp, const QString& message)
{
    // Both values go through one arg call, so a "%2" inside the timestamp text would not be
    // replaced by the message.
    return QStringLiteral(R"({"timestamp":"%1","level":"INFO","message":"%2"})").arg(timestamp, message);
}

QStringList messages(const LogDisplayTail& tail)
{
    QStringList out;
    for (const auto& e : tail.entries)
        out << e.message.value_or("<none>");
    return out;
}

} // namespace

TEST(LogDisplayTail, EmptyInputs)
{
    // The third input holds a no-break space and an ideographic space, so blankness has to be
    // judged by Unicode whitespace and not by ASCII alone.
    for (const QString& input : {QString(), QStringLiteral("   \n\n \t\n"), QString::fromUtf16(u"\u00A0\n\u3000")}) {
        const LogDisplayTail tail = buildLogDisplayTail(input);
        EXPECT_TRUE(tail.entries.isEmpty());
        EXPECT_EQ(tail.text, "(log file is empty)");
        EXPECT_FALSE(tail.truncated);
    }
}

TEST(LogDisplayTail, CutsToTheLast800Lines)
{
    QStringList lines;
    for (int i = 0; i < 801; ++i)
        lines << QStringLiteral("line %1").arg(i);
    const LogDisplayTail tail = buildLogDisplayTail(lines.join('\n') + "\n\n");
    EXPECT_TRUE(tail.truncated);
    ASSERT_EQ(tail.entries.size(), 800);
    EXPECT_TRUE(tail.text.startsWith("[showing latest log tail; file truncated for display]\nline 1\n\nline 2"));
    EXPECT_EQ(tail.entries.first().message, "line 1");
    EXPECT_EQ(tail.entries.last().sequence, 799);

    // Exactly 800 lines, blank ones in between: nothing is cut, blanks are skipped.
    lines.removeFirst();
    lines.insert(5, "   ");
    lines.removeLast();
    const LogDisplayTail whole = buildLogDisplayTail(lines.join('\n'));
    EXPECT_FALSE(whole.truncated);
    EXPECT_EQ(whole.entries.size(), 799);
    EXPECT_EQ(whole.entries[5].sequence, 5);
    EXPECT_EQ(whole.entries[5].message, "line 6");
}

TEST(LogDisplayTail, CutsLongTextByCharacters)
{
    const QString filler(20000, QLatin1Char('x'));
    QStringList lines;
    // Each record is 20,069 characters long, so the character limit is reached long before the
    // line limit. Five records with their separators take 100,349 characters and six take 120,419;
    // the limit lies between the two.
    for (int i = 0; i < 10; ++i)
        lines << record("2024-03-05T10:00:0" + QString::number(i) + ".000", "m" + QString::number(i) + filler);
    const LogDisplayTail tail = buildLogDisplayTail(lines.join('\n'));
    EXPECT_TRUE(tail.truncated);
    EXPECT_TRUE(tail.text.startsWith(LogDisplayTail::kTruncatedBanner));
    // Five of the ten lines fit whole; the cut one before them is kept as a plain fragment, shown last.
    ASSERT_EQ(tail.entries.size(), 6);
    // The fragment is the oldest text in the tail, yet it comes last: having lost its opening
    // brace and timestamp, it is no longer a record and sorts with the undated lines.
    const LogDisplayEntry& fragment = tail.entries.last();
    EXPECT_FALSE(fragment.timestamp.has_value());
    EXPECT_EQ(fragment.displayText, fragment.rawLine);
    // The two checks together show that the fragment is a proper suffix of the fifth record, so
    // the cut removes text from the front and leaves the end intact.
    EXPECT_TRUE(lines[4].endsWith(fragment.rawLine));
    EXPECT_FALSE(lines[4].startsWith(fragment.rawLine));
    EXPECT_EQ(tail.entries.first().message, "m9" + filler);

    // A cut that would start on the second half of a surrogate pair starts after it.
    const QString pair = QString::fromUtf16(u"\U0001F600");
    // The emoji takes two UTF-16 units, so the text is kMaxChars + 1 units long. Keeping the last
    // kMaxChars would begin on the low surrogate; skipping that one leaves kMaxChars - 1 units.
    const LogDisplayTail emoji = buildLogDisplayTail(pair + QString(LogDisplayTail::kMaxChars - 1, 'y'));
    EXPECT_EQ(emoji.entries.value(0).rawLine, QString(LogDisplayTail::kMaxChars - 1, 'y'));
}

TEST(LogDisplayTail, RendersRecords)
{
    struct Case {
        const char* name;
        const char* line;
        const char* display;
    };
    // Known fields come first in a fixed order whatever their order in the record, and body_bytes
    // is labelled request_bytes for a request. A null is dropped from the header but printed as
    // "null" among the fields. In the surrogate case the expected text is split after \xbd because
    // the following "b" would otherwise be read as another hex digit.
    const Case cases[] = {
        {"network response",
            R"({"timestamp":"2024-03-05T14:07:09.123","level":"NETWORK","message":"http.response","method":"GET",)"
            R"("url":"https://x.test/a","status_code":200,"elapsed_ms":12,"response_bytes":null})",
            "[2024-03-05T14:07:09.123] NETWORK http.response\nmethod: GET\nstatus: 200\nurl: https://x.test/a\n"
            "elapsed_ms: 12\nresponse_bytes: null"},
        {"network request label",
            R"({"timestamp":"t","level":"NETWORK","message":"http.request","body_bytes":5,"method":"POST"})",
            "[t] NETWORK http.request\nmethod: POST\nrequest_bytes: 5"},
        {"error with multi-line stack",
            R"({"timestamp":"t","level":"ERROR","message":"exception","stack_trace":"#0 a\n#1 b","source":"x.y",)"
            R"("error":"Exception: boom"})",
            "[t] ERROR exception\nsource: x.y\nerror: Exception: boom\nstack_trace:\n  #0 a\n  #1 b"},
        {"other keys in code-unit order after the known ones",
            R"({"message":"m","zeta":1,"Alpha":true,"alpha":1.5,"\u00e9":"e","error":"E"})",
            "m\nerror: E\nAlpha: true\nalpha: 1.5\nzeta: 1\n\u00e9: e"},
        {"nested values pretty-printed", R"({"message":"m","list":[1,{"a":null}],"empty":{}})",
            "m\nempty: {}\nlist:\n  [\n    1,\n    {\n      \"a\": null\n    }\n  ]"},
        {"no header", R"({"post_id":"p"})", "post_id: p"},
        {"null header parts are left out", R"({"timestamp":null,"level":"INFO","message":null,"k":"v"})", "INFO\nk: v"},
        {"trailing whitespace trimmed", R"({"message":"m","note":"x  \n"})", "m\nnote:\n  x"},
        {"empty object", "{}", "{}"},
        {"only null members", R"({"level":null})", "{\n  \"level\": null\n}"},
        {"not an object", "[1,2]", "[1,2]"},
        {"not JSON", "plain text line", "plain text line"},
        // A logger field may replace "level" or "message" with a value that is not text.
        {"non-text level and message", R"({"timestamp":7,"level":5,"message":{"a":[1,2.0]},"x":1})",
            "[7] 5 {\"a\":[1,2.0]}\nx: 1"},
        {"boolean level", R"({"level":true,"message":"m"})", "true m"},
        // The logger writes unpaired surrogates escaped; such records are still records.
        {"unpaired surrogate", R"({"message":"a\ud800b","q":"\\ud800","pair":"\ud83d\ude00"})",
            "a\xef\xbf\xbd"
            "b\npair: \xf0\x9f\x98\x80\nq: \\ud800"},
    };
    for (const auto& c : cases) {
        const LogDisplayTail tail = buildLogDisplayTail(QString::fromUtf8(c.line));
        // The size is asserted, not just expected, since the checks below index entry 0. A failure
        // here ends the whole test, leaving later cases unrun.
        ASSERT_EQ(tail.entries.size(), 1) << c.name;
        EXPECT_EQ(tail.entries[0].displayText, QString::fromUtf8(c.display)) << c.name;
        // With a single entry and no cut there is neither separator nor banner, so the joined text
        // equals the entry's own display text.
        EXPECT_EQ(tail.text, QString::fromUtf8(c.display)) << c.name;
        EXPECT_EQ(tail.entries[0].rawLine, QString::fromUtf8(c.line)) << c.name;
    }
}

TEST(LogDisplayTail, EntryFields)
{
    const LogDisplayTail tail = buildLogDisplayTail(
        QStringLiteral(R"({"timestamp":"2024-03-05T14:07:09.123456Z","level":5,"message":null,"b":1,"a":[true]})"));
    ASSERT_EQ(tail.entries.size(), 1);
    const LogDisplayEntry& e = tail.entries[0];
    EXPECT_EQ(e.timestampText, "2024-03-05T14:07:09.123456Z");
    EXPECT_EQ(e.timestamp, Instant::fromMicros(1709647629123456));
    EXPECT_EQ(e.level, "5");
    EXPECT_EQ(e.message, std::nullopt);
    // The three header keys are taken out of the fields even when their value is null, as with the
    // message here.
    EXPECT_EQ(e.fields, Json::parse(R"({"b":1,"a":[true]})"));
    // The display text sorts unknown keys, but the stored fields do not: "b" stays ahead of "a".
    EXPECT_EQ(e.fields.begin().key(), "b") << "file order kept";

    const LogDisplayEntry plain = buildLogDisplayTail("  not json ").entries.value(0);
    EXPECT_EQ(plain.message, "  not json") << "leading blanks stay; the text's trailing ones are gone";
    EXPECT_EQ(plain.level, std::nullopt);
    EXPECT_EQ(plain.timestampText, std::nullopt);
    EXPECT_TRUE(plain.fields.empty());
}

TEST(LogDisplayTail, NewestFirstThenUndatedInFileOrder)
{
    const QStringList lines{
        "plain one",
        record("2024-03-05T10:00:00.000", "older"),
        record("2024-03-05T10:00:01.000", "same-a"),
        R"({"timestamp":"yesterday","message":"unparsable"})",
        record("2024-03-05T10:00:01.000", "same-b"),
        record("2024-03-05T10:00:00.000001", "one microsecond later"),
        "plain two",
        record("2024-03-05T09:00:00.000Z", "utc"),
        record("2024-03-05T10:00:00+02:00", "offset"),
    };
    // Some records carry no zone while others end in Z or an offset. With local time set to UTC
    // they share one clock, which the expected order relies on.
    qputenv("TZ", "UTC");
    const LogDisplayTail tail = buildLogDisplayTail(lines.join('\n'));
    // Equal times keep file order, so "same-a" precedes "same-b". The offset record is 08:00 UTC
    // and therefore follows the one at 09:00. An unparsable timestamp counts as undated and keeps
    // its place between the two plain lines.
    EXPECT_EQ(messages(tail),
        (QStringList{"same-a", "same-b", "one microsecond later", "older", "utc", "offset", "plain one", "unparsable",
            "plain two"}));
    // Nine entries need eight separators, one blank line between neighbours.
    EXPECT_EQ(tail.text.count("\n\n"), 8);
}

TEST(LogDisplayTail, TimestampParsing)
{
    qputenv("TZ", "UTC");
    // The base is in microseconds, hence the factor of 1000 on Qt's milliseconds.
    const std::int64_t base =
        QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), QTimeZone::utc()).toMSecsSinceEpoch() * 1000;
    struct Case {
        const char* text;
        std::optional<std::int64_t> micros;
    };
    // Fractions are padded or cut to six digits, never rounded: ",5" is 500000 and ".1234567" is
    // 123456. Offsets are subtracted, so 12:37:09-0130 becomes 14:07:09 UTC. Missing time parts
    // read as zero. Impossible dates, hours and offsets are rejected instead of rolling over, so
    // 30 February does not become 1 March.
    const Case cases[] = {
        {"2024-03-05T14:07:09.123", base + 123000},
        {"2024-03-05T14:07:09.123456", base + 123456},
        {"2024-03-05 14:07:09,5", base + 500000},
        {"2024-03-05T14:07:09.1234567", base + 123456},
        {"2024-03-05T14:07:09Z", base},
        {"2024-03-05T16:07:09+02:00", base},
        {"2024-03-05T12:37:09-0130", base},
        {"2024-03-05T14:07", base - 9'000'000},
        {"2024-03-05", base - (14 * 3600 + 7 * 60 + 9) * 1'000'000LL},
        {"2024-02-30T00:00:00", std::nullopt},
        {"2024-03-05T25:00:00", std::nullopt},
        {"2024-03-05T14:07:09+24:00", std::nullopt},
        {"05.03.2024", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = parseLogTimestamp(QString::fromLatin1(c.text));
        // The result is unwrapped to plain microseconds so that a rejected text and a wrong value
        // can both be compared with the expected optional.
        EXPECT_EQ(parsed ? std::optional(parsed->micros()) : std::nullopt, c.micros) << c.text;
    }
}

TEST(LogDisplayTail, ShowsWhatTheLoggerWrote)
{
    QTemporaryDir dir;
    AppRuntimeConfig cfg;
    cfg.logDirectory = dir.path();
    AppLogger::initialize(cfg);
    AppLogger& logger = AppLogger::instance();
    // The lone surrogate has no valid UTF-8 form, so it must come back as U+FFFD without costing
    // the record its JSON shape.
    logger.logInfo(QString::fromUtf16(u"odd \xD800 text"), Json{{"n", 1}});
    logger.logNetworkResponse("GET", "https://x.test", 404, 9, 10);
    // The file is read while the logger is still running, so the records must be flushed to it
    // first.
    logger.flush();
    QFile file(logger.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const LogDisplayTail tail = buildLogDisplayTail(QString::fromUtf8(file.readAll()));
    AppLogger::resetForTests();

    // Two records come from the calls above and the third from the logger itself.
    ASSERT_EQ(tail.entries.size(), 3);
    QStringList seen;
    for (const auto& e : tail.entries) {
        EXPECT_TRUE(e.timestamp.has_value()) << e.rawLine.toStdString();
        seen << e.message.value_or("");
    }
    // Membership is checked instead of position, because records written this close together may
    // share a timestamp.
    EXPECT_TRUE(seen.contains(QString::fromUtf16(u"odd \uFFFD text")));
    EXPECT_TRUE(seen.contains("http.response"));
}
