/*
 * Converts between microsecond instants and Qt's date-times, and prints instants as ISO text.
 * Because QDateTime stops at milliseconds, the text takes its date and clock from the converted
 * value but its fraction from the raw microsecond count. The shared system clock at the end yields
 * instants in the same unit.
 */
#include "core/instant.h"

#include <QTimeZone>
#include <chrono>

namespace corvanta {

namespace {

QString isoFields(const QDateTime& dt, std::int64_t micros)
{
    // Brings a negative remainder into 0..999999, in step with the floor rounding of millis(): -1
    // gives 999999, printed in UTC as 23:59:59.999999 on the day before the epoch.
    const std::int64_t subSecond = ((micros % 1000000) + 1000000) % 1000000;
    const QDate d = dt.date();
    const QTime t = dt.time();
    QString text = QStringLiteral("%1-%2-%3T%4:%5:%6.%7")
                       .arg(d.year(), 4, 10, QLatin1Char('0'))
                       .arg(d.month(), 2, 10, QLatin1Char('0'))
                       .arg(d.day(), 2, 10, QLatin1Char('0'))
                       .arg(t.hour(), 2, 10, QLatin1Char('0'))
                       .arg(t.minute(), 2, 10, QLatin1Char('0'))
                       .arg(t.second(), 2, 10, QLatin1Char('0'))
                       .arg(int(subSecond / 1000), 3, 10, QLatin1Char('0'));
    // 1500 microseconds past the second print as .001500, but 1000 as just .001.
    if (subSecond % 1000 != 0)
        text += QStringLiteral("%1").arg(int(subSecond % 1000), 3, 10, QLatin1Char('0'));
    return text;
}

} // namespace

Instant Instant::fromDateTime(const QDateTime& dt)
{
    return Instant::fromMillis(dt.toMSecsSinceEpoch());
}

QDateTime Instant::toUtcDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(millis(), Qt::UTC);
}

QDateTime Instant::toLocalDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(millis(), Qt::LocalTime);
}

QString Instant::toIsoLocal() const
{
    return isoFields(toLocalDateTime(), us_);
}

QString Instant::toIsoUtc() const
{
    return isoFields(toUtcDateTime(), us_) + QLatin1Char('Z');
}

Instant SystemClock::now() const
{
    using namespace std::chrono;
    return Instant::fromMicros(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

std::shared_ptr<Clock> systemClock()
{
    // Built on the first call; C++ runs this initialisation once even when threads race to it.
    static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

} // namespace corvanta
