// Two devices of one account whose clocks do not agree: one runs seconds or a minute ahead of
// the backend's, or behind it. Each stamps its rows in the account's time, learned from the
// backend's answers, so the outcome of a race is the one equal clocks give: nobody's words
// leave every device.

#include "data/repos/draft_repo.h"
#include "config/app_providers.h"
#include "data/network/network_providers.h"
#include "data/repos/repository_providers.h"
#include "data/repos/stream_providers.h"
#include "operations/system_sync_controller.h"
#include "support/data_container_fixture.h"
#include "support/one_draft_two_devices.h"
#include "support/test_printing.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::await;
using Listing = testing::FakeSyncStore::Listing;
using Rule = testing::FakeSyncStore::StalePushRule;

// One draft both devices hold, B's clock `skewB` seconds off the backend's.
class OneDraftClocksApart : public testing::OneDraftOnTwoDevices {
public:
    OneDraftClocksApart(Listing listing, Rule rule, std::int64_t skewB) : OneDraftOnTwoDevices(listing, rule, 0, skewB)
    {
        loadDraft();
    }
};

using Outcome = testing::DraftOutcome;
using RaceCase = testing::ClockCase;

class RaceInOneColumn : public ::testing::TestWithParam<RaceCase> {};

// A and B type over the same paragraph in the same second; B's run pulls, A's push lands, and
// B's run pushes B's words, written without A's. Then both sync at a user's pace. A's and B's
// words each end in a row or on an open card of some device, and the outcome is the one equal
// clocks give, whichever way B's clock is off.
TEST_P(RaceInOneColumn, NoWordsLostWhateverBsClock)
{
    const RaceCase c = GetParam();
    auto race = [&](std::int64_t skewB) {
        OneDraftClocksApart d(c.listing, c.rule, skewB);
        return testing::raceInOneColumn(d);
    };
    const Outcome outcome = race(c.skewB);
    if (c.skewB != 0) {
        EXPECT_EQ(outcome, race(0));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RaceInOneColumn, ::testing::ValuesIn(testing::clockCases()),
    [](const ::testing::TestParamInfo<RaceCase>& info) { return testing::clockCaseName(info.param); });

// B's clock a minute ahead: B's edits are stamped in the account's time, also after B restarts
// and before its first answer (the offset is kept), and on a page edit made offline.
TEST(AccountTimeStamps, RowsAreStampedInTheAccountsTimeAcrossARestart)
{
    OneDraftClocksApart d(Listing::latestOfEachRow, Rule::keepLastPush, 60);
    auto stampOnB = [&] { return await(d.b.drafts.getDraftById(d.draftId))->updatedAt.seconds(); };
    d.pass(3);
    d.typeOn(d.b, QStringLiteral("typed"));
    EXPECT_EQ(stampOnB(), d.backendClock->now().seconds());

    d.b.restart();
    d.backend.setClock(nullptr);
    d.pass(5);
    d.typeOn(d.b, QStringLiteral("typed after a restart"));
    EXPECT_EQ(stampOnB(), d.backendClock->now().seconds());
}

struct CardClockCase {
    // B's clock minus the backend's, in seconds.
    std::int64_t skewB;
    // Whether the backend dates its answers (B learns the account's time) or not (B's account
    // time is its own clock).
    bool dated;
};

class CardShownAtOnce : public ::testing::TestWithParam<CardClockCase> {};

// A and B type over the same paragraph seconds apart, A syncs, then B runs a sync from its
// System page: the card B's pull records is in B's live list of open cards (the conflicts page
// and the banner read it) and in the System page's count when that run ends, not after a
// restart, whichever way B's clock is off and whoever typed last.
TEST_P(CardShownAtOnce, ACardRecordedByAPullIsInTheLiveListsAtOnce)
{
    for (const bool bTypedLast : {true, false}) {
        SCOPED_TRACE(bTypedLast ? "B typed last" : "A typed last");
        OneDraftClocksApart d(Listing::latestOfEachRow, Rule::keepLastPush, GetParam().skewB);
        if (!GetParam().dated)
            d.backend.setClock(nullptr);
        ProviderContainer ref({appDatabaseProvider.overrideWithValue(d.b.db)});
        SystemSyncController system(ref, [&] { return d.b.service->syncNow(); }, d.b.clock);
        std::optional<std::size_t> cardsShown;
        Subscription shown = ref.listen(openSyncConflictCardsStreamProvider,
            [&](const auto&, const AsyncValue<std::vector<SyncConflictCard>>& value) {
                if (const auto* list = value.valueOrNull())
                    cardsShown = list->size();
            });
        ASSERT_TRUE(testing::waitUntil([&] { return cardsShown.has_value(); }));
        EXPECT_EQ(*cardsShown, 0u);
        EXPECT_EQ(system.openConflictCount(), 0);

        d.pass(1);
        d.typeOn(bTypedLast ? d.a : d.b, QStringLiteral("typed first"));
        d.pass(1);
        d.typeOn(bTypedLast ? d.b : d.a, QStringLiteral("typed last"));
        d.pass(1);
        d.a.sync();
        d.pass(1);
        await(system.runSync());
        ASSERT_EQ(d.cardTextsOn(d.b).size(), 1) << "B's pull records a card";
        EXPECT_TRUE(testing::waitUntil([&] { return cardsShown == 1u && system.openConflictCount() == 1; }))
            << "cards shown " << cardsShown.value_or(0) << ", System page's count " << system.openConflictCount();
    }
}

INSTANTIATE_TEST_SUITE_P(Clocks, CardShownAtOnce,
    ::testing::Values(CardClockCase{60, true}, CardClockCase{-60, true}, CardClockCase{60, false},
        CardClockCase{-60, false}),
    [](const ::testing::TestParamInfo<CardClockCase>& info) {
        return std::string(info.param.skewB > 0 ? "BAMinuteAhead" : "BAMinuteBehind") +
            (info.param.dated ? "_AnswersDated" : "_AnswersUndated");
    });

// ---- The program's own client and repositories ---------------------------------------------------

class ProgramInAccountTime : public testing::DataContainerTest, public ::testing::WithParamInterface<int> {};

// The program's registry, its clock a minute ahead of the backend's or behind it: an answer of
// the backend through the program's client teaches it the account's time, and its repositories
// stamp rows in that time, also in a registry started anew over the same preferences.
TEST_P(ProgramInAccountTime, AnswersOfTheBackendSetTheStampsOfRows)
{
    const Instant start = testing::DevicesOnManualClocks::kStart;
    auto backendClock = std::make_shared<ManualClock>(start);
    ownClock = std::make_shared<ManualClock>(start.plusSeconds(GetParam()));
    testing::FakeBackend backend;
    backend.setClock(backendClock);
    backend.on(QStringLiteral("GET"), QStringLiteral("/health"), testing::FakeResponse::json(200, Json::object()));
    auto started = [&] {
        this->start({appRuntimeConfigProvider.overrideWithValue(AppRuntimeConfig{}),
            apiBaseUrlProvider.overrideWithValue(backend.baseUrl()),
            rawHttpClientProvider.overrideWithValue(std::make_shared<NetworkLoggingClient>(
                std::chrono::seconds(60), std::make_shared<testing::RecordingNetworkLog>())),
            secureStorageProvider.overrideWithValue(
                std::shared_ptr<SecureStorage>(std::make_shared<MemorySecureStorage>()))});
    };
    started();
    const HttpResponse answer = await(ref().read(httpClientProvider)->get(backend.url(QStringLiteral("/health"))));
    ASSERT_EQ(answer.statusCode(), 200);
    auto stampOfNewDraft = [&] {
        auto drafts = ref().read(draftRepoProvider);
        const QString id = await(drafts->createDraft(QStringLiteral("words"), std::nullopt, std::nullopt));
        return await(drafts->getDraftById(id))->updatedAt.seconds();
    };
    EXPECT_EQ(stampOfNewDraft(), start.seconds());

    container.reset();
    backendClock->advanceSeconds(30);
    std::static_pointer_cast<ManualClock>(ownClock)->advanceSeconds(30);
    started();
    EXPECT_EQ(stampOfNewDraft(), start.seconds() + 30);
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, ProgramInAccountTime, ::testing::Values(60, -60), [](const ::testing::TestParamInfo<int>& info) {
        return info.param > 0 ? std::string("AMinuteAhead") : std::string("AMinuteBehind");
    });

} // namespace
} // namespace corvanta
