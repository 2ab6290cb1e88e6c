/*
 * Compares two readers of ISO 8601 text against known instants. parseIsoDateTime is checked to the
 * microsecond and also takes compact forms and a comma before the fraction, but no leading blank;
 * parseIsoInstant is checked to the millisecond and trims. Both give an empty result for
 * unreadable text and take a time without a zone as local time.
 */
#include "core/iso_date_time.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace corvanta;

TEST(IsoDateTime, ReadsZonesFractionsAndLocalTimes)
{
    const std::int64_t base = 1741944413; // 2025-03-14T09:26:53Z
    struct Case {
        const char* text;
        std::optional<std::int64_t> micros;
    };
    // Offsets are subtracted to reach UTC: 11:26:53 less two hours and 04:26:53 plus five both
    // give 09:26:53. Without seconds the time is 09:26:00, hence base less 53. 30 February is
    // refused, not rolled over into March.
    const Case cases[] = {
        {"2025-03-14T09:26:53Z", base * 1000000},
        {"2025-03-14T09:26:53.589793Z", base * 1000000 + 589793},
        {"2025-03-14T09:26:53.5897931234z", base * 1000000 + 589793},
        {"2025-03-14 09:26:53,5Z", base * 1000000 + 500000},
        {"20250314T092653Z", base * 1000000},
        {"2025-03-14T11:26:53+02:00", base * 1000000},
        {"2025-03-14T04:26:53-0500", base * 1000000},
        {"2025-03-14T09:26Z", (base - 53) * 1000000},
        {"", std::nullopt},
        {"today", std::nullopt},
        {"2025-02-30T00:00:00Z", std::nullopt},
        {"2025-03-14T25:00:00Z", std::nullopt},
        {" 2025-03-14T09:26:53Z", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseIsoDateTime(QString::fromLatin1(c.text));
        if (c.micros)
            EXPECT_EQ(parsed, Instant::fromMicros(*c.micros));
        else
            EXPECT_EQ(parsed, std::nullopt);
    }
    // The expected value is built in local time too, so this holds in any time zone. QDateTime
    // stops at milliseconds, so the 250 microseconds are added afterwards.
    EXPECT_EQ(parseIsoDateTime(QStringLiteral("2025-03-14T09:26:53.000250")),
        Instant::fromDateTime(QDateTime(QDate(2025, 3, 14), QTime(9, 26, 53), Qt::LocalTime)).plusMicros(250));
    EXPECT_EQ(parseIsoDateTime(QStringLiteral("2025-03-14")),
        Instant::fromDateTime(QDateTime(QDate(2025, 3, 14), QTime(0, 0), Qt::LocalTime)));
}

// The toolkit-rule reader of backend answers and stored times: blanks around are allowed,
// seconds are optional, compact forms are not.
TEST(IsoDateTime, TheToolkitRuleReaderTrimsAndReadsTheExtendedForm)
{
    const std::int64_t base = 1741944413; // 2025-03-14T09:26:53Z
    struct Case {
        const char* text;
        std::optional<std::int64_t> millis;
    };
    const Case cases[] = {
        {"  2025-03-14T09:26:53Z\n", base * 1000},
        {"2025-03-14T09:26:53.589Z", base * 1000 + 589},
        {"2025-03-14T11:26:53+02:00", base * 1000},
        {"2025-03-14T09:26Z", (base - 53) * 1000},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"soon", std::nullopt},
        {"20250314T092653Z", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read = parseIsoInstant(QString::fromLatin1(c.text));
        // Stops the test at the first text that is wrongly accepted or refused.
        ASSERT_EQ(read.has_value(), c.millis.has_value()) << c.text;
        if (read) {
            EXPECT_EQ(read->millis(), *c.millis) << c.text;
        }
    }
    const QDateTime local(QDate(2025, 3, 14), QTime(9, 26, 53), Qt::LocalTime);
    EXPECT_EQ(parseIsoInstant(QStringLiteral("2025-03-14T09:26:53"))->millis(), local.toMSecsSinceEpoch());
}
