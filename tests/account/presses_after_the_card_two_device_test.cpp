// The presses of the conflicts page over words the row took after its card, and over several
// cards of one row. "Resolve all" on A writes its side over a paragraph the row took afterwards
// (pulled from B, before the list or while its dialog is open, or typed on A): the paragraph
// stays on a card of its own, its two sides from the two devices. Pressing one side on each of a
// row's cards, in the order the list shows them or oldest first, ends with that side's newest
// words on both devices and the account, and no card holds two texts of one device.

#include "account/sync_conflicts_screen_controller.h"
#include "data/repos/repository_providers.h"
#include "data/repos/sync_conflict_repo.h"
#include "data/sync/sync_service.h"
#include "support/async_helpers.h"
#include "support/one_draft_two_devices.h"
#include "support/test_printing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace corvanta {
namespace {

using testing::await;
using testing::ClockCase;
using testing::waitUntil;
using Listing = testing::FakeSyncStore::Listing;
using Rule = testing::FakeSyncStore::StalePushRule;

const QString kCardMine = QStringLiteral("mine 1");
const QString kCardTheirs = QStringLiteral("theirs 1");

// A types, B types and syncs, A syncs: one card on A, its row on B's words.
void cardOfMineAndTheirs(testing::OneDraftOnTwoDevices& d)
{
    d.pass(2);
    d.typeOn(d.a, kCardMine);
    d.pass(2);
    d.typeOn(d.b, kCardTheirs);
    d.b.sync();
    d.pass(2);
    d.a.sync();
}

enum class Paragraph {
    // B adds a paragraph an hour after the card; A pulls it, then opens the list: All mine.
    pulledBeforeTheList,
    // The same pull comes while the dialog of All mine is open.
    pulledDuringTheDialog,
    // A adds a paragraph ten minutes after the card: All theirs.
    typedHere,
};

struct ParagraphCase {
    ClockCase clocks;
    Paragraph paragraph;
};

void PrintTo(const ParagraphCase& c, std::ostream* os)
{
    *os << testing::clockCaseName(c.clocks) << " " << int(c.paragraph);
}

class ResolveAllAfterTheCard : public ::testing::TestWithParam<ParagraphCase>, protected testing::OneDraftOnTwoDevices {
protected:
    ResolveAllAfterTheCard()
        : OneDraftOnTwoDevices(GetParam().clocks.listing, GetParam().clocks.rule, 0, GetParam().clocks.skewB)
    {
        loadDraft();
    }

    // "Resolve all" on A's page; `duringTheDialog` runs while its dialog is open.
    void resolveAllOnA(bool keepMine, const std::function<void()>& duringTheDialog)
    {
        ProviderContainer ref({syncConflictRepoProvider.overrideWithValue(std::make_shared<SyncConflictRepo>(*a.db))});
        SyncConflictsScreenController::Deps deps;
        // The sync engine A's page reaches, not owned here.
        deps.resolver = std::shared_ptr<SyncConflictResolver>(std::shared_ptr<void>(), a.service.get());
        deps.confirm = [&](QString, QString) -> Task<bool> {
            duringTheDialog();
            co_return true;
        };
        SyncConflictsScreenController controller(ref, std::move(deps));
        ASSERT_TRUE(waitUntil([&] { return controller.model()->rowCount() == 1; }));
        pass(2);
        await(controller.resolveAll(keepMine));
    }
};

TEST_P(ResolveAllAfterTheCard, KeepsTheParagraphOnACardOfItsOwn)
{
    const Paragraph paragraph = GetParam().paragraph;
    cardOfMineAndTheirs(*this);
    ASSERT_EQ(cardTextsOn(a), QStringList{kCardMine + " | " + kCardTheirs});

    const bool keepMine = paragraph != Paragraph::typedHere;
    const QString added = kCardTheirs + (keepMine ? QStringLiteral("\n\nB's closing paragraph.")
                                                  : QStringLiteral("\n\nA's closing paragraph."));
    const auto pullOnA = [&] {
        pass(2);
        a.sync();
        ASSERT_EQ(textOn(a), added);
    };
    if (keepMine) {
        pass(3600);
        typeOn(b, added);
        b.sync();
        if (paragraph == Paragraph::pulledBeforeTheList)
            pullOnA();
        resolveAllOnA(true, paragraph == Paragraph::pulledDuringTheDialog ? pullOnA : std::function<void()>([] {}));
    } else {
        pass(600);
        typeOn(a, added);
        resolveAllOnA(false, [] {});
    }
    const QString pressed = keepMine ? kCardMine : kCardTheirs;
    EXPECT_EQ(textOn(a), pressed);
    // The card of the paragraph: this device's words on its mine side, B's on its theirs side.
    const QStringList cardOfParagraph{keepMine ? pressed + " | " + added : added + " | " + pressed};
    EXPECT_EQ(cardTextsOn(a), cardOfParagraph);

    for (int round = 0; round < 2; ++round) {
        pass(3);
        a.sync();
        pass(3);
        b.sync();
    }
    const testing::DraftOutcome ended = testing::outcomeOf(*this);
    EXPECT_EQ(ended.rowA, pressed) << ::testing::PrintToString(ended);
    EXPECT_EQ(ended.rowB, pressed) << ::testing::PrintToString(ended);
    EXPECT_EQ(ended.account, pressed) << ::testing::PrintToString(ended);
    EXPECT_EQ(ended.cardsA, cardOfParagraph) << ::testing::PrintToString(ended);
    EXPECT_TRUE(ended.cardsB.isEmpty()) << ::testing::PrintToString(ended);
}

std::vector<ParagraphCase> paragraphCases()
{
    std::vector<ParagraphCase> cases;
    for (const auto listing : {Listing::latestOfEachRow, Listing::everyChange})
        for (const auto rule : {Rule::keepLastPush, Rule::keepNewerStamp})
            for (const std::int64_t skew : {0, 6})
                for (const auto paragraph :
                    {Paragraph::pulledBeforeTheList, Paragraph::pulledDuringTheDialog, Paragraph::typedHere})
                    cases.push_back({{listing, rule, skew}, paragraph});
    return cases;
}

std::string paragraphCaseName(const ::testing::TestParamInfo<ParagraphCase>& info)
{
    static const char* const names[] = {
        "AllMine_PulledBeforeTheList", "AllMine_PulledDuringTheDialog", "AllTheirs_TypedHere"};
    return testing::clockCaseName(info.param.clocks) + "_" + names[int(info.param.paragraph)];
}

INSTANTIATE_TEST_SUITE_P(Backends, ResolveAllAfterTheCard, ::testing::ValuesIn(paragraphCases()), paragraphCaseName);

// Three cards of one draft on A, each of A's words against B's newer ones, pressed one by one.
struct EachCardCase {
    const char* name;
    bool keepMine;
    bool listOrder;
    // After the cards B writes its first text again, and A pulls it: B's newest words are the
    // text its oldest card shows.
    bool theirsWrittenAgain = false;
};

void PrintTo(const EachCardCase& c, std::ostream* os)
{
    *os << c.name;
}

class PressEachCardOfARow : public ::testing::TestWithParam<EachCardCase>, protected testing::OneDraftOnTwoDevices {
protected:
    PressEachCardOfARow() : OneDraftOnTwoDevices(Listing::everyChange, Rule::keepLastPush, 0, 6) { loadDraft(); }
};

TEST_P(PressEachCardOfARow, EndsOnTheSidesNewestWordsEverywhere)
{
    const EachCardCase& c = GetParam();
    for (int k = 0; k < 3; ++k) {
        pass(2);
        typeOn(a, QStringLiteral("mine round %1").arg(k));
        pass(2);
        typeOn(b, QStringLiteral("theirs round %1").arg(k));
        b.sync();
        pass(2);
        a.sync();
    }
    if (c.theirsWrittenAgain) {
        pass(2);
        typeOn(b, QStringLiteral("theirs round 0"));
        b.sync();
        pass(2);
        a.sync();
    }
    // As the list shows them: newest first.
    std::vector<SyncConflictCard> cards = cardFacesOn(a);
    ASSERT_EQ(cards.size(), 3u) << ::testing::PrintToString(cardTextsOn(a));
    if (!c.listOrder)
        std::reverse(cards.begin(), cards.end());
    for (const SyncConflictCard& card : cards) {
        pass(2);
        (void)await(a.service->resolveShownConflict(card.conflict, c.keepMine));
    }
    for (int round = 0; round < 2; ++round) {
        pass(3);
        a.sync();
        pass(3);
        b.sync();
    }
    const QString newest = c.keepMine ? QStringLiteral("mine round 2")
        : c.theirsWrittenAgain        ? QStringLiteral("theirs round 0")
                                      : QStringLiteral("theirs round 2");
    const testing::DraftOutcome ended = testing::outcomeOf(*this);
    EXPECT_EQ(ended.rowA, newest) << ::testing::PrintToString(ended);
    EXPECT_EQ(ended.rowB, newest) << ::testing::PrintToString(ended);
    EXPECT_EQ(ended.account, newest) << ::testing::PrintToString(ended);
    // Every card pressed is settled; no card of one device's two texts is made on the way.
    EXPECT_TRUE(ended.cardsA.isEmpty()) << ::testing::PrintToString(ended);
    EXPECT_TRUE(ended.cardsB.isEmpty()) << ::testing::PrintToString(ended);
}

const EachCardCase kEachCardCases[] = {
    {"KeepMine_ListOrder", true, true},
    {"KeepTheirs_ListOrder", false, true},
    {"KeepMine_OldestFirst", true, false},
    {"KeepTheirs_OldestFirst", false, false},
    {"KeepMine_ListOrder_AfterTheirFirstTextAgain", true, true, true},
    {"KeepTheirs_OldestFirst_AfterTheirFirstTextAgain", false, false, true},
};

INSTANTIATE_TEST_SUITE_P(Orders, PressEachCardOfARow, ::testing::ValuesIn(kEachCardCases),
    [](const ::testing::TestParamInfo<EachCardCase>& info) { return std::string(info.param.name); });

// "Keep theirs" on A over words A typed after the card, while B's newer words over the text A
// took are typed before the press and sent after it: B's newer words are simply B's newest, they
// end in the row everywhere, and A's words stay on their card.
class TheirsPressedBeforeTheirNewerWords : public ::testing::TestWithParam<ClockCase>,
                                           protected testing::OneDraftOnTwoDevices {
protected:
    TheirsPressedBeforeTheirNewerWords()
        : OneDraftOnTwoDevices(GetParam().listing, GetParam().rule, 0, GetParam().skewB)
    {
        loadDraft();
    }
};

TEST_P(TheirsPressedBeforeTheirNewerWords, TheirNewestWordsEndInTheRow)
{
    cardOfMineAndTheirs(*this);
    ASSERT_EQ(cardTextsOn(a), QStringList{kCardMine + " | " + kCardTheirs});
    pass(2);
    typeOn(a, QStringLiteral("mine 2"));
    pass(1);
    typeOn(b, QStringLiteral("theirs 2"));
    pass(1);
    a.sync();
    for (const SyncConflictCard& card : cardFacesOn(a))
        (void)await(a.service->resolveShownConflict(card.conflict, false));
    ASSERT_EQ(textOn(a), kCardTheirs);
    for (int round = 0; round < 2; ++round) {
        pass(2);
        a.sync();
        pass(2);
        b.sync();
    }
    const testing::DraftOutcome ended = testing::outcomeOf(*this);
    const QString newest = QStringLiteral("theirs 2");
    EXPECT_EQ(ended.rowA, newest) << ::testing::PrintToString(ended);
    EXPECT_EQ(ended.rowB, newest) << ::testing::PrintToString(ended);
    EXPECT_EQ(ended.account, newest) << ::testing::PrintToString(ended);
    EXPECT_TRUE(onACardOf(a, QStringLiteral("mine 2"))) << ::testing::PrintToString(ended);
    // No card of B's two texts, on either device.
    for (const QStringList& cards : {ended.cardsA, ended.cardsB})
        for (const QString& card : cards)
            EXPECT_FALSE(card.contains(kCardTheirs) && card.contains(newest)) << ::testing::PrintToString(ended);
}

// On a change log, where B's pull lists A's words and the press in one page.
std::vector<ClockCase> changeLogCases()
{
    std::vector<ClockCase> cases = testing::clockCases();
    std::erase_if(cases, [](const ClockCase& c) { return c.listing != Listing::everyChange; });
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Backends, TheirsPressedBeforeTheirNewerWords, ::testing::ValuesIn(changeLogCases()),
    [](const ::testing::TestParamInfo<ClockCase>& info) { return testing::clockCaseName(info.param); });

} // namespace
} // namespace corvanta
