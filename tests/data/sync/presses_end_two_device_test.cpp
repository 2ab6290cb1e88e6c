// Two devices each keep their own words over the other's with a press ("Keep mine" on one card,
// or "Resolve all with mine"), each against words the other typed before its press. The presses
// end: within two runs of each device both devices and the account hold one row, every word is
// in a row or on an open card, idle runs send nothing, and no device sends a version twice. The
// same holds when one device then types on over its row and restarts: before either syncs
// (either one syncing first), or once the other's press reached it.

#include "data/repos/draft_repo.h"
#include "data/sync/sync_conflict_resolver.h"
#include "support/one_draft_two_devices.h"
#include "support/test_printing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace corvanta {
namespace {

using testing::await;
using testing::SecondDevice;

enum class Press { keepMine, allMine };

// When A types on over the words it kept, and which device syncs first after the presses.
enum class Typing {
    // No typing; A syncs first.
    none,
    // Before either syncs; A syncs first.
    beforeRunsAFirst,
    // Before either syncs; B syncs first.
    beforeRunsBFirst,
    // After B's run sent its press and A's run met it; A syncs first.
    afterEachRan,
};

struct PressCase {
    testing::ClockCase clocks;
    Press onA;
    Press onB;
    Typing typing = Typing::none;
};

std::string pressName(Press p)
{
    return p == Press::keepMine ? "KeepMine" : "AllMine";
}

std::string typingName(Typing t)
{
    switch (t) {
    case Typing::none:
        return "";
    case Typing::beforeRunsAFirst:
        return "_TypedBeforeRuns";
    case Typing::beforeRunsBFirst:
        return "_TypedBeforeRunsBSyncsFirst";
    case Typing::afterEachRan:
        return "_TypedAfterEachRan";
    }
    return "";
}

void PrintTo(const PressCase& c, std::ostream* os)
{
    *os << testing::clockCaseName(c.clocks) << " A " << pressName(c.onA) << " B " << pressName(c.onB)
        << typingName(c.typing);
}

class PressesEnd : public ::testing::TestWithParam<PressCase>, protected testing::OneDraftOnTwoDevices {
protected:
    PressesEnd()
        : OneDraftOnTwoDevices(GetParam().clocks.listing, GetParam().clocks.rule, 0, GetParam().clocks.skewB)
    {
        loadDraft();
    }

    void press(SecondDevice& device, Press how)
    {
        std::vector<SyncConflictCard> cards = cardFacesOn(device);
        ASSERT_FALSE(cards.empty());
        std::stable_sort(cards.begin(), cards.end(), [](const SyncConflictCard& x, const SyncConflictCard& y) {
            return syncConflictRecordedBefore(x.conflict, y.conflict);
        });
        if (how == Press::keepMine) {
            await(device.service->resolveConflictUseLocal(cards.back().conflict.id));
            return;
        }
        for (const SyncConflictCard& card : cards)
            (void)await(device.service->resolveShownConflict(card.conflict, true));
    }

    // One run of `device`; the texts of the draft it sent are noted as that device's.
    void sync(SecondDevice& device)
    {
        const std::size_t before = backend.requestsTo(QStringLiteral("POST"), QStringLiteral("/sync/push")).size();
        device.sync();
        const auto pushes = backend.requestsTo(QStringLiteral("POST"), QStringLiteral("/sync/push"));
        for (std::size_t i = before; i < pushes.size(); ++i) {
            const Json drafts = pushes[i].json().value("upserts", Json::object()).value("drafts", Json::array());
            for (const Json& row : drafts) {
                if (row.value("id", Json()) == Json(draftId.toStdString()))
                    sent[&device].push_back(sideText(row) + QStringLiteral(" @ ") + sideText(row, "updated_at"));
            }
        }
    }

    // A types and syncs; B, who typed a few seconds later, meets A's words; A meets B's. Each
    // has a card of its words against the other's.
    void cardsOfTheirWordsOnBoth(const QString& wordsA, const QString& wordsB)
    {
        pass(2);
        typeOn(a, wordsA);
        pass(3);
        typeOn(b, wordsB);
        pass(2);
        sync(a);
        pass(2);
        sync(b);
        pass(2);
        sync(a);
        ASSERT_FALSE(cardFacesOn(a).empty()) << ::testing::PrintToString(testing::outcomeOf(*this));
        ASSERT_FALSE(cardFacesOn(b).empty()) << ::testing::PrintToString(testing::outcomeOf(*this));
    }

    // Two runs of each device (the one the case names first, then the other); then every word
    // of `mustStay` is in a row or on an open card, both rows and the account's are one, idle
    // runs send nothing and no device sent a version twice since `sent` was cleared.
    void pressesEndWith(const QStringList& mustStay)
    {
        SecondDevice& first = GetParam().typing == Typing::beforeRunsBFirst ? b : a;
        SecondDevice& second = GetParam().typing == Typing::beforeRunsBFirst ? a : b;
        for (int round = 0; round < 2; ++round) {
            pass(3);
            sync(first);
            pass(3);
            sync(second);
        }
        const testing::DraftOutcome ended = testing::outcomeOf(*this);
        EXPECT_EQ(ended.rowA, ended.rowB) << ::testing::PrintToString(ended);
        EXPECT_EQ(ended.account, ended.rowA) << ::testing::PrintToString(ended);
        for (const QString& words : mustStay)
            EXPECT_TRUE(onDevice(a, words) || onDevice(b, words))
                << words.toStdString() << " is on no device: " << ::testing::PrintToString(ended);

        const int pushes = store.pushCount();
        for (int round = 0; round < 2; ++round) {
            pass(3);
            sync(first);
            pass(3);
            sync(second);
        }
        EXPECT_EQ(store.pushCount(), pushes) << "idle runs still push";
        EXPECT_EQ(testing::outcomeOf(*this), ended);
        for (SecondDevice* device : {&a, &b}) {
            const QStringList& texts = sent[device];
            EXPECT_EQ(texts.size(), QSet<QString>(texts.begin(), texts.end()).size())
                << (device == &a ? "A" : "B") << " sent " << texts.join(QStringLiteral(", ")).toStdString();
        }
    }

    std::map<SecondDevice*, QStringList> sent;
};

TEST_P(PressesEnd, WithinTwoRunsOfEachAndNoVersionSentTwice)
{
    const PressCase& c = GetParam();
    const QString wordsA = QStringLiteral("A's words");
    const QString wordsB = QStringLiteral("B's words");
    cardsOfTheirWordsOnBoth(wordsA, wordsB);
    if (HasFatalFailure())
        return;

    // Each keeps its own, a few seconds apart, before seeing the other's press.
    pass(3);
    press(a, c.onA);
    pass(2);
    press(b, c.onB);
    sent.clear();
    pressesEndWith({wordsA, wordsB});
}

class PressesThenTyping : public PressesEnd {};

TEST_P(PressesThenTyping, KeepTheOtherDevicesWordsOnACard)
{
    const PressCase& c = GetParam();
    const QString wordsA = QStringLiteral("A's words");
    const QString wordsB = QStringLiteral("B's words");
    cardsOfTheirWordsOnBoth(wordsA, wordsB);
    if (HasFatalFailure())
        return;
    pass(3);
    press(a, c.onA);
    pass(2);
    press(b, c.onB);
    sent.clear();
    // A types on over the row, and the program starts again: before either syncs (B's press of
    // its own words meets A's newer text, written without seeing it), or after B sent its press
    // and A's run met it with its own press not yet sent.
    if (c.typing == Typing::afterEachRan) {
        pass(2);
        sync(b);
        pass(2);
        sync(a);
    }
    pass(2);
    const QString typed = textOn(a) + QStringLiteral(" and more typed on A");
    typeOn(a, typed);
    a.restart();
    // Words the typed text holds stay with it.
    QStringList mustStay{typed};
    for (const QString& words : {wordsA, wordsB}) {
        if (!typed.contains(words))
            mustStay << words;
    }
    pressesEndWith(mustStay);
}

std::vector<PressCase> pressCases()
{
    std::vector<PressCase> out;
    for (const testing::ClockCase& clocks : testing::clockCases()) {
        out.push_back({clocks, Press::allMine, Press::keepMine});
        out.push_back({clocks, Press::keepMine, Press::allMine});
    }
    return out;
}

std::string pressCaseName(const ::testing::TestParamInfo<PressCase>& info)
{
    return testing::clockCaseName(info.param.clocks) + "_A" + pressName(info.param.onA) + "_B" +
        pressName(info.param.onB) + typingName(info.param.typing);
}

INSTANTIATE_TEST_SUITE_P(Cases, PressesEnd, ::testing::ValuesIn(pressCases()), pressCaseName);

// Both keep their own the same way.
std::vector<PressCase> typingCases()
{
    std::vector<PressCase> out;
    for (const testing::ClockCase& clocks : testing::clockCases()) {
        for (const Press both : {Press::keepMine, Press::allMine}) {
            for (const Typing typing : {Typing::beforeRunsAFirst, Typing::beforeRunsBFirst, Typing::afterEachRan})
                out.push_back({clocks, both, both, typing});
        }
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Cases, PressesThenTyping, ::testing::ValuesIn(typingCases()), pressCaseName);

} // namespace
} // namespace corvanta
