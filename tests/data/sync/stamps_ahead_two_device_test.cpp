// Two users taking turns on one value while some stamp runs ahead of the account's time: a
// version another client stamped hours ahead, a device restarted with its wall clock hours ahead,
// the backend's clock set back, or two backend nodes an hour apart answering in turn. Each turn
// is made with the other's in view, so each wins with no card, and every push of the row carries
// a stamp of its own: one stamp ahead holds no other stamp at it.

#include "data/repos/draft_repo.h"
#include "data/sync/sync_value_meaning.h"
#include "support/one_draft_two_devices.h"
#include "support/test_printing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>

namespace corvanta {
namespace stamps_ahead {
namespace {

using testing::await;
using Listing = testing::FakeSyncStore::Listing;
using Rule = testing::FakeSyncStore::StalePushRule;

constexpr std::int64_t kHour = 3600;
constexpr int kTurns = 20;

std::vector<std::pair<Listing, Rule>> backends()
{
    return {{Listing::latestOfEachRow, Rule::keepLastPush}, {Listing::latestOfEachRow, Rule::keepNewerStamp},
        {Listing::everyChange, Rule::keepLastPush}, {Listing::everyChange, Rule::keepNewerStamp}};
}

std::string backendName(Listing listing, Rule rule)
{
    return std::string(listing == Listing::everyChange ? "ChangeLog" : "LatestOnly") +
        (rule == Rule::keepLastPush ? "_LastPushWins" : "_NewerStampWins");
}

// The account's row stamp, in seconds.
std::int64_t stampOnBackend(const testing::OneDraftOnTwoDevices& d)
{
    const auto stamp = readSyncDate(d.onBackend("updated_at").toStdString());
    EXPECT_TRUE(stamp) << "the account's row carries a stamp";
    return stamp ? stamp->seconds() : 0;
}

// A and B take turns on the draft's text, each after pulling the other's, a few seconds apart.
// Each turn's words reach the other device. Returns the account's row stamp after each turn.
std::vector<std::int64_t> takeTurns(testing::OneDraftOnTwoDevices& d)
{
    std::vector<std::int64_t> stamps;
    for (int turn = 1; turn <= kTurns; ++turn) {
        testing::SecondDevice& writer = turn % 2 == 1 ? d.a : d.b;
        testing::SecondDevice& reader = turn % 2 == 1 ? d.b : d.a;
        const QString words = QStringLiteral("turn %1").arg(turn);
        d.pass(2);
        writer.sync();
        d.pass(1);
        d.typeOn(writer, words);
        d.pass(1);
        writer.sync();
        stamps.push_back(stampOnBackend(d));
        d.pass(2);
        reader.sync();
        EXPECT_TRUE(d.onDevice(reader, words)) << "turn " << turn << " did not reach the other device";
    }
    return stamps;
}

// ---- One stamp ahead, then twenty turns ------------------------------------------------------------

enum class Ahead { versionOfAnotherClient, restartWithWallClockAhead, backendSetBack, backendSetBackAMinuteEarlier };

struct TurnsCase {
    Listing listing;
    Rule rule;
    Ahead ahead;
};

class TurnsAfterAStampAhead : public ::testing::TestWithParam<TurnsCase> {};

// After the stamp ahead, the turns make no card on either device, each push of the row carries
// a later stamp than the one before, and both devices and the account end on the last turn.
TEST_P(TurnsAfterAStampAhead, EachTurnWinsWithAStampOfItsOwn)
{
    const TurnsCase c = GetParam();
    testing::OneDraftOnTwoDevices d(c.listing, c.rule, 0, 0);
    d.loadDraft();
    switch (c.ahead) {
    case Ahead::versionOfAnotherClient: {
        // Another client, its clock two hours ahead, changes the draft's instruction.
        Json version = *d.store.row(QStringLiteral("drafts"), d.draftId);
        version["polish_instruction"] = "other client's";
        version["updated_at"] = d.backendClock->now().plusSeconds(2 * kHour).toIsoUtc().toStdString();
        d.store.putRow(QStringLiteral("drafts"), version);
        break;
    }
    case Ahead::restartWithWallClockAhead:
        // The machine starts again with B's wall clock two hours ahead: the kept offset, applied
        // over it, is two hours off. B types and syncs; a time service sets the clock right 10 s
        // after the start.
        d.wallB->step(2 * kHour);
        d.b.preferences->setString(kAccountClockBootKey, QStringLiteral("an earlier start of the machine"));
        d.b.restart();
        d.pass(1);
        d.instructOn(d.b, QStringLiteral("typed at the start"));
        d.b.sync();
        d.pass(9);
        d.wallB->step(-2 * kHour);
        break;
    case Ahead::backendSetBack:
        // The turns begin at once: the first answers of the new time disagree with what both
        // devices learned, and the doubt of the jump stays for a while after they are taken.
        d.backendClock->advanceSeconds(-kHour);
        break;
    case Ahead::backendSetBackAMinuteEarlier:
        // Both devices synced once since, a minute after the jump.
        d.backendClock->advanceSeconds(-kHour);
        d.pass(60);
        d.a.sync();
        d.b.sync();
        break;
    }

    const std::vector<std::int64_t> stamps = takeTurns(d);
    for (std::size_t i = 1; i < stamps.size(); ++i)
        EXPECT_GT(stamps[i], stamps[i - 1]) << "turn " << i + 1 << " is stamped after turn " << i;
    EXPECT_EQ(std::set<std::int64_t>(stamps.begin(), stamps.end()).size(), std::size_t(kTurns));
    d.pass(2);
    d.a.sync();
    d.pass(2);
    d.b.sync();
    const QString last = QStringLiteral("turn %1").arg(kTurns);
    EXPECT_EQ(testing::outcomeOf(d), (testing::DraftOutcome{last, last, last, QStringList(), QStringList()}));
}

std::vector<TurnsCase> turnsCases()
{
    std::vector<TurnsCase> cases;
    for (const auto& [listing, rule] : backends())
        for (const Ahead ahead : {Ahead::versionOfAnotherClient, Ahead::restartWithWallClockAhead,
                 Ahead::backendSetBack, Ahead::backendSetBackAMinuteEarlier})
            cases.push_back({listing, rule, ahead});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, TurnsAfterAStampAhead, ::testing::ValuesIn(turnsCases()),
    [](const ::testing::TestParamInfo<TurnsCase>& info) {
        const char* ahead = info.param.ahead == Ahead::versionOfAnotherClient ? "VersionOfAnotherClient2hAhead"
            : info.param.ahead == Ahead::restartWithWallClockAhead            ? "RestartWithWallClock2hAhead"
            : info.param.ahead == Ahead::backendSetBack                       ? "BackendSetBackAnHour"
                                                                              : "BackendSetBackAnHourAMinuteEarlier";
        return backendName(info.param.listing, info.param.rule) + "_" + ahead;
    });

// ---- Two backend nodes an hour apart -------------------------------------------------------------

// Answers dated by two nodes in turn, the first an hour ahead of the other (and of both devices).
class TwoNodesInTurn final : public Clock {
public:
    explicit TwoNodesInTurn(std::shared_ptr<const Clock> right) : right_(std::move(right)) {}
    Instant now() const override { return right_->now().plusSeconds(answers_++ % 2 == 0 ? kHour : 0); }

private:
    std::shared_ptr<const Clock> right_;
    mutable std::atomic<int> answers_{0};
};

class TwoNodesAnHourApart : public ::testing::TestWithParam<std::pair<Listing, Rule>> {};

// From the first answer on, the nodes answer in turn. No turn's words are lost, and no row is
// stamped an hour ahead: the devices' clocks and half the answers agree.
TEST_P(TwoNodesAnHourApart, NoWordLostAndNoStampAnHourAhead)
{
    const auto [listing, rule] = GetParam();
    testing::OneDraftOnTwoDevices d(listing, rule, 0, 0);
    const std::int64_t start = d.backendClock->now().seconds();
    d.backend.setClock(std::make_shared<TwoNodesInTurn>(d.backendClock));
    d.loadDraft();
    const std::vector<std::int64_t> stamps = takeTurns(d);
    for (std::size_t i = 0; i < stamps.size(); ++i)
        EXPECT_LT(stamps[i], start + 60 + std::int64_t(i + 1) * 6) << "after turn " << i + 1;
}

INSTANTIATE_TEST_SUITE_P(Cases, TwoNodesAnHourApart, ::testing::ValuesIn(backends()),
    [](const ::testing::TestParamInfo<std::pair<Listing, Rule>>& info) {
        return backendName(info.param.first, info.param.second);
    });

} // namespace
} // namespace stamps_ahead
} // namespace corvanta
