#include "data/sync/api_date_time.h"
#include "data/sync/lenient_date_time.h"
#include "data/sync/sync_row_payloads.h"
#include "support/scoped_time_zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace corvanta;
using corvanta::testing::ScopedTimeZone;

namespace {

long localOffsetSeconds()
{
    const std::time_t now = 1'700'000'000;
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_gmtoff;
}

// POSIX zone strings, so the test needs no zone database: UTC, UTC+05:30, UTC-03:30.
struct Zone {
    const char* tz;
    long offset;
};
const Zone kZones[] = {{"UTC0", 0}, {"XST-05:30", 19'800}, {"YST03:30", -12'600}};

} // namespace

TEST(ApiDateTime, WireFormIsUtcWhateverTheLocalZone)
{
    struct Case {
        Instant value;
        const char* wire;
    };
    const Case cases[] = {
        {Instant::fromSeconds(1'709'294'400), "2024-03-01T12:00:00.000Z"},
        {Instant::fromMicros(1'700'000'000'123'000), "2023-11-14T22:13:20.123Z"},
        {Instant::fromMicros(1'700'000'000'123'456), "2023-11-14T22:13:20.123456Z"},
        {Instant::fromMicros(1'700'000'000'000'001), "2023-11-14T22:13:20.000001Z"},
        {Instant::fromMicros(-1), "1969-12-31T23:59:59.999999Z"},
        {Instant::fromSeconds(0), "1970-01-01T00:00:00.000Z"},
        {Instant::fromSeconds(951'782'400), "2000-02-29T00:00:00.000Z"},
        // microsecond scale read as milliseconds: one step back to the real date
        {Instant::fromMillis(1'700'000'000'000'000), "2023-11-14T22:13:20.000Z"},
        // after year 3000 but below 10^14 ms: kept
        {Instant::fromMillis(95'617'584'000'000), "5000-01-01T00:00:00.000Z"},
        // before year 0 the year is written in the expanded form
        {Instant::fromSeconds(-62'198'755'200), "-000001-01-01T00:00:00.000Z"},
        {Instant::fromSeconds(-62'167'219'200), "0000-01-01T00:00:00.000Z"},
    };
    for (const Zone& zone : kZones) {
        ScopedTimeZone scoped(zone.tz);
        ASSERT_EQ(localOffsetSeconds(), zone.offset) << zone.tz;
        for (const auto& c : cases)
            EXPECT_EQ(formatApiDateTime(c.value), c.wire) << zone.tz << " " << c.value.micros();
        EXPECT_EQ(formatApiNullableDateTime(std::nullopt), std::nullopt);
        EXPECT_EQ(formatApiNullableDateTime(Instant::fromSeconds(0)), QStringLiteral("1970-01-01T00:00:00.000Z"));
    }
}

TEST(ApiDateTime, ScaleCorrectionThreshold)
{
    struct Case {
        std::int64_t millis;
        std::int64_t expectedMillis;
    };
    const Case cases[] = {
        {99'999'999'999'999, 99'999'999'999'999}, // year 5138, just below 10^14: kept
        {100'000'000'000'000, 100'000'000'000}, // 10^14 exactly: scaled once
        {100'000'000'000'999, 100'000'000'000}, // remainder dropped
        {1'700'000'000'123'456, 1'700'000'000'123}, // sub-millisecond digits do not survive
        {-100'000'000'000'000, -100'000'000'000'000}, // far past: never scaled
        {1'700'000'000'000, 1'700'000'000'000},
    };
    for (const Zone& zone : kZones) {
        ScopedTimeZone scoped(zone.tz);
        for (const auto& c : cases) {
            EXPECT_EQ(normalizeApiDateTimeValue(Instant::fromMillis(c.millis)).millis(), c.expectedMillis)
                << zone.tz << " " << c.millis;
            EXPECT_EQ(normalizeApiDateTimeMillis(c.millis), Instant::fromMillis(c.expectedMillis));
        }
    }
}

TEST(ApiDateTime, CountsBeyondTheRepresentableRangeGiveNothing)
{
    // A legacy cell holding nanoseconds is read as microseconds: ÷1000 to milliseconds, then
    // the scale correction brings it back.
    EXPECT_EQ(normalizeApiDateTimeMillis(1'700'000'000'000'000'000 / 1000), Instant::fromSeconds(1'700'000'000));

    struct Case {
        std::int64_t millis;
        bool representable;
    };
    const Case cases[] = {
        {8'640'000'000'000'000, true},
        {-8'640'000'000'000'000, true},
        {8'640'000'000'000'001, false},
        {-8'640'000'000'000'001, false},
        {9'000'000'000'000'000'000 / 1000, false}, // a 9·10^18 microsecond cell
        {std::numeric_limits<std::int64_t>::max(), false},
        {std::numeric_limits<std::int64_t>::min(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isRepresentableEpochMillis(c.millis), c.representable) << c.millis;
        EXPECT_EQ(instantFromEpochMillis(c.millis).has_value(), c.representable) << c.millis;
        EXPECT_EQ(normalizeApiDateTimeMillis(c.millis).has_value(), c.representable) << c.millis;
    }
    EXPECT_EQ(normalizeApiDateTimeMillis(8'640'000'000'000'000), Instant::fromMillis(8'640'000'000'000));
    EXPECT_EQ(formatApiDateTime(*instantFromEpochMillis(-8'640'000'000'000'000)), "-271821-04-20T00:00:00.000Z");
}

// Synced rows carry their dates in the wire form, which has a reader of its own: it must read
// them as the general readers do and leave every other text to them.
TEST(ApiDateTime, TheWireFormIsReadAsTheGeneralReadersReadIt)
{
    ScopedTimeZone scoped("XST-05:30");
    for (const char* text : {"2024-03-01T12:00:00.000Z", "2024-02-29T23:59:59.999Z", "0000-01-01T00:00:00.000Z",
             "2999-12-31T23:59:59.999Z", "9999-12-31T23:59:59.999Z", "1969-12-31T23:59:59.001Z"}) {
        const auto wire = readWireDateTime(text);
        ASSERT_TRUE(wire.has_value()) << text;
        EXPECT_EQ(wire, parseLenientDateTime(QString::fromLatin1(text))) << text;
        EXPECT_EQ(wire, parseApiDateTimeText(QString::fromLatin1(text))) << text;
        if (text[0] < '3') {
            EXPECT_EQ(formatApiDateTime(*wire), QString::fromLatin1(text)) << text;
        }
    }
    for (const char* text : {"2023-02-29T12:00:00.000Z", "2024-03-01T24:00:00.000Z", "2024-03-01T12:60:00.000Z",
             "2024-03-01T12:00:60.000Z", "2024-13-01T12:00:00.000Z", "2024-00-10T12:00:00.000Z",
             "2024-03-00T12:00:00.000Z", "2024-03-01T12:00:00.000z", "2024-03-01T12:00:00,000Z",
             "2024-03-01 12:00:00.000Z", "2024-03-01T12:00:00.0000Z", "2024-03-01T12:00:00Z",
             "+02024-03-01T12:00:00.000Z", "20a4-03-01T12:00:00.000Z", ""})
        EXPECT_FALSE(readWireDateTime(text).has_value()) << text;
}
