#include "support/async_helpers.h"

#include "account/sync_conflict_labels.h"
#include "account/sync_conflict_list_model.h"
#include "account/sync_conflicts_screen_controller.h"
#include "data/repos/repository_providers.h"
#include "data/repos/scheduled_post_repo.h"
#include "data/repos/sync_conflict_repo.h"
#include "data/sync/sync_conflict_resolver.h"
#include "support/devices_on_manual_clocks.h"
#include "support/test_printing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

// A press of one side over a card whose row that side moved on since: the row keeps the side's
// newest words, the card is settled, and what comes next (the other device's edits and deletes,
// a restart, more rounds) makes no card of the words it let go.
namespace corvanta::press_newest_words {
namespace {

using testing::await;
using testing::waitUntil;

// B's clock ahead of the account's, or behind it (seconds); A's on the account's.
class NewestWordsPressTest : public ::testing::TestWithParam<int>, protected testing::DevicesOnManualClocks {
protected:
    NewestWordsPressTest() : DevicesOnManualClocks(0, GetParam()) {}
    void SetUp() override
    {
        await(a.drafts.createDraft(QStringLiteral("loaded"), std::nullopt, std::nullopt, {.id = kDraft}));
        a.sync();
        b.sync();
    }

    static std::optional<Draft> draftOn(testing::SecondDevice& device)
    {
        return await(device.drafts.getDraftById(kDraft));
    }
    static QString textOn(testing::SecondDevice& device)
    {
        const auto draft = draftOn(device);
        return draft ? draft->canonicalMarkdown : QStringLiteral("<none>");
    }
    static QString audienceOn(testing::SecondDevice& device)
    {
        const auto draft = draftOn(device);
        return draft ? draft->audience.value_or(QString()) : QStringLiteral("<none>");
    }
    QString textOnAccount()
    {
        const auto row = store.row(QStringLiteral("drafts"), kDraft);
        return row ? QString::fromStdString(row->value("canonical_markdown", std::string("<none>")))
                   : QStringLiteral("<none>");
    }
    // Saves over what `device` shows now, as the page does.
    static void typeOn(
        testing::SecondDevice& device, const QString& text, std::optional<QString> audience = std::nullopt)
    {
        const auto now = draftOn(device);
        ASSERT_TRUE(now);
        DraftsCompanion base;
        base.canonicalMarkdown = now->canonicalMarkdown;
        base.audience = now->audience;
        DraftsCompanion edit;
        edit.canonicalMarkdown = text;
        if (audience)
            edit.audience = audience;
        ASSERT_TRUE(await(device.drafts.saveEdit(kDraft, base, edit)).written);
    }
    // A types, B types a few seconds later and syncs, A syncs: a card whose row took B's text;
    // then A types over B's text, so that A's first words are on that card alone.
    void cardTypedOver(bool withAudience = false)
    {
        pass(3);
        typeOn(a, QStringLiteral("mine 1"), withAudience ? std::optional(QStringLiteral("my readers")) : std::nullopt);
        pass(3);
        typeOn(b, QStringLiteral("theirs 1"),
            withAudience ? std::optional(QStringLiteral("their readers")) : std::nullopt);
        b.sync();
        pass(3);
        a.sync();
        ASSERT_EQ(textOn(a), QStringLiteral("theirs 1"));
        ASSERT_EQ(openCards(a).size(), 1u);
        pass(3);
        typeOn(a, QStringLiteral("theirs 1 mine 2"));
    }
    // A card settled by "All mine"; then B deletes the draft while A types on, and A pulls
    // the delete.
    void pressedThenDeletedThere()
    {
        cardTypedOver();
        ASSERT_EQ(resolveAllOnA(true, 1), QStringList{resolvedOne()});
        syncBoth();
        pass(3);
        await(b.drafts.deleteDraftById(kDraft));
        typeOn(a, QStringLiteral("theirs 1 mine 2 mine 4"));
        b.sync();
        pass(3);
        a.sync();
    }
    // A types, B types a few seconds later and syncs, A syncs: one card whose row took B's text;
    // then A types `text` over it.
    void cardThenATypes(const QString& text)
    {
        pass(3);
        typeOn(a, QStringLiteral("mine 1"));
        pass(3);
        typeOn(b, QStringLiteral("theirs 1"));
        b.sync();
        pass(3);
        a.sync();
        ASSERT_EQ(openCards(a).size(), 1u);
        pass(3);
        typeOn(a, text);
    }
    static std::vector<SyncConflict> openCards(testing::SecondDevice& device)
    {
        return await(device.db->run([](DbTx& tx) { return openSyncConflictCards(tx); }));
    }
    static std::vector<SyncConflictCard> facesOn(testing::SecondDevice& device)
    {
        return await(device.db->run([](DbTx& tx) { return openSyncConflictCardFaces(tx); }));
    }
    // A's own words on its open cards, in the columns each card is about.
    QStringList ownWordsOnOpenCardsOfA()
    {
        QStringList words;
        for (const SyncConflictCard& card : facesOn(a)) {
            for (const std::string& key : card.disputedKeys) {
                if (const Json own = card.conflict.localPayload.value(key, Json()); own.is_string())
                    words.append(QString::fromStdString(own.get<std::string>()));
            }
        }
        words.sort();
        return words;
    }

    // A's card page over its open cards, as the user sees it.
    struct PageOnA {
        explicit PageOnA(NewestWordsPressTest& test)
            : ref({syncConflictRepoProvider.overrideWithValue(std::make_shared<SyncConflictRepo>(*test.a.db))})
        {
            SyncConflictsScreenController::Deps deps;
            deps.resolver = std::make_shared<DatabaseSyncConflictResolver>(*test.a.db, test.a.accountClock);
            deps.showMessage = [this](const QString& text) { messages.append(text); };
            controller = std::make_unique<SyncConflictsScreenController>(ref, std::move(deps));
        }
        bool shows(std::size_t cards)
        {
            return waitUntil([&] { return std::size_t(controller->model()->rowCount()) == cards; });
        }
        ProviderContainer ref;
        QStringList messages;
        std::unique_ptr<SyncConflictsScreenController> controller;
    };
    // "Resolve all" pressed on A's page over `cards` cards; the message it shows.
    QStringList resolveAllOnA(bool keepMine, std::size_t cards)
    {
        PageOnA page(*this);
        EXPECT_TRUE(page.shows(cards));
        pass(3);
        await(page.controller->resolveAll(keepMine));
        return page.messages;
    }
    // A syncs, then B, seconds apart.
    void syncBoth()
    {
        pass(3);
        a.sync();
        pass(3);
        b.sync();
    }

    static inline const QString kDraft = QStringLiteral("d");
    static QString resolvedOne() { return bulkResolveOutcome(1, QString(), false); }
};

// A's newest words, typed over B's text after the card, are what "All mine" keeps: the card is
// settled, A's first words let go, and B's later words flow as any edit does.
TEST_P(NewestWordsPressTest, AllMineKeepsMyNewestWordsAndWhatTheOtherDeviceTypesAfter)
{
    cardTypedOver();
    ASSERT_EQ(resolveAllOnA(true, 1), QStringList{resolvedOne()});
    EXPECT_EQ(textOn(a), QStringLiteral("theirs 1 mine 2"));
    EXPECT_TRUE(openCards(a).empty());
    syncBoth();
    ASSERT_EQ(textOn(b), QStringLiteral("theirs 1 mine 2"));
    pass(3);
    typeOn(b, QStringLiteral("theirs 1 mine 2 theirs 3"));
    b.sync();
    pass(3);
    a.sync();
    syncBoth();
    EXPECT_EQ(textOn(a), QStringLiteral("theirs 1 mine 2 theirs 3"));
    EXPECT_EQ(textOn(b), QStringLiteral("theirs 1 mine 2 theirs 3"));
    EXPECT_EQ(textOnAccount(), QStringLiteral("theirs 1 mine 2 theirs 3"));
    EXPECT_TRUE(openCards(a).empty());
    EXPECT_TRUE(openCards(b).empty());
}

// Pressed, then synced in the same second and seconds apart: no card comes back on either device.
TEST_P(NewestWordsPressTest, AllMineThenSyncsInTheSameSecondAndApartMakesNoCard)
{
    cardTypedOver();
    ASSERT_EQ(resolveAllOnA(true, 1), QStringList{resolvedOne()});
    for (int round = 0; round < 3; ++round) {
        a.sync();
        b.sync();
        pass(3);
        b.sync();
        a.sync();
    }
    EXPECT_TRUE(openCards(a).empty());
    EXPECT_TRUE(openCards(b).empty());
    EXPECT_EQ(textOn(a), QStringLiteral("theirs 1 mine 2"));
    EXPECT_EQ(textOn(b), QStringLiteral("theirs 1 mine 2"));
    EXPECT_EQ(textOnAccount(), QStringLiteral("theirs 1 mine 2"));
}

// Each column takes this side's newest words: the text A typed after the card, the audience the
// card showed; a restart brings no card back.
TEST_P(NewestWordsPressTest, AllMineWritesEachColumnsNewestWordsOfMine)
{
    cardTypedOver(true);
    ASSERT_EQ(resolveAllOnA(true, 1), QStringList{resolvedOne()});
    EXPECT_EQ(textOn(a), QStringLiteral("theirs 1 mine 2"));
    EXPECT_EQ(audienceOn(a), QStringLiteral("my readers"));
    a.restart();
    EXPECT_TRUE(openCards(a).empty());
    syncBoth();
    EXPECT_EQ(textOn(b), QStringLiteral("theirs 1 mine 2"));
    EXPECT_EQ(audienceOn(b), QStringLiteral("my readers"));
    EXPECT_TRUE(openCards(b).empty());
}

// A single "Keep mine" takes the bulk press's path: the newest words of mine, not the older ones
// the card shows.
TEST_P(NewestWordsPressTest, KeepMineOnTheCardKeepsMyNewestWordsAsAllMineDoes)
{
    cardTypedOver();
    PageOnA page(*this);
    ASSERT_TRUE(page.shows(1));
    pass(3);
    await(page.controller->resolveOne(openCards(a).front().id, true));
    EXPECT_EQ(textOn(a), QStringLiteral("theirs 1 mine 2"));
    syncBoth();
    pass(3);
    a.sync();
    EXPECT_EQ(textOn(b), QStringLiteral("theirs 1 mine 2"));
    EXPECT_EQ(textOnAccount(), QStringLiteral("theirs 1 mine 2"));
    EXPECT_TRUE(openCards(a).empty());
    EXPECT_TRUE(openCards(b).empty());
}

// "All theirs" writes B's text; the words A typed after the card, which it writes over, are
// offered on a card of their own.
TEST_P(NewestWordsPressTest, AllTheirsOffersTheWordsITypedAfterTheCard)
{
    cardTypedOver();
    EXPECT_EQ(resolveAllOnA(false, 1), QStringList{resolvedOne()});
    syncBoth();
    EXPECT_EQ(ownWordsOnOpenCardsOfA(), QStringList{QStringLiteral("theirs 1 mine 2")});
    EXPECT_EQ(textOn(a), QStringLiteral("theirs 1"));
    EXPECT_EQ(textOn(b), QStringLiteral("theirs 1"));
    EXPECT_TRUE(openCards(b).empty());
}

// A newer card after a press: the press settles it with A's newest words; syncs afterwards add none.
TEST_P(NewestWordsPressTest, ANewerCardAfterAPressIsSettledWithMyNewestWords)
{
    cardTypedOver();
    ASSERT_EQ(resolveAllOnA(true, 1), QStringList{resolvedOne()});
    syncBoth();
    pass(3);
    typeOn(a, QStringLiteral("mine 3"));
    typeOn(b, QStringLiteral("theirs 3"));
    b.sync();
    pass(3);
    a.sync();
    ASSERT_EQ(openCards(a).size(), 1u);

    EXPECT_EQ(resolveAllOnA(true, 1), QStringList{resolvedOne()});
    EXPECT_EQ(textOn(a), QStringLiteral("mine 3"));
    syncBoth();
    syncBoth();
    EXPECT_EQ(textOn(b), QStringLiteral("mine 3"));
    EXPECT_EQ(textOnAccount(), QStringLiteral("mine 3"));
    EXPECT_TRUE(openCards(a).empty());
    EXPECT_TRUE(openCards(b).empty());
}

// B deletes the draft while A has typed again after its press: A keeps its newest words with
// "All mine".
TEST_P(NewestWordsPressTest, ADeleteThereAfterAPressLosesNoWordOfA)
{
    ASSERT_NO_FATAL_FAILURE(pressedThenDeletedThere());
    const std::size_t cards = openCards(a).size();
    ASSERT_EQ(cards, 1u);

    resolveAllOnA(true, cards);
    syncBoth();
    pass(3);
    a.sync();
    EXPECT_EQ(textOn(a), QStringLiteral("theirs 1 mine 2 mine 4"));
    EXPECT_EQ(textOn(b), QStringLiteral("theirs 1 mine 2 mine 4"));
    EXPECT_EQ(textOnAccount(), QStringLiteral("theirs 1 mine 2 mine 4"));
    EXPECT_TRUE(openCards(a).empty());
}

// A merged both texts by hand over B's text: every word of the card is in the row, and the
// press settles it.
TEST_P(NewestWordsPressTest, AllMineSettlesACardWhoseWordsTheRowHolds)
{
    ASSERT_NO_FATAL_FAILURE(cardThenATypes(QStringLiteral("mine 1\n\ntheirs 1")));

    EXPECT_EQ(resolveAllOnA(true, 1), QStringList{resolvedOne()});
    EXPECT_TRUE(openCards(a).empty());
}

// A project renamed over B's name in its dialog: the rename is kept everywhere.
TEST_P(NewestWordsPressTest, AllMineKeepsAProjectRenamedOverTheirName)
{
    const QString id = await(a.projects.createProject(QStringLiteral("Launch"), QString()));
    a.sync();
    b.sync();
    auto rename = [&](testing::SecondDevice& device, const QString& name) {
        const auto now = await(device.projects.getProjectById(id));
        ASSERT_TRUE(now);
        ProjectsCompanion base;
        base.name = now->name;
        ProjectsCompanion edit;
        edit.name = name;
        ASSERT_TRUE(await(device.projects.saveEdit(id, base, edit)).written);
    };
    auto nameOn = [&](testing::SecondDevice& device) {
        const auto project = await(device.projects.getProjectById(id));
        return project ? project->name : QStringLiteral("<none>");
    };
    pass(3);
    rename(a, QStringLiteral("mine 1"));
    pass(3);
    rename(b, QStringLiteral("theirs 1"));
    b.sync();
    pass(3);
    a.sync();
    ASSERT_EQ(nameOn(a), QStringLiteral("theirs 1"));
    pass(3);
    rename(a, QStringLiteral("theirs 1 mine 2"));

    EXPECT_EQ(resolveAllOnA(true, 1), QStringList{resolvedOne()});
    syncBoth();
    EXPECT_EQ(nameOn(a), QStringLiteral("theirs 1 mine 2"));
    EXPECT_EQ(nameOn(b), QStringLiteral("theirs 1 mine 2"));
    EXPECT_TRUE(openCards(a).empty());
    EXPECT_TRUE(openCards(b).empty());
}

// A time is a choice made again, not words: after "Keep mine" on the newer of two cards of a
// scheduled post, "All mine" settles the older one.
TEST_P(NewestWordsPressTest, AllMineSettlesAnEarlierTimeOfAScheduledPost)
{
    ScheduledPostRepo onA(*a.db, a.accountClock);
    ScheduledPostRepo onB(*b.db, b.accountClock);
    const Instant at = kStart.plusSeconds(86'400);
    const QString id =
        await(onA.createScheduledPost(QStringLiteral("Hello"), QStringLiteral("x"), at, QStringLiteral("v")));
    a.sync();
    b.sync();
    for (int round = 1; round <= 2; ++round) {
        pass(3);
        await(onA.reschedule(id, at.plusSeconds(3600 * round)));
        pass(3);
        await(onB.reschedule(id, at.plusSeconds(3600 * round + 1800)));
        b.sync();
        pass(3);
        a.sync();
    }
    auto cards = openCards(a);
    ASSERT_EQ(cards.size(), 2u);
    std::sort(cards.begin(), cards.end(), syncConflictRecordedBefore);
    pass(3);
    await(std::make_shared<DatabaseSyncConflictResolver>(*a.db, a.accountClock)
              ->resolveConflictUseLocal(cards.back().id));

    EXPECT_EQ(resolveAllOnA(true, 1), QStringList{resolvedOne()});
    EXPECT_TRUE(openCards(a).empty());
}

// After the press B adds words to A's newest text, at its start, in its middle or at its end, or
// rewrites it: A takes B's text as any edit, with no card.
TEST_P(NewestWordsPressTest, WhatTheOtherDeviceWritesOverMyPressedTextArrivesWithNoCard)
{
    const QString written[] = {QStringLiteral("theirs 3 theirs 1 mine 2"),
        QStringLiteral("theirs 1 theirs 3 mine 2"), QStringLiteral("theirs 1 mine 2 theirs 3"),
        QStringLiteral("mine 2 theirs 3")};
    cardTypedOver();
    ASSERT_EQ(resolveAllOnA(true, 1), QStringList{resolvedOne()});
    syncBoth();
    for (const QString& text : written) {
        SCOPED_TRACE(text.toStdString());
        pass(3);
        typeOn(b, text);
        b.sync();
        pass(3);
        a.sync();
        syncBoth();
        EXPECT_EQ(textOn(a), text);
        EXPECT_EQ(textOn(b), text);
        EXPECT_EQ(textOnAccount(), text);
        EXPECT_TRUE(openCards(a).empty());
        EXPECT_TRUE(openCards(b).empty());
    }
}

// A's first words "mine 1" typed over as "mine 1.5 theirs 1": the press keeps that newest text.
TEST_P(NewestWordsPressTest, AllMineKeepsANewestTextHoldingMyFirstWordsInsideALongerNumber)
{
    ASSERT_NO_FATAL_FAILURE(cardThenATypes(QStringLiteral("mine 1.5 theirs 1")));

    EXPECT_EQ(resolveAllOnA(true, 1), QStringList{resolvedOne()});
    EXPECT_EQ(textOn(a), QStringLiteral("mine 1.5 theirs 1"));
    EXPECT_TRUE(openCards(a).empty());
}

// Own words at the end of a sentence of the merged text are held: the press settles the card.
TEST_P(NewestWordsPressTest, AllMineSettlesOwnWordsEndingASentenceOfTheMergedText)
{
    ASSERT_NO_FATAL_FAILURE(cardThenATypes(QStringLiteral("theirs 1, then mine 1. Done")));

    EXPECT_EQ(resolveAllOnA(true, 1), QStringList{resolvedOne()});
    EXPECT_TRUE(openCards(a).empty());
}

// Keep mine over B's delete brings the draft back everywhere; B deletes it again and A, which
// typed nothing since, takes that delete with no card.
TEST_P(NewestWordsPressTest, KeepMineOverADeleteThenTheOtherDeviceDeletesAgain)
{
    ASSERT_NO_FATAL_FAILURE(pressedThenDeletedThere());
    std::optional<SyncConflict> deleteCard;
    for (const SyncConflict& card : openCards(a)) {
        if (isDeletedRowPayload(card.remotePayload))
            deleteCard = card;
    }
    ASSERT_TRUE(deleteCard);
    pass(3);
    await(
        std::make_shared<DatabaseSyncConflictResolver>(*a.db, a.accountClock)->resolveConflictUseLocal(deleteCard->id));
    syncBoth();
    ASSERT_EQ(textOn(b), QStringLiteral("theirs 1 mine 2 mine 4"));

    pass(3);
    await(b.drafts.deleteDraftById(kDraft));
    b.sync();
    pass(3);
    a.sync();
    syncBoth();
    EXPECT_EQ(textOn(a), QStringLiteral("<none>"));
    EXPECT_EQ(textOn(b), QStringLiteral("<none>"));
    EXPECT_TRUE(openCards(a).empty());
    EXPECT_TRUE(openCards(b).empty());
}

// A deletes the draft itself after a press: the delete reaches B and the account with no card on
// either device.
TEST_P(NewestWordsPressTest, ALocalDeleteAfterAPressReachesEveryDevice)
{
    cardTypedOver();
    ASSERT_EQ(resolveAllOnA(true, 1), QStringList{resolvedOne()});
    syncBoth();
    pass(3);
    await(a.drafts.deleteDraftById(kDraft));
    EXPECT_TRUE(openCards(a).empty());
    syncBoth();
    pass(3);
    a.sync();
    EXPECT_EQ(textOn(b), QStringLiteral("<none>"));
    EXPECT_EQ(textOnAccount(), QStringLiteral("<none>"));
    EXPECT_TRUE(openCards(a).empty());
    EXPECT_TRUE(openCards(b).empty());
}

// B deletes the draft while A typed again: "All theirs" keeps the delete, ends every card of the
// row and brings nothing back.
TEST_P(NewestWordsPressTest, AllTheirsOverADeleteKeepsTheRowDeleted)
{
    ASSERT_NO_FATAL_FAILURE(pressedThenDeletedThere());
    const std::size_t cards = openCards(a).size();
    ASSERT_EQ(cards, 1u);

    EXPECT_EQ(resolveAllOnA(false, cards), QStringList{resolvedOne()});
    syncBoth();
    pass(3);
    a.sync();
    EXPECT_TRUE(openCards(a).empty());
    EXPECT_TRUE(openCards(b).empty());
    EXPECT_EQ(textOn(a), QStringLiteral("<none>"));
    EXPECT_EQ(textOn(b), QStringLiteral("<none>"));
    EXPECT_EQ(textOnAccount(), QStringLiteral("<none>"));
}

// Both devices type over each other for several rounds and A presses "All mine" after each: no
// card is left or multiplies across syncs, and A's newest words end everywhere.
TEST_P(NewestWordsPressTest, ManyRoundsOfPressesLeaveNoCard)
{
    for (int round = 1; round <= 4; ++round) {
        SCOPED_TRACE(round);
        pass(3);
        typeOn(a, QStringLiteral("mine %1").arg(round));
        pass(round % 2 == 0 ? 0 : 3);
        typeOn(b, QStringLiteral("theirs %1").arg(round));
        b.sync();
        pass(3);
        a.sync();
        const std::size_t cards = openCards(a).size();
        pass(3);
        typeOn(a, QStringLiteral("theirs %1 more %1").arg(round));
        resolveAllOnA(true, cards);
        syncBoth();
        syncBoth();
        EXPECT_EQ(textOn(a), QStringLiteral("theirs %1 more %1").arg(round));
        EXPECT_EQ(textOn(b), QStringLiteral("theirs %1 more %1").arg(round));
        EXPECT_TRUE(openCards(b).empty());
        EXPECT_TRUE(openCards(a).empty());
    }
}

// A cleared or shortened the text while B added to the loaded one: "All mine" writes A's text,
// though B's holds it with words added (B never saw A's).
TEST_P(NewestWordsPressTest, AllMineWritesATextClearedOrShortenedHereOverTheirs)
{
    struct Case {
        const char* loaded;
        const char* mine;
        const char* theirs;
    };
    const Case cases[] = {{"Loaded", "", "Loaded and theirs"}, {"Intro. Outro.", "Intro.", "Intro. Outro. New"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mine);
        pass(3);
        typeOn(a, QString::fromLatin1(c.loaded));
        syncBoth();
        pass(3);
        typeOn(a, QString::fromLatin1(c.mine));
        pass(3);
        typeOn(b, QString::fromLatin1(c.theirs));
        b.sync();
        pass(3);
        a.sync();
        ASSERT_EQ(openCards(a).size(), 1u);

        EXPECT_EQ(resolveAllOnA(true, 1), QStringList{resolvedOne()});
        syncBoth();
        EXPECT_EQ(textOn(a), QString::fromLatin1(c.mine));
        EXPECT_EQ(textOn(b), QString::fromLatin1(c.mine));
        EXPECT_EQ(textOnAccount(), QString::fromLatin1(c.mine));
    }
}

// The same on a backend that lists every change, where one page may hold a delete and the
// version put back over it.
class NewestWordsPressOnChangeLogTest : public NewestWordsPressTest {
protected:
    void SetUp() override
    {
        store.setListing(testing::FakeSyncStore::Listing::everyChange);
        NewestWordsPressTest::SetUp();
    }
};

// On a change log B's next page lists its own delete and A's "Keep mine" over it, in one page:
// the version put back after the delete is the one B keeps, and B ends with A's words as A and
// the account do.
TEST_P(NewestWordsPressOnChangeLogTest, KeepMineOverADeleteReachesTheDeletingDevice)
{
    pass(3);
    await(b.drafts.deleteDraftById(kDraft));
    typeOn(a, QStringLiteral("mine 4"));
    b.sync();
    pass(3);
    a.sync();
    const auto cards = openCards(a);
    ASSERT_EQ(cards.size(), 1u);
    pass(3);
    await(std::make_shared<DatabaseSyncConflictResolver>(*a.db, a.accountClock)
              ->resolveConflictUseLocal(cards.front().id));
    syncBoth();
    syncBoth();
    EXPECT_EQ(textOn(a), QStringLiteral("mine 4"));
    EXPECT_EQ(textOnAccount(), QStringLiteral("mine 4"));
    EXPECT_EQ(textOn(b), QStringLiteral("mine 4"));
}

INSTANTIATE_TEST_SUITE_P(
    ClocksApart, NewestWordsPressOnChangeLogTest, ::testing::Values(6, -6), [](const ::testing::TestParamInfo<int>& info) {
        return std::string(info.param < 0 ? "BBehind" : "BAhead") + std::to_string(std::abs(info.param)) + "s";
    });

INSTANTIATE_TEST_SUITE_P(
    ClocksApart, NewestWordsPressTest, ::testing::Values(6, -6), [](const ::testing::TestParamInfo<int>& info) {
        return std::string(info.param < 0 ? "BBehind" : "BAhead") + std::to_string(std::abs(info.param)) + "s";
    });

} // namespace
} // namespace corvanta::bulk_press_left_open
