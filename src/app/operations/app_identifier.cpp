/*
 * Builds identifiers from a prefix, a time and a random number; the clock overload draws the last
 * two and hands them to the other.
 */
#include "operations/app_identifier.h"

#include <QRandomGenerator>

namespace corvanta {

QString newAppIdentifier(const QString& prefix, Instant now, std::uint32_t random)
{
    return prefix + QLatin1Char('_') + QString::number(static_cast<qulonglong>(now.micros()), 16) + QLatin1Char('_') +
        QString::number(random, 16);
}

QString newAppIdentifier(const QString& prefix, const Clock& clock)
{
    return newAppIdentifier(prefix, clock.now(), QRandomGenerator::global()->generate());
}

} // namespace corvanta
