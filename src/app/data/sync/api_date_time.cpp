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

// Writes `value` (not negative) as exactly `width` digits, zero-padded, and moves past them.
// Sync writes two of these texts per row, so they are made without the formatting machinery.
void putDigits(char16_t*& out, std::int64_t value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char16_t(u'0' + value % 10);
        value /= 10;
    }
    out += width;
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

    // "+YYYYYY-MM-DDTHH:MM:SS.mmmuuuZ" at its longest.
    char16_t buffer[32];
    char16_t* out = buffer;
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
    if (subSecond % 1000 != 0)
        putDigits(out, subSecond % 1000, 3);
    *out++ = u'Z';
    return QString(reinterpret_cast<const QChar*>(buffer), qsizetype(out - buffer));
}

std::optional<QString> formatApiNullableDateTime(const std::optional<Instant>& value)
{
    if (!value)
        return std::nullopt;
    return formatApiDateTime(*value);
}

} // namespace corvanta
