// A single "Keep mine" or "Keep theirs" on the older of two cards of a draft, after words were
// typed here over the other device's text the row took. The button writes the newest text of its
// side, never that side's older words over its newer ones; the words typed after the cards and the
// newer card's own words each end in a row or on an open card, on one device or the other. The
// older card's "mine 1" is let go either way: shown and not chosen, or written over by this side.

#include "data/repos/draft_repo.h"
#include "data/sync/sync_conflict_resolver.h"
#include "support/one_draft_two_devices.h"
#include "support/test_printing.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace corvanta {
namespace {

using testing::await;
using Listing = testing::FakeSyncStore::Listing;
using Rule = testing::FakeSyncStore::StalePushRule;

class SinglePressAfterTyping : public ::testing::TestWithParam<bool>, protected testing::OneDraftOnTwoDevices {
protected:
    SinglePressAfterTyping() : OneDraftOnTwoDevices(Listing::latestOfEachRow, Rule::keepLastPush) { loadDraft(); }

    // A types, B types a little later and syncs, A syncs: a card whose row took B's text.
    void cardOfRound(int k)
    {
        pass(2);
        typeOn(a, QStringLiteral("mine %1").arg(k));
        pass(2);
        typeOn(b, QStringLiteral("theirs %1").arg(k));
        b.sync();
        pass(2);
        a.sync();
        ASSERT_EQ(textOn(a), QStringLiteral("theirs %1").arg(k));
    }
};

TEST_P(SinglePressAfterTyping, EveryWordEndsInARowOrOnAnOpenCard)
{
    const bool keepMine = GetParam();
    cardOfRound(1);
    cardOfRound(2);
    // Keep mine: the words typed here last are this side's newest. Keep theirs: B typed "theirs 2"
    // over "theirs 1".
    const QString kept = keepMine ? QStringLiteral("theirs 2 mine 3") : QStringLiteral("theirs 2");
    const QStringList mustStay{QStringLiteral("theirs 2 mine 3"), QStringLiteral("mine 2")};
    pass(2);
    typeOn(a, QStringLiteral("theirs 2 mine 3"));
    std::vector<SyncConflict> cards = await(a.db->run([](DbTx& tx) { return openSyncConflictCards(tx); }));
    ASSERT_EQ(cards.size(), 2u);
    std::sort(cards.begin(), cards.end(), syncConflictRecordedBefore);
    const SyncConflict& older = cards.front();
    ASSERT_EQ(sideText(older.localPayload), QStringLiteral("mine 1"));
    ASSERT_EQ(sideText(older.remotePayload), QStringLiteral("theirs 1"));

    pass(2);
    if (keepMine)
        await(a.service->resolveConflictUseLocal(older.id));
    else
        await(a.service->resolveConflictKeepRemote(older.id));
    EXPECT_EQ(textOn(a), kept) << "the button writes the newest text of its side";

    for (int round = 0; round < 2; ++round) {
        pass(2);
        a.sync();
        pass(2);
        b.sync();
    }
    const testing::DraftOutcome ended = testing::outcomeOf(*this);
    for (const QString& words : mustStay)
        EXPECT_TRUE(onDevice(a, words) || onDevice(b, words))
            << words.toStdString() << " ended in no row and on no open card: " << ::testing::PrintToString(ended);
    EXPECT_EQ(ended.rowA, ended.rowB) << ::testing::PrintToString(ended);
    EXPECT_EQ(ended.account, ended.rowA) << ::testing::PrintToString(ended);
}

INSTANTIATE_TEST_SUITE_P(Presses, SinglePressAfterTyping, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "KeepMine" : "KeepTheirs"); });

} // namespace
} // namespace corvanta
