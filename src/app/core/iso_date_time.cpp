/*
 * Two readers turn ISO text into an Instant and return nothing on failure. The first matches its
 * own pattern and carries the microseconds around QDateTime, which holds only milliseconds. The
 * second leaves the grammar to Qt, so its result is in whole milliseconds.
 */
#include "core/iso_date_time.h"

#include "core/text.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

namespace corvanta {

std::optional<Instant> parseIsoDateTime(const QString& text)
{
    // The year is greedy but gives digits back: 20250314 first tries 202503 as the year, then
    // settles on 2025, 03, 14.
    static const QRegularExpression pattern(
        QStringLiteral("^([+-]?\\d{4,6})-?(\\d\\d)-?(\\d\\d)"
                       "(?:[ T](\\d\\d)(?::?(\\d\\d)(?::?(\\d\\d)(?:[.,](\\d+))?)?)?"
                       "( ?[zZ]| ?([-+])(\\d\\d)(?::?(\\d\\d))?)?)?$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;

    // A group that took no part in the match reads as 0, so a bare date means midnight.
    auto number = [&m](int group) { return m.captured(group).isEmpty() ? 0 : m.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const int hour = number(4);
    const int minute = number(5);
    const int second = number(6);
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;

    // Reads exactly six digits, padding with zeros: .5 becomes 500000, .1234567 becomes 123456.
    int micros = 0;
    const QString fraction = m.captured(7);
    for (int i = 0; i < 6; ++i)
        micros = micros * 10 + (i < fraction.size() ? fraction[i].digitValue() : 0);

    const QTime time(hour, minute, second, micros / 1000);
    QDateTime dateTime;
    if (m.captured(8).isEmpty()) {
        dateTime = QDateTime(date, time, Qt::LocalTime);
    } else {
        // Z fills group 8 but not the sign in group 9, so the offset stays 0; -05:30 gives -(18000
        // + 1800) = -19800.
        int offsetSeconds = 0;
        if (!m.captured(9).isEmpty()) {
            const int hours = number(10);
            const int minutes = number(11);
            if (hours > 23 || minutes > 59)
                return std::nullopt;
            offsetSeconds = (hours * 3600 + minutes * 60) * (m.captured(9) == QLatin1String("-") ? -1 : 1);
        }
        dateTime = QDateTime(date, time, QTimeZone(offsetSeconds));
    }
    if (!dateTime.isValid())
        return std::nullopt;
    // Puts back what QTime could not hold: of 589793, the time carried 589 ms and 793 is added
    // here.
    return Instant::fromMicros(dateTime.toMSecsSinceEpoch() * 1000 + micros % 1000);
}

std::optional<Instant> parseIsoInstant(const QString& text)
{
    const QString trimmed = trimText(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    QDateTime dt = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(trimmed, Qt::ISODate);
    if (!dt.isValid())
        return std::nullopt;
    return Instant::fromDateTime(dt);
}

} // namespace corvanta
