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
        AccountClock clock(wall);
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

TEST(AccountClock, StartsOverWhenTheClockIsSetAndWidensWithTimeForDrift)
{
    auto wall = std::make_shared<ManualClock>(kBackendStart);
    AccountClock clock(wall);
    std::vector<AccountClock::Offset> kept;
    clock.onChanged([&](const AccountClock::Offset& o) { kept.push_back(o); });

    clock.learn(kBackendStart, kBackendStart, kBackendStart);
    ASSERT_EQ(kept.size(), 1u);
    // The same answer again tells nothing new.
    clock.learn(kBackendStart, kBackendStart, kBackendStart);
    EXPECT_EQ(kept.size(), 1u);

    // The user sets the device's clock an hour ahead: the next answer lies outside the range.
    const Instant later = kBackendStart.plusSeconds(10);
    wall->set(later.plusSeconds(3600));
    clock.learn(later, wall->now(), wall->now());
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept.back().lowMicros, -3600 * kSecond);
    EXPECT_EQ(kept.back().highMicros, -3599 * kSecond);
    EXPECT_EQ(clock.now(), later.plusMicros(kSecond / 2));

    // 101 s on, the device's clock has gained 5 ms (50 ppm): the answer lies just outside the
    // range known, but within what the clocks may have drifted since, so it narrows the range
    // instead of starting over.
    const Instant backendLater = later.plusSeconds(100).plusMicros(999'000);
    wall->set(backendLater.plusSeconds(3600).plusMicros(5'000));
    clock.learn(Instant::fromSeconds(backendLater.seconds()), wall->now(), wall->now());
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept.back().lowMicros, -3600 * kSecond - 10'100);
    EXPECT_EQ(kept.back().highMicros, -3600 * kSecond - 4'000);
}

// The offset outlives the program: a new start uses the last one learned until an answer
// tells it more (and while no answer comes, offline).
TEST(AccountClock, KeepsTheOffsetAcrossStarts)
{
    auto preferences = std::make_shared<MemoryPreferencesStore>();
    auto wall = std::make_shared<ManualClock>(kBackendStart.plusSeconds(60));
    {
        auto first = keptAccountClock(wall, preferences);
        EXPECT_EQ(first->now(), wall->now());
        first->learn(kBackendStart, wall->now(), wall->now());
        EXPECT_EQ(first->now(), kBackendStart.plusMicros(kSecond / 2));
    }
    wall->advanceSeconds(30);
    auto next = keptAccountClock(wall, preferences);
    EXPECT_EQ(next->now(), kBackendStart.plusSeconds(30).plusMicros(kSecond / 2));

    // Garbled entries are no offset at all.
    preferences->setInt(kAccountClockLowKey, 5);
    preferences->setInt(kAccountClockHighKey, 4);
    EXPECT_EQ(keptAccountClock(wall, preferences)->now(), wall->now());
}

} // namespace
