#pragma once

#include "core/instant.h"
#include "platform/preferences_store.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include <QString>

namespace corvanta {

// This device's clock that never steps and counts time asleep (CLOCK_BOOTTIME): only its
// differences mean anything. Read from the kernel itself, so a clock-shifting library that
// moves the wall clock (and with it the clocks a program reads through the C library) leaves
// it alone.
std::shared_ptr<Clock> bootClock();

// The account's time: the time line every device of an account stamps and weighs its rows on,
// however its own clock is set. It is learned from the backend's answers: an answer dated
// second D, asked at s and heard at h on the clock that never steps, was dated while that clock
// read between s and h, and the backend's clock then read between D and D + 1 s; so the account's
// time is that clock plus an offset between D - h and D + 1 s - s. Between answers it follows
// that clock, so setting the wall clock changes no stamp; the wall clock only gives the first
// guess and carries the offset across starts of the machine (the never-stepping clock carries it
// across starts of the program).
//
// An answer is one noisy sample. One the range known allows narrows it; one outside it (a
// skewed server behind a balancer, a proxy, the backend's clock set) is taken only once answers
// over a while agree with each other, and, where answers agreeing with the range came between
// (two nodes answering in turn), only when they are nearer the wall clock. So is a first answer
// far from the wall clock: either may be the wrong one. Until then, and for a while after a jump
// from a time answers had told, the clock's doubt covers the disagreement, as it does, before any
// answer, a version another device stamped beyond this device's now.
//
// A stamp ahead of the account's time holds back no other stamp: only a row written over it is
// stamped after it (the database's edits never set a row's stamp back).
class AccountClock final : public Clock {
public:
    // What is known of the offset from the wall clock (backend minus wall clock), in
    // microseconds, and the wall time it was taken at: the form kept across starts.
    struct Offset {
        std::int64_t lowMicros = 0;
        std::int64_t highMicros = 0;
        Instant learnedAt;
        // The same against the never-stepping clock, and its reading then: while the machine
        // has not started again, this form holds whatever the wall clock was set to meanwhile.
        std::int64_t steadyLowMicros = 0;
        std::int64_t steadyHighMicros = 0;
        Instant steadyAt;

        std::int64_t middleMicros() const { return lowMicros + (highMicros - lowMicros) / 2; }
        // How far the middle may be from the true offset.
        std::int64_t uncertaintyMicros() const { return (highMicros - lowMicros + 1) / 2; }
        friend bool operator==(const Offset&, const Offset&) = default;
    };
    // Clocks drift apart by up to this much per second (quartz clocks keep within it), so a
    // range learned earlier is widened by it before a new answer narrows it.
    static constexpr std::int64_t kDriftMicrosPerSecond = 100;
    // No true answer is dated before this program was written.
    static constexpr Instant kNoAnswerBefore = Instant::fromSeconds(1'796'083'200); // 2026-12-01
    // Answers that disagree with what is known are taken once this many agree with each other
    // over at least this long.
    static constexpr int kAgreeingAnswers = 3;
    static constexpr std::int64_t kAgreeingMicros = 60'000'000;
    // A disagreement stays in the doubt until nothing has disagreed for this long; so do
    // disagreeing answers waiting for more to agree with them.
    static constexpr std::int64_t kDisagreementKeptMicros = 600'000'000;
    // A first answer this far from the wall clock waits for others that agree with it.
    static constexpr std::int64_t kWallClockTrustedMicros = 900'000'000;
    // The doubt while no answer was ever believed: nothing is known of the other clocks.
    static constexpr std::int64_t kUnboundedDoubt = std::numeric_limits<std::int64_t>::max();

    // `wall`: the device's clock, which may be set at any time. `steady`: a clock of the same
    // rate that never steps (bootClock()). `known`: the offset an earlier start kept; it is
    // used until an answer tells more, over `steady` when `sameBoot` (it is the clock the offset
    // was kept on), else over the wall clock as it reads now.
    AccountClock(std::shared_ptr<const Clock> wall, std::shared_ptr<const Clock> steady,
        std::optional<Offset> known = std::nullopt, bool sameBoot = false);

    // The account's time.
    Instant now() const override;
    Instant wallNow() const { return wall_->now(); }
    // The never-stepping clock, which answers are timed by.
    Instant steadyNow() const { return steady_->now(); }
    // What is believed of the offset, against the wall clock as it reads now (the form kept
    // across starts); none before any answer was believed.
    std::optional<Offset> offset() const;
    // How far now() may be from the backend's clock, in microseconds: the range's half width,
    // what the clocks may have drifted since, and any disagreement met lately. kUnboundedDoubt
    // while no answer was ever believed.
    std::int64_t doubtMicros() const;
    // How far a stamp this device makes may be from one another device of the account makes at
    // the same moment: the range's half width and drift, and any disagreement met before an
    // answer of this start was believed. A later jump in the backend's answers is no part of it:
    // every device hears the same answers and follows them alike.
    std::int64_t stampDoubtMicros() const;
    // How far the account's time was lately set back, as answers over a while told (0 when it
    // was not, or long ago): rows stamped before it are stamped on the time as it read then.
    std::int64_t recentStepBackMicros() const;
    // The time as it read before a recent step back (now() when there was none): when a push
    // reached the backend, noted on the time the rows around it are stamped on, and the other
    // devices may still read.
    Instant nowBeforeStepBack() const { return now().plusMicros(recentStepBackMicros()); }

    // An answer of the backend dated `dated` (whole seconds, as a Date header), asked for at
    // `askedAt` and heard at `heardAt` on the never-stepping clock (steadyNow()).
    void learn(Instant dated, Instant askedAt, Instant heardAt);
    // The account lists a version another device stamped `stamped`. Before any answer, one
    // beyond what this device takes for now, doubt and all, shows the clocks disagree: the doubt
    // widens to cover it. Once answers tell the account's time, it tells only of the clock that
    // stamped it (or of a row stamped after such a version), and the doubt stays.
    void noteListedStamp(Instant stamped) const;
    // Called (on the learning thread) whenever the kept offset changed, to keep it across starts.
    void onChanged(std::function<void(const Offset&)> changed);

private:
    // A range of the offset from the never-stepping clock (account minus steady), and the
    // steady time it was last narrowed at.
    struct Range {
        std::int64_t low = 0;
        std::int64_t high = 0;
        std::int64_t at = 0;
        std::int64_t middle() const { return low + (high - low) / 2; }
    };
    Range widenedForDrift(const Range& r, std::int64_t steadyMicros) const;
    struct Disagreement {
        std::int64_t micros = 0;
        // The steady time it was last met.
        std::int64_t at = 0;
        void note(std::int64_t m, std::int64_t steadyMicros);
        std::int64_t lately(std::int64_t steadyMicros) const;
    };
    std::int64_t rangeDoubtLocked(std::int64_t steadyMicros) const;
    // Whether `sample` (an answer heard at `steadyMicros`) is farther from the wall clock than
    // range_.
    bool fartherFromWallLocked(const Range& sample, std::int64_t steadyMicros) const;
    std::int64_t doubtLocked(std::int64_t steadyMicros) const;
    Offset keptFormLocked(const Range& r) const;

    std::shared_ptr<const Clock> wall_;
    std::shared_ptr<const Clock> steady_;
    mutable std::mutex mutex_;
    // What the account's time is taken to be: believed_ once an answer (or a kept offset)
    // gave it, else the wall clock as it read at the start.
    Range range_;
    bool believed_ = false;
    // Answers that disagree with range_ and agree with each other.
    std::optional<Range> candidate_;
    int candidateAnswers_ = 0;
    std::int64_t candidateSince_ = 0;
    // Whether an answer agreeing with range_ came since the candidate's first.
    bool agreedSinceCandidate_ = false;
    // Whether an answer was believed since the start.
    bool answered_ = false;
    // Whether range_ is an offset an earlier start kept, applied over the wall clock as it read
    // at this start (which may have been wrong).
    bool keptOverWall_ = false;
    // The largest disagreement met lately, of any kind, and of a version listed ahead.
    mutable Disagreement disagreement_;
    mutable Disagreement listedAhead_;
    // The last step back of the range taken from answers.
    Disagreement steppedBack_;
    // The newest stamp of another device's version the account listed.
    mutable std::optional<Instant> newestListed_;
    // What was last handed to be kept, and the range it came from.
    std::optional<Offset> lastKept_;
    std::optional<Range> keptRange_;
    std::function<void(const Offset&)> changed_;
};

// Where the offset is kept between starts.
inline const QString kAccountClockLowKey = QStringLiteral("sync.clock_offset.low_us");
inline const QString kAccountClockHighKey = QStringLiteral("sync.clock_offset.high_us");
inline const QString kAccountClockLearnedAtKey = QStringLiteral("sync.clock_offset.learned_at_us");
inline const QString kAccountClockSteadyLowKey = QStringLiteral("sync.clock_offset.steady_low_us");
inline const QString kAccountClockSteadyHighKey = QStringLiteral("sync.clock_offset.steady_high_us");
inline const QString kAccountClockSteadyAtKey = QStringLiteral("sync.clock_offset.steady_at_us");
inline const QString kAccountClockBootKey = QStringLiteral("sync.clock_offset.boot");
std::optional<AccountClock::Offset> loadAccountClockOffset(const PreferencesStore& preferences);
void storeAccountClockOffset(PreferencesStore& preferences, const AccountClock::Offset& offset);

// What tells this start of the machine from the others (empty where nothing does): the
// never-stepping clock counts from the machine's start.
QString currentBootId();

// The account clock over `wall` and `steady`, starting from the offset an earlier start kept in
// `preferences` and keeping each one it learns there, with `bootId` (currentBootId()).
std::shared_ptr<AccountClock> keptAccountClock(std::shared_ptr<const Clock> wall, std::shared_ptr<const Clock> steady,
    std::shared_ptr<PreferencesStore> preferences, const QString& bootId = currentBootId());

} // namespace corvanta
