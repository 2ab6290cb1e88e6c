#include "core/account_clock.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace corvanta {

AccountClock::AccountClock(std::shared_ptr<const Clock> wall, std::optional<Offset> known)
    : wall_(wall ? std::move(wall) : systemClock()), offset_(known)
{}

Instant AccountClock::now() const
{
    std::int64_t offset = 0;
    {
        std::lock_guard lock(mutex_);
        if (offset_)
            offset = offset_->middleMicros();
    }
    return wall_->now().plusMicros(offset);
}

std::optional<AccountClock::Offset> AccountClock::offset() const
{
    std::lock_guard lock(mutex_);
    return offset_;
}

void AccountClock::learn(Instant dated, Instant askedAt, Instant heardAt)
{
    if (heardAt < askedAt)
        std::swap(askedAt, heardAt);
    constexpr std::int64_t second = 1'000'000;
    const std::int64_t datedSecond = dated.seconds() * second;
    Offset sample{datedSecond - heardAt.micros(), datedSecond + second - askedAt.micros(), heardAt};

    std::function<void(const Offset&)> changed;
    Offset kept;
    {
        std::lock_guard lock(mutex_);
        Offset next = sample;
        if (offset_) {
            // The range known so far, widened by what the clocks may have drifted since.
            const std::int64_t elapsed = std::abs(heardAt.micros() - offset_->learnedAt.micros());
            const std::int64_t drift = elapsed / second * kDriftMicrosPerSecond;
            const std::int64_t low = std::max(offset_->lowMicros - drift, sample.lowMicros);
            const std::int64_t high = std::min(offset_->highMicros + drift, sample.highMicros);
            if (low <= high)
                next = Offset{low, high, heardAt};
        }
        if (offset_ && next.lowMicros == offset_->lowMicros && next.highMicros == offset_->highMicros)
            return;
        offset_ = next;
        kept = next;
        changed = changed_;
    }
    if (changed)
        changed(kept);
}

void AccountClock::onChanged(std::function<void(const Offset&)> changed)
{
    std::lock_guard lock(mutex_);
    changed_ = std::move(changed);
}

std::optional<AccountClock::Offset> loadAccountClockOffset(const PreferencesStore& preferences)
{
    const auto low = preferences.getInt(kAccountClockLowKey);
    const auto high = preferences.getInt(kAccountClockHighKey);
    const auto learnedAt = preferences.getInt(kAccountClockLearnedAtKey);
    if (!low || !high || !learnedAt || *low > *high)
        return std::nullopt;
    return AccountClock::Offset{*low, *high, Instant::fromMicros(*learnedAt)};
}

void storeAccountClockOffset(PreferencesStore& preferences, const AccountClock::Offset& offset)
{
    preferences.setInt(kAccountClockLowKey, offset.lowMicros);
    preferences.setInt(kAccountClockHighKey, offset.highMicros);
    preferences.setInt(kAccountClockLearnedAtKey, offset.learnedAt.micros());
}

std::shared_ptr<AccountClock> keptAccountClock(
    std::shared_ptr<const Clock> wall, std::shared_ptr<PreferencesStore> preferences)
{
    auto clock = std::make_shared<AccountClock>(std::move(wall), loadAccountClockOffset(*preferences));
    std::weak_ptr<PreferencesStore> kept = preferences;
    clock->onChanged([kept](const AccountClock::Offset& offset) {
        if (const auto store = kept.lock())
            storeAccountClockOffset(*store, offset);
    });
    return clock;
}

} // namespace corvanta
