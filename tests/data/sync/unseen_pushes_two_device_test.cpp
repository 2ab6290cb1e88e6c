// Two devices on one account where the other device writes a row without having seen this
// device's push of it: its push lands between the other's pull and push, the backend lists this
// device's own version and the other's in one page, another client stores a version lacking this
// device's change on a clock a few seconds off, and rows meet the other device's version with no
// base kept. A column only one side changed takes that side's value; no device's words leave it
// without an open card there.

#include "data/repos/draft_repo.h"
#include "data/sync/sync_conflict_resolver.h"
#include "support/one_draft_two_devices.h"
#include "support/test_printing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace corvanta {
namespace {

using testing::await;
using Listing = testing::FakeSyncStore::Listing;
using Rule = testing::FakeSyncStore::StalePushRule;

const QString kDrafts = QStringLiteral("drafts");

class TwoDevicesOneDraft : protected testing::OneDraftOnTwoDevices {
protected:
    TwoDevicesOneDraft(Listing listing, Rule rule, const std::optional<QString>& instruction = std::nullopt)
        : OneDraftOnTwoDevices(listing, rule)
    {
        loadDraft(instruction);
    }
    // The backend dates its answers, and B's clock is `skewB` seconds ahead of it (behind when
    // negative).
    TwoDevicesOneDraft(Listing listing, Rule rule, std::int64_t skewB) : OneDraftOnTwoDevices(listing, rule, 0, skewB)
    {
        loadDraft();
    }

    // A user's pace: a second between steps.
    void step() { pass(1); }
    std::optional<Draft> draftOn(testing::SecondDevice& device)
    {
        return await(device.drafts.getDraftById(draftId));
    }
    static std::vector<SyncConflictCard> cardsOn(testing::SecondDevice& device) { return cardFacesOn(device); }
    // Whether `text` is in the row of `device` or on a side of one of its open cards.
    bool onDevice(testing::SecondDevice& device, const QString& text, const char* key = "canonical_markdown")
    {
        const auto row = draftOn(device);
        if (row && (key == std::string("canonical_markdown") ? row->canonicalMarkdown : instructionOn(device)) == text)
            return true;
        return onACardOf(device, text, key);
    }
};

// ---- A's push lands between B's pull and B's push ----------------------------------------------

struct BetweenCase {
    Listing listing;
    Rule rule;
    // B changed the same column as A (the text), or another one (the polish instruction).
    bool sameColumn;
    // A's next run, before B's push lands, lists A's own version back.
    bool ownListedFirst;
    bool bSyncsAgain;
};

std::string betweenName(const BetweenCase& c)
{
    return std::string(c.listing == Listing::everyChange ? "ChangeLog" : "LatestOnly") +
        (c.rule == Rule::keepLastPush ? "_LastPushWins" : "_NewerStampWins") +
        (c.sameColumn ? "_SameColumn" : "_OtherColumn") + (c.ownListedFirst ? "_OwnListedFirst" : "") +
        (c.bSyncsAgain ? "_BSyncsAgain" : "_BQuiet");
}

void PrintTo(const BetweenCase& c, std::ostream* os)
{
    *os << betweenName(c);
}

class PushBetweenOthersPullAndPush : public TwoDevicesOneDraft, public ::testing::TestWithParam<BetweenCase> {
protected:
    PushBetweenOthersPullAndPush() : TwoDevicesOneDraft(GetParam().listing, GetParam().rule) {}
};

// Both edit the draft in the same second; A's push lands while B's run is between its pull and
// its push, so B's version is written without A's. A's next runs (with the change log, its own
// version and B's come in one page) keep A's paragraph: beside B's change of another column,
// clean and with no card, or with B's paragraph on an open card where both changed the text.
TEST_P(PushBetweenOthersPullAndPush, KeepsThisDevicesWordsBesideTheOthers)
{
    const BetweenCase c = GetParam();
    const QString mine = QStringLiteral("A's paragraph");
    const QString theirs = QStringLiteral("B's paragraph");
    const QString instruction = QStringLiteral("B's instruction");
    step();
    await(a.drafts.updateCanonicalMarkdown(mine, draftId));
    if (c.sameColumn)
        await(b.drafts.updateCanonicalMarkdown(theirs, draftId));
    else
        await(b.drafts.updatePolishInstruction(draftId, instruction));
    step();
    syncBAround([&] {
        a.sync();
        if (c.ownListedFirst) {
            step();
            a.sync();
        }
    });
    for (int run = 0; run < 2; ++run) {
        step();
        a.sync();
    }
    if (c.bSyncsAgain) {
        step();
        b.sync();
        step();
        a.sync();
        step();
        b.sync();
    }

    if (!c.sameColumn) {
        EXPECT_EQ(textOn(a), mine);
        EXPECT_EQ(instructionOn(a), instruction);
        EXPECT_EQ(onBackend("canonical_markdown"), mine);
        EXPECT_EQ(onBackend("polish_instruction"), instruction);
        EXPECT_TRUE(cardsOn(a).empty());
        EXPECT_TRUE(cardsOn(b).empty());
        if (c.bSyncsAgain) {
            EXPECT_EQ(textOn(b), mine);
            EXPECT_EQ(instructionOn(b), instruction);
        }
        return;
    }
    // Both changed the text: one takes the row, the other is on an open card of A.
    EXPECT_TRUE(onDevice(a, mine));
    EXPECT_TRUE(onDevice(a, theirs));
    ASSERT_EQ(cardsOn(a).size(), 1u);
    const SyncConflictCard card = cardsOn(a).front();
    EXPECT_EQ(sideText(card.conflict.localPayload, "canonical_markdown"), mine);
    EXPECT_EQ(sideText(card.conflict.remotePayload, "canonical_markdown"), theirs);
    EXPECT_EQ(card.disputedKeys, std::vector<std::string>{"canonical_markdown"});
    EXPECT_TRUE(onDevice(b, theirs));
    if (c.bSyncsAgain) {
        EXPECT_EQ(textOn(a), textOn(b));
        EXPECT_EQ(onBackend("canonical_markdown"), textOn(a));
    }
}

std::vector<BetweenCase> betweenCases()
{
    std::vector<BetweenCase> cases;
    for (const Listing listing : {Listing::latestOfEachRow, Listing::everyChange})
        for (const Rule rule : {Rule::keepLastPush, Rule::keepNewerStamp})
            for (const bool sameColumn : {false, true})
                for (const bool ownFirst : {false, true})
                    for (const bool again : {false, true})
                        cases.push_back({listing, rule, sameColumn, ownFirst, again});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, PushBetweenOthersPullAndPush, ::testing::ValuesIn(betweenCases()),
    [](const ::testing::TestParamInfo<BetweenCase>& info) { return betweenName(info.param); });

// ---- Several pushes of A while B works from an earlier one ---------------------------------------

struct FivePushesCase {
    Listing listing;
    Rule rule;
    // The push of A that B last pulled: 1 or 4 of 5.
    int bAt;
    // How far B's clock is ahead of A's (behind when negative).
    int bAhead;
};

std::string fivePushesName(const FivePushesCase& c)
{
    return std::string(c.listing == Listing::everyChange ? "ChangeLog" : "LatestOnly") +
        (c.rule == Rule::keepLastPush ? "_LastPushWins" : "_NewerStampWins") + "_BAtPush" + std::to_string(c.bAt) +
        (c.bAhead == 0 ? std::string("_SameClock")
                       : (c.bAhead > 0 ? "_BAhead" : "_BBehind") + std::to_string(std::abs(c.bAhead)) + "s");
}

void PrintTo(const FivePushesCase& c, std::ostream* os)
{
    *os << fivePushesName(c);
}

class FivePushesOfA : public TwoDevicesOneDraft, public ::testing::TestWithParam<FivePushesCase> {
protected:
    FivePushesOfA() : TwoDevicesOneDraft(GetParam().listing, GetParam().rule, GetParam().bAhead) {}
};

// A types and syncs five times; B last pulled A's first or fourth push, changes only the polish
// instruction, and its run pulls before A's fifth push lands and pushes after it. B's version
// holds that earlier push and lacks the later ones: it was written without them, and only its
// instruction is new. A's fifth text and B's instruction end in the row on both devices and the
// account, with no card, whatever the two clocks say.
TEST_P(FivePushesOfA, TheOthersChangeOfAnotherColumnJoinsTheLatestPush)
{
    const FivePushesCase c = GetParam();
    const QString instruction = QStringLiteral("B's instruction");
    auto pushOnA = [&](int k) {
        step();
        typeOn(a, QStringLiteral("A's text, push %1").arg(k));
        a.sync();
    };
    for (int k = 1; k <= c.bAt; ++k)
        pushOnA(k);
    step();
    b.sync();
    ASSERT_EQ(textOn(b), QStringLiteral("A's text, push %1").arg(c.bAt));
    step();
    await(b.drafts.updatePolishInstruction(draftId, instruction));
    syncBAround([&] {
        for (int k = c.bAt + 1; k <= 5; ++k)
            pushOnA(k);
    });
    for (int round = 0; round < 2; ++round) {
        step();
        a.sync();
        step();
        b.sync();
    }

    const QString latest = QStringLiteral("A's text, push 5");
    for (testing::SecondDevice* device : {&a, &b}) {
        SCOPED_TRACE(device == &a ? "on A" : "on B");
        EXPECT_EQ(textOn(*device), latest);
        EXPECT_EQ(instructionOn(*device), instruction);
        EXPECT_TRUE(cardsOn(*device).empty());
    }
    EXPECT_EQ(onBackend("canonical_markdown"), latest);
    EXPECT_EQ(onBackend("polish_instruction"), instruction);
}

std::vector<FivePushesCase> fivePushesCases()
{
    std::vector<FivePushesCase> cases;
    for (const Listing listing : {Listing::latestOfEachRow, Listing::everyChange})
        for (const Rule rule : {Rule::keepLastPush, Rule::keepNewerStamp})
            for (const int bAt : {1, 4})
                for (const int bAhead : {0, 6, 60, -6})
                    cases.push_back({listing, rule, bAt, bAhead});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, FivePushesOfA, ::testing::ValuesIn(fivePushesCases()),
    [](const ::testing::TestParamInfo<FivePushesCase>& info) { return fivePushesName(info.param); });

// A's draft grows by a paragraph at each of five pushes. B pulled the fourth, changes only the
// polish instruction a few seconds before the fifth lands, and its run pulls before the fifth
// lands and pushes after it, over the fifth. The backend dates no answer, so neither device knows
// how far apart the clocks are: B's stamp may fall before or after the fifth landed. B's text is
// A's own fourth, which B never changed: no card sets A's two texts against each other, and A's
// fifth stays in the row. Where B also wrote a paragraph of its own over the fourth, both
// changed the text: A holds both, one on an open card.
struct GrowingDraftCase {
    Listing listing;
    // Seconds between B's save and the fifth push.
    int bBefore;
    // How far B's clock is ahead of A's (behind when negative).
    int bAhead;
    bool bWritesText = false;
};

std::string growingDraftName(const GrowingDraftCase& c)
{
    return std::string(c.listing == Listing::everyChange ? "ChangeLog" : "LatestOnly") + "_BSaves" +
        std::to_string(c.bBefore) + "sBefore" +
        (c.bAhead == 0 ? std::string("_SameClock")
                       : (c.bAhead > 0 ? "_BAhead" : "_BBehind") + std::to_string(std::abs(c.bAhead)) + "s") +
        (c.bWritesText ? "_BWritesText" : "");
}

void PrintTo(const GrowingDraftCase& c, std::ostream* os)
{
    *os << growingDraftName(c);
}

class GrowingDraft : public TwoDevicesOneDraft, public ::testing::TestWithParam<GrowingDraftCase> {
protected:
    GrowingDraft() : TwoDevicesOneDraft(GetParam().listing, Rule::keepLastPush) {}
};

TEST_P(GrowingDraft, TheOthersInstructionJoinsTheFifthParagraph)
{
    const GrowingDraftCase c = GetParam();
    // Time runs on alone on the device ahead: no clock steps back.
    (c.bAhead > 0 ? clockB : clockA)->advanceSeconds(std::abs(c.bAhead));
    const QString instruction = QStringLiteral("B's instruction");
    QString text = QStringLiteral("Draft.");
    auto pushOnA = [&](int k) {
        text += QStringLiteral(" Paragraph %1.").arg(k);
        typeOn(a, text);
        a.sync();
    };
    for (int k = 1; k <= 4; ++k) {
        step();
        pushOnA(k);
    }
    step();
    b.sync();
    ASSERT_EQ(textOn(b), text);
    step();
    instructOn(b, instruction);
    const QString bText = text + QStringLiteral(" B's paragraph.");
    if (c.bWritesText)
        typeOn(b, bText);
    pass(c.bBefore);
    syncBAround([&] { pushOnA(5); });
    for (int round = 0; round < 2; ++round) {
        step();
        a.sync();
        step();
        b.sync();
    }

    if (c.bWritesText) {
        EXPECT_TRUE(onDevice(a, text));
        EXPECT_TRUE(onDevice(a, bText));
        EXPECT_FALSE(cardsOn(a).empty());
        EXPECT_EQ(instructionOn(a), instruction);
        EXPECT_EQ(instructionOn(b), instruction);
        return;
    }
    for (testing::SecondDevice* device : {&a, &b}) {
        SCOPED_TRACE(device == &a ? "on A" : "on B");
        EXPECT_EQ(textOn(*device), text);
        EXPECT_EQ(instructionOn(*device), instruction);
        EXPECT_TRUE(cardsOn(*device).empty())
            << "cards: " << cardTextsOn(*device).join(QStringLiteral("; ")).toStdString();
    }
    EXPECT_EQ(onBackend("canonical_markdown"), text);
    EXPECT_EQ(onBackend("polish_instruction"), instruction);
}

std::vector<GrowingDraftCase> growingDraftCases()
{
    std::vector<GrowingDraftCase> cases;
    for (const Listing listing : {Listing::latestOfEachRow, Listing::everyChange})
        for (const int bBefore : {1, 3})
            for (const int bAhead : {0, 6, -6})
                for (const bool bWritesText : {false, true})
                    cases.push_back({listing, bBefore, bAhead, bWritesText});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, GrowingDraft, ::testing::ValuesIn(growingDraftCases()),
    [](const ::testing::TestParamInfo<GrowingDraftCase>& info) { return growingDraftName(info.param); });

// ---- A large text kept in the base as its digest -------------------------------------------------

struct LargeTextCase {
    const char* name;
    // What A and B change: the large text, or the instruction.
    bool aText;
    bool bText;
    bool card;
};

class LargeTextInTheBase : public TwoDevicesOneDraft, public ::testing::TestWithParam<LargeTextCase> {
protected:
    LargeTextInTheBase() : TwoDevicesOneDraft(Listing::latestOfEachRow, Rule::keepLastPush) {}
};

// The draft's text is far larger than a base keeps whole; the base keeps its digest, which still
// tells whether a side changed it: a change on one side is taken with no card, changes of both
// sides are a card.
TEST_P(LargeTextInTheBase, StillTellsWhichSideChangedIt)
{
    const LargeTextCase c = GetParam();
    const QString loaded = QString(60 * 1024, QLatin1Char('l'));
    const QString ofA = QStringLiteral("A ") + QString(60 * 1024, QLatin1Char('a'));
    const QString ofB = QStringLiteral("B ") + QString(60 * 1024, QLatin1Char('b'));
    step();
    typeOn(b, loaded);
    b.sync();
    step();
    a.sync();
    b.sync();
    step();
    if (c.aText)
        typeOn(a, ofA);
    else
        await(a.drafts.updatePolishInstruction(draftId, QStringLiteral("A's instruction")));
    if (c.bText)
        typeOn(b, ofB);
    else
        await(b.drafts.updatePolishInstruction(draftId, QStringLiteral("B's instruction")));
    step();
    b.sync();
    step();
    a.sync();

    const auto cards = cardsOn(a);
    if (c.card) {
        ASSERT_EQ(cards.size(), 1u);
        EXPECT_EQ(cards.front().disputedKeys, std::vector<std::string>{"canonical_markdown"});
        EXPECT_TRUE(onDevice(a, ofA));
        EXPECT_TRUE(onDevice(a, ofB));
        return;
    }
    EXPECT_TRUE(cards.empty());
    EXPECT_EQ(textOn(a), c.aText ? ofA : ofB);
    EXPECT_EQ(instructionOn(a), c.aText ? QStringLiteral("B's instruction") : QStringLiteral("A's instruction"));
    EXPECT_EQ(onBackend("canonical_markdown"), textOn(a));
}

const LargeTextCase kLargeTextCases[] = {
    {"ChangedHere", true, false, false},
    {"ChangedThere", false, true, false},
    {"ChangedOnBoth", true, true, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, LargeTextInTheBase, ::testing::ValuesIn(kLargeTextCases),
    [](const ::testing::TestParamInfo<LargeTextCase>& info) { return std::string(info.param.name); });

// ---- "Resolve all with mine" pressed before a same-second version of B arrives -------------------

class MinePressedBeforeTheRaceArrives : public TwoDevicesOneDraft, public ::testing::TestWithParam<Listing> {
protected:
    MinePressedBeforeTheRaceArrives() : TwoDevicesOneDraft(GetParam(), Rule::keepLastPush) {}
};

// A already has a card; both type again and press "Sync now" in the same second, B's run pulling
// before A's push lands and pushing after it, so the backend ends with B's words, written without
// A's. A presses "Resolve all with mine" before its next run brings B's version: A's newest words
// end on A, B and the backend, and B's are on A's card.
TEST_P(MinePressedBeforeTheRaceArrives, TheNewestWordsOfTheChosenSideWin)
{
    step();
    typeOn(a, QStringLiteral("alpha"));
    typeOn(b, QStringLiteral("bravo"));
    b.sync();
    step();
    a.sync();
    ASSERT_FALSE(cardsOn(a).empty());

    step();
    const QString mine = textOn(a) + QStringLiteral(" charlie");
    typeOn(a, mine);
    typeOn(b, QStringLiteral("delta"));
    syncBAround([&] { a.sync(); });
    ASSERT_EQ(onBackend("canonical_markdown"), "delta");

    step();
    std::vector<SyncConflictCard> cards = cardsOn(a);
    std::sort(cards.begin(), cards.end(), [](const SyncConflictCard& x, const SyncConflictCard& y) {
        return syncConflictRecordedBefore(x.conflict, y.conflict);
    });
    for (const SyncConflictCard& card : cards)
        await(a.service->resolveShownConflict(card.conflict, true));
    for (int round = 0; round < 2; ++round) {
        step();
        a.sync();
        step();
        b.sync();
    }
    EXPECT_EQ(textOn(a), mine);
    EXPECT_EQ(textOn(b), mine);
    EXPECT_EQ(onBackend("canonical_markdown"), mine);
    EXPECT_TRUE(onDevice(a, QStringLiteral("delta")));
}

INSTANTIATE_TEST_SUITE_P(Listings, MinePressedBeforeTheRaceArrives,
    ::testing::Values(Listing::latestOfEachRow, Listing::everyChange),
    [](const ::testing::TestParamInfo<Listing>& info) {
        return std::string(info.param == Listing::everyChange ? "ChangeLog" : "LatestOnly");
    });

// ---- A version lacking A's change, stamped around the push's arrival -----------------------------

struct StampCase {
    const char* name;
    // Seconds between the arrival of A's push and the stamp of the other version.
    int offset;
    // Whether the values-cannot-tell rule puts the text on a card.
    bool card;
};

class LackingVersion : public TwoDevicesOneDraft, public ::testing::TestWithParam<StampCase> {
protected:
    LackingVersion() : TwoDevicesOneDraft(Listing::latestOfEachRow, Rule::keepLastPush) {}
};

// Another client stores a version holding the text from before A's push (and an instruction of
// its own), stamped around the time A's push arrived. Its instruction is taken; A's paragraph is
// never taken back without a card: kept in the row where the stamp shows the version may have
// been written before A's push arrived, in dispute (the newer stamp in the row, the other on
// an open card) where it is stamped after: written without A's push, or set back on purpose.
TEST_P(LackingVersion, NeverTakesThisDevicesWordsWithoutACard)
{
    const StampCase c = GetParam();
    const QString mine = QStringLiteral("A's paragraph");
    step();
    await(a.drafts.updateCanonicalMarkdown(mine, draftId));
    step();
    a.sync();
    const Instant arrived = clockA->now();
    Json other = *store.row(kDrafts, draftId);
    other["canonical_markdown"] = "loaded";
    other["polish_instruction"] = "other client's";
    other["updated_at"] = arrived.plusSeconds(c.offset).toIsoUtc().toStdString();
    store.putRow(kDrafts, other);
    clockA->advanceSeconds(std::max(c.offset, 0) + 1);
    a.sync();

    EXPECT_EQ(instructionOn(a), "other client's");
    const auto cards = cardsOn(a);
    if (!c.card) {
        EXPECT_EQ(textOn(a), mine);
        EXPECT_EQ(onBackend("canonical_markdown"), mine);
        EXPECT_TRUE(cards.empty());
        return;
    }
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards.front().disputedKeys, std::vector<std::string>{"canonical_markdown"});
    EXPECT_EQ(sideText(cards.front().conflict.localPayload, "canonical_markdown"), mine);
    EXPECT_EQ(sideText(cards.front().conflict.remotePayload, "canonical_markdown"), "loaded");
    EXPECT_TRUE(onDevice(a, mine));
}

const StampCase kStampCases[] = {
    {"OneSecondBefore", -1, false},
    {"SameSecond", 0, false},
    {"ThreeSecondsAfter", 3, true},
    {"SixSecondsAfter", 6, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, LackingVersion, ::testing::ValuesIn(kStampCases),
    [](const ::testing::TestParamInfo<StampCase>& info) { return std::string(info.param.name); });

// A pushed the instruction, then its paragraph with a second instruction. Another client stores
// a version holding the first instruction and a paragraph of its own over the text from before,
// stamped around the second push's arrival: written without it. Both changed the text: neither
// paragraph leaves A without an open card, and A's second instruction stays too.
class LackingTheLaterOfTwoPushes : public TwoDevicesOneDraft, public ::testing::TestWithParam<StampCase> {
protected:
    LackingTheLaterOfTwoPushes() : TwoDevicesOneDraft(Listing::latestOfEachRow, Rule::keepLastPush) {}
};

TEST_P(LackingTheLaterOfTwoPushes, KeepsBothParagraphs)
{
    const StampCase c = GetParam();
    const QString mine = QStringLiteral("A's paragraph");
    const QString theirs = QStringLiteral("other client's paragraph");
    step();
    instructOn(a, QStringLiteral("A's first instruction"));
    step();
    a.sync();
    step();
    await(a.drafts.updateCanonicalMarkdown(mine, draftId));
    instructOn(a, QStringLiteral("A's second instruction"));
    step();
    a.sync();
    const Instant arrived = clockA->now();
    Json other = *store.row(kDrafts, draftId);
    other["canonical_markdown"] = theirs.toStdString();
    other["polish_instruction"] = "A's first instruction";
    other["updated_at"] = arrived.plusSeconds(c.offset).toIsoUtc().toStdString();
    store.putRow(kDrafts, other);
    clockA->advanceSeconds(std::max(c.offset, 0) + 1);
    a.sync();

    EXPECT_TRUE(onDevice(a, mine)) << "text on A: " << textOn(a).toStdString();
    EXPECT_TRUE(onDevice(a, theirs)) << "text on A: " << textOn(a).toStdString();
    EXPECT_TRUE(onDevice(a, QStringLiteral("A's second instruction"), "polish_instruction"));
}

INSTANTIATE_TEST_SUITE_P(Cases, LackingTheLaterOfTwoPushes, ::testing::ValuesIn(kStampCases),
    [](const ::testing::TestParamInfo<StampCase>& info) { return std::string(info.param.name); });

struct MissedSecondPushCase {
    Listing listing;
    Rule rule;
    // B changed the text (A's second push changed it too), else only the instruction (its first
    // push changed it).
    bool bText;
    // Seconds before A's second push that B's user saves; B's run pulls before that push lands
    // and pushes after it.
    int bBefore;
    int bAhead;
    bool pressMine;
};

std::string missedSecondPushName(const MissedSecondPushCase& c)
{
    return std::string(c.listing == Listing::everyChange ? "ChangeLog" : "LatestOnly") +
        (c.rule == Rule::keepLastPush ? "_LastPushWins" : "_NewerStampWins") + (c.bText ? "_BText" : "_BInstruction") +
        "_BSaves" + std::to_string(c.bBefore) + "sBefore" +
        (c.bAhead == 0 ? std::string("_SameClock") : "_BAhead" + std::to_string(c.bAhead) + "s") +
        (c.pressMine ? "_KeepMine" : "_KeepTheirs");
}

void PrintTo(const MissedSecondPushCase& c, std::ostream* os)
{
    *os << missedSecondPushName(c);
}

class MissedSecondPush : public TwoDevicesOneDraft, public ::testing::TestWithParam<MissedSecondPushCase> {
protected:
    MissedSecondPush() : TwoDevicesOneDraft(GetParam().listing, GetParam().rule, GetParam().bAhead) {}
};

// A pushes an instruction, then its paragraph and a second instruction; B holds the first push
// and saves its own paragraph, or only its own instruction, up to a few seconds before the second
// lands, its run pulling before that push lands and pushing after it. No device's words are lost,
// a card shows only a column both changed, pressing A's cards ends them on both devices, the
// devices and the account end on one version, and idle runs push nothing.
TEST_P(MissedSecondPush, EveryCardEndsAndNoWordIsLost)
{
    const MissedSecondPushCase c = GetParam();
    const QString mine = QStringLiteral("A's paragraph");
    const QString theirs = QStringLiteral("B's paragraph");
    const QString bInstruction = QStringLiteral("B's instruction");
    step();
    instructOn(a, QStringLiteral("A's first instruction"));
    a.sync();
    step();
    b.sync();
    ASSERT_EQ(instructionOn(b), QStringLiteral("A's first instruction"));
    step();
    if (c.bText)
        typeOn(b, theirs);
    else
        instructOn(b, bInstruction);
    syncBAround([&] {
        pass(c.bBefore);
        typeOn(a, mine);
        instructOn(a, QStringLiteral("A's second instruction"));
        a.sync();
    });
    for (int round = 0; round < 2; ++round) {
        step();
        a.sync();
        step();
        b.sync();
    }
    // Each device's words are in a row or on an open card of one of them.
    auto kept = [&](const QString& words, const char* key) { return onDevice(a, words, key) || onDevice(b, words, key); };
    EXPECT_TRUE(kept(mine, "canonical_markdown")) << "text on A: " << textOn(a).toStdString();
    EXPECT_TRUE(kept(QStringLiteral("A's second instruction"), "polish_instruction"));
    EXPECT_TRUE(c.bText ? kept(theirs, "canonical_markdown") : kept(bInstruction, "polish_instruction"));
    if (!c.bText) {
        // B never touched the text and its version was written before A's second push landed: no
        // card shows it.
        for (const SyncConflictCard& card : cardsOn(a))
            EXPECT_EQ(std::count(card.disputedKeys.begin(), card.disputedKeys.end(), "canonical_markdown"), 0)
                << "a card of A's own texts: " << sideText(card.conflict.localPayload).toStdString() << " | "
                << sideText(card.conflict.remotePayload).toStdString();
    }

    // One user presses the same side of every card A shows, then on B the side A ended with,
    // until neither shows one.
    for (int round = 0; round < 4 && !(cardsOn(a).empty() && cardsOn(b).empty()); ++round) {
        for (const SyncConflictCard& card : cardsOn(a)) {
            step();
            await(a.service->resolveShownConflict(card.conflict, c.pressMine));
        }
        step();
        a.sync();
        step();
        b.sync();
        for (const SyncConflictCard& card : cardsOn(b)) {
            const char* key = card.disputedKeys.front().c_str();
            const QString onA = key == std::string("canonical_markdown") ? textOn(a) : instructionOn(a);
            step();
            await(b.service->resolveShownConflict(card.conflict, sideText(card.conflict.localPayload, key) == onA));
        }
        step();
        b.sync();
        step();
        a.sync();
    }
    EXPECT_TRUE(cardsOn(a).empty()) << "cards on A: " << cardTextsOn(a).join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(cardsOn(b).empty()) << "cards on B: " << cardTextsOn(b).join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(textOn(a), textOn(b));
    EXPECT_EQ(instructionOn(a), instructionOn(b));
    EXPECT_EQ(onBackend("canonical_markdown"), textOn(a));
    EXPECT_EQ(onBackend("polish_instruction"), instructionOn(a));
    const int pushes = store.pushCount();
    for (int round = 0; round < 2; ++round) {
        step();
        a.sync();
        step();
        b.sync();
    }
    EXPECT_EQ(store.pushCount(), pushes) << "idle runs still push";
}

std::vector<MissedSecondPushCase> missedSecondPushCases()
{
    std::vector<MissedSecondPushCase> cases;
    for (const Listing listing : {Listing::latestOfEachRow, Listing::everyChange})
        for (const Rule rule : {Rule::keepLastPush, Rule::keepNewerStamp})
            for (const bool bText : {true, false})
                for (const int bBefore : {0, 1, 4})
                    for (const int bAhead : {0, 6})
                        for (const bool pressMine : {true, false})
                            cases.push_back({listing, rule, bText, bBefore, bAhead, pressMine});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, MissedSecondPush, ::testing::ValuesIn(missedSecondPushCases()),
    [](const ::testing::TestParamInfo<MissedSecondPushCase>& info) { return missedSecondPushName(info.param); });

// ---- A dirty row with no stored base ---------------------------------------------------------

struct NoBaseCase {
    const char* name;
    // What B changes: the text, or the instruction (to a text, or cleared).
    std::optional<QString> text;
    std::optional<std::optional<QString>> instruction;
    bool aNewer;
    std::vector<std::string> disputed;
};

void PrintTo(const NoBaseCase& c, std::ostream* os)
{
    *os << c.name;
}

class NoStoredBase : public TwoDevicesOneDraft, public ::testing::TestWithParam<NoBaseCase> {
protected:
    NoStoredBase() : TwoDevicesOneDraft(Listing::latestOfEachRow, Rule::keepLastPush, QStringLiteral("keep me")) {}
};

// A's unpushed edit of the text meets B's version with no base kept on A (a file upgraded, or
// the table of bases rebuilt): which side changed what cannot be told, so every column where the
// two differ is on the card, the newer version holds the row, and nothing is undone without a
// trace. The next runs give the row a base again: B's later change is taken with no card.
TEST_P(NoStoredBase, DisputesEveryColumnThatDiffers)
{
    const NoBaseCase c = GetParam();
    const QString mine = QStringLiteral("A's words");
    auto editOnA = [&] {
        await(a.drafts.updateCanonicalMarkdown(mine, draftId));
        await(a.db->transaction([](DbTx& tx) { tx.customStatement(QStringLiteral("DELETE FROM sync_row_bases")); }));
    };
    step();
    if (!c.aNewer) {
        editOnA();
        step();
    }
    if (c.text)
        await(b.drafts.updateCanonicalMarkdown(*c.text, draftId));
    if (c.instruction)
        await(b.drafts.updatePolishInstruction(draftId, *c.instruction));
    b.sync();
    if (c.aNewer) {
        step();
        editOnA();
    }
    step();
    a.sync();

    const auto cards = cardsOn(a);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards.front().disputedKeys, c.disputed);
    EXPECT_EQ(sideText(cards.front().conflict.localPayload, "canonical_markdown"), mine);
    const QString theirsInstruction =
        c.instruction ? c.instruction->value_or(QStringLiteral("<null>")) : QStringLiteral("keep me");
    const QString theirsText = c.text.value_or(QStringLiteral("loaded"));
    EXPECT_EQ(sideText(cards.front().conflict.remotePayload, "canonical_markdown"), theirsText);
    // The newer side holds the row in every column; the other is on the card.
    EXPECT_EQ(textOn(a), c.aNewer ? mine : theirsText);
    EXPECT_EQ(instructionOn(a), c.aNewer ? QStringLiteral("keep me") : theirsInstruction);

    step();
    b.sync();
    step();
    a.sync();
    EXPECT_EQ(textOn(b), textOn(a));
    EXPECT_EQ(instructionOn(b), instructionOn(a));
    step();
    await(b.drafts.updatePolishInstruction(draftId, QStringLiteral("later")));
    b.sync();
    step();
    a.sync();
    EXPECT_EQ(instructionOn(a), "later");
    EXPECT_EQ(cardsOn(a).size(), 1u) << "no new card";
}

const NoBaseCase kNoBaseCases[] = {
    {"OtherClearsAFieldAOlder", std::nullopt, std::optional<QString>(), false,
        {"canonical_markdown", "polish_instruction"}},
    {"OtherClearsAFieldANewer", std::nullopt, std::optional<QString>(), true,
        {"canonical_markdown", "polish_instruction"}},
    {"OtherColumnAOlder", std::nullopt, std::optional<QString>(QStringLiteral("B's instruction")), false,
        {"canonical_markdown", "polish_instruction"}},
    {"OtherColumnANewer", std::nullopt, std::optional<QString>(QStringLiteral("B's instruction")), true,
        {"canonical_markdown", "polish_instruction"}},
    {"SameColumnAOlder", QStringLiteral("B's words"), std::nullopt, false, {"canonical_markdown"}},
    {"SameColumnANewer", QStringLiteral("B's words"), std::nullopt, true, {"canonical_markdown"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, NoStoredBase, ::testing::ValuesIn(kNoBaseCases),
    [](const ::testing::TestParamInfo<NoBaseCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace corvanta
