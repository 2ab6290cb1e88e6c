#include "core/account_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <memory>
#include <vector>

using namespace corvanta;

namespace {

constexpr std::int64_t kSecond = 1'000'000;
const Instant kBackendStart = Instant::fromSeconds(1'800'000'000);

// One answer: the backend's clock when it dated it (the Date keeps whole seconds), and how
// long after that this device asked and heard, on its own clock.
struct Answer {
    std::int64_t backendMicros;
    std::int64_t askedBeforeMicros;
    std::int64_t heardAfterMicros;
};

struct LearnCase {
    const char* name;
    // The device's clock minus the backend's.
    std::int64_t skewMicros;
    std::vector<Answer> answers;
    // What is known afterwards: offset range (backend minus device) in microseconds.
    std::int64_t low;
    std::int64_t high;
};

// Each answer narrows what is known of the offset to what all of them allow, so the account
// time it gives is within the range's half width of the backend's, however far the device's
// clock is off; a clock set meanwhile starts over from the answer that shows it.
TEST(AccountClock, LearnsTheOffsetFromDatedAnswers)
{
    const std::int64_t ahead = 60 * kSecond;
    const LearnCase cases[] = {
        // Dated 0 s, heard at once: the backend read somewhere in [0 s, 1 s).
        {"one answer", ahead, {{0, 0, 0}}, -ahead, -ahead + kSecond},
        {"a slow answer widens it", ahead, {{400'000, 300'000, 500'000}}, -ahead - 900'000, -ahead + 900'000},
        {"answers at other fractions narrow it", ahead, {{200'000, 0, 0}, {2'900'000, 0, 0}, {5'600'000, 0, 0}},
            -ahead - 200'000, -ahead + 100'000},
        {"behind as well", -6 * kSecond, {{700'000, 0, 0}, {3'100'000, 0, 0}}, 6 * kSecond - 100'000,
            6 * kSecond + 300'000},
    };
    for (const LearnCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto wall = std::make_shared<ManualClock>(kBackendStart);
        AccountClock clock(wall, wall);
        EXPECT_EQ(clock.now(), kBackendStart) << "nothing known: the device's own clock";
        for (const Answer& a : c.answers) {
            const Instant backendNow = kBackendStart.plusMicros(a.backendMicros);
            const Instant deviceNow = backendNow.plusMicros(c.skewMicros);
            const Instant dated = Instant::fromSeconds(backendNow.seconds());
            clock.learn(dated, deviceNow.plusMicros(-a.askedBeforeMicros), deviceNow.plusMicros(a.heardAfterMicros));
        }
        ASSERT_TRUE(clock.offset());
        // Within the little a few seconds of drift allow.
        EXPECT_NEAR(clock.offset()->lowMicros, c.low, 1'000);
        EXPECT_NEAR(clock.offset()->highMicros, c.high, 1'000);
        // Whatever the device's clock reads, the account time is the backend's within the range.
        const Answer& last = c.answers.back();
        const Instant backendNow = kBackendStart.plusMicros(last.backendMicros);
        wall->set(backendNow.plusMicros(c.skewMicros));
        EXPECT_LE(std::abs(clock.now().micros() - backendNow.micros()), clock.offset()->uncertaintyMicros());
    }
}

// The account's time follows the clock that never steps from the last answer: setting the wall
// clock, before or after anything is known, changes nothing, and the next answer agrees.
TEST(AccountClock, AWallClockStepChangesNoStamp)
{
    auto wall = std::make_shared<ManualClock>(kBackendStart.plusSeconds(-60));
    auto steady = std::make_shared<ManualClock>(Instant::fromSeconds(500));
    AccountClock clock(wall, steady);
    auto pass = [&](std::int64_t seconds) {
        wall->advanceSeconds(seconds);
        steady->advanceSeconds(seconds);
    };
    wall->advanceSeconds(3600);
    EXPECT_EQ(clock.now(), kBackendStart.plusSeconds(-60)) << "nothing known: the wall clock as it read at the start";

    pass(10);
    clock.learn(kBackendStart.plusSeconds(10), steady->now(), steady->now());
    Instant learned = clock.now();
    EXPECT_EQ(learned, kBackendStart.plusSeconds(10).plusMicros(kSecond / 2));
    const std::int64_t doubt = clock.doubtMicros();
    for (const std::int64_t step : {-60, 6, 60, -3600}) {
        wall->advanceSeconds(step);
        pass(1);
        EXPECT_EQ(clock.now(), learned.plusSeconds(1)) << "after a step of " << step << " s";
        clock.learn(Instant::fromSeconds(clock.now().seconds()), steady->now(), steady->now());
        EXPECT_LE(clock.doubtMicros(), doubt) << "the next answer agrees";
        learned = clock.now();
    }
    // What is kept for the next start is against the wall clock as it reads now.
    ASSERT_TRUE(clock.offset());
    EXPECT_EQ(wall->now().plusMicros(clock.offset()->middleMicros()), clock.now());
}

// Between answers the clocks may drift apart: an answer just outside the range, within what
// the drift since allows, narrows it rather than disagreeing.
TEST(AccountClock, DriftWidensTheRangeWithTime)
{
    auto wall = std::make_shared<ManualClock>(kBackendStart.plusSeconds(600));
    AccountClock clock(wall, wall);
    std::vector<AccountClock::Offset> kept;
    clock.onChanged([&](const AccountClock::Offset& o) { kept.push_back(o); });
    clock.learn(kBackendStart, wall->now(), wall->now());
    ASSERT_EQ(kept.size(), 1u);
    // The same answer again tells nothing new.
    clock.learn(kBackendStart, wall->now(), wall->now());
    EXPECT_EQ(kept.size(), 1u);

    // 101 s on, the device's clock has gained 5 ms (50 ppm).
    const Instant backendLater = kBackendStart.plusSeconds(100).plusMicros(999'000);
    wall->set(backendLater.plusSeconds(600).plusMicros(5'000));
    clock.learn(Instant::fromSeconds(backendLater.seconds()), wall->now(), wall->now());
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept.back().lowMicros, -600 * kSecond - 10'100);
    EXPECT_EQ(kept.back().highMicros, -600 * kSecond - 4'000);
    EXPECT_LT(clock.doubtMicros(), kSecond / 2);
}

// One answer is one noisy sample: a Date before the program was written is never taken, and one
// that disagrees with what is known moves the account's time only once answers over a while
// agree with each other (and, with answers agreeing with what is known between, only when they
// are nearer the wall clock). Meanwhile, and for a while after, the doubt covers the disagreement.
TEST(AccountClock, TakesOnlyBelievableAnswers)
{
    struct Heard {
        // Seconds since the first answer, and how far the answer's Date is off the backend's.
        std::int64_t at;
        std::int64_t offSeconds;
    };
    struct Case {
        const char* name;
        std::vector<Heard> answers;
        // How far the account's time is taken to be off the backend's at the end, in seconds.
        std::int64_t endsOff;
        // The least doubt at the end.
        std::int64_t doubtAtLeast;
    };
    constexpr std::int64_t kYear = 365 * 24 * 3600;
    const Case cases[] = {
        {"one answer a minute behind", {{0, 0}, {5, -60}}, 0, 60},
        {"a skewed server behind a balancer", {{0, 0}, {5, -60}, {40, 0}, {75, -60}, {110, -60}, {130, 0}}, 0, 60},
        {"a year behind", {{0, 0}, {5, -kYear}, {40, -kYear}, {75, -kYear}, {110, -kYear}}, 0, 0},
        {"at the epoch", {{0, 0}, {5, -1'800'000'000}, {40, -1'800'000'000}, {75, -1'800'000'000}}, 0, 0},
        {"agreeing answers too soon", {{0, 0}, {5, -60}, {20, -60}, {40, -60}}, 0, 60},
        {"the backend's clock set back, agreeing over a minute", {{0, 0}, {5, -60}, {40, -60}, {75, -60}}, -60, 60},
        {"the backend's clock set back an hour", {{0, 0}, {5, -3600}, {40, -3600}, {75, -3600}}, -3600, 3600},
        {"the first answer a year behind", {{0, -kYear}}, 0, AccountClock::kUnboundedDoubt},
        // The wall clock agrees with one of them: half the answers.
        {"two nodes an hour apart in turn, the first ahead", {{0, 3600}, {5, 0}, {40, 3600}, {75, 0}, {110, 3600},
            {145, 0}, {180, 3600}}, 0, 3600},
        {"two nodes an hour apart in turn, the first right", {{0, 0}, {5, 3600}, {40, 0}, {75, 3600}, {110, 0},
            {145, 3600}}, 0, 3600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto backend = std::make_shared<ManualClock>(kBackendStart);
        auto steady = std::make_shared<ManualClock>(Instant::fromSeconds(100));
        AccountClock clock(backend, steady);
        std::int64_t at = 0;
        for (const Heard& h : c.answers) {
            backend->advanceSeconds(h.at - at);
            steady->advanceSeconds(h.at - at);
            at = h.at;
            clock.learn(backend->now().plusSeconds(h.offSeconds), steady->now(), steady->now());
        }
        EXPECT_NEAR(clock.offset() ? clock.offset()->middleMicros() : 0, c.endsOff * kSecond, kSecond);
        EXPECT_GE(clock.doubtMicros(), c.doubtAtLeast * kSecond);
        // The account's time is the one the answers tell, at once: the rows stamped before a
        // jump are stamped after their own stamps when written again (by the database), and no
        // other stamp is held back by them.
        EXPECT_NEAR(clock.now().micros() - backend->now().micros(), c.endsOff * kSecond, kSecond);
        // Once the disagreement is old, the doubt is the range's, and the time the answers' own.
        backend->advanceSeconds(AccountClock::kDisagreementKeptMicros / kSecond);
        steady->advanceSeconds(AccountClock::kDisagreementKeptMicros / kSecond);
        if (c.doubtAtLeast != AccountClock::kUnboundedDoubt) {
            EXPECT_LE(clock.doubtMicros(), kSecond);
            EXPECT_NEAR(clock.now().micros() - backend->now().micros(), c.endsOff * kSecond, clock.doubtMicros());
        }
    }
}

// A first answer far from the wall clock is one witness against another: it is taken once others
// agree with it over a while. Nearer the wall clock, it is taken at once.
TEST(AccountClock, AFirstAnswerFarFromTheWallClockWaitsForOthers)
{
    auto wall = std::make_shared<ManualClock>(kBackendStart.plusSeconds(-2 * 3600));
    AccountClock clock(wall, wall);
    for (const std::int64_t at : {0, 30, 61}) {
        wall->set(kBackendStart.plusSeconds(-2 * 3600 + at));
        EXPECT_EQ(clock.doubtMicros(), AccountClock::kUnboundedDoubt) << "before the answer at " << at << " s";
        clock.learn(kBackendStart.plusSeconds(at), wall->now(), wall->now());
    }
    EXPECT_NEAR(clock.now().micros(), kBackendStart.plusSeconds(61).micros(), kSecond);
    EXPECT_LE(clock.doubtMicros(), kSecond) << "the wall clock's guess leaves no doubt behind";

    auto near = std::make_shared<ManualClock>(kBackendStart.plusSeconds(-600));
    AccountClock nearClock(near, near);
    nearClock.learn(kBackendStart, near->now(), near->now());
    EXPECT_NEAR(nearClock.now().micros(), kBackendStart.micros(), kSecond);
}

// A doubt kept from a disagreement lasts while disagreements go on, then the range alone.
TEST(AccountClock, DoubtOfADisagreementFadesWhenNothingDisagrees)
{
    auto backend = std::make_shared<ManualClock>(kBackendStart);
    AccountClock clock(backend, backend);
    EXPECT_EQ(clock.doubtMicros(), AccountClock::kUnboundedDoubt) << "nothing believed: nothing known";
    clock.learn(backend->now(), backend->now(), backend->now());
    EXPECT_LE(clock.doubtMicros(), kSecond);
    backend->advanceSeconds(5);
    clock.learn(backend->now().plusSeconds(-60), backend->now(), backend->now());
    EXPECT_GE(clock.doubtMicros(), 60 * kSecond);
    backend->advanceSeconds(AccountClock::kDisagreementKeptMicros / kSecond - 1);
    EXPECT_GE(clock.doubtMicros(), 60 * kSecond);
    backend->advanceSeconds(2);
    EXPECT_LE(clock.doubtMicros(), kSecond);
}

// A jump the answers agree on is told in the doubt while it is fresh, yet every device hears the
// same answers: how far this device's stamps may be from another's stays the range's, and the
// step back is told while the rows stamped before it may still be written over. A disagreement
// met before any answer of this start was believed (the time kept may be the wrong one) is
// in both.
TEST(AccountClock, AJumpTheAnswersAgreeOnAndHowFarStampsMayBeApart)
{
    struct Case {
        const char* name;
        std::int64_t jump;         // seconds the backend's clock moves after the first answer
        std::int64_t stepBack;     // the step back told, in seconds
    };
    const Case cases[] = {
        {"set back an hour", -3600, 3600},
        {"set back a minute", -60, 60},
        {"set ahead an hour", 3600, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto backend = std::make_shared<ManualClock>(kBackendStart);
        auto steady = std::make_shared<ManualClock>(Instant::fromSeconds(100));
        AccountClock clock(backend, steady);
        clock.learn(backend->now(), steady->now(), steady->now());
        backend->advanceSeconds(c.jump);
        for (const std::int64_t wait : {5, 35, 35}) {
            backend->advanceSeconds(wait);
            steady->advanceSeconds(wait);
            clock.learn(backend->now(), steady->now(), steady->now());
            EXPECT_LE(clock.stampDoubtMicros(), kSecond) << "after " << wait << " s";
        }
        EXPECT_NEAR(clock.now().micros(), backend->now().micros(), kSecond) << "the jump is taken";
        EXPECT_GE(clock.doubtMicros(), std::abs(c.jump) * kSecond - kSecond);
        EXPECT_NEAR(clock.recentStepBackMicros(), c.stepBack * kSecond, kSecond);
        backend->advanceSeconds(AccountClock::kDisagreementKeptMicros / kSecond);
        steady->advanceSeconds(AccountClock::kDisagreementKeptMicros / kSecond);
        EXPECT_EQ(clock.recentStepBackMicros(), 0);
        EXPECT_LE(clock.doubtMicros(), kSecond);
    }

    // Kept from an earlier start over a wall clock two hours ahead: the first answers disagree,
    // and this device's own stamps may be that far from the others'.
    auto wall = std::make_shared<ManualClock>(kBackendStart.plusSeconds(2 * 3600));
    auto steady = std::make_shared<ManualClock>(Instant::fromSeconds(100));
    AccountClock restarted(wall, steady, AccountClock::Offset{0, kSecond / 2, wall->now()});
    restarted.learn(kBackendStart, steady->now(), steady->now());
    EXPECT_GE(restarted.stampDoubtMicros(), 2 * 3600 * kSecond - kSecond);
    EXPECT_EQ(restarted.stampDoubtMicros(), restarted.doubtMicros());
}

// A version another device stamped beyond what this device takes for now holds back no stamp:
// the account's time goes on as the answers tell it. Once they tell it, such a version tells
// only of the clock that stamped it and the doubt stays; on an offset kept from an earlier start
// and no answer yet, it shows this device's clock may be the wrong one: the doubt covers it.
TEST(AccountClock, AVersionListedInThisDevicesFuture)
{
    enum class Known { answered, keptOnly, nothing };
    for (const Known known : {Known::answered, Known::keptOnly, Known::nothing}) {
        SCOPED_TRACE(known == Known::answered ? "answered" : known == Known::keptOnly ? "kept only" : "nothing");
        auto backend = std::make_shared<ManualClock>(kBackendStart);
        std::optional<AccountClock::Offset> kept;
        if (known == Known::keptOnly)
            kept = AccountClock::Offset{0, kSecond / 2, kBackendStart};
        AccountClock clock(backend, backend, kept);
        if (known == Known::answered)
            clock.learn(backend->now(), backend->now(), backend->now());
        const std::int64_t doubt = clock.doubtMicros();
        const Instant before = clock.now();
        clock.noteListedStamp(before.plusSeconds(-30));
        EXPECT_EQ(clock.now(), before) << "a version in the past tells nothing";
        EXPECT_EQ(clock.doubtMicros(), doubt);
        clock.noteListedStamp(before.plusSeconds(2 * 3600));
        EXPECT_EQ(clock.now(), before) << "a version ahead holds no stamp at it";
        if (known == Known::keptOnly)
            EXPECT_GE(clock.doubtMicros(), 2 * 3600 * kSecond - kSecond);
        else
            EXPECT_EQ(clock.doubtMicros(), doubt);
        backend->advanceSeconds(61);
        EXPECT_EQ(clock.now(), before.plusSeconds(61));
    }
}

// The offset outlives the program: a new start uses the last one learned, over the wall clock as
// it reads at the start, until an answer tells it more (and while no answer comes, offline).
TEST(AccountClock, KeepsTheOffsetAcrossStarts)
{
    auto preferences = std::make_shared<MemoryPreferencesStore>();
    auto wall = std::make_shared<ManualClock>(kBackendStart.plusSeconds(60));
    {
        auto first = keptAccountClock(wall, wall, preferences);
        EXPECT_EQ(first->now(), wall->now());
        first->learn(kBackendStart, wall->now(), wall->now());
        EXPECT_EQ(first->now(), kBackendStart.plusMicros(kSecond / 2));
    }
    wall->advanceSeconds(30);
    auto steady = std::make_shared<ManualClock>(Instant::fromSeconds(7));
    auto next = keptAccountClock(wall, steady, preferences);
    EXPECT_EQ(next->now(), kBackendStart.plusSeconds(30).plusMicros(kSecond / 2));
    EXPECT_LT(next->doubtMicros(), kSecond);
    wall->advanceSeconds(-60);
    EXPECT_EQ(next->now(), kBackendStart.plusSeconds(30).plusMicros(kSecond / 2)) << "a step after the start";

    // Garbled entries, or an offset that puts the account's time before the program was written
    // (taken by an earlier version from an answer dated at the epoch), are no offset at all.
    for (const auto& [low, high] : {std::pair<std::int64_t, std::int64_t>{5, 4},
             std::pair<std::int64_t, std::int64_t>{-kBackendStart.micros(), -kBackendStart.micros() + kSecond}}) {
        preferences->setInt(kAccountClockLowKey, low);
        preferences->setInt(kAccountClockHighKey, high);
        const auto garbled = keptAccountClock(wall, wall, preferences);
        EXPECT_EQ(garbled->now(), wall->now());
        EXPECT_EQ(garbled->doubtMicros(), AccountClock::kUnboundedDoubt);
    }
}

// Set while the program was closed and the machine stayed up (a time service, the user), the wall
// clock moves no stamp of the next start: the offset is kept against the clock that never steps
// too. After the machine started again, that clock counts from zero, and the offset over the wall
// clock is all there is.
TEST(AccountClock, AKeptOffsetOutlastsAWallClockSetBetweenStarts)
{
    struct Case {
        const char* name;
        // A start between, with no answer, on this boot (none when null).
        const char* bootBetween;
        const char* bootAfter;
        // The account's time at the next start, against the backend's.
        std::int64_t expectedMicros;
    };
    // The wall clock ran this much slow while the offset was learned, and is then set right.
    constexpr std::int64_t kSlow = 60 * kSecond;
    const Case cases[] = {
        {"the machine stayed up", nullptr, "boot one", kSecond / 2},
        {"the machine started again", nullptr, "boot two", kSlow + kSecond / 2},
        // The start between read the offset over the clock that never steps: it knows the wall
        // clock was set, and what it keeps carries over the machine's start.
        {"the program started again, then the machine", "boot one", "boot two", kSecond / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto preferences = std::make_shared<MemoryPreferencesStore>();
        auto backend = std::make_shared<ManualClock>(kBackendStart);
        auto steady = std::make_shared<ManualClock>(Instant::fromSeconds(5000));
        auto wall = std::make_shared<ManualClock>(kBackendStart.plusMicros(-kSlow));
        {
            auto first = keptAccountClock(wall, steady, preferences, QStringLiteral("boot one"));
            first->learn(backend->now(), steady->now(), steady->now());
        }
        for (const auto& clock : {backend, steady, wall})
            clock->advanceSeconds(30);
        wall->set(backend->now());
        if (c.bootBetween) {
            auto between = keptAccountClock(wall, steady, preferences, QString::fromLatin1(c.bootBetween));
            ASSERT_EQ(between->now().micros() - backend->now().micros(), kSecond / 2);
            for (const auto& clock : {backend, wall})
                clock->advanceSeconds(30);
            steady->set(Instant::fromSeconds(20));
        }
        auto next = keptAccountClock(wall, steady, preferences, QString::fromLatin1(c.bootAfter));
        EXPECT_EQ(next->now().micros() - backend->now().micros(), c.expectedMicros);
    }
}

} // namespace
