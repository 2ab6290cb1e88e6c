// The presses of the conflicts page over words the row took after its card, and over several
// cards of one row. "Resolve all" on A writes its side over a paragraph the row took afterwards
// (pulled from B, before the list or while its dialog is open, or typed on A): the paragraph
// stays on a card of its own, its two sides from the two devices.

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
    pass(2);
    typeOn(a, kCardMine);
    pass(2);
    typeOn(b, kCardTheirs);
    b.sync();
    pass(2);
    a.sync();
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

} // namespace
} // namespace corvanta
