// Two devices on one account where one of them has not yet learned the account's time (a new
// install), keeps what it learned across a restart, or is cut off from the backend for a while.
// Whatever its clock says, each device's words end in a row or on an open card of some device,
// both devices and the backend end on one text, and a column only one side changed is no card.

#include "data/repos/draft_repo.h"
#include "data/sync/sync_conflict_resolver.h"
#include "support/one_draft_two_devices.h"
#include "support/test_printing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace corvanta {
namespace clock_learning {
namespace {

using testing::await;
using Listing = testing::FakeSyncStore::Listing;
using Rule = testing::FakeSyncStore::StalePushRule;

// Two devices whose first runs are up to the test; B's clock `skewB` seconds off the backend's.
class TwoFreshDevices : public testing::OneDraftOnTwoDevices {
public:
    TwoFreshDevices(Listing listing, Rule rule, std::int64_t skewB) : OneDraftOnTwoDevices(listing, rule, 0, skewB) {}

    QStringList cardsOn(testing::SecondDevice& device) { return cardTextsOn(device); }
    bool anywhere(const QString& text) { return onDevice(a, text) || onDevice(b, text); }
    // Both sync twice, a second apart.
    void settle()
    {
        for (int round = 0; round < 2; ++round) {
            pass(1);
            a.sync();
            pass(1);
            b.sync();
        }
    }
};

using testing::ClockCase;
using testing::clockCases;
using Outcome = testing::DraftOutcome;

std::string nameOf(const ::testing::TestParamInfo<ClockCase>& info)
{
    return testing::clockCaseName(info.param);
}

// ---- A new install writes before it has heard the backend -------------------------------------

class NewInstallWritesFirst : public ::testing::TestWithParam<ClockCase> {};

// B, just installed, writes a draft before its first run has had any answer, so its clock is all
// it knows. The draft reaches A, and A edits it seconds later: A's words end in the row on both
// devices and the account with no card, as with equal clocks. Then B edits, seconds after A: B's
// words win the same way.
TEST_P(NewInstallWritesFirst, LaterEditsOfTheOtherDeviceStillWin)
{
    const ClockCase c = GetParam();
    auto run = [&](std::int64_t skewB) {
        TwoFreshDevices d(c.listing, c.rule, skewB);
        d.draftId = await(d.b.drafts.createDraft(QStringLiteral("made on B"), std::nullopt, std::nullopt));
        d.pass(1);
        d.b.sync();
        d.pass(1);
        d.a.sync();
        d.pass(2);
        d.typeOn(d.a, QStringLiteral("A's words"));
        d.pass(1);
        d.a.sync();
        d.settle();
        EXPECT_EQ(d.textOn(d.a), QStringLiteral("A's words"));
        EXPECT_EQ(d.textOn(d.b), QStringLiteral("A's words"));
        EXPECT_EQ(d.onBackend(), QStringLiteral("A's words"));
        EXPECT_TRUE(d.cardsOn(d.a).isEmpty() && d.cardsOn(d.b).isEmpty());
        d.pass(3);
        d.typeOn(d.b, QStringLiteral("B's words"));
        d.pass(1);
        d.b.sync();
        d.settle();
        EXPECT_TRUE(d.anywhere(QStringLiteral("B's words"))) << "B's words are on no device";
        return outcomeOf(d);
    };
    const Outcome outcome = run(c.skewB);
    // B's first version carries its clock's stamp, ahead of the account's time when B's clock is,
    // and every later edit of the row is stamped after it: each edit still wins as with equal
    // clocks.
    const QString later = QStringLiteral("B's words");
    EXPECT_EQ(outcome, (Outcome{later, later, later, QStringList(), QStringList()}));
    if (c.skewB != 0) {
        EXPECT_EQ(outcome, run(0));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NewInstallWritesFirst, ::testing::ValuesIn(clockCases()), nameOf);

// ---- A device offline for a while, then back ---------------------------------------------------

class OfflineThenBack : public ::testing::TestWithParam<ClockCase> {};

// Both have synced; B goes offline (its runs fail), types its text and syncs in vain while A
// changes the instruction and syncs, and then again restarts once. Back online, B's text and A's
// instruction both end in the row everywhere with no card; then both type over the text in the
// same second: both paragraphs end in a row or on an open card.
TEST_P(OfflineThenBack, PushesOnceBackAndLosesNothing)
{
    const ClockCase c = GetParam();
    auto run = [&](std::int64_t skewB) {
        TwoFreshDevices d(c.listing, c.rule, skewB);
        d.loadDraft();
        d.pass(2);
        d.typeOn(d.b, QStringLiteral("B offline"));
        d.cutOff = true;
        d.pass(1);
        EXPECT_ANY_THROW(d.b.sync());
        d.cutOff = false;
        d.pass(1);
        d.instructOn(d.a, QStringLiteral("A's instruction"));
        d.pass(1);
        d.a.sync();
        d.cutOff = true;
        d.b.restart();
        d.pass(30);
        EXPECT_ANY_THROW(d.b.sync());
        d.cutOff = false;
        d.pass(1);
        d.b.sync();
        d.settle();
        EXPECT_EQ(d.textOn(d.a), QStringLiteral("B offline"));
        EXPECT_EQ(d.textOn(d.b), QStringLiteral("B offline"));
        EXPECT_EQ(d.instructionOn(d.a), QStringLiteral("A's instruction"));
        EXPECT_EQ(d.instructionOn(d.b), QStringLiteral("A's instruction"));
        EXPECT_EQ(d.onBackend("polish_instruction"), QStringLiteral("A's instruction"));
        EXPECT_TRUE(d.cardsOn(d.a).isEmpty() && d.cardsOn(d.b).isEmpty());

        d.pass(2);
        d.typeOn(d.a, QStringLiteral("A same second"));
        d.typeOn(d.b, QStringLiteral("B same second"));
        d.a.sync();
        d.b.sync();
        d.settle();
        EXPECT_TRUE(d.anywhere(QStringLiteral("A same second"))) << "A's words are on no device";
        EXPECT_TRUE(d.anywhere(QStringLiteral("B same second"))) << "B's words are on no device";
        EXPECT_EQ(d.textOn(d.a), d.textOn(d.b));
        EXPECT_EQ(d.textOn(d.a), d.onBackend());
        return outcomeOf(d);
    };
    const Outcome outcome = run(c.skewB);
    if (c.skewB != 0) {
        EXPECT_EQ(outcome, run(0));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OfflineThenBack, ::testing::ValuesIn(clockCases()), nameOf);

// ---- Seconds apart, both orders ----------------------------------------------------------------

class SecondsApart : public ::testing::TestWithParam<ClockCase> {};

// B learned the account's time, restarts and the backend stops dating its answers. A types, then
// B types over A's words 3 s later having pulled them, then A again 3 s after: each later edit
// was made with the earlier in view, so the latest one is in every row and no card is made.
TEST_P(SecondsApart, EachEditMadeWithTheLastInViewWins)
{
    const ClockCase c = GetParam();
    TwoFreshDevices d(c.listing, c.rule, c.skewB);
    d.loadDraft();
    d.b.restart();
    d.backend.setClock(nullptr);
    const QStringList words{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"),
        QStringLiteral("four")};
    for (int i = 0; i < words.size(); ++i) {
        testing::SecondDevice& writer = i % 2 == 0 ? d.a : d.b;
        testing::SecondDevice& reader = i % 2 == 0 ? d.b : d.a;
        d.pass(3);
        d.typeOn(writer, words[i]);
        writer.sync();
        d.pass(1);
        reader.sync();
        EXPECT_EQ(d.textOn(reader), words[i]) << "after edit " << i;
        EXPECT_EQ(d.onBackend(), words[i]) << "after edit " << i;
    }
    d.settle();
    EXPECT_EQ(outcomeOf(d),
        (Outcome{QStringLiteral("four"), QStringLiteral("four"), QStringLiteral("four"), QStringList(), QStringList()}));
}

INSTANTIATE_TEST_SUITE_P(Cases, SecondsApart, ::testing::ValuesIn(clockCases()), nameOf);

// ---- "Resolve all" pressed, then the other device types on -------------------------------------

struct PressCase {
    ClockCase clocks;
    bool keepMine;
};

class PressThenTyping : public ::testing::TestWithParam<PressCase> {};

// Both type over the text in the same second and sync; the device holding the cards presses
// "Resolve all with mine" (or "theirs") and syncs; the other device pulls the press, types on
// seconds later and syncs. Its later words end everywhere with no new card, and the cards the
// press closed stay closed; the other device holds no card but those the race left it.
TEST_P(PressThenTyping, LaterWordsOfTheOtherDeviceWinWithNoCard)
{
    const PressCase p = GetParam();
    TwoFreshDevices d(p.clocks.listing, p.clocks.rule, p.clocks.skewB);
    d.loadDraft();
    d.pass(2);
    d.typeOn(d.a, QStringLiteral("A same second"));
    d.typeOn(d.b, QStringLiteral("B same second"));
    d.a.sync();
    d.b.sync();
    d.pass(1);
    d.a.sync();
    ASSERT_FALSE(d.cardsOn(d.a).isEmpty() && d.cardsOn(d.b).isEmpty()) << "the race made a card";
    const bool onA = !d.cardsOn(d.a).isEmpty();
    testing::SecondDevice& presser = onA ? d.a : d.b;
    testing::SecondDevice& other = onA ? d.b : d.a;
    // Cards the race left on the other device are its own to press; none is added.
    const QStringList othersCards = d.cardsOn(other);
    d.pass(2);
    // As the list's bulk press does: the cards it shows, oldest first.
    std::vector<SyncConflict> shown;
    for (const SyncConflictCard& card : await(presser.db->run([](DbTx& tx) { return openSyncConflictCardFaces(tx); })))
        shown.push_back(card.conflict);
    std::stable_sort(shown.begin(), shown.end(), syncConflictRecordedBefore);
    for (const SyncConflict& card : shown)
        await(presser.service->resolveShownConflict(card, p.keepMine));
    presser.sync();
    d.pass(1);
    other.sync();
    const QString chosen = d.textOn(presser);
    EXPECT_EQ(d.textOn(other), chosen);
    d.pass(3);
    d.typeOn(other, QStringLiteral("typed after the press"));
    other.sync();
    d.settle();
    const QString typed = QStringLiteral("typed after the press");
    EXPECT_EQ(outcomeOf(d), (Outcome{typed, typed, typed, onA ? QStringList() : othersCards,
                                onA ? othersCards : QStringList()}));
}

std::vector<PressCase> pressCases()
{
    std::vector<PressCase> cases;
    for (const ClockCase& c : clockCases())
        for (const bool mine : {true, false})
            cases.push_back({c, mine});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PressThenTyping, ::testing::ValuesIn(pressCases()), [](const ::testing::TestParamInfo<PressCase>& info) {
        return testing::clockCaseName(info.param.clocks) + (info.param.keepMine ? "_Mine" : "_Theirs");
    });

// ---- A delete met by an edit, and "Keep mine" -------------------------------------------------

class DeleteMetByAnEdit : public ::testing::TestWithParam<ClockCase> {};

// A deletes the draft while B types over it, in the same second; both sync. The device holding
// the card keeps the edit ("Keep mine" on B, "theirs" on A), and both sync: B's words are in the
// row everywhere with no card. A then types over them seconds later: A's words end everywhere,
// no card.
TEST_P(DeleteMetByAnEdit, KeptEditThenTypedOverOnTheDeletingDevice)
{
    const ClockCase c = GetParam();
    TwoFreshDevices d(c.listing, c.rule, c.skewB);
    d.loadDraft();
    d.pass(2);
    await(d.a.drafts.deleteDraftById(d.draftId));
    d.typeOn(d.b, QStringLiteral("B over the delete"));
    d.a.sync();
    d.b.sync();
    d.pass(1);
    d.a.sync();
    d.pass(1);
    d.b.sync();
    EXPECT_TRUE(d.anywhere(QStringLiteral("B over the delete"))) << "B's words are on no device";
    d.pass(2);
    for (testing::SecondDevice* device : {&d.a, &d.b}) {
        std::vector<SyncConflict> shown;
        for (const SyncConflictCard& card :
            await(device->db->run([](DbTx& tx) { return openSyncConflictCardFaces(tx); })))
            shown.push_back(card.conflict);
        for (const SyncConflict& card : shown)
            await(device->service->resolveShownConflict(card, device == &d.b));
    }
    d.settle();
    EXPECT_EQ(outcomeOf(d), (Outcome{QStringLiteral("B over the delete"), QStringLiteral("B over the delete"),
                                QStringLiteral("B over the delete"), QStringList(), QStringList()}));
    d.pass(3);
    d.typeOn(d.a, QStringLiteral("A after the keep"));
    d.a.sync();
    d.settle();
    EXPECT_EQ(outcomeOf(d), (Outcome{QStringLiteral("A after the keep"), QStringLiteral("A after the keep"),
                                QStringLiteral("A after the keep"), QStringList(), QStringList()}));
}

INSTANTIATE_TEST_SUITE_P(Cases, DeleteMetByAnEdit, ::testing::ValuesIn(clockCases()), nameOf);

// ---- Different columns while B's run is held ---------------------------------------------------

class OtherColumnDuringHeldRun : public ::testing::TestWithParam<ClockCase> {};

// B's run has pulled; A changes the instruction and syncs, and B types its text, both while
// B's run is held. Then both sync at a user's pace: A's instruction and B's text end in the row
// on both devices and the account, with no card (only one side changed each column).
TEST_P(OtherColumnDuringHeldRun, BothChangesJoinWithNoCard)
{
    const ClockCase c = GetParam();
    TwoFreshDevices d(c.listing, c.rule, c.skewB);
    d.loadDraft();
    d.pass(2);
    d.syncBAround([&] {
        d.instructOn(d.a, QStringLiteral("A's instruction"));
        d.a.sync();
        d.typeOn(d.b, QStringLiteral("B typed during its run"));
    });
    d.settle();
    const QString text = QStringLiteral("B typed during its run");
    EXPECT_EQ(outcomeOf(d), (Outcome{text, text, text, QStringList(), QStringList()}));
    EXPECT_EQ(d.instructionOn(d.a), QStringLiteral("A's instruction"));
    EXPECT_EQ(d.instructionOn(d.b), QStringLiteral("A's instruction"));
    EXPECT_EQ(d.onBackend("polish_instruction"), QStringLiteral("A's instruction"));
}

INSTANTIATE_TEST_SUITE_P(Cases, OtherColumnDuringHeldRun, ::testing::ValuesIn(clockCases()), nameOf);

// ---- A device that has rows but has not yet learned the account's time -------------------------

class RowsBeforeAnyDatedAnswer : public ::testing::TestWithParam<ClockCase> {};

// Both devices synced while the backend dated no answer (as before an upgrade), so B knows
// nothing of its clock's offset. Now the backend dates its answers; A and B type over the text
// in the same second, B's words stamped by its own clock alone, and both sync at a user's pace,
// then each types on in turn. No words leave every device, and devices and account end on one
// text with the last words typed.
TEST_P(RowsBeforeAnyDatedAnswer, NoWordsLostAndTheLastWordsWin)
{
    const ClockCase c = GetParam();
    TwoFreshDevices d(c.listing, c.rule, c.skewB);
    d.backend.setClock(nullptr);
    d.loadDraft();
    d.backend.setClock(d.backendClock);
    d.pass(2);
    d.typeOn(d.a, QStringLiteral("A same second"));
    d.typeOn(d.b, QStringLiteral("B same second"));
    d.a.sync();
    d.b.sync();
    d.settle();
    EXPECT_TRUE(d.anywhere(QStringLiteral("A same second"))) << "A's words are on no device";
    EXPECT_TRUE(d.anywhere(QStringLiteral("B same second"))) << "B's words are on no device";
    EXPECT_EQ(d.textOn(d.a), d.textOn(d.b));
    EXPECT_EQ(d.textOn(d.a), d.onBackend());
    for (testing::SecondDevice* writer : {&d.b, &d.a, &d.b}) {
        d.pass(3);
        const QString words = QStringLiteral("typed on ") + (writer == &d.a ? QStringLiteral("A") : QStringLiteral("B")) +
            QString::number(d.backendClock->now().seconds());
        d.typeOn(*writer, words);
        writer->sync();
        d.settle();
        EXPECT_EQ(d.textOn(d.a), words);
        EXPECT_EQ(d.textOn(d.b), words);
        EXPECT_EQ(d.onBackend(), words);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RowsBeforeAnyDatedAnswer, ::testing::ValuesIn(clockCases()), nameOf);

// ---- A device's clock set right between runs -------------------------------------------------

class ClockSetRightBetweenRuns : public ::testing::TestWithParam<ClockCase> {};

// B learned its clock's offset, then its clock is set to the backend's (as a time service does)
// before any new answer. A types and syncs; B pulls A's words, types over them seconds later and
// syncs: B's later words end in the row on both devices and the account, with no card.
TEST_P(ClockSetRightBetweenRuns, LaterWordsStillWin)
{
    const ClockCase c = GetParam();
    TwoFreshDevices d(c.listing, c.rule, c.skewB);
    d.loadDraft();
    d.pass(2);
    d.typeOn(d.a, QStringLiteral("A's words"));
    d.a.sync();
    d.pass(1);
    d.b.sync();
    ASSERT_EQ(d.textOn(d.b), QStringLiteral("A's words"));
    d.wallB->step(d.backendClock->now().seconds() - d.wallB->now().seconds());
    d.pass(3);
    d.typeOn(d.b, QStringLiteral("B's later words"));
    d.b.sync();
    d.settle();
    const QString later = QStringLiteral("B's later words");
    EXPECT_EQ(outcomeOf(d), (Outcome{later, later, later, QStringList(), QStringList()}));
}

INSTANTIATE_TEST_SUITE_P(Cases, ClockSetRightBetweenRuns, ::testing::ValuesIn(clockCases()), nameOf);

// ---- A draft pushed alone while the other device's run is held -------------------------------

class DraftPushedAloneDuringHeldRun : public ::testing::TestWithParam<ClockCase> {};

// B's run has pulled; A types its text and pushes the draft alone (before asking for variants),
// and B changes the instruction, both while B's run is held; then B types over the text a few
// seconds after its run. Everything ends in one row on both devices and the account: B's later
// text and its instruction, with no card.
TEST_P(DraftPushedAloneDuringHeldRun, EachColumnEndsWithItsLastChange)
{
    const ClockCase c = GetParam();
    TwoFreshDevices d(c.listing, c.rule, c.skewB);
    d.loadDraft();
    d.pass(2);
    d.syncBAround([&] {
        d.typeOn(d.a, QStringLiteral("A pushed alone"));
        await(d.a.service->syncDraftForVariantGeneration(d.draftId));
        d.instructOn(d.b, QStringLiteral("B's instruction"));
    });
    d.settle();
    EXPECT_EQ(outcomeOf(d), (Outcome{QStringLiteral("A pushed alone"), QStringLiteral("A pushed alone"),
                                QStringLiteral("A pushed alone"), QStringList(), QStringList()}));
    d.pass(3);
    d.typeOn(d.b, QStringLiteral("B's later text"));
    d.b.sync();
    d.settle();
    const QString later = QStringLiteral("B's later text");
    EXPECT_EQ(outcomeOf(d), (Outcome{later, later, later, QStringList(), QStringList()}));
    EXPECT_EQ(d.instructionOn(d.a), QStringLiteral("B's instruction"));
    EXPECT_EQ(d.instructionOn(d.b), QStringLiteral("B's instruction"));
    EXPECT_EQ(d.onBackend("polish_instruction"), QStringLiteral("B's instruction"));
}

INSTANTIATE_TEST_SUITE_P(Cases, DraftPushedAloneDuringHeldRun, ::testing::ValuesIn(clockCases()), nameOf);

} // namespace
} // namespace clock_learning
} // namespace corvanta
