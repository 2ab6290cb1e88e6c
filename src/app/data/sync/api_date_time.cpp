#include "data/sync/api_date_time.h"

#include "core/civil_date.h"

namespace corvanta {

namespace {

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

    QString text = yearText(date.year) + QLatin1Char('-') + digits(date.month, 2) + QLatin1Char('-') +
        digits(date.day, 2) + QLatin1Char('T') + digits(seconds / 3600, 2) + QLatin1Char(':') +
        digits(seconds / 60 % 60, 2) + QLatin1Char(':') + digits(seconds % 60, 2) + QLatin1Char('.') +
        digits(subSecond / 1000, 3);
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
