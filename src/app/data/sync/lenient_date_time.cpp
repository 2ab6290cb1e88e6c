#include "data/sync/lenient_date_time.h"

#include "core/civil_date.h"

#include "data/sync/api_date_time.h"

#include <QDateTime>
#include <QRegularExpression>

namespace corvanta {

namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kLenientMicrosPerDay = 86'400 * kMicrosPerSecond;
// A little beyond the representable range, so that the arithmetic below cannot overflow
// before the final range check.
constexpr std::int64_t kDayLimit = 100'000'100;

const QRegularExpression& pattern()
{
    static const QRegularExpression re(
        QStringLiteral("^([+-]?[0-9]{4,6})-?([0-9]{2})-?([0-9]{2})"
                       "(?:[ T]([0-9]{2})(?::?([0-9]{2})(?::?([0-9]{2})(?:[.,]([0-9]+))?)?)?"
                       "( ?[zZ]| ?([-+])([0-9]{2})(?::?([0-9]{2}))?)?)?$"));
    return re;
}

std::int64_t number(const QRegularExpressionMatch& m, int group)
{
    const QString text = m.captured(group);
    return text.isEmpty() ? 0 : text.toLongLong();
}

// Wall-clock micros (as if UTC) read as local time of this device.
std::optional<std::int64_t> localToUtcMicros(std::int64_t wallMicros)
{
    const std::int64_t wallSeconds = floorDiv(wallMicros, kMicrosPerSecond);
    const std::int64_t subSecond = wallMicros - wallSeconds * kMicrosPerSecond;
    const QDateTime asUtc = QDateTime::fromSecsSinceEpoch(wallSeconds, Qt::UTC);
    const QDateTime local(asUtc.date(), asUtc.time(), Qt::LocalTime);
    if (local.isValid())
        return local.toSecsSinceEpoch() * kMicrosPerSecond + subSecond;
    // A wall-clock time the clocks skipped (spring forward) takes the offset in force before
    // the jump, which lands it after the gap, rather than staying unreadable.
    const QDateTime dayBefore = QDateTime::fromSecsSinceEpoch(wallSeconds - 86'400, Qt::UTC).toLocalTime();
    if (!dayBefore.isValid())
        return std::nullopt;
    return (wallSeconds - dayBefore.offsetFromUtc()) * kMicrosPerSecond + subSecond;
}

} // namespace

std::optional<Instant> parseLenientDateTime(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QRegularExpressionMatch m = pattern().match(text);
    if (!m.hasMatch())
        return std::nullopt;

    std::int64_t year = m.captured(1).toLongLong();
    std::int64_t month = number(m, 2);
    const std::int64_t day = number(m, 3);
    // Months outside 1..12 move into the neighbouring years.
    year += floorDiv(month - 1, 12);
    month = month - 1 - floorDiv(month - 1, 12) * 12 + 1;
    const std::int64_t days = daysFromCivil(year, month, 1) + day - 1;
    if (days > kDayLimit || days < -kDayLimit)
        return std::nullopt;

    std::int64_t fraction = 0;
    const QString fractionText = m.captured(7);
    for (int i = 0; i < 6; ++i)
        fraction = fraction * 10 + (i < fractionText.size() ? fractionText.at(i).unicode() - u'0' : 0);

    std::int64_t micros = days * kLenientMicrosPerDay + number(m, 4) * 3600 * kMicrosPerSecond +
        number(m, 5) * 60 * kMicrosPerSecond + number(m, 6) * kMicrosPerSecond + fraction;

    const QString zone = m.captured(8);
    if (zone.isEmpty()) {
        const auto utc = localToUtcMicros(micros);
        if (!utc)
            return std::nullopt;
        micros = *utc;
    } else if (!m.captured(9).isEmpty()) {
        const std::int64_t offsetMinutes = number(m, 10) * 60 + number(m, 11);
        micros -= (m.captured(9) == QLatin1String("-") ? -1 : 1) * offsetMinutes * 60 * kMicrosPerSecond;
    }
    if (!isRepresentableEpochMillis(floorDiv(micros, 1000)))
        return std::nullopt;
    return Instant::fromMicros(micros);
}

} // namespace corvanta
