// Two devices of one account racing over one column while what a device knows of the account's
// time is put to the test: its wall clock is set after it learned the offset (a time service, a
// laptop waking), the answers it hears are dated by another clock (a skewed server behind a
// balancer, a proxy, a captive page), or no answer is dated at all. The outcome of the race is
// the one honest clocks give: nobody's words leave every device.

#include "data/repos/draft_repo.h"
#include "data/sync/sync_value_meaning.h"
#include "support/one_draft_two_devices.h"
#include "support/test_printing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace corvanta {
namespace account_time {
namespace {

using testing::await;
using testing::ClockCase;
using Listing = testing::FakeSyncStore::Listing;
using Rule = testing::FakeSyncStore::StalePushRule;
using Outcome = testing::DraftOutcome;

// The race with both clocks right and every answer dated by the backend.
Outcome honestRace(Listing listing, Rule rule)
{
    testing::OneDraftOnTwoDevices d(listing, rule, 0, 0);
    d.loadDraft();
    return testing::raceInOneColumn(d);
}

std::vector<Listing> listings()
{
    return {Listing::latestOfEachRow, Listing::everyChange};
}

std::vector<Rule> rules()
{
    return {Rule::keepLastPush, Rule::keepNewerStamp};
}

std::string backendName(Listing listing, Rule rule)
{
    return std::string(listing == Listing::everyChange ? "ChangeLog" : "LatestOnly") +
        (rule == Rule::keepLastPush ? "_LastPushWins" : "_NewerStampWins");
}

// ---- B's wall clock set after it learned the account's time --------------------------------------

struct StepCase {
    Listing listing;
    Rule rule;
    // B's clock against the backend's, in seconds, while B learns, and after it is set.
    std::int64_t before;
    std::int64_t after;
    // The program quits and starts again after the step, before any answer.
    bool restarted = false;
};

class ClockStepAfterLearning : public ::testing::TestWithParam<StepCase> {};

// B learns the account's time, then its wall clock is set (right, or ahead) with no answer in
// between, and the two race: the account's time B stamps by has not moved, so the outcome is the
// one of the race with no step. So too when B's program starts again after the step (the
// machine still up) and stamps before its first answer.
TEST_P(ClockStepAfterLearning, RaceEndsAsWithoutTheStep)
{
    const StepCase c = GetParam();
    testing::OneDraftOnTwoDevices d(c.listing, c.rule, 0, c.before);
    d.loadDraft();
    d.wallB->step(d.backendClock->now().seconds() + c.after - d.wallB->now().seconds());
    if (c.restarted)
        d.b.restart();
    EXPECT_EQ(testing::raceInOneColumn(d), honestRace(c.listing, c.rule));
}

std::vector<StepCase> stepCases()
{
    std::vector<StepCase> cases;
    for (const Listing listing : listings())
        for (const Rule rule : rules())
            for (const auto& [before, after] : {std::pair{-60, 0}, std::pair{0, 6}, std::pair{0, 60}})
                for (const bool restarted : {false, true})
                    cases.push_back({listing, rule, before, after, restarted});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, ClockStepAfterLearning, ::testing::ValuesIn(stepCases()),
    [](const ::testing::TestParamInfo<StepCase>& info) {
        auto name = [](std::int64_t skew) {
            return skew == 0 ? std::string("Right")
                             : (skew > 0 ? "Ahead" : "Behind") + std::to_string(std::abs(skew)) + "s";
        };
        return backendName(info.param.listing, info.param.rule) + "_" + name(info.param.before) + "Then" +
            name(info.param.after) + (info.param.restarted ? "_Restarted" : "");
    });

// ---- Answers to A dated by another clock ---------------------------------------------------------

// A clock a fixed distance behind the backend's, or one that always reads the epoch.
class DatingClock final : public Clock {
public:
    DatingClock(std::shared_ptr<const Clock> backend, std::optional<std::int64_t> behindSeconds)
        : backend_(std::move(backend)), behind_(behindSeconds)
    {}
    Instant now() const override { return behind_ ? backend_->now().plusSeconds(-*behind_) : Instant(); }

private:
    std::shared_ptr<const Clock> backend_;
    std::optional<std::int64_t> behind_;
};

struct DatedCase {
    Listing listing;
    Rule rule;
    // How far behind the backend's clock A's answers are dated; none: at the epoch.
    std::optional<std::int64_t> behindSeconds;
    // Seconds A goes on syncing with those answers before the race, long enough for them to
    // agree with each other.
    std::int64_t heardFor;
};

class AnswersToADatedWrong : public ::testing::TestWithParam<DatedCase> {};

// A learned the account's time; from then on its answers are dated a minute behind, a year
// behind or at the epoch. The race ends as with honest answers; and after a restart a new draft
// of A is stamped within a day of the account's time, on A and on the account.
TEST_P(AnswersToADatedWrong, RaceEndsAsWithHonestAnswersAndStampsStayInTheAccountsTime)
{
    const DatedCase c = GetParam();
    testing::OneDraftOnTwoDevices d(c.listing, c.rule, 0, 0);
    d.loadDraft();
    d.a.answersDatedBy(std::make_shared<DatingClock>(d.backendClock, c.behindSeconds));
    for (std::int64_t heard = 0; heard < c.heardFor; heard += 20) {
        d.pass(20);
        d.a.sync();
        d.b.sync();
    }
    EXPECT_EQ(testing::raceInOneColumn(d), honestRace(c.listing, c.rule));

    d.a.restart();
    d.pass(5);
    const QString note = await(d.a.drafts.createDraft(QStringLiteral("a new note"), std::nullopt, std::nullopt));
    const std::int64_t stamped = await(d.a.drafts.getDraftById(note))->updatedAt.seconds();
    constexpr std::int64_t kDay = 24 * 3600;
    EXPECT_LE(std::abs(stamped - d.backendClock->now().seconds()), kDay) << "stamped on A";
    d.a.sync();
    const auto onAccount = d.store.row(QStringLiteral("drafts"), note);
    ASSERT_TRUE(onAccount);
    const auto accountStamp = readSyncDate(onAccount->value("updated_at", std::string()));
    ASSERT_TRUE(accountStamp);
    EXPECT_LE(std::abs(accountStamp->seconds() - d.backendClock->now().seconds()), kDay) << "stamped on the account";
}

std::vector<DatedCase> datedCases()
{
    std::vector<DatedCase> cases;
    for (const Listing listing : listings())
        for (const Rule rule : rules())
            for (const std::optional<std::int64_t> behind : {std::optional<std::int64_t>(60),
                     std::optional<std::int64_t>(365 * 24 * 3600), std::optional<std::int64_t>()})
                for (const std::int64_t heardFor : {0, 120})
                    cases.push_back({listing, rule, behind, heardFor});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, AnswersToADatedWrong, ::testing::ValuesIn(datedCases()),
    [](const ::testing::TestParamInfo<DatedCase>& info) {
        const DatedCase& c = info.param;
        const std::string dated = !c.behindSeconds ? "AtTheEpoch"
            : *c.behindSeconds == 60               ? "AMinuteBehind"
                                                   : "AYearBehind";
        return backendName(c.listing, c.rule) + "_" + dated + (c.heardFor > 0 ? "_HeardAWhile" : "_Race");
    });

// ---- A backend that dates no answer --------------------------------------------------------------

class NoAnswerDated : public ::testing::TestWithParam<ClockCase> {};

// No answer tells either device the account's time, and B's clock runs ahead: where the values
// cannot tell whether B's version was written over A's push, it is a card, as with equal clocks.
TEST_P(NoAnswerDated, RaceEndsAsWithEqualClocks)
{
    const ClockCase c = GetParam();
    auto race = [&](std::int64_t skewB) {
        testing::OneDraftOnTwoDevices d(c.listing, c.rule, 0, skewB);
        d.backend.setClock(nullptr);
        d.loadDraft();
        return testing::raceInOneColumn(d);
    };
    EXPECT_EQ(race(c.skewB), race(0));
}

std::vector<ClockCase> aheadCases()
{
    std::vector<ClockCase> cases;
    for (const Listing listing : listings())
        for (const Rule rule : rules())
            for (const std::int64_t skew : {6, 60})
                cases.push_back({listing, rule, skew});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, NoAnswerDated, ::testing::ValuesIn(aheadCases()),
    [](const ::testing::TestParamInfo<ClockCase>& info) { return testing::clockCaseName(info.param); });

} // namespace
} // namespace account_time
} // namespace corvanta
