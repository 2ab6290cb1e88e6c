/*
 * Runs a table of date texts through parseLenientDateTime and compares each result, to the
 * microsecond, with the expected instant or with a refusal.
 */
#include "data/sync/lenient_date_time.h"
#include "support/scoped_time_zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

using namespace corvanta;
using corvanta::testing::ScopedTimeZone;

namespace {

constexpr std::int64_t kNoon = 1'709'294'400; // 2024-03-01T12:00:00Z

struct Case {
    const char* text;
    // Microseconds since the Unix epoch; nullopt means the text must be refused.
    std::optional<std::int64_t> micros;
};

TEST(LenientDateTime, ReadsTheIsoFormsAndRefusesEverythingElse)
{
    // The sign is the POSIX one, so 5 lies west of UTC: 07:00 without a zone reads as 12:00Z.
    // Without a fixed zone the local-time cases would depend on the machine.
    ScopedTimeZone zone("EST5"); // five hours behind UTC, no daylight saving
    const std::int64_t s = 1'000'000;
    // A date alone is local midnight, 05:00Z here, hence noon less seven hours. Fraction digits
    // past the sixth are cut, not rounded: ,123456789 gives 123'456. Month 13 of 2024 becomes
    // January 2025.
    const Case cases[] = {
        {"2024-03-01T12:00:00Z", kNoon * s},
        {"2024-03-01T12:00:00z", kNoon * s},
        {"2024-03-01T12:00:00.5Z", kNoon * s + 500'000},
        {"2024-03-01T12:00:00,123456789Z", kNoon * s + 123'456},
        {"20240301T120000Z", kNoon * s},
        {"2024-03-01 12:00Z", kNoon * s},
        {"2024-03-01T12Z", kNoon * s},
        {"2024-03-01T13:00:00+01:00", kNoon * s},
        {"2024-03-01T13:30:00+0130", kNoon * s},
        {"2024-03-01T07:00:00-05", kNoon * s},
        {"+002024-03-01T12:00:00Z", kNoon * s},
        // Without a zone the text is local time of this device.
        {"2024-03-01T07:00:00", kNoon * s},
        {"2024-03-01", (kNoon - 7 * 3600) * s},
        {"20240301", (kNoon - 7 * 3600) * s},
        // Fields beyond their range carry over.
        {"2024-13-01T00:00:00Z", 1'735'689'600 * s},
        {"2024-02-30T12:00:00Z", kNoon * s},
        {"", std::nullopt},
        {" 2024-03-01T12:00:00Z", std::nullopt},
        {"2024-03-01T12:00:00Z ", std::nullopt},
        {"2024-03-01T", std::nullopt},
        {"2024-3-1", std::nullopt},
        {"2024-03-01t12:00Z", std::nullopt},
        {"2024-03-01T12:00:00Zjunk", std::nullopt},
        {"2024-03", std::nullopt},
        {"yesterday", std::nullopt},
        {"+999999-01-01T00:00:00Z", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = parseLenientDateTime(QString::fromUtf8(c.text));
        if (!c.micros) {
            EXPECT_FALSE(parsed.has_value()) << c.text;
            continue;
        }
        // Stops the whole test on an unexpected refusal, since the next line dereferences the
        // result.
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(parsed->micros(), *c.micros) << c.text;
    }
}

} // namespace
