// Two devices on one account where one of them types while its own sync is under way: its pull
// has been answered, the other device's push lands, and the words typed then are stamped after
// that push though written without it. Such words wait for the next run, whose pull meets the
// other device's version first; no device's words are lost. A row kept over the other device's
// version is stamped just after that version, so a press made later on the other device stays
// the newer choice.

#include "data/repos/draft_repo.h"
#include "data/sync/sync_conflict_resolver.h"
#include "support/one_draft_two_devices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

namespace corvanta::typed_during_run {
namespace {

using testing::await;
using testing::SecondDevice;
using Listing = testing::FakeSyncStore::Listing;
using Rule = testing::FakeSyncStore::StalePushRule;

class TypedDuringRun : protected testing::OneDraftOnTwoDevices {
protected:
    TypedDuringRun(Listing listing, Rule rule, std::int64_t clockOfBAhead) : OneDraftOnTwoDevices(listing, rule)
    {
        clockB->advanceSeconds(clockOfBAhead);
        loadDraft();
    }

    // A user's pace: seconds between steps.
    void step(int seconds = 1)
    {
        clockA->advanceSeconds(seconds);
        clockB->advanceSeconds(seconds);
    }
    static std::vector<SyncConflictCard> cardsOn(SecondDevice& device) { return cardFacesOn(device); }
    // In a row or on an open card of either device.
    bool kept(const QString& text)
    {
        return textOn(a) == text || textOn(b) == text || onACardOf(a, text) || onACardOf(b, text);
    }
    std::string where()
    {
        std::string out = "A holds " + textOn(a).toStdString() + ", B holds " + textOn(b).toStdString() + ", backend " +
            onBackend().toStdString();
        for (SecondDevice* d : {&a, &b}) {
            for (const SyncConflictCard& card : cardsOn(*d))
                out += std::string(d == &a ? "; A's card: " : "; B's card: ") +
                    sideText(card.conflict.localPayload).toStdString() + " / " +
                    sideText(card.conflict.remotePayload).toStdString();
        }
        return out;
    }
};

struct RaceCase {
    Listing listing;
    Rule rule;
    // How far B's clock runs ahead of A's (behind when negative).
    std::int64_t clockOfBAhead;
    // B types in the second A's push lands, else six seconds after it.
    bool sameSecond;
};

std::string raceName(const RaceCase& c)
{
    const std::string offset = c.clockOfBAhead == 0 ? "ClocksEqual"
        : c.clockOfBAhead > 0                       ? "BAhead" + std::to_string(c.clockOfBAhead) + "s"
                                                    : "BBehind" + std::to_string(-c.clockOfBAhead) + "s";
    return std::string(c.listing == Listing::everyChange ? "ChangeLog" : "LatestOnly") +
        (c.rule == Rule::keepLastPush ? "_LastPushWins" : "_NewerStampWins") + "_" + offset +
        (c.sameSecond ? "_SameSecond" : "_SecondsLater");
}

void PrintTo(const RaceCase& c, std::ostream* os)
{
    *os << raceName(c);
}

std::vector<RaceCase> raceCases()
{
    std::vector<RaceCase> cases;
    for (const Listing listing : {Listing::latestOfEachRow, Listing::everyChange})
        for (const Rule rule : {Rule::keepLastPush, Rule::keepNewerStamp})
            for (const std::int64_t ahead : {0, 6, 60, -6})
                for (const bool sameSecond : {true, false})
                    cases.push_back({listing, rule, ahead, sameSecond});
    return cases;
}

class TypedDuringOwnRun : public TypedDuringRun, public ::testing::TestWithParam<RaceCase> {
protected:
    TypedDuringOwnRun() : TypedDuringRun(GetParam().listing, GetParam().rule, GetParam().clockOfBAhead) {}

    const QString aWords = QStringLiteral("A's paragraph");
    const QString bWords = QStringLiteral("B's paragraph");
};

// B presses "Sync now"; its pull is answered before A's push lands, and B types while the run is
// still going. Whatever the clocks and the backend, both paragraphs end in a row or on an open
// card, and the devices and the backend end on one text.
TEST_P(TypedDuringOwnRun, WordsTypedAfterThePullWaitForTheNextRun)
{
    step();
    typeOn(a, aWords);
    step();
    holdFirstPullOf<SyncSummary>([&] { return b.service->syncNow(); },
        [&] {
            a.sync();
            if (!GetParam().sameSecond)
                step(6);
            typeOn(b, bWords);
        });
    for (int round = 0; round < 2; ++round) {
        step();
        a.sync();
        step();
        b.sync();
    }
    step();
    a.sync();

    EXPECT_TRUE(kept(aWords)) << where();
    EXPECT_TRUE(kept(bWords)) << where();
    EXPECT_EQ(textOn(a), textOn(b)) << where();
    EXPECT_EQ(onBackend(), textOn(a)) << where();
}

INSTANTIATE_TEST_SUITE_P(Cases, TypedDuringOwnRun, ::testing::ValuesIn(raceCases()),
    [](const ::testing::TestParamInfo<RaceCase>& info) { return raceName(info.param); });

class TypedDuringPullOfOneDraft : public TypedDuringOwnRun {};

// The same for a draft pushed alone (before variants are asked for): it is pulled for again,
// and only a version written with a pull in view goes.
TEST_P(TypedDuringPullOfOneDraft, WaitsForAPullThatSawTheOthersPush)
{
    step();
    typeOn(a, aWords);
    step();
    holdFirstPullOf<void>([&] { return b.service->syncDraftForVariantGeneration(draftId); },
        [&] {
            a.sync();
            if (!GetParam().sameSecond)
                step(6);
            typeOn(b, bWords);
        });
    for (int round = 0; round < 2; ++round) {
        step();
        a.sync();
        step();
        b.sync();
    }
    step();
    a.sync();

    EXPECT_TRUE(kept(aWords)) << where();
    EXPECT_TRUE(kept(bWords)) << where();
    EXPECT_EQ(textOn(a), textOn(b)) << where();
    EXPECT_EQ(onBackend(), textOn(a)) << where();
}

std::vector<RaceCase> oneDraftCases()
{
    std::vector<RaceCase> cases;
    for (const Listing listing : {Listing::latestOfEachRow, Listing::everyChange})
        for (const Rule rule : {Rule::keepLastPush, Rule::keepNewerStamp}) {
            cases.push_back({listing, rule, 0, false});
            cases.push_back({listing, rule, 60, true});
            cases.push_back({listing, rule, -6, true});
        }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, TypedDuringPullOfOneDraft, ::testing::ValuesIn(oneDraftCases()),
    [](const ::testing::TestParamInfo<RaceCase>& info) { return raceName(info.param); });

// ---- A press made after B typed, before B's words were sent --------------------------------------

struct PressCase {
    Listing listing;
    Rule rule;
};

void PrintTo(const PressCase& c, std::ostream* os)
{
    *os << (c.listing == Listing::everyChange ? "ChangeLog" : "LatestOnly")
        << (c.rule == Rule::keepLastPush ? "_LastPushWins" : "_NewerStampWins");
}

class PressAfterTheirWords : public TypedDuringRun, public ::testing::TestWithParam<PressCase> {
protected:
    PressAfterTheirWords() : TypedDuringRun(GetParam().listing, GetParam().rule, 0) {}

    void changeInstructionOn(SecondDevice& device, const QString& instruction)
    {
        await(device.drafts.updatePolishInstruction(draftId, instruction));
    }
};

// A holds B's text with its own on a card. B types; A then changes another column and syncs, and
// presses "Resolve all with mine". B's next run keeps B's words over A's version of the other
// column and sends them after the press: the press stays the newest choice on every device, and
// B's words are on a card.
TEST_P(PressAfterTheirWords, ThePressStaysNewerThanWordsTypedBeforeIt)
{
    const QString mine = QStringLiteral("A's paragraph");
    step();
    typeOn(a, mine);
    step();
    typeOn(b, QStringLiteral("B's paragraph"));
    b.sync();
    step();
    a.sync();
    ASSERT_EQ(cardsOn(a).size(), 1u) << where();

    step();
    const QString typedBefore = QStringLiteral("B's words typed before the press");
    typeOn(b, typedBefore);
    step();
    changeInstructionOn(a, QStringLiteral("A's instruction"));
    a.sync();
    step(3);
    std::vector<SyncConflictCard> cards = cardsOn(a);
    std::sort(cards.begin(), cards.end(), [](const SyncConflictCard& x, const SyncConflictCard& y) {
        return syncConflictRecordedBefore(x.conflict, y.conflict);
    });
    for (const SyncConflictCard& card : cards)
        await(a.service->resolveShownConflict(card.conflict, true));
    ASSERT_EQ(textOn(a), mine);

    step();
    b.sync();
    for (int round = 0; round < 2; ++round) {
        step();
        a.sync();
        step();
        b.sync();
    }

    EXPECT_EQ(textOn(a), mine) << where();
    EXPECT_EQ(textOn(b), mine) << where();
    EXPECT_EQ(onBackend(), mine) << where();
    EXPECT_TRUE(onACardOf(a, typedBefore) || onACardOf(b, typedBefore)) << where();
    const auto draftOfB = await(b.drafts.getDraftById(draftId));
    EXPECT_EQ(draftOfB->polishInstruction.value_or(QString()), QStringLiteral("A's instruction"));
}

INSTANTIATE_TEST_SUITE_P(Cases, PressAfterTheirWords,
    ::testing::Values(PressCase{Listing::latestOfEachRow, Rule::keepLastPush},
        PressCase{Listing::latestOfEachRow, Rule::keepNewerStamp}, PressCase{Listing::everyChange, Rule::keepLastPush},
        PressCase{Listing::everyChange, Rule::keepNewerStamp}),
    [](const ::testing::TestParamInfo<PressCase>& info) {
        return std::string(info.param.listing == Listing::everyChange ? "ChangeLog" : "LatestOnly") +
            (info.param.rule == Rule::keepLastPush ? "_LastPushWins" : "_NewerStampWins");
    });

} // namespace
} // namespace corvanta::typed_during_run
