/*
 * Converts between instants and the date texts and millisecond counts of the API. Reading accepts
 * a single fixed UTC form and returns nothing for other input. Writing first passes the value
 * through normalizeApiDateTimeValue, which scales down counts that are too large, and then splits
 * the microseconds into calendar fields. The functions keep no state between calls.
 */
#include "data/sync/api_date_time.h"

#include "core/civil_date.h"

namespace corvanta {

namespace {

constexpr std::int64_t kMicrosPerDay = 86'400'000'000;
// The first instant of year 3001, UTC.
constexpr std::int64_t kYear3001Micros = daysFromCivil(3001, 1, 1) * kMicrosPerDay;
// Read as milliseconds this falls in the year 5138, so it is the stricter of the two limits in
// normalizeApiDateTimeValue.
constexpr std::int64_t kScaleThresholdMillis = 100'000'000'000'000;

static_assert(daysFromCivil(1970, 1, 1) == 0);
static_assert(civilFromDays(daysFromCivil(2024, 2, 29)).day == 29);

// Writes `value` (not negative) as exactly `width` digits, zero-padded, and moves past them.
// Sync writes two of these texts per row, so they are made without the formatting machinery.
void putDigits(char16_t*& out, std::int64_t value, int width)
{
    // Filled from the right, since the remainder yields the last digit first: 7 at width 3 becomes
    // 007. Digits beyond the width are dropped.
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char16_t(u'0' + value % 10);
        value /= 10;
    }
    out += width;
}

// Expects digits only, which readWireDateTime checks beforehand.
int numberAt(std::string_view text, std::size_t from, std::size_t count)
{
    int n = 0;
    for (std::size_t i = from; i < from + count; ++i)
        n = n * 10 + (text[i] - '0');
    return n;
}

} // namespace

std::optional<Instant> readWireDateTime(std::string_view text)
{
    // The length is tested first, which keeps every index used below inside the text.
    if (text.size() != 24 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != '.' || text[23] != 'Z')
        return std::nullopt;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18, 20, 21, 22}) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
    }
    const int year = numberAt(text, 0, 4);
    const int month = numberAt(text, 5, 2);
    const int day = numberAt(text, 8, 2);
    const int hour = numberAt(text, 11, 2);
    const int minute = numberAt(text, 14, 2);
    const int second = numberAt(text, 17, 2);
    // The month is checked before daysInMonth is asked about it. 2024-02-29 passes, 2023-02-29
    // does not, and a leap second written as 60 is refused.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 59)
        return std::nullopt;
    // For 1970-01-02T00:00:01.500Z this gives 86,401 seconds, and then 86,401,500,000
    // microseconds.
    const std::int64_t seconds = daysFromCivil(year, month, day) * 86'400 + hour * 3600 + minute * 60 + second;
    return Instant::fromMicros(seconds * 1'000'000 + std::int64_t(numberAt(text, 20, 3)) * 1000);
}

bool isRepresentableEpochMillis(std::int64_t millis)
{
    return millis >= -kMaxRepresentableEpochMillis && millis <= kMaxRepresentableEpochMillis;
}

std::optional<Instant> instantFromEpochMillis(std::int64_t millis)
{
    if (!isRepresentableEpochMillis(millis))
        return std::nullopt;
    return Instant::fromMillis(millis);
}

// A count of 1,700,000,000,000,000 milliseconds becomes 1,700,000,000,000, a moment in 2023.
// Scaling drops what the division cuts off; a value below the threshold comes back unchanged,
// microseconds included.
Instant normalizeApiDateTimeValue(Instant value)
{
    // A year after 3000 implies a positive count, so floor and truncation agree here.
    while (value.micros() >= kYear3001Micros && value.millis() >= kScaleThresholdMillis)
        value = Instant::fromMillis(value.millis() / 1000);
    return value;
}

std::optional<Instant> normalizeApiDateTimeMillis(std::int64_t millis)
{
    const auto instant = instantFromEpochMillis(millis);
    if (!instant)
        return std::nullopt;
    return normalizeApiDateTimeValue(*instant);
}

QString formatApiDateTime(Instant value)
{
    const std::int64_t micros = normalizeApiDateTimeValue(value).micros();
    // Rounding down keeps the time of day from going negative before 1970: -1 microsecond is day
    // -1 with 86,399,999,999 left, written as 1969-12-31T23:59:59.999999Z.
    const std::int64_t days = floorDiv(micros, kMicrosPerDay);
    const std::int64_t ofDay = micros - days * kMicrosPerDay;
    const CivilDate date = civilFromDays(days);
    const std::int64_t seconds = ofDay / 1'000'000;
    const std::int64_t subSecond = ofDay % 1'000'000;

    // "+YYYYYY-MM-DDTHH:MM:SS.mmmuuuZ" at its longest.
    char16_t buffer[32];
    char16_t* out = buffer;
    // Year 0 is written as 0000, while year -44 takes the signed form -000044.
    if (date.year >= 0 && date.year <= 9999) {
        putDigits(out, date.year, 4);
    } else {
        *out++ = date.year < 0 ? u'-' : u'+';
        // A six-digit field: the representable years reach about 275,000 either way.
        putDigits(out, date.year < 0 ? -date.year : date.year, 6);
    }
    *out++ = u'-';
    putDigits(out, date.month, 2);
    *out++ = u'-';
    putDigits(out, date.day, 2);
    *out++ = u'T';
    putDigits(out, seconds / 3600, 2);
    *out++ = u':';
    putDigits(out, seconds / 60 % 60, 2);
    *out++ = u':';
    putDigits(out, seconds % 60, 2);
    *out++ = u'.';
    putDigits(out, subSecond / 1000, 3);
    // Microseconds appear only when there are some: 500,000 gives .500 and 123,456 gives .123456.
    if (subSecond % 1000 != 0)
        putDigits(out, subSecond % 1000, 3);
    *out++ = u'Z';
    // The string copies the characters, so it does not depend on the local buffer.
    return QString(reinterpret_cast<const QChar*>(buffer), qsizetype(out - buffer));
}

std::optional<QString> formatApiNullableDateTime(const std::optional<Instant>& value)
{
    if (!value)
        return std::nullopt;
    return formatApiDateTime(*value);
}

} // namespace corvanta
