// Two devices on one account: sync conflicts kept on the first device are resolved after more
// was written to their row. A card shows this device's words against the other version; a
// choice writes what its card shows, makes no new card, and takes nothing back that was written
// since outside the dispute, on either device or the backend.

#include "data/repos/draft_repo.h"
#include "data/sync/sync_conflict_resolver.h"
#include "data/sync/sync_pull_apply.h"
#include "support/devices_on_manual_clocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>

namespace corvanta {
namespace {

using testing::await;

class ConflictResolutionTwoDeviceTest : public ::testing::Test, protected testing::DevicesOnManualClocks {
protected:
    // Each call makes a row of its own: what one case leaves in a row's history does not reach
    // the next.
    void SetUp() override
    {
        draftId = QStringLiteral("d%1").arg(++rows);
        await(a.drafts.createDraft(QStringLiteral("loaded"), std::nullopt, std::nullopt, {.id = draftId}));
        a.sync();
        b.sync();
        ASSERT_EQ(textOn(b), "loaded");
    }

    QString draftId;
    int rows = 0;

    void tick()
    {
        // A user's pace: a second or two between steps, well within the seconds the devices'
        // clocks may be apart.
        clockA->advanceSeconds(2);
        clockB->advanceSeconds(2);
    }
    static DraftsCompanion text(const QString& markdown)
    {
        DraftsCompanion c;
        c.canonicalMarkdown = markdown;
        return c;
    }
    std::optional<Draft> draftOn(testing::SecondDevice& device)
    {
        return await(device.drafts.getDraftById(draftId));
    }
    QString textOn(testing::SecondDevice& device)
    {
        const auto draft = draftOn(device);
        return draft ? draft->canonicalMarkdown : QStringLiteral("<none>");
    }
    QString instructionOn(testing::SecondDevice& device)
    {
        const auto draft = draftOn(device);
        return draft ? draft->polishInstruction.value_or(QStringLiteral("<null>")) : QStringLiteral("<none>");
    }
    QString onBackend(const char* key) const
    {
        const auto row = store.row(QStringLiteral("drafts"), draftId);
        if (!row)
            return QStringLiteral("<none>");
        const Json& value = (*row)[key];
        return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QStringLiteral("<null>");
    }
    static std::vector<SyncConflict> openConflicts(testing::SecondDevice& device)
    {
        return await(device.db->select<SyncConflict>(
            Query(Where::isNull(QStringLiteral("resolved_at"))).orderBy(QStringLiteral("detected_at"))));
    }
    static std::vector<SyncConflict> cardsOn(testing::SecondDevice& device)
    {
        return await(device.db->run([](DbTx& tx) { return openSyncConflictCards(tx); }));
    }
    static QString textIn(const Json& payload)
    {
        const Json& value = payload.value("canonical_markdown", Json());
        return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QStringLiteral("<absent>");
    }

    // B writes `theirs` and syncs, A's sync brings it, then A's page saves `mine` over the
    // `base` it had loaded: A keeps `mine` and the other version as a conflict.
    void pageConflict(const QString& base, const QString& theirs, const QString& mine)
    {
        tick();
        await(b.drafts.updateCanonicalMarkdown(theirs, draftId));
        b.sync();
        tick();
        a.sync();
        tick();
        const auto outcome = await(a.drafts.saveEdit(draftId, text(base), text(mine)));
        ASSERT_TRUE(outcome.conflict);
    }
    // A writes `mine` and has not pushed it when B writes `theirs` and syncs; A's pull of B's
    // row replaces the older local edit and keeps it as a conflict.
    void pullConflict(const QString& mine, const QString& theirs)
    {
        tick();
        await(a.drafts.updateCanonicalMarkdown(mine, draftId));
        tick();
        await(b.drafts.updateCanonicalMarkdown(theirs, draftId));
        b.sync();
        tick();
        PulledPage page;
        page.upserts[QStringLiteral("drafts")] = {*store.row(QStringLiteral("drafts"), draftId)};
        SyncRunState state;
        await(a.db->transaction([&](DbTx& tx) { applyPulledPage(tx, page, state, *clockA); }));
        ASSERT_EQ(state.detectedConflicts, 1);
        ASSERT_EQ(textOn(a), theirs);
    }
    void resolveOnA(const QString& conflictId, bool keepMine)
    {
        tick();
        if (keepMine)
            await(a.service->resolveConflictUseLocal(conflictId));
        else
            await(a.service->resolveConflictKeepRemote(conflictId));
    }
    void syncBoth()
    {
        tick();
        a.sync();
        tick();
        b.sync();
    }

};

TEST_F(ConflictResolutionTwoDeviceTest, AResolutionAfterFurtherEditsTakesNothingBack)
{
    struct Case {
        const char* name;
        bool pulled; // the conflict came with a pull (else with a page's save)
        bool keepMine;
        // The card: this device's words against the other version. Typed on over its own words
        // (the row kept them), the card follows; typed on over the other version (the row took
        // it), the card keeps the words that are nowhere else.
        const char* cardMine;
        const char* cardTheirs;
        const char* expect;
        // Words typed over the other version after the card, which the press wrote over: still
        // offered on a card of their own, against what the press wrote.
        const char* leftOnACard;
    };
    // After the conflict, B set the instruction (pulled by A) and A typed on in its editor.
    const Case cases[] = {
        {"page save, keep mine", false, true, "mine and more", "theirs", "mine and more", nullptr},
        {"page save, keep theirs", false, false, "mine and more", "theirs", "theirs", nullptr},
        // The words typed over the other version are my newest: the press keeps them.
        {"pull, keep mine", true, true, "mine", "theirs", "theirs and more", nullptr},
        {"pull, keep theirs", true, false, "mine", "theirs", "theirs", "theirs and more"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        tick();
        await(a.drafts.updateCanonicalMarkdown(QStringLiteral("loaded"), draftId));
        await(a.drafts.updatePolishInstruction(draftId, std::nullopt));
        syncBoth();
        for (const auto& conflict : openConflicts(a))
            resolveOnA(conflict.id, false);

        if (c.pulled)
            pullConflict(QStringLiteral("mine"), QStringLiteral("theirs"));
        else
            pageConflict(QStringLiteral("loaded"), QStringLiteral("theirs"), QStringLiteral("mine"));
        syncBoth();
        tick();
        await(b.drafts.updatePolishInstruction(draftId, QStringLiteral("bold")));
        b.sync();
        tick();
        a.sync();
        ASSERT_EQ(instructionOn(a), "bold");
        tick();
        const QString shown = textOn(a);
        await(a.drafts.saveEdit(draftId, text(shown), text(shown + QStringLiteral(" and more"))));

        const auto cards = cardsOn(a);
        ASSERT_EQ(cards.size(), 1u);
        EXPECT_EQ(textIn(cards[0].localPayload), c.cardMine);
        EXPECT_EQ(textIn(cards[0].remotePayload), c.cardTheirs);

        resolveOnA(cards[0].id, c.keepMine);
        const auto left = cardsOn(a);
        if (c.leftOnACard) {
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(textIn(left[0].localPayload), c.leftOnACard);
            EXPECT_EQ(textIn(left[0].remotePayload), c.expect);
            // Turned down: the row stays as the first press left it.
            resolveOnA(left[0].id, false);
        }
        EXPECT_TRUE(cardsOn(a).empty());
        EXPECT_EQ(textOn(a), c.expect);
        EXPECT_EQ(instructionOn(a), "bold");
        syncBoth();
        for (auto* device : {&a, &b}) {
            EXPECT_EQ(textOn(*device), c.expect);
            EXPECT_EQ(instructionOn(*device), "bold");
        }
        EXPECT_EQ(onBackend("canonical_markdown"), c.expect);
        EXPECT_EQ(onBackend("polish_instruction"), "bold");
    }
}

// Each case on devices of its own: a device's own delete comes back in its next pull, and
// would take a row made again under the same id with it.
struct DeleteCase {
    const char* name;
    bool pulledDelete;
    bool keepMine;
};

class ConflictOfADeletedRowTest : public ConflictResolutionTwoDeviceTest,
                                  public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(ConflictOfADeletedRowTest, EndsWithItsRowsDeleteAndNeverBringsItBack)
{
    const DeleteCase& c = GetParam();
    pageConflict(QStringLiteral("loaded"), QStringLiteral("theirs"), QStringLiteral("mine"));
    const QString conflictId = openConflicts(a).at(0).id;

    tick();
    if (c.pulledDelete) {
        syncBoth();
        await(b.drafts.deleteDraftById(draftId));
        tick();
        b.sync();
        tick();
        a.sync();
    } else {
        await(a.drafts.deleteDraftById(draftId));
    }
    ASSERT_FALSE(draftOn(a));
    EXPECT_TRUE(openConflicts(a).empty());
    EXPECT_TRUE(cardsOn(a).empty());

    // A card still shown, or a bulk action over the list as it was.
    resolveOnA(conflictId, c.keepMine);
    EXPECT_FALSE(draftOn(a));
    syncBoth();
    EXPECT_FALSE(draftOn(a));
    EXPECT_FALSE(draftOn(b));
    EXPECT_FALSE(store.row(QStringLiteral("drafts"), draftId));
}

INSTANTIATE_TEST_SUITE_P(Cases, ConflictOfADeletedRowTest,
    ::testing::Values(DeleteCase{"DeletedHereKeepMine", false, true}, DeleteCase{"DeletedHereKeepTheirs", false, false},
        DeleteCase{"DeletePulledKeepMine", true, true}, DeleteCase{"DeletePulledKeepTheirs", true, false}),
    [](const ::testing::TestParamInfo<DeleteCase>& info) { return std::string(info.param.name); });

TEST_F(ConflictResolutionTwoDeviceTest, AnOpenConflictMetAgainKeepsTheOlderVersionOffered)
{
    struct Case {
        const char* name;
        bool secondPulled;
        // This device's side of the first card: a page's save of newer words takes their place.
        const char* firstMine;
    };
    const Case cases[] = {
        {"then a page save", false, "mine 2"},
        {"then a pull", true, "mine 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (const auto& conflict : openConflicts(a))
            resolveOnA(conflict.id, false);
        tick();
        await(a.drafts.updateCanonicalMarkdown(QStringLiteral("loaded"), draftId));
        syncBoth();

        pageConflict(QStringLiteral("loaded"), QStringLiteral("theirs 1"), QStringLiteral("mine 1"));
        syncBoth();
        if (c.secondPulled)
            pullConflict(QStringLiteral("mine 2"), QStringLiteral("theirs 2"));
        else
            pageConflict(QStringLiteral("mine 1"), QStringLiteral("theirs 2"), QStringLiteral("mine 2"));

        // Two cards: the words each kept are both still offered.
        const auto open = openConflicts(a);
        ASSERT_EQ(open.size(), 2u);
        EXPECT_EQ(textIn(open[0].localPayload), c.firstMine);
        EXPECT_EQ(textIn(open[0].remotePayload), "theirs 1");
        EXPECT_EQ(textIn(open[1].localPayload), "mine 2");
        EXPECT_EQ(textIn(open[1].remotePayload), "theirs 2");
        EXPECT_EQ(open[1].id, syncConflictId(QStringLiteral("drafts"), draftId));
        EXPECT_NE(open[0].id, open[1].id);
        EXPECT_EQ(cardsOn(a).size(), 2u);

        // Keeping the older one's other version puts that side's newest text in place, which the
        // newer card shows, and makes no card; the newer card still offers both of its texts.
        resolveOnA(open[0].id, false);
        EXPECT_EQ(textOn(a), "theirs 2");
        const auto left = openConflicts(a);
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0], open[1]);
        syncBoth();
        EXPECT_EQ(textOn(b), "theirs 2");
        EXPECT_EQ(onBackend("canonical_markdown"), "theirs 2");
        resolveOnA(open[1].id, true);
        EXPECT_EQ(textOn(a), "mine 2");
        syncBoth();
        EXPECT_EQ(textOn(b), "mine 2");
        EXPECT_EQ(onBackend("canonical_markdown"), "mine 2");
        for (const auto& conflict : openConflicts(a))
            resolveOnA(conflict.id, true);
    }
}

// Three open cards of one draft, made by two pages' saves and a pull, with the row moving on
// after each: resolved in every order, each card with either button.
struct CardOrderCase {
    std::array<int, 3> order; // indexes of the cards, oldest first
    std::array<bool, 3> keepMine; // the button pressed on each card, in the order resolved
};

void PrintTo(const CardOrderCase& c, std::ostream* out)
{
    *out << "cards " << c.order[0] + 1 << c.order[1] + 1 << c.order[2] + 1 << ", keep mine " << c.keepMine[0]
         << c.keepMine[1] << c.keepMine[2];
}

class SeveralCardsOfOneRowTest : public ConflictResolutionTwoDeviceTest,
                                 public ::testing::WithParamInterface<CardOrderCase> {
protected:
    // The two texts each open card of A shows, mine and theirs, by card.
    std::map<QString, std::pair<QString, QString>> facesOnA()
    {
        std::map<QString, std::pair<QString, QString>> faces;
        for (const SyncConflict& card : cardsOn(a))
            faces[card.id] = {textIn(card.localPayload), textIn(card.remotePayload)};
        return faces;
    }
};

TEST_P(SeveralCardsOfOneRowTest, EachButtonWritesItsSidesNewestWordsAndTheLastOneEndsEverywhere)
{
    const CardOrderCase& c = GetParam();
    pageConflict(QStringLiteral("loaded"), QStringLiteral("theirs 1"), QStringLiteral("mine 1"));
    syncBoth();
    pageConflict(QStringLiteral("mine 1"), QStringLiteral("theirs 2"), QStringLiteral("mine 2"));
    syncBoth();
    pullConflict(QStringLiteral("mine 3"), QStringLiteral("theirs 3"));
    const std::vector<SyncConflict> cards = openConflicts(a);
    ASSERT_EQ(cards.size(), 3u);
    // This device's words on its side, the other device's on theirs; the first card follows
    // the words typed over it on the page.
    const std::map<QString, std::pair<QString, QString>> shown{{cards[0].id, {"mine 2", "theirs 1"}},
        {cards[1].id, {"mine 2", "theirs 2"}}, {cards[2].id, {"mine 3", "theirs 3"}}};
    ASSERT_EQ(facesOnA(), shown);

    for (std::size_t step = 0; step < 3; ++step) {
        const SyncConflict& card = cards[std::size_t(c.order[step])];
        const bool keepMine = c.keepMine[step];
        SCOPED_TRACE(::testing::Message() << "step " << step << ": " << (keepMine ? "keep mine" : "keep theirs")
                                        << " on card " << c.order[step] + 1);
        auto before = facesOnA();
        const auto& face = shown.at(card.id);
        resolveOnA(card.id, keepMine);
        // The row holds words of the side kept, never older than the card showed (a newer card
        // may hold newer ones); that card is gone, no other is made, and the others show what they
        // showed.
        const QString side = keepMine ? QStringLiteral("mine ") : QStringLiteral("theirs ");
        const QString written = textOn(a);
        EXPECT_TRUE(written.startsWith(side)) << written.toStdString();
        EXPECT_GE(written.mid(side.size()).toInt(), (keepMine ? face.first : face.second).mid(side.size()).toInt())
            << written.toStdString();
        before.erase(card.id);
        EXPECT_EQ(facesOnA(), before);
    }
    // One button on every card, in any order, ends on that side's newest words.
    if (c.keepMine[0] == c.keepMine[1] && c.keepMine[1] == c.keepMine[2]) {
        EXPECT_EQ(textOn(a), c.keepMine[0] ? QStringLiteral("mine 3") : QStringLiteral("theirs 3"));
    }
    const QString last = textOn(a);
    syncBoth();
    tick();
    a.sync();
    EXPECT_EQ(textOn(a), last);
    EXPECT_EQ(textOn(b), last);
    EXPECT_EQ(onBackend("canonical_markdown"), last);
}

std::vector<CardOrderCase> everyCardOrder()
{
    std::vector<CardOrderCase> cases;
    std::array<int, 3> order{0, 1, 2};
    // Each button on each step of each order; mixed ones both ways round.
    const std::array<std::array<bool, 3>, 4> buttons{{{true, true, true}, {false, false, false},
        {true, false, true}, {false, true, false}}};
    do {
        for (const auto& pressed : buttons)
            cases.push_back({order, pressed});
    } while (std::next_permutation(order.begin(), order.end()));
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, SeveralCardsOfOneRowTest, ::testing::ValuesIn(everyCardOrder()),
    [](const ::testing::TestParamInfo<CardOrderCase>& info) {
        std::string name = "Cards";
        for (std::size_t i = 0; i < 3; ++i)
            name += std::to_string(info.param.order[i] + 1);
        name += "_";
        for (bool mine : info.param.keepMine)
            name += mine ? "Mine" : "Theirs";
        return name;
    });

// Another device deletes a row while A holds an unpushed edit of it; "Keep mine" on A's card
// brings the row back as A had it, with what the push leaves out of it and the links the
// delete cleared, and the next runs give it back, linked, to the other device.
TEST_F(ConflictResolutionTwoDeviceTest, KeepMineOverAPulledDeleteBringsTheWholeRowAndItsLinksBack)
{
    const QString image = QStringLiteral("data:image/png;base64,") + QString(300, QLatin1Char('A'));
    const QString cover = QStringLiteral("data:image/png;base64,") + QString(200 * 1024, QLatin1Char('B'));
    auto item = SourceItemsCompanion::insert(QStringLiteral("s"), QStringLiteral("image"));
    item.url = image;
    item.userNote = QStringLiteral("note");
    auto post = PostsCompanion::insert(QStringLiteral("p"), QStringLiteral("Post"));
    post.coverImageDataUri = cover;
    for (auto* row : {&item.createdAt, &item.updatedAt, &post.createdAt, &post.updatedAt})
        *row = clockA->now();
    item.syncStatus = post.syncStatus = repo::kDirty;
    await(a.db->insert(item));
    await(a.db->insert(post));
    const QStringList drafts{QStringLiteral("d1"), QStringLiteral("d2")};
    for (const QString& id : drafts)
        await(a.drafts.createDraft(QStringLiteral("words of ") + id, std::nullopt, QStringLiteral("p"), {.id = id}));
    syncBoth();
    ASSERT_EQ(await(b.drafts.getDraftById(QStringLiteral("d1")))->postId, QStringLiteral("p"));

    // A edits both rows; another device deletes them; A's next run pulls the deletes.
    tick();
    SourceItemsCompanion note;
    note.userNote = QStringLiteral("note edited on A");
    await(a.db->update(repo::stamped(note, clockA->now()), repo::idIs(QStringLiteral("s"))));
    PostsCompanion title;
    title.title = QStringLiteral("Post edited on A");
    await(a.db->update(repo::stamped(title, clockA->now()), repo::idIs(QStringLiteral("p"))));
    store.deleteRow(QStringLiteral("source_items"), QStringLiteral("s"));
    store.deleteRow(QStringLiteral("posts"), QStringLiteral("p"));
    tick();
    a.sync();
    const auto cards = openConflicts(a);
    ASSERT_EQ(cards.size(), 2u);
    ASSERT_FALSE(await(a.posts.getPostById(QStringLiteral("p"))));

    for (const SyncConflict& card : cards)
        resolveOnA(card.id, true);
    const auto itemOnA = await(a.db->selectSingleOrNull<SourceItem>(Query(repo::idIs(QStringLiteral("s")))));
    ASSERT_TRUE(itemOnA);
    EXPECT_EQ(itemOnA->url, image);
    EXPECT_EQ(itemOnA->userNote, QStringLiteral("note edited on A"));
    EXPECT_EQ(itemOnA->syncStatus, repo::kDirty);
    const auto postOnA = await(a.posts.getPostById(QStringLiteral("p")));
    ASSERT_TRUE(postOnA);
    EXPECT_EQ(postOnA->title, QStringLiteral("Post edited on A"));
    EXPECT_EQ(postOnA->coverImageDataUri, cover);
    EXPECT_EQ(postOnA->syncStatus, repo::kDirty);
    // The drafts, untouched since, still name the post on the backend: linked again as they were.
    for (const QString& id : drafts) {
        const auto draft = await(a.drafts.getDraftById(id));
        EXPECT_EQ(draft->postId, QStringLiteral("p")) << id.toStdString();
        EXPECT_EQ(draft->syncStatus, QStringLiteral("clean")) << id.toStdString();
    }

    syncBoth();
    EXPECT_EQ(await(a.posts.getPostById(QStringLiteral("p")))->coverImageDataUri, cover);
    const auto postOnB = await(b.posts.getPostById(QStringLiteral("p")));
    ASSERT_TRUE(postOnB);
    EXPECT_EQ(postOnB->title, QStringLiteral("Post edited on A"));
    EXPECT_TRUE(await(b.db->selectSingleOrNull<SourceItem>(Query(repo::idIs(QStringLiteral("s"))))));
    for (const QString& id : drafts) {
        EXPECT_EQ(await(b.drafts.getDraftById(id))->postId, QStringLiteral("p")) << id.toStdString();
        EXPECT_EQ(store.row(QStringLiteral("drafts"), id)->value("post_id", Json()), Json("p")) << id.toStdString();
    }
}

// Both devices rewrote the text, and the other device alone set the instruction: the card is
// about the text only, and keeping this device's text keeps the other device's instruction.
TEST_F(ConflictResolutionTwoDeviceTest, APulledCardIsAboutTheColumnsBothDevicesChanged)
{
    for (const bool keepMine : {true, false}) {
        SCOPED_TRACE(keepMine ? "keep mine" : "keep theirs");
        SetUp();
        for (const auto& conflict : openConflicts(a))
            resolveOnA(conflict.id, true);
        syncBoth();
        tick();
        const QString loaded = textOn(a);
        await(a.drafts.saveEdit(draftId, text(loaded), text(QStringLiteral("A's words"))));
        tick();
        DraftsCompanion was = text(loaded);
        was.polishInstruction = std::optional<QString>();
        DraftsCompanion theirs = text(QStringLiteral("B's words"));
        theirs.polishInstruction = QStringLiteral("bold");
        await(b.drafts.saveEdit(draftId, was, theirs));
        b.sync();
        tick();
        a.sync();
        const auto cards = cardsOn(a);
        ASSERT_EQ(cards.size(), 1u);
        EXPECT_EQ(cards[0].localPayload, (Json{{"canonical_markdown", "A's words"}}));
        EXPECT_EQ(cards[0].remotePayload, (Json{{"canonical_markdown", "B's words"}}));

        resolveOnA(cards[0].id, keepMine);
        const char* kept = keepMine ? "A's words" : "B's words";
        syncBoth();
        for (auto* device : {&a, &b}) {
            EXPECT_EQ(textOn(*device), kept);
            EXPECT_EQ(instructionOn(*device), "bold");
        }
        EXPECT_EQ(onBackend("canonical_markdown"), kept);
        EXPECT_EQ(onBackend("polish_instruction"), "bold");
    }
}

// A row's cards end: each press of one button, again and again on the oldest card, settles
// exactly one of them and makes none.
TEST_F(ConflictResolutionTwoDeviceTest, PressingOneButtonAgainAndAgainEmptiesTheRowsCards)
{
    for (const bool keepMine : {false, true}) {
        SCOPED_TRACE(keepMine ? "keep mine" : "keep theirs");
        SetUp();
        for (const auto& conflict : openConflicts(a))
            resolveOnA(conflict.id, true);
        syncBoth();
        constexpr int kCards = 5;
        for (int k = 1; k <= kCards; ++k) {
            const QString n = QString::number(k);
            if (k % 2 == 1)
                pageConflict(textOn(a), QStringLiteral("theirs ") + n, QStringLiteral("mine ") + n);
            else
                pullConflict(QStringLiteral("mine ") + n, QStringLiteral("theirs ") + n);
            syncBoth();
        }
        ASSERT_EQ(openConflicts(a).size(), std::size_t(kCards));
        for (int press = 1; press <= kCards; ++press) {
            const auto open = openConflicts(a);
            ASSERT_EQ(open.size(), std::size_t(kCards - press + 1)) << "before press " << press;
            resolveOnA(open.front().id, keepMine);
        }
        EXPECT_TRUE(openConflicts(a).empty());
        const QString last = textOn(a);
        syncBoth();
        EXPECT_EQ(textOn(b), last);
        EXPECT_EQ(onBackend("canonical_markdown"), last);
    }
}

// Edits of one draft on both devices within one second: the stamps tie, so only what the card
// stored tells the two texts apart. The card shows both, and each button keeps what it shows
// on both devices and the backend, whichever version the row took.
TEST_F(ConflictResolutionTwoDeviceTest, TheSameSecondsEditsShowBothTextsAndEachButtonKeepsItsOwn)
{
    struct Case {
        const char* name;
        ConflictRowHolds rowTook;
        bool keepMine;
    };
    const Case cases[] = {
        {"row took theirs, keep mine", ConflictRowHolds::theirs, true},
        {"row took theirs, keep theirs", ConflictRowHolds::theirs, false},
        {"row kept mine, keep mine", ConflictRowHolds::mine, true},
        {"row kept mine, keep theirs", ConflictRowHolds::mine, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (const auto& conflict : openConflicts(a))
            resolveOnA(conflict.id, true);
        syncBoth();
        // One second for both: A types, B types and pushes; A's pull meets B's version.
        tick();
        clockB->set(clockA->now());
        await(a.drafts.saveEdit(draftId, text(textOn(a)), text(QStringLiteral("A typed this"))));
        const Json mine = pushPayloadOf(*draftOn(a));
        await(b.drafts.saveEdit(draftId, text(textOn(b)), text(QStringLiteral("B typed that"))));
        b.sync();
        const Json theirs = *store.row(QStringLiteral("drafts"), draftId);
        ASSERT_EQ(theirs.value("updated_at", Json()), mine.value("updated_at", Json()));
        await(a.db->transaction([&](DbTx& tx) {
            if (c.rowTook == ConflictRowHolds::theirs) {
                DraftsCompanion pulled;
                pulled.canonicalMarkdown = QStringLiteral("B typed that");
                pulled.syncStatus = QStringLiteral("clean");
                tx.update(pulled, repo::idIs(draftId));
            }
            SyncRunState state;
            recordSyncConflict(tx, QStringLiteral("drafts"), draftId, mine, theirs, state, clockA->now(), c.rowTook);
        }));
        const auto cards = cardsOn(a);
        ASSERT_EQ(cards.size(), 1u);
        EXPECT_EQ(textIn(cards[0].localPayload), "A typed this");
        EXPECT_EQ(textIn(cards[0].remotePayload), "B typed that");

        resolveOnA(cards[0].id, c.keepMine);
        const char* kept = c.keepMine ? "A typed this" : "B typed that";
        EXPECT_EQ(textOn(a), kept);
        syncBoth();
        tick();
        a.sync();
        EXPECT_EQ(textOn(a), kept);
        EXPECT_EQ(textOn(b), kept);
        EXPECT_EQ(onBackend("canonical_markdown"), kept);
    }
}

// A post with a cover not uploaded yet (too large for the push) and a draft linked to it; A
// retitles the post, another device deletes it, and A's pull keeps A's version against the delete.
class KeepMineOverADeleteTest : public ConflictResolutionTwoDeviceTest {
protected:
    const QString cover = QStringLiteral("data:image/png;base64,") + QString(200 * 1024, QLatin1Char('B'));

    void makePostWithDrafts(const QStringList& drafts)
    {
        auto post = PostsCompanion::insert(QStringLiteral("p"), QStringLiteral("Post"));
        post.coverImageDataUri = cover;
        post.createdAt = post.updatedAt = clockA->now();
        post.syncStatus = repo::kDirty;
        await(a.db->insert(post));
        for (const QString& id : drafts)
            await(a.drafts.createDraft(QStringLiteral("words of ") + id, std::nullopt, QStringLiteral("p"), {.id = id}));
        syncBoth();
        for (const QString& id : drafts)
            ASSERT_EQ(await(b.drafts.getDraftById(id))->postId, QStringLiteral("p"));
    }
    static PostsCompanion title(const QString& text)
    {
        PostsCompanion c;
        c.title = text;
        return c;
    }
    int setAsideRows(testing::SecondDevice& device)
    {
        return int(await(device.db->run([](DbTx& tx) {
            return tx.customSelect(QStringLiteral("SELECT COUNT(*) FROM sync_set_aside_rows")).front().at(0).toInt();
        })));
    }
    void expectPostBackWhole(testing::SecondDevice& device, const QString& expectTitle, const QStringList& drafts)
    {
        const auto post = await(device.posts.getPostById(QStringLiteral("p")));
        ASSERT_TRUE(post);
        EXPECT_EQ(post->title, expectTitle);
        for (const QString& id : drafts) {
            const auto draft = await(device.drafts.getDraftById(id));
            ASSERT_TRUE(draft) << id.toStdString();
            EXPECT_EQ(draft->postId, QStringLiteral("p")) << id.toStdString();
        }
    }
};

TEST_F(KeepMineOverADeleteTest, WordsTypedIntoTheDeletedPostComeBackWithItsCoverAndItsDraft)
{
    makePostWithDrafts({QStringLiteral("d1")});
    tick();
    await(a.posts.saveEdit(QStringLiteral("p"), title(QStringLiteral("Post")), title(QStringLiteral("Retitled on A"))));
    store.deleteRow(QStringLiteral("posts"), QStringLiteral("p"));
    tick();
    a.sync();
    ASSERT_FALSE(await(a.posts.getPostById(QStringLiteral("p"))));
    ASSERT_EQ(await(a.drafts.getDraftById(QStringLiteral("d1")))->postId, std::nullopt);

    // The page still open on the post takes more words: they join the version kept against the delete.
    tick();
    const auto typed = await(a.posts.saveEdit(
        QStringLiteral("p"), title(QStringLiteral("Retitled on A")), title(QStringLiteral("Typed after the delete"))));
    ASSERT_TRUE(typed.keptOverDelete);
    const auto cards = openConflicts(a);
    ASSERT_EQ(cards.size(), 1u);

    resolveOnA(cards[0].id, true);
    expectPostBackWhole(a, QStringLiteral("Typed after the delete"), {QStringLiteral("d1")});
    EXPECT_EQ(await(a.posts.getPostById(QStringLiteral("p")))->coverImageDataUri, cover);
    EXPECT_EQ(setAsideRows(a), 0);
    syncBoth();
    expectPostBackWhole(a, QStringLiteral("Typed after the delete"), {QStringLiteral("d1")});
    EXPECT_EQ(await(a.posts.getPostById(QStringLiteral("p")))->coverImageDataUri, cover);
    expectPostBackWhole(b, QStringLiteral("Typed after the delete"), {QStringLiteral("d1")});
    EXPECT_EQ(store.row(QStringLiteral("drafts"), QStringLiteral("d1"))->value("post_id", Json()), Json("p"));
}

// The post and its drafts, each edited on A, deleted together elsewhere: their cards kept in
// either order bring the drafts back linked to the post.
class KeepMineOverDeletesInEitherOrderTest : public KeepMineOverADeleteTest,
                                             public ::testing::WithParamInterface<bool> {};

TEST_P(KeepMineOverDeletesInEitherOrderTest, BringsTheDraftsBackLinked)
{
    const bool postFirst = GetParam();
    const QStringList drafts{QStringLiteral("d1"), QStringLiteral("d2")};
    makePostWithDrafts(drafts);
    tick();
    await(a.posts.saveEdit(QStringLiteral("p"), title(QStringLiteral("Post")), title(QStringLiteral("Retitled on A"))));
    for (const QString& id : drafts) {
        await(a.drafts.saveEdit(id, text(QStringLiteral("words of ") + id), text(QStringLiteral("edited ") + id)));
        store.deleteRow(QStringLiteral("drafts"), id);
    }
    store.deleteRow(QStringLiteral("posts"), QStringLiteral("p"));
    tick();
    a.sync();
    auto cards = openConflicts(a);
    ASSERT_EQ(cards.size(), 3u);
    std::stable_sort(cards.begin(), cards.end(), [postFirst](const SyncConflict& x, const SyncConflict& y) {
        const bool xPost = x.entityType == QLatin1String("posts");
        const bool yPost = y.entityType == QLatin1String("posts");
        return postFirst ? xPost && !yPost : yPost && !xPost;
    });
    for (const SyncConflict& card : cards)
        resolveOnA(card.id, true);
    expectPostBackWhole(a, QStringLiteral("Retitled on A"), drafts);
    for (const QString& id : drafts)
        EXPECT_EQ(await(a.drafts.getDraftById(id))->canonicalMarkdown, QStringLiteral("edited ") + id);
    EXPECT_EQ(setAsideRows(a), 0);
    syncBoth();
    expectPostBackWhole(b, QStringLiteral("Retitled on A"), drafts);
    for (const QString& id : drafts)
        EXPECT_EQ(store.row(QStringLiteral("drafts"), id)->value("post_id", Json()), Json("p")) << id.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Orders, KeepMineOverDeletesInEitherOrderTest, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "PostFirst" : "DraftsFirst"); });

// Only the choices that write: the other version of each kind of conflict.
struct StampCase {
    const char* name;
    bool pulled;
    bool keepMine;
    const char* expect;
};

class ConflictResolutionStampTest : public ConflictResolutionTwoDeviceTest,
                                    public ::testing::WithParamInterface<StampCase> {};

TEST_P(ConflictResolutionStampTest, NeverGoesBackBehindTheRow)
{
    const StampCase& c = GetParam();
    // B's clock runs an hour ahead of A's, so the rows A takes from B are stamped ahead of A's clock.
    clockB->advanceSeconds(3600);
    if (c.pulled)
        pullConflict(QStringLiteral("mine"), QStringLiteral("theirs"));
    else
        pageConflict(textOn(a), QStringLiteral("theirs"), QStringLiteral("mine"));
    const Instant before = draftOn(a)->updatedAt;
    ASSERT_GT(before, clockA->now());

    resolveOnA(syncConflictId(QStringLiteral("drafts"), draftId), c.keepMine);
    const Draft after = *draftOn(a);
    EXPECT_EQ(after.canonicalMarkdown, c.expect);
    EXPECT_EQ(after.syncStatus, "dirty");
    EXPECT_GT(after.updatedAt, before);
    syncBoth();
    EXPECT_EQ(textOn(b), c.expect);
    EXPECT_EQ(onBackend("canonical_markdown"), c.expect);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConflictResolutionStampTest,
    ::testing::Values(StampCase{"PullKeepMine", true, true, "mine"}, StampCase{"PageSaveKeepTheirs", false, false, "theirs"}),
    [](const ::testing::TestParamInfo<StampCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace corvanta
