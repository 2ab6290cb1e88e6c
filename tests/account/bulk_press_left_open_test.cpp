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

// "Resolve all with mine" leaves open a card holding this device's words found nowhere else;
// what such a card does next, pressed again, pressed singly, after the other device's edits and
// deletes, and after a restart.
namespace corvanta::bulk_press_left_open {
namespace {

using testing::await;
using testing::waitUntil;

// B's clock ahead of the account's, or behind it (seconds); A's on the account's.
class LeftOpenCardTest : public ::testing::TestWithParam<int>, protected testing::DevicesOnManualClocks {
protected:
    LeftOpenCardTest() : DevicesOnManualClocks(0, GetParam()) {}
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
    // A card left open by "All mine"; then B deletes the draft while A types on, and A pulls
    // the delete.
    void leftOpenThenDeletedThere()
    {
        cardTypedOver();
        ASSERT_EQ(resolveAllOnA(true, 1), QStringList{leftOpen(0, 1)});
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
        explicit PageOnA(LeftOpenCardTest& test)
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
    // Every card the press counted is settled: `open` names those an older rule left open.
    static QString leftOpen(int resolved, int open) { return bulkResolveOutcome(resolved + open, QString(), false); }
};

// Words B typed over the text A's first press kept are later than that press: a second press
// keeps them.
TEST_P(LeftOpenCardTest, ASecondAllMineKeepsWhatTheOtherDeviceTypedAfterTheFirst)
{
    cardTypedOver();
    ASSERT_EQ(resolveAllOnA(true, 1), QStringList{leftOpen(0, 1)});
    syncBoth();
    ASSERT_EQ(textOn(b), QStringLiteral("theirs 1 mine 2"));
    pass(3);
    typeOn(b, QStringLiteral("theirs 1 mine 2 theirs 3"));
    b.sync();
    pass(3);
    a.sync();
    ASSERT_EQ(textOn(a), QStringLiteral("theirs 1 mine 2 theirs 3"));

    EXPECT_EQ(resolveAllOnA(true, 1), QStringList{leftOpen(0, 1)});
    EXPECT_EQ(textOn(a), QStringLiteral("theirs 1 mine 2 theirs 3"));
    syncBoth();
    EXPECT_EQ(textOn(b), QStringLiteral("theirs 1 mine 2 theirs 3"));
    EXPECT_EQ(textOnAccount(), QStringLiteral("theirs 1 mine 2 theirs 3"));
    EXPECT_EQ(ownWordsOnOpenCardsOfA(), QStringList{QStringLiteral("mine 1")});
}

// Pressed twice, then synced in the same second and seconds apart: one card, on A alone.
TEST_P(LeftOpenCardTest, AllMineTwiceLeavesOneCardThatNoSyncMultiplies)
{
    cardTypedOver();
    ASSERT_EQ(resolveAllOnA(true, 1), QStringList{leftOpen(0, 1)});
    EXPECT_EQ(resolveAllOnA(true, 1), QStringList{leftOpen(0, 1)});
    for (int round = 0; round < 3; ++round) {
        a.sync();
        b.sync();
        pass(3);
        b.sync();
        a.sync();
    }
    EXPECT_EQ(ownWordsOnOpenCardsOfA(), QStringList{QStringLiteral("mine 1")});
    EXPECT_EQ(openCards(a).size(), 1u);
    EXPECT_TRUE(openCards(b).empty());
    EXPECT_EQ(textOn(a), QStringLiteral("theirs 1 mine 2"));
    EXPECT_EQ(textOn(b), QStringLiteral("theirs 1 mine 2"));
    EXPECT_EQ(textOnAccount(), QStringLiteral("theirs 1 mine 2"));
}

// After a restart the card left open is still about the text alone, shows what the row holds
// now, and a single press writes that column only.
TEST_P(LeftOpenCardTest, ACardLeftOpenKeepsItsColumnsAcrossARestart)
{
    cardTypedOver(true);
    ASSERT_EQ(resolveAllOnA(true, 1), QStringList{leftOpen(0, 1)});
    ASSERT_EQ(audienceOn(a), QStringLiteral("my readers"));
    a.restart();

    const auto faces = facesOn(a);
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(faces.front().disputedKeys, std::vector<std::string>{"canonical_markdown"});
    ASSERT_TRUE(faces.front().rowNow);
    EXPECT_EQ(faces.front().rowNow->value("canonical_markdown", Json()), Json("theirs 1 mine 2"));
    PageOnA page(*this);
    ASSERT_TRUE(page.shows(1));
    EXPECT_TRUE(page.controller->model()
                    ->index(0)
                    .data(SyncConflictListModel::RowNowTextRole)
                    .toString()
                    .contains(QStringLiteral("theirs 1 mine 2")));

    pass(3);
    await(page.controller->resolveOne(faces.front().conflict.id, false));
    EXPECT_EQ(textOn(a), QStringLiteral("theirs 1"));
    EXPECT_EQ(audienceOn(a), QStringLiteral("my readers"));
    // The words typed after the card, which the press wrote over, are still offered.
    EXPECT_EQ(ownWordsOnOpenCardsOfA(), QStringList{QStringLiteral("theirs 1 mine 2")});
    syncBoth();
    EXPECT_EQ(audienceOn(b), QStringLiteral("my readers"));
    EXPECT_EQ(textOn(b), QStringLiteral("theirs 1"));
}

// Keep mine on the card left open writes the words it shows, everywhere, and settles it; the
// words typed after it, which the press wrote over, are offered on a card of their own.
TEST_P(LeftOpenCardTest, KeepMineOnACardLeftOpenWritesWhatItShows)
{
    cardTypedOver();
    ASSERT_EQ(resolveAllOnA(true, 1), QStringList{leftOpen(0, 1)});
    PageOnA page(*this);
    ASSERT_TRUE(page.shows(1));
    pass(3);
    await(page.controller->resolveOne(openCards(a).front().id, true));
    EXPECT_EQ(textOn(a), QStringLiteral("mine 1"));
    syncBoth();
    pass(3);
    a.sync();
    EXPECT_EQ(textOn(b), QStringLiteral("mine 1"));
    EXPECT_EQ(textOnAccount(), QStringLiteral("mine 1"));
    EXPECT_EQ(ownWordsOnOpenCardsOfA(), QStringList{QStringLiteral("theirs 1 mine 2")});
    EXPECT_TRUE(openCards(b).empty());
}

// "All theirs" after a card was left open settles it with B's text; the words A typed after the
// card, which it writes over, are offered on a card of their own.
TEST_P(LeftOpenCardTest, AllTheirsSettlesACardLeftOpen)
{
    cardTypedOver();
    ASSERT_EQ(resolveAllOnA(true, 1), QStringList{leftOpen(0, 1)});
    EXPECT_EQ(resolveAllOnA(false, 1), QStringList{QStringLiteral("Resolved 1.")});
    syncBoth();
    EXPECT_EQ(ownWordsOnOpenCardsOfA(), QStringList{QStringLiteral("theirs 1 mine 2")});
    EXPECT_EQ(textOn(a), QStringLiteral("theirs 1"));
    EXPECT_EQ(textOn(b), QStringLiteral("theirs 1"));
}

// A new card after the one left open: the press settles the new one with A's newest words and
// leaves the older one alone; syncs afterwards add none.
TEST_P(LeftOpenCardTest, ANewerCardIsSettledBesideTheOneLeftOpen)
{
    cardTypedOver();
    ASSERT_EQ(resolveAllOnA(true, 1), QStringList{leftOpen(0, 1)});
    syncBoth();
    pass(3);
    typeOn(a, QStringLiteral("mine 3"));
    typeOn(b, QStringLiteral("theirs 3"));
    b.sync();
    pass(3);
    a.sync();
    ASSERT_EQ(openCards(a).size(), 2u);

    EXPECT_EQ(resolveAllOnA(true, 2), QStringList{leftOpen(1, 1)});
    EXPECT_EQ(textOn(a), QStringLiteral("mine 3"));
    syncBoth();
    syncBoth();
    EXPECT_EQ(textOn(b), QStringLiteral("mine 3"));
    EXPECT_EQ(textOnAccount(), QStringLiteral("mine 3"));
    EXPECT_EQ(ownWordsOnOpenCardsOfA(), QStringList{QStringLiteral("mine 1")});
    EXPECT_TRUE(openCards(b).empty());
}

// B deletes the draft while A has typed again after its press: A keeps its newest words with
// "All mine", and the words left open stay on their card.
TEST_P(LeftOpenCardTest, ADeleteThereWhileACardIsLeftOpenLosesNoWordOfA)
{
    ASSERT_NO_FATAL_FAILURE(leftOpenThenDeletedThere());
    // The pulled delete takes the row to a card of its own; the card left open must stay.
    EXPECT_EQ(ownWordsOnOpenCardsOfA(), QStringList{QStringLiteral("mine 1")}) << "after the delete's pull";
    const std::size_t cards = openCards(a).size();
    ASSERT_GE(cards, 1u);

    resolveAllOnA(true, cards);
    syncBoth();
    pass(3);
    a.sync();
    EXPECT_EQ(textOn(a), QStringLiteral("theirs 1 mine 2 mine 4"));
    EXPECT_EQ(textOn(b), QStringLiteral("theirs 1 mine 2 mine 4"));
    EXPECT_EQ(textOnAccount(), QStringLiteral("theirs 1 mine 2 mine 4"));
    EXPECT_EQ(ownWordsOnOpenCardsOfA(), QStringList{QStringLiteral("mine 1")});
}

// A merged both texts by hand over B's text: every word of the card is in the row, and the
// press settles it.
TEST_P(LeftOpenCardTest, AllMineSettlesACardWhoseWordsTheRowHolds)
{
    ASSERT_NO_FATAL_FAILURE(cardThenATypes(QStringLiteral("mine 1\n\ntheirs 1")));

    EXPECT_EQ(resolveAllOnA(true, 1), QStringList{QStringLiteral("Resolved 1.")});
    EXPECT_TRUE(openCards(a).empty());
}

// A project renamed over B's name in its dialog: its first name stays open, the rename is kept
// everywhere.
TEST_P(LeftOpenCardTest, AllMineKeepsAProjectRenamedOverTheirNameAndItsFirstNameOpen)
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

    EXPECT_EQ(resolveAllOnA(true, 1), QStringList{leftOpen(0, 1)});
    syncBoth();
    EXPECT_EQ(nameOn(a), QStringLiteral("theirs 1 mine 2"));
    EXPECT_EQ(nameOn(b), QStringLiteral("theirs 1 mine 2"));
    EXPECT_EQ(ownWordsOnOpenCardsOfA(), QStringList{QStringLiteral("mine 1")});
    EXPECT_TRUE(openCards(b).empty());
}

// A time is a choice made again, not words: after "Keep mine" on the newer of two cards of a
// scheduled post, "All mine" settles the older one rather than keeping its earlier time open.
TEST_P(LeftOpenCardTest, AllMineSettlesAnEarlierTimeOfAScheduledPost)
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

    EXPECT_EQ(resolveAllOnA(true, 1), QStringList{QStringLiteral("Resolved 1.")});
    EXPECT_TRUE(openCards(a).empty());
}

// After the first press B adds words to A's newest text, at its start, in its middle or at its
// end: a second press keeps B's text, and the words left open stay on their card.
TEST_P(LeftOpenCardTest, AllMineKeepsWordsTheOtherDeviceAddedAnywhereInMyNewestText)
{
    const QString added[] = {QStringLiteral("theirs 3 theirs 1 mine 2"), QStringLiteral("theirs 1 theirs 3 mine 2"),
        QStringLiteral("theirs 1 mine 2 theirs 3")};
    cardTypedOver();
    ASSERT_EQ(resolveAllOnA(true, 1), QStringList{leftOpen(0, 1)});
    syncBoth();
    for (const QString& text : added) {
        SCOPED_TRACE(text.toStdString());
        pass(3);
        typeOn(b, text);
        b.sync();
        pass(3);
        a.sync();
        ASSERT_EQ(textOn(a), text);
        EXPECT_EQ(resolveAllOnA(true, 1), QStringList{leftOpen(0, 1)});
        syncBoth();
        EXPECT_EQ(textOn(a), text);
        EXPECT_EQ(textOn(b), text);
        EXPECT_EQ(textOnAccount(), text);
        EXPECT_EQ(ownWordsOnOpenCardsOfA(), QStringList{QStringLiteral("mine 1")});
        // Back to A's newest text for the next case, typed on B as well.
        pass(3);
        typeOn(b, QStringLiteral("theirs 1 mine 2"));
        syncBoth();
        pass(3);
        a.sync();
    }
}

// B rewrote A's newest text after the first press (took words out, added others), written over
// it: a second press keeps B's text, and the words left open stay on their card.
TEST_P(LeftOpenCardTest, AllMineKeepsWhatTheOtherDeviceRewroteAfterTheFirstPress)
{
    cardTypedOver();
    ASSERT_EQ(resolveAllOnA(true, 1), QStringList{leftOpen(0, 1)});
    syncBoth();
    pass(3);
    typeOn(b, QStringLiteral("mine 2 theirs 3"));
    b.sync();
    pass(3);
    a.sync();
    ASSERT_EQ(textOn(a), QStringLiteral("mine 2 theirs 3"));

    EXPECT_EQ(resolveAllOnA(true, 1), QStringList{leftOpen(0, 1)});
    syncBoth();
    pass(3);
    a.sync();
    EXPECT_EQ(textOn(a), QStringLiteral("mine 2 theirs 3"));
    EXPECT_EQ(textOn(b), QStringLiteral("mine 2 theirs 3"));
    EXPECT_EQ(textOnAccount(), QStringLiteral("mine 2 theirs 3"));
    EXPECT_EQ(ownWordsOnOpenCardsOfA(), QStringList{QStringLiteral("mine 1")});
    EXPECT_TRUE(openCards(b).empty());
}

// A's first words "mine 1" typed over as "mine 1.5 theirs 1": the row holds another number,
// and the card stays open for "mine 1".
TEST_P(LeftOpenCardTest, AllMineKeepsOpenOwnWordsTheRowHoldsOnlyInsideALongerNumber)
{
    ASSERT_NO_FATAL_FAILURE(cardThenATypes(QStringLiteral("mine 1.5 theirs 1")));

    EXPECT_EQ(resolveAllOnA(true, 1), QStringList{leftOpen(0, 1)});
    EXPECT_EQ(ownWordsOnOpenCardsOfA(), QStringList{QStringLiteral("mine 1")});
}

// Own words at the end of a sentence of the merged text are held: the press settles the card.
TEST_P(LeftOpenCardTest, AllMineSettlesOwnWordsEndingASentenceOfTheMergedText)
{
    ASSERT_NO_FATAL_FAILURE(cardThenATypes(QStringLiteral("theirs 1, then mine 1. Done")));

    EXPECT_EQ(resolveAllOnA(true, 1), QStringList{QStringLiteral("Resolved 1.")});
    EXPECT_TRUE(openCards(a).empty());
}

// Keep mine over B's delete brings the draft back everywhere; B deletes it again and A, which
// typed nothing since, takes that delete with no card; a card left open ends with the row.
TEST_P(LeftOpenCardTest, KeepMineOverADeleteThenTheOtherDeviceDeletesAgain)
{
    ASSERT_NO_FATAL_FAILURE(leftOpenThenDeletedThere());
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

// A deletes the draft itself while a card is left open: the card ends with the row, and the
// delete reaches B and the account with no card on either device.
TEST_P(LeftOpenCardTest, ALocalDeleteEndsTheCardLeftOpen)
{
    cardTypedOver();
    ASSERT_EQ(resolveAllOnA(true, 1), QStringList{leftOpen(0, 1)});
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

// B deletes the draft while a card is open and A typed again: "All theirs" keeps the delete,
// ends every card of the row and brings nothing back.
TEST_P(LeftOpenCardTest, AllTheirsOverADeleteWithACardOpenKeepsTheRowDeleted)
{
    ASSERT_NO_FATAL_FAILURE(leftOpenThenDeletedThere());
    const std::size_t cards = openCards(a).size();
    ASSERT_EQ(cards, 2u);

    EXPECT_EQ(resolveAllOnA(false, cards), QStringList{QStringLiteral("Resolved 2.")});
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
// card multiplies across syncs, B holds none, and A's newest words end everywhere.
TEST_P(LeftOpenCardTest, ManyRoundsOfPressesLeaveNoMoreCardsThanWordsLeftBehind)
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
        EXPECT_EQ(openCards(a).size(), std::size_t(round));
    }
}

// A cleared or shortened the text while B added to the loaded one: "All mine" writes A's text,
// though B's holds it with words added (B never saw A's).
TEST_P(LeftOpenCardTest, AllMineWritesATextClearedOrShortenedHereOverTheirs)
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

        EXPECT_EQ(resolveAllOnA(true, 1), QStringList{QStringLiteral("Resolved 1.")});
        syncBoth();
        EXPECT_EQ(textOn(a), QString::fromLatin1(c.mine));
        EXPECT_EQ(textOn(b), QString::fromLatin1(c.mine));
        EXPECT_EQ(textOnAccount(), QString::fromLatin1(c.mine));
    }
}

// The same on a backend that lists every change, where one page may hold a delete and the
// version put back over it.
class LeftOpenCardOnChangeLogTest : public LeftOpenCardTest {
protected:
    void SetUp() override
    {
        store.setListing(testing::FakeSyncStore::Listing::everyChange);
        LeftOpenCardTest::SetUp();
    }
};

// On a change log B's next page lists its own delete and A's "Keep mine" over it, in one page:
// the version put back after the delete is the one B keeps, and B ends with A's words as A and
// the account do.
TEST_P(LeftOpenCardOnChangeLogTest, KeepMineOverADeleteReachesTheDeletingDevice)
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
    ClocksApart, LeftOpenCardOnChangeLogTest, ::testing::Values(6, -6), [](const ::testing::TestParamInfo<int>& info) {
        return std::string(info.param < 0 ? "BBehind" : "BAhead") + std::to_string(std::abs(info.param)) + "s";
    });

INSTANTIATE_TEST_SUITE_P(
    ClocksApart, LeftOpenCardTest, ::testing::Values(6, -6), [](const ::testing::TestParamInfo<int>& info) {
        return std::string(info.param < 0 ? "BBehind" : "BAhead") + std::to_string(std::abs(info.param)) + "s";
    });

} // namespace
} // namespace corvanta::bulk_press_left_open
