// One device pushing a draft for longer than a row's base keeps every push (a 40-minute session
// with the minute's run), while another client writes over a copy it took early on: that version
// is told from one written over the newest push, and A's newest words never leave A without an
// open card.

#include "data/repos/draft_repo.h"
#include "support/one_draft_two_devices.h"
#include "support/test_printing.h"

#include <gtest/gtest.h>

#include <string>

namespace corvanta {
namespace {

using testing::await;
using Listing = testing::FakeSyncStore::Listing;
using Rule = testing::FakeSyncStore::StalePushRule;

const QString kDrafts = QStringLiteral("drafts");

struct LongSessionCase {
    Listing listing;
    Rule rule;
    // The push of A after which the other client took its copy.
    int copyAfter;
    // A's clock and the other client's against the backend's, in seconds.
    std::int64_t skewA;
    std::int64_t skewOther;
};

std::string longSessionName(const LongSessionCase& c)
{
    auto skew = [](const char* who, std::int64_t s) {
        return std::string(who) + (s >= 0 ? std::to_string(s) + "sAhead" : std::to_string(-s) + "sBehind");
    };
    return std::string(c.listing == Listing::everyChange ? "ChangeLog" : "LatestOnly") +
        (c.rule == Rule::keepLastPush ? "_LastPushWins" : "_NewerStampWins") + "_CopyAfterPush" +
        std::to_string(c.copyAfter) + "_" + skew("A", c.skewA) + "_" + skew("Other", c.skewOther);
}

void PrintTo(const LongSessionCase& c, std::ostream* os)
{
    *os << longSessionName(c);
}

class LongSessionOfA : protected testing::OneDraftOnTwoDevices, public ::testing::TestWithParam<LongSessionCase> {
protected:
    LongSessionOfA() : OneDraftOnTwoDevices(GetParam().listing, GetParam().rule, GetParam().skewA, GetParam().skewOther)
    {
        loadDraft();
    }
};

// A types on and syncs forty times, a second between steps. Another client (on B's clock) took
// the draft after A's first or fifth push and now saves only its instruction, the text as that
// push left it. A's newest text stays on A, in the row or on an open card: never taken back to
// the old push's text without a card.
TEST_P(LongSessionOfA, AVersionFromAnEarlyPushIsNeverASilentRevert)
{
    const LongSessionCase c = GetParam();
    QString typed;
    Json copy;
    for (int k = 1; k <= 40; ++k) {
        pass(1);
        typed += QStringLiteral(" word%1").arg(k);
        typeOn(a, typed);
        a.sync();
        if (k == c.copyAfter)
            copy = *store.row(kDrafts, draftId);
    }
    ASSERT_EQ(onBackend(), typed);
    pass(1);
    copy["polish_instruction"] = "other client's";
    copy["updated_at"] = clockB->now().toIsoUtc().toStdString();
    store.putRow(kDrafts, copy);
    for (int run = 0; run < 2; ++run) {
        pass(1);
        a.sync();
    }

    EXPECT_TRUE(onDevice(a, typed)) << cardTextsOn(a).join(QLatin1Char('\n')).toStdString();
    if (cardFacesOn(a).empty()) {
        EXPECT_EQ(textOn(a), typed);
        EXPECT_EQ(onBackend(), typed);
    }
    EXPECT_EQ(instructionOn(a), QStringLiteral("other client's"));
}

std::vector<LongSessionCase> longSessionCases()
{
    std::vector<LongSessionCase> cases;
    for (const Listing listing : {Listing::latestOfEachRow, Listing::everyChange})
        for (const Rule rule : {Rule::keepLastPush, Rule::keepNewerStamp})
            for (const int copyAfter : {1, 5}) {
                cases.push_back({listing, rule, copyAfter, 6, -60});
                cases.push_back({listing, rule, copyAfter, -60, 6});
            }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, LongSessionOfA, ::testing::ValuesIn(longSessionCases()),
    [](const ::testing::TestParamInfo<LongSessionCase>& info) { return longSessionName(info.param); });

// ---- A large text appended to on both sides in one second ---------------------------------------

struct AppendCase {
    Listing listing;
    Rule rule;
    // The text's size: kept whole in a row's base, or as its digest.
    int kilobytes;
    std::int64_t skewB;
};

std::string appendName(const AppendCase& c)
{
    return std::string(c.listing == Listing::everyChange ? "ChangeLog" : "LatestOnly") +
        (c.rule == Rule::keepLastPush ? "_LastPushWins_" : "_NewerStampWins_") + std::to_string(c.kilobytes) + "KB_" +
        (c.skewB == 0 ? std::string("SameClock")
                      : (c.skewB > 0 ? "B" : "BBehind") + std::to_string(c.skewB > 0 ? c.skewB : -c.skewB) + "s");
}

void PrintTo(const AppendCase& c, std::ostream* os)
{
    *os << appendName(c);
}

class AppendsInOneSecond : protected testing::OneDraftOnTwoDevices, public ::testing::TestWithParam<AppendCase> {
protected:
    AppendsInOneSecond() : OneDraftOnTwoDevices(GetParam().listing, GetParam().rule, 0, GetParam().skewB)
    {
        loadDraft();
    }
};

// A appends to the draft's text and syncs; in the same second B's run takes that version, B
// appends to it and syncs. B's text holds A's change plus more, so A takes it with no card,
// whatever the size of the text (a 20 KB one is kept in A's base as a digest).
TEST_P(AppendsInOneSecond, TheOtherSidesTextHoldingThisChangeIsNoCard)
{
    const AppendCase c = GetParam();
    const QString start = QString(c.kilobytes * 1024, QLatin1Char('t'));
    pass(1);
    typeOn(a, start);
    a.sync();
    pass(1);
    b.sync();
    ASSERT_EQ(textOn(b), start);
    pass(1);
    const QString ofA = start + QStringLiteral(" and A's line");
    const QString ofB = ofA + QStringLiteral(" and B's line");
    typeOn(a, ofA);
    a.sync();
    b.sync();
    typeOn(b, ofB);
    b.sync();
    a.sync();
    pass(1);
    a.sync();
    b.sync();

    for (testing::SecondDevice* device : {&a, &b}) {
        SCOPED_TRACE(device == &a ? "on A" : "on B");
        EXPECT_EQ(textOn(*device), ofB);
        EXPECT_TRUE(cardFacesOn(*device).empty());
    }
    EXPECT_EQ(onBackend(), ofB);
}

std::vector<AppendCase> appendCases()
{
    std::vector<AppendCase> cases;
    for (const Listing listing : {Listing::latestOfEachRow, Listing::everyChange})
        for (const Rule rule : {Rule::keepLastPush, Rule::keepNewerStamp})
            for (const int kilobytes : {1, 20})
                for (const std::int64_t skewB : {0, 6, -60})
                    cases.push_back({listing, rule, kilobytes, skewB});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, AppendsInOneSecond, ::testing::ValuesIn(appendCases()),
    [](const ::testing::TestParamInfo<AppendCase>& info) { return appendName(info.param); });

} // namespace
} // namespace corvanta
