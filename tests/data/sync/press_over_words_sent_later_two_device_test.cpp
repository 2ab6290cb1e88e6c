// On a change log, A types and syncs; B types after that and has not pushed; A presses "Resolve
// all with mine" on a card it was shown, which sends A's words again under a later stamp. B's next
// pull lists both of A's versions in one page. The press is the later choice: A's words end in the
// row on both devices and on the account, B's on an open card. And a card A settled is not made
// again from the same two texts by B's version sent again under a later stamp, older than the press.

#include "data/repos/draft_repo.h"
#include "data/sync/sync_conflict_resolver.h"
#include "support/one_draft_two_devices.h"
#include "support/test_printing.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::await;
using testing::ClockCase;
using Listing = testing::FakeSyncStore::Listing;
using Rule = testing::FakeSyncStore::StalePushRule;

class PressOverWordsSentLater : public ::testing::TestWithParam<ClockCase>, protected testing::OneDraftOnTwoDevices {
protected:
    PressOverWordsSentLater() : OneDraftOnTwoDevices(GetParam().listing, GetParam().rule, 0, GetParam().skewB)
    {
        loadDraft();
    }
};

TEST_P(PressOverWordsSentLater, ThePressStandsAndTheOtherWordsAreOnACard)
{
    const QString wordsA = QStringLiteral("A's words");
    const QString wordsB = QStringLiteral("B's words");
    // A card on A: its first words against B's, typed a little later and synced first.
    pass(2);
    typeOn(a, QStringLiteral("A's first words"));
    pass(2);
    typeOn(b, QStringLiteral("B's first words"));
    b.sync();
    pass(2);
    a.sync();
    pass(2);
    b.sync();
    ASSERT_FALSE(cardFacesOn(a).empty()) << ::testing::PrintToString(testing::outcomeOf(*this));

    pass(2);
    typeOn(a, wordsA);
    a.sync();
    pass(2);
    typeOn(b, wordsB);
    pass(2);
    for (const SyncConflictCard& card : cardFacesOn(a))
        (void)await(a.service->resolveShownConflict(card.conflict, true));
    ASSERT_EQ(textOn(a), wordsA);
    a.sync();
    for (int round = 0; round < 2; ++round) {
        pass(2);
        b.sync();
        pass(2);
        a.sync();
    }

    const testing::DraftOutcome ended = testing::outcomeOf(*this);
    EXPECT_EQ(ended.rowA, wordsA) << ::testing::PrintToString(ended);
    EXPECT_EQ(ended.rowB, wordsA) << ::testing::PrintToString(ended);
    EXPECT_EQ(ended.account, wordsA) << ::testing::PrintToString(ended);
    EXPECT_TRUE(onDevice(a, wordsB) || onDevice(b, wordsB)) << ::testing::PrintToString(ended);
}

INSTANTIATE_TEST_SUITE_P(Clocks, PressOverWordsSentLater,
    ::testing::Values(ClockCase{Listing::everyChange, Rule::keepLastPush, 0},
        ClockCase{Listing::everyChange, Rule::keepNewerStamp, 0},
        ClockCase{Listing::everyChange, Rule::keepLastPush, 6},
        ClockCase{Listing::everyChange, Rule::keepNewerStamp, 6}),
    [](const ::testing::TestParamInfo<ClockCase>& info) { return testing::clockCaseName(info.param); });

class SettledCard : public ::testing::TestWithParam<Listing>, protected testing::OneDraftOnTwoDevices {
protected:
    SettledCard() : OneDraftOnTwoDevices(GetParam(), Rule::keepLastPush) { loadDraft(); }
};

// A keeps its words on a card of B's; before A's next run, the account lists B's version again,
// the same words under a later stamp that is still before the press. The press decided those
// two texts: A's row keeps its words and no card of them comes back.
TEST_P(SettledCard, IsNotMadeAgainByTheSameWordsStampedBeforeThePress)
{
    const QString mine = QStringLiteral("A's words");
    const QString theirs = QStringLiteral("B's words");
    pass(2);
    typeOn(a, mine);
    pass(2);
    typeOn(b, theirs);
    b.sync();
    pass(2);
    a.sync();
    std::vector<SyncConflictCard> cards = cardFacesOn(a);
    ASSERT_EQ(cards.size(), 1u) << ::testing::PrintToString(testing::outcomeOf(*this));
    ASSERT_EQ(sideText(cards.front().conflict.remotePayload), theirs);
    Json again = *store.row(QStringLiteral("drafts"), draftId);
    ASSERT_EQ(again.value("canonical_markdown", std::string()), theirs.toStdString());
    pass(2);
    again["updated_at"] = clockA->now().toIsoUtc().toStdString();
    pass(2);
    await(a.service->resolveConflictUseLocal(cards.front().conflict.id));
    store.putRow(QStringLiteral("drafts"), again);
    for (int run = 0; run < 2; ++run) {
        pass(2);
        a.sync();
    }

    EXPECT_EQ(textOn(a), mine);
    EXPECT_EQ(onBackend(), mine);
    EXPECT_TRUE(cardFacesOn(a).empty()) << cardTextsOn(a).join(QStringLiteral("; ")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Listings, SettledCard, ::testing::Values(Listing::latestOfEachRow, Listing::everyChange),
    [](const ::testing::TestParamInfo<Listing>& info) {
        return std::string(info.param == Listing::everyChange ? "ChangeLog" : "LatestOnly");
    });

} // namespace
} // namespace corvanta
