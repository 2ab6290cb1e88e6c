#pragma once

#include "core/civil_date.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

namespace corvanta {

// A point in time: microseconds since the Unix epoch, UTC. Shown in local time.
class Instant {
public:
    constexpr Instant() = default;
    static constexpr Instant fromMicros(std::int64_t us) { return Instant(us); }
    static constexpr Instant fromMillis(std::int64_t ms) { return Instant(ms * 1000); }
    static constexpr Instant fromSeconds(std::int64_t s) { return Instant(s * 1000000); }
    static Instant fromDateTime(const QDateTime& dt);

    constexpr std::int64_t micros() const { return us_; }
    // Floor division, so instants before the epoch round toward the past.
    constexpr std::int64_t millis() const { return floorDiv(us_, 1000); }
    constexpr std::int64_t seconds() const { return floorDiv(us_, 1000000); }

    QDateTime toUtcDateTime() const;
    QDateTime toLocalDateTime() const;

    // "2024-03-05T14:07:09.123" (+ "456" when the microseconds are not zero), local time, no zone.
    QString toIsoLocal() const;
    // The same fields in UTC followed by "Z".
    QString toIsoUtc() const;

    constexpr Instant plusMicros(std::int64_t us) const { return Instant(us_ + us); }
    constexpr Instant plusSeconds(std::int64_t s) const { return Instant(us_ + s * 1000000); }
    friend constexpr auto operator<=>(Instant, Instant) = default;

private:
    constexpr explicit Instant(std::int64_t us) : us_(us) {}
    std::int64_t us_ = 0;
};

// Where rules read "now"; injectable so tests fix the time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Instant now() const = 0;
};

class SystemClock final : public Clock {
public:
    Instant now() const override;
};

// A clock that stands still until told otherwise.
class ManualClock final : public Clock {
public:
    explicit ManualClock(Instant start) : now_(start) {}
    Instant now() const override { return now_; }
    void set(Instant t) { now_ = t; }
    void advanceSeconds(std::int64_t s) { now_ = now_.plusSeconds(s); }

private:
    Instant now_;
};

std::shared_ptr<Clock> systemClock();

} // namespace corvanta
