#include "data/sync/api_date_time.h"

namespace corvanta {

namespace {

struct CivilDate {
    std::int64_t year;
    int month;
    int day;
};

constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back (year 0 is 1 BC).
constexpr std::int64_t daysFromCivil(std::int64_t y, int m, int d)
{
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = floorDiv(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

constexpr CivilDate civilFromDays(std::int64_t days)
{
    days += 719468;
    const std::int64_t era = floorDiv(days, 146097);
    const std::int64_t doe = days - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    return CivilDate{yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

constexpr std::int64_t kMicrosPerDay = 86'400'000'000;
// The first instant of year 3001, UTC.
constexpr std::int64_t kYear3001Micros = daysFromCivil(3001, 1, 1) * kMicrosPerDay;
constexpr std::int64_t kScaleThresholdMillis = 100'000'000'000'000;

static_assert(daysFromCivil(1970, 1, 1) == 0);
static_assert(civilFromDays(daysFromCivil(2024, 2, 29)).day == 29);

QString digits(std::int64_t value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

QString yearText(std::int64_t year)
{
    if (year >= 0 && year <= 9999)
        return digits(year, 4);
    const std::int64_t magnitude = year < 0 ? -year : year;
    return (year < 0 ? QStringLiteral("-") : QStringLiteral("+")) + digits(magnitude, 6);
}

} // namespace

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
    const std::int64_t days = floorDiv(micros, kMicrosPerDay);
    const std::int64_t ofDay = micros - days * kMicrosPerDay;
    const CivilDate date = civilFromDays(days);
    const std::int64_t seconds = ofDay / 1'000'000;
    const std::int64_t subSecond = ofDay % 1'000'000;

    QString text = yearText(date.year) + QLatin1Char('-') + digits(date.month, 2) + QLatin1Char('-')
        + digits(date.day, 2) + QLatin1Char('T') + digits(seconds / 3600, 2) + QLatin1Char(':')
        + digits(seconds / 60 % 60, 2) + QLatin1Char(':') + digits(seconds % 60, 2) + QLatin1Char('.')
        + digits(subSecond / 1000, 3);
    if (subSecond % 1000 != 0)
        text += digits(subSecond % 1000, 3);
    return text + QLatin1Char('Z');
}

std::optional<QString> formatApiNullableDateTime(const std::optional<Instant>& value)
{
    if (!value)
        return std::nullopt;
    return formatApiDateTime(*value);
}

} // namespace corvanta
