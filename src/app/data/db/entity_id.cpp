/*
 * Builds row ids from a clock reading and a random number; a mutex guards the generator, whose
 * state changes with each draw, so threads can ask for ids at once.
 */
#include "data/db/entity_id.h"

#include <mutex>
#include <random>

namespace corvanta {

namespace {

std::uint32_t nextRandom()
{
    static std::mutex mutex;
    static std::mt19937 generator{std::random_device{}()};
    std::lock_guard lock(mutex);
    return std::uint32_t(generator());
}

} // namespace

QString formatEntityId(std::int64_t micros, std::uint32_t random)
{
    // Micros 5 and random 255 give "5-000000ff".
    return QString::number(micros) + QLatin1Char('-') + QStringLiteral("%1").arg(random, 8, 16, QLatin1Char('0'));
}

QString generateEntityId(Instant now)
{
    return formatEntityId(now.micros(), nextRandom());
}

QString generateEntityId()
{
    return generateEntityId(systemClock()->now());
}

} // namespace corvanta
