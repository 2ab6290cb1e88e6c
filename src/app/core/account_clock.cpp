#include "core/account_clock.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

#ifdef __linux__
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#endif

namespace corvanta {

namespace {

constexpr std::int64_t kSecond = 1'000'000;

class BootClock final : public Clock {
public:
    Instant now() const override
    {
#ifdef __linux__
        // The system call itself: a clock-shifting library preloaded into the program moves
        // CLOCK_BOOTTIME as read through the C library along with the wall clock.
        timespec ts{};
        if (syscall(SYS_clock_gettime, CLOCK_BOOTTIME, &ts) == 0)
            return Instant::fromMicros(std::int64_t(ts.tv_sec) * kSecond + ts.tv_nsec / 1000);
#endif
        using namespace std::chrono;
        return Instant::fromMicros(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
    }
};

bool overlaps(std::int64_t lowA, std::int64_t highA, std::int64_t lowB, std::int64_t highB)
{
    return std::max(lowA, lowB) <= std::min(highA, highB);
}

} // namespace

std::shared_ptr<Clock> bootClock()
{
    static const std::shared_ptr<Clock> clock = std::make_shared<BootClock>();
    return clock;
}

AccountClock::AccountClock(
    std::shared_ptr<const Clock> wall, std::shared_ptr<const Clock> steady, std::optional<Offset> known, bool sameBoot)
    : wall_(wall ? std::move(wall) : systemClock()), steady_(steady ? std::move(steady) : bootClock())
{
    const std::int64_t w = wall_->now().micros();
    const std::int64_t s = steady_->now().micros();
    range_ = Range{w - s, w - s, s};
    if (!known)
        return;
    // On the clock it was kept on, the offset holds however the wall clock was set since (a
    // time service, a laptop waking, the user); over the wall clock it holds only while nobody
    // set it.
    const bool overSteady = sameBoot && known->steadyLowMicros <= known->steadyHighMicros &&
        known->steadyAt.micros() != 0 && known->steadyAt.micros() <= s;
    Range kept;
    if (overSteady) {
        const std::int64_t drift = (s - known->steadyAt.micros()) / kSecond * kDriftMicrosPerSecond;
        kept = Range{known->steadyLowMicros - drift, known->steadyHighMicros + drift, s};
    } else {
        const std::int64_t drift = std::abs(w - known->learnedAt.micros()) / kSecond * kDriftMicrosPerSecond;
        kept = Range{known->lowMicros - drift + w - s, known->highMicros + drift + w - s, s};
    }
    // An offset that puts the account's time before any true answer came from one that lied.
    if (kept.low <= kept.high && Instant::fromMicros(s + kept.middle()) >= kNoAnswerBefore) {
        range_ = kept;
        believed_ = true;
        keptOverWall_ = !overSteady;
        lastKept_ = known;
        keptRange_ = range_;
    }
}

AccountClock::Range AccountClock::widenedForDrift(const Range& r, std::int64_t steadyMicros) const
{
    const std::int64_t drift = std::abs(steadyMicros - r.at) / kSecond * kDriftMicrosPerSecond;
    return Range{r.low - drift, r.high + drift, r.at};
}

Instant AccountClock::now() const
{
    std::lock_guard lock(mutex_);
    return Instant::fromMicros(steady_->now().micros() + range_.middle());
}

std::optional<AccountClock::Offset> AccountClock::offset() const
{
    std::lock_guard lock(mutex_);
    if (!believed_)
        return std::nullopt;
    return keptFormLocked(range_);
}

AccountClock::Offset AccountClock::keptFormLocked(const Range& r) const
{
    const std::int64_t w = wall_->now().micros();
    const std::int64_t s = steady_->now().micros();
    const std::int64_t toWall = s - w;
    return Offset{r.low + toWall, r.high + toWall, Instant::fromMicros(w), r.low, r.high, Instant::fromMicros(s)};
}

std::int64_t AccountClock::doubtMicros() const
{
    std::lock_guard lock(mutex_);
    return doubtLocked(steady_->now().micros());
}

std::int64_t AccountClock::stampDoubtMicros() const
{
    std::lock_guard lock(mutex_);
    const std::int64_t s = steady_->now().micros();
    if (!believed_)
        return kUnboundedDoubt;
    // Before any answer of this start, answers disagreeing with the time kept may be the right
    // ones: this device's stamps may be that far from the others'.
    return rangeDoubtLocked(s) + (answered_ ? listedAhead_ : disagreement_).lately(s);
}

std::int64_t AccountClock::recentStepBackMicros() const
{
    std::lock_guard lock(mutex_);
    return steppedBack_.lately(steady_->now().micros());
}

std::int64_t AccountClock::rangeDoubtLocked(std::int64_t steadyMicros) const
{
    const Range r = widenedForDrift(range_, steadyMicros);
    return (r.high - r.low + 1) / 2;
}

std::int64_t AccountClock::doubtLocked(std::int64_t steadyMicros) const
{
    if (!believed_)
        return kUnboundedDoubt;
    return rangeDoubtLocked(steadyMicros) + disagreement_.lately(steadyMicros);
}

void AccountClock::Disagreement::note(std::int64_t m, std::int64_t steadyMicros)
{
    if (steadyMicros - at >= kDisagreementKeptMicros)
        micros = 0;
    micros = std::max(micros, m);
    at = steadyMicros;
}

std::int64_t AccountClock::Disagreement::lately(std::int64_t steadyMicros) const
{
    return micros > 0 && steadyMicros - at < kDisagreementKeptMicros ? micros : 0;
}

bool AccountClock::fartherFromWallLocked(const Range& sample, std::int64_t steadyMicros) const
{
    const std::int64_t wall = wall_->now().micros() - steadyMicros;
    return std::abs(sample.middle() - wall) > std::abs(range_.middle() - wall);
}

void AccountClock::learn(Instant dated, Instant askedAt, Instant heardAt)
{
    if (dated < kNoAnswerBefore)
        return;
    if (heardAt < askedAt)
        std::swap(askedAt, heardAt);
    const std::int64_t datedSecond = dated.seconds() * kSecond;
    const std::int64_t heard = heardAt.micros();
    const Range sample{datedSecond - heard, datedSecond + kSecond - askedAt.micros(), heard};

    std::function<void(const Offset&)> changed;
    Offset kept;
    {
        std::lock_guard lock(mutex_);
        const Range known = widenedForDrift(range_, heard);
        bool agrees = false;
        if (believed_) {
            const std::int64_t low = std::max(known.low, sample.low);
            const std::int64_t high = std::min(known.high, sample.high);
            if (low <= high) {
                agrees = true;
                range_ = Range{low, high, heard};
            }
        }
        // The first answer, where nothing or only the wall clock told the time: believed unless
        // it puts the account's time before a version another device wrote, or it is far from a
        // wall clock that may well be right (as it reads now: it may have been set right since).
        if (!agrees && !answered_ && (!believed_ || keptOverWall_) &&
            (!newestListed_ || heard + sample.high + kSecond >= newestListed_->micros())) {
            const std::int64_t wall = wall_->now().micros();
            auto nearWall = [&](std::int64_t offset) {
                return std::abs(sample.middle() - offset) <= kWallClockTrustedMicros;
            };
            if (wall < kNoAnswerBefore.micros() || nearWall(wall - steady_->now().micros()) ||
                (!believed_ && nearWall(range_.middle()))) {
                agrees = true;
                range_ = sample;
                believed_ = true;
                disagreement_ = {};
                listedAhead_ = {};
            }
        }
        if (agrees) {
            answered_ = true;
            agreedSinceCandidate_ = candidate_.has_value();
        } else {
            disagreement_.note(std::abs(sample.middle() - known.middle()) + (sample.high - sample.low + 1) / 2, heard);
            if (candidate_ && heard - candidate_->at >= kDisagreementKeptMicros)
                candidate_.reset();
            if (candidate_ && overlaps(candidate_->low, candidate_->high, sample.low, sample.high)) {
                candidate_ = Range{std::max(candidate_->low, sample.low), std::min(candidate_->high, sample.high), heard};
                ++candidateAnswers_;
            } else {
                candidate_ = sample;
                candidateAnswers_ = 1;
                candidateSince_ = heard;
                agreedSinceCandidate_ = false;
            }
            if (candidateAnswers_ < kAgreeingAnswers || heard - candidateSince_ < kAgreeingMicros)
                return;
            // Answers agreeing with the range came between: two sources answer in turn, and the
            // one nearer the wall clock is the likelier.
            if (believed_ && agreedSinceCandidate_ && fartherFromWallLocked(*candidate_, heard)) {
                candidate_.reset();
                return;
            }
            // Answers over a while agree with each other: the account's time moved (or what
            // was believed was wrong). Where answers had told the time before, the doubt keeps
            // the jump for a while (the answers now taken may be the wrong ones); a guess of the
            // wall clock's was no more than that.
            if (!answered_) {
                disagreement_ = {};
                listedAhead_ = {};
            } else if (candidate_->middle() < known.middle()) {
                steppedBack_ = {};
                steppedBack_.note(known.middle() - candidate_->middle(), heard);
            }
            range_ = *candidate_;
            believed_ = true;
            answered_ = true;
            candidate_.reset();
        }
        kept = keptFormLocked(range_);
        // Kept again when the range changed, or when the wall clock was set since it was last kept.
        const bool sameRange = keptRange_ && keptRange_->low == range_.low && keptRange_->high == range_.high;
        if (sameRange && lastKept_ && std::abs(lastKept_->middleMicros() - kept.middleMicros()) <= kSecond)
            return;
        keptRange_ = range_;
        lastKept_ = kept;
        changed = changed_;
    }
    if (changed)
        changed(kept);
}

void AccountClock::noteListedStamp(Instant stamped) const
{
    std::lock_guard lock(mutex_);
    const std::int64_t s = steady_->now().micros();
    if (!newestListed_ || *newestListed_ < stamped)
        newestListed_ = stamped;
    if (!believed_ || answered_)
        return;
    const Range r = widenedForDrift(range_, s);
    const std::int64_t ahead = stamped.micros() - (s + r.middle());
    if (ahead > (r.high - r.low + 1) / 2) {
        disagreement_.note(ahead, s);
        listedAhead_.note(ahead, s);
    }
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
    AccountClock::Offset offset{*low, *high, Instant::fromMicros(*learnedAt)};
    const auto steadyLow = preferences.getInt(kAccountClockSteadyLowKey);
    const auto steadyHigh = preferences.getInt(kAccountClockSteadyHighKey);
    const auto steadyAt = preferences.getInt(kAccountClockSteadyAtKey);
    if (steadyLow && steadyHigh && steadyAt) {
        offset.steadyLowMicros = *steadyLow;
        offset.steadyHighMicros = *steadyHigh;
        offset.steadyAt = Instant::fromMicros(*steadyAt);
    }
    return offset;
}

void storeAccountClockOffset(PreferencesStore& preferences, const AccountClock::Offset& offset)
{
    preferences.setInt(kAccountClockLowKey, offset.lowMicros);
    preferences.setInt(kAccountClockHighKey, offset.highMicros);
    preferences.setInt(kAccountClockLearnedAtKey, offset.learnedAt.micros());
    preferences.setInt(kAccountClockSteadyLowKey, offset.steadyLowMicros);
    preferences.setInt(kAccountClockSteadyHighKey, offset.steadyHighMicros);
    preferences.setInt(kAccountClockSteadyAtKey, offset.steadyAt.micros());
}

QString currentBootId()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll()).trimmed();
}

std::shared_ptr<AccountClock> keptAccountClock(std::shared_ptr<const Clock> wall, std::shared_ptr<const Clock> steady,
    std::shared_ptr<PreferencesStore> preferences, const QString& bootId)
{
    const bool sameBoot = !bootId.isEmpty() && preferences->getString(kAccountClockBootKey) == bootId;
    const std::optional<AccountClock::Offset> known = loadAccountClockOffset(*preferences);
    auto clock = std::make_shared<AccountClock>(std::move(wall), std::move(steady), known, sameBoot);
    // Read over the clock that never steps, the offset tells what the wall clock was set by
    // since: kept so, it holds after the machine starts again, before any answer.
    const auto now = clock->offset();
    if (now && known && std::abs(now->middleMicros() - known->middleMicros()) > kSecond) {
        storeAccountClockOffset(*preferences, *now);
        preferences->setString(kAccountClockBootKey, bootId);
    }
    std::weak_ptr<PreferencesStore> kept = preferences;
    clock->onChanged([kept, bootId](const AccountClock::Offset& offset) {
        if (const auto store = kept.lock()) {
            storeAccountClockOffset(*store, offset);
            store->setString(kAccountClockBootKey, bootId);
        }
    });
    return clock;
}

} // namespace corvanta
