#pragma once

#include "core/instant.h"
#include "platform/preferences_store.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <QString>

namespace corvanta {

// The account's time: this device's clock moved by how far it is from the backend's, so that
// every device of an account stamps and weighs its rows on one time line, however its own
// clock is set. The offset is learned from the backend's answers: an answer dated second D,
// asked at wall time s and heard at wall time h, was dated while this clock read between s and
// h, and the backend's clock then read between D and D + 1 s. So the offset lies between
// D - h and D + 1 s - s. Each answer narrows the range kept so far; one that lies outside it
// means a clock was set meanwhile and starts a new range. The offset used is the middle.
class AccountClock final : public Clock {
public:
    // What is known of the offset (backend minus wall clock), in microseconds, and the wall
    // time of the answer that last changed it.
    struct Offset {
        std::int64_t lowMicros = 0;
        std::int64_t highMicros = 0;
        Instant learnedAt;

        std::int64_t middleMicros() const { return lowMicros + (highMicros - lowMicros) / 2; }
        // How far the middle may be from the true offset.
        std::int64_t uncertaintyMicros() const { return (highMicros - lowMicros + 1) / 2; }
        friend bool operator==(const Offset&, const Offset&) = default;
    };
    // Clocks drift apart by up to this much per second (quartz clocks keep within it), so a
    // range learned earlier is widened by it before a new answer narrows it.
    static constexpr std::int64_t kDriftMicrosPerSecond = 100;

    // `known`: the offset an earlier start learned; until an answer arrives it is used as it is.
    explicit AccountClock(std::shared_ptr<const Clock> wall, std::optional<Offset> known = std::nullopt);

    // The wall clock moved by the offset (not at all before anything is known).
    Instant now() const override;
    Instant wallNow() const { return wall_->now(); }
    std::optional<Offset> offset() const;

    // An answer of the backend dated `dated` (whole seconds, as a Date header), asked for at
    // `askedAt` and heard at `heardAt` on the wall clock.
    void learn(Instant dated, Instant askedAt, Instant heardAt);
    // Called (on the learning thread) whenever the kept offset changed, to keep it across starts.
    void onChanged(std::function<void(const Offset&)> changed);

private:
    std::shared_ptr<const Clock> wall_;
    mutable std::mutex mutex_;
    std::optional<Offset> offset_;
    std::function<void(const Offset&)> changed_;
};

// Where the offset is kept between starts.
inline const QString kAccountClockLowKey = QStringLiteral("sync.clock_offset.low_us");
inline const QString kAccountClockHighKey = QStringLiteral("sync.clock_offset.high_us");
inline const QString kAccountClockLearnedAtKey = QStringLiteral("sync.clock_offset.learned_at_us");
std::optional<AccountClock::Offset> loadAccountClockOffset(const PreferencesStore& preferences);
void storeAccountClockOffset(PreferencesStore& preferences, const AccountClock::Offset& offset);

// The account clock over `wall`, starting from the offset an earlier start kept in
// `preferences` and keeping each one it learns there.
std::shared_ptr<AccountClock> keptAccountClock(
    std::shared_ptr<const Clock> wall, std::shared_ptr<PreferencesStore> preferences);

} // namespace corvanta
