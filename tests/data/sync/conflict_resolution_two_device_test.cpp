// Two devices on one account: a sync conflict kept on the first device is resolved after more
// was written to its row. A choice does what the card shows (the row as it stands against the
// other version) and takes nothing back that was written since, on either device or the backend.

#include "data/repos/draft_repo.h"
#include "data/sync/sync_conflict_resolver.h"
#include "data/sync/sync_pull_apply.h"
#include "support/fake_backend.h"
#include "support/fake_sync_store.h"
#include "support/second_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

namespace corvanta {
namespace {

using testing::await;

const QString kDraft = QStringLiteral("d");

class ConflictResolutionTwoDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        await(a.drafts.createDraft(QStringLiteral("loaded"), std::nullopt, std::nullopt, {.id = kDraft}));
        a.sync();
        b.sync();
        ASSERT_EQ(textOn(b), "loaded");
    }

    void tick()
    {
        // Steps further apart than the clocks of two devices may be.
        clockA->advanceSeconds(10);
        clockB->advanceSeconds(10);
    }
    static DraftsCompanion text(const QString& markdown)
    {
        DraftsCompanion c;
        c.canonicalMarkdown = markdown;
        return c;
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
    static QString instructionOn(testing::SecondDevice& device)
    {
        const auto draft = draftOn(device);
        return draft ? draft->polishInstruction.value_or(QStringLiteral("<null>")) : QStringLiteral("<none>");
    }
    QString onBackend(const char* key) const
    {
        const auto row = store.row(QStringLiteral("drafts"), kDraft);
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
        await(b.drafts.updateCanonicalMarkdown(theirs, kDraft));
        b.sync();
        tick();
        a.sync();
        tick();
        const auto outcome = await(a.drafts.saveEdit(kDraft, text(base), text(mine)));
        ASSERT_TRUE(outcome.conflict);
    }
    // A writes `mine` and has not pushed it when B writes `theirs` and syncs; A's pull of B's
    // row replaces the older local edit and keeps it as a conflict.
    void pullConflict(const QString& mine, const QString& theirs)
    {
        tick();
        await(a.drafts.updateCanonicalMarkdown(mine, kDraft));
        tick();
        await(b.drafts.updateCanonicalMarkdown(theirs, kDraft));
        b.sync();
        tick();
        PulledPage page;
        page.upserts[QStringLiteral("drafts")] = {*store.row(QStringLiteral("drafts"), kDraft)};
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

    testing::FakeBackend backend;
    testing::FakeSyncStore store{backend};
    std::shared_ptr<ManualClock> clockA = std::make_shared<ManualClock>(Instant::fromSeconds(1'800'000'000));
    std::shared_ptr<ManualClock> clockB = std::make_shared<ManualClock>(Instant::fromSeconds(1'800'000'000));
    testing::SecondDevice a{backend, clockA};
    testing::SecondDevice b{backend, clockB};
};

TEST_F(ConflictResolutionTwoDeviceTest, AResolutionAfterFurtherEditsTakesNothingBack)
{
    struct Case {
        const char* name;
        bool pulled; // the conflict came with a pull (else with a page's save)
        bool keepMine;
        const char* cardMine; // the card: the row as it stands against the other version
        const char* cardTheirs;
        const char* expect;
        // The words typed since that the choice replaced, kept as a card of their own.
        const char* keptAside;
    };
    // After the conflict, B set the instruction (pulled by A) and A typed on in its editor.
    const Case cases[] = {
        {"page save, keep mine", false, true, "mine and more", "theirs", "mine and more", nullptr},
        {"page save, keep theirs", false, false, "mine and more", "theirs", "theirs", "mine and more"},
        {"pull, keep mine", true, true, "mine", "theirs and more", "mine", "theirs and more"},
        {"pull, keep theirs", true, false, "mine", "theirs and more", "theirs and more", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        tick();
        await(a.drafts.updateCanonicalMarkdown(QStringLiteral("loaded"), kDraft));
        await(a.drafts.updatePolishInstruction(kDraft, std::nullopt));
        syncBoth();
        for (const auto& conflict : openConflicts(a))
            resolveOnA(conflict.id, false);

        if (c.pulled)
            pullConflict(QStringLiteral("mine"), QStringLiteral("theirs"));
        else
            pageConflict(QStringLiteral("loaded"), QStringLiteral("theirs"), QStringLiteral("mine"));
        syncBoth();
        tick();
        await(b.drafts.updatePolishInstruction(kDraft, QStringLiteral("bold")));
        b.sync();
        tick();
        a.sync();
        ASSERT_EQ(instructionOn(a), "bold");
        tick();
        const QString shown = textOn(a);
        await(a.drafts.saveEdit(kDraft, text(shown), text(shown + QStringLiteral(" and more"))));

        const auto cards = cardsOn(a);
        ASSERT_EQ(cards.size(), 1u);
        EXPECT_EQ(textIn(cards[0].localPayload), c.cardMine);
        EXPECT_EQ(textIn(cards[0].remotePayload), c.cardTheirs);

        resolveOnA(cards[0].id, c.keepMine);
        const auto left = cardsOn(a);
        if (c.keptAside) {
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(textIn(left[0].localPayload), c.expect);
            EXPECT_EQ(textIn(left[0].remotePayload), c.keptAside);
        } else {
            EXPECT_TRUE(left.empty());
        }
        EXPECT_EQ(textOn(a), c.expect);
        EXPECT_EQ(instructionOn(a), "bold");
        syncBoth();
        for (auto* device : {&a, &b}) {
            EXPECT_EQ(textOn(*device), c.expect);
            EXPECT_EQ(instructionOn(*device), "bold");
        }
        EXPECT_EQ(onBackend("canonical_markdown"), c.expect);
        EXPECT_EQ(onBackend("polish_instruction"), "bold");
        // Keeping the row as it stands drops the words kept aside and writes nothing.
        for (const auto& card : left)
            resolveOnA(card.id, true);
        EXPECT_EQ(textOn(a), c.expect);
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
        await(b.drafts.deleteDraftById(kDraft));
        tick();
        b.sync();
        tick();
        a.sync();
    } else {
        await(a.drafts.deleteDraftById(kDraft));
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
    EXPECT_FALSE(store.row(QStringLiteral("drafts"), kDraft));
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
        const char* rowText; // what the row holds after the second conflict
    };
    const Case cases[] = {
        {"then a page save", false, "mine 2"},
        {"then a pull", true, "theirs 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (const auto& conflict : openConflicts(a))
            resolveOnA(conflict.id, false);
        tick();
        await(a.drafts.updateCanonicalMarkdown(QStringLiteral("loaded"), kDraft));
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
        EXPECT_EQ(textIn(open[0].remotePayload), "theirs 1");
        EXPECT_EQ(textIn(open[1].remotePayload), "theirs 2");
        EXPECT_EQ(open[1].id, syncConflictId(QStringLiteral("drafts"), kDraft));
        EXPECT_NE(open[0].id, open[1].id);
        EXPECT_EQ(cardsOn(a).size(), 2u);

        // Keeping the older one's other version puts it in place; the newer stays open, and the
        // words it replaced (the row's, written after that card) are kept as a card of their own.
        resolveOnA(open[0].id, false);
        EXPECT_EQ(textOn(a), "theirs 1");
        const auto left = openConflicts(a);
        ASSERT_EQ(left.size(), 2u);
        EXPECT_EQ(left[0].id, open[1].id);
        EXPECT_EQ(textIn(left[1].localPayload), "theirs 1");
        EXPECT_EQ(textIn(left[1].remotePayload), c.rowText);
        syncBoth();
        EXPECT_EQ(textOn(b), "theirs 1");
        EXPECT_EQ(onBackend("canonical_markdown"), "theirs 1");
        resolveOnA(left[1].id, true);
        resolveOnA(open[1].id, true);
        for (const auto& conflict : openConflicts(a))
            resolveOnA(conflict.id, true);
    }
}

// Three open cards of one draft, made by a page's save, a pull and a page's save again, with the
// row moving on after each: resolved in every order, each card with either button.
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
    // The texts the user can still reach on A: the row's and those of every open card.
    std::set<QString> reachableOnA()
    {
        std::set<QString> texts{textOn(a)};
        for (const SyncConflict& card : cardsOn(a)) {
            for (const Json* side : {&card.localPayload, &card.remotePayload}) {
                if (const QString text = textIn(*side); text != QLatin1String("<absent>"))
                    texts.insert(text);
            }
        }
        return texts;
    }
};

TEST_P(SeveralCardsOfOneRowTest, EveryTextStaysReachableUntilItsCardDropsIt)
{
    const CardOrderCase& c = GetParam();
    pageConflict(QStringLiteral("loaded"), QStringLiteral("theirs 1"), QStringLiteral("mine 1"));
    syncBoth();
    pullConflict(QStringLiteral("mine 2"), QStringLiteral("theirs 2"));
    syncBoth();
    pageConflict(QStringLiteral("theirs 2"), QStringLiteral("theirs 3"), QStringLiteral("mine 3"));
    const std::vector<SyncConflict> cards = openConflicts(a);
    ASSERT_EQ(cards.size(), 3u);
    ASSERT_EQ(reachableOnA(), (std::set<QString>{"mine 3", "theirs 1", "mine 2", "theirs 3"}));

    for (std::size_t step = 0; step < 3; ++step) {
        const SyncConflict& card = cards[std::size_t(c.order[step])];
        const bool keepMine = c.keepMine[step];
        SCOPED_TRACE(::testing::Message() << "step " << step << ": " << (keepMine ? "keep mine" : "keep theirs")
                                        << " on card " << c.order[step] + 1);
        // A choice drops only what its card offered to drop: the other version when the row's
        // is kept, else the version the card was made over.
        const bool keepsHeld = keepMine == syncConflictRowHoldsLocal(card);
        const bool heldIsLocal = syncConflictRowHoldsLocal(card);
        const QString dropped = textIn(keepsHeld == heldIsLocal ? card.remotePayload : card.localPayload);
        const std::set<QString> before = reachableOnA();
        resolveOnA(card.id, keepMine);
        const std::set<QString> after = reachableOnA();
        for (const QString& text : before) {
            if (text != dropped) {
                EXPECT_TRUE(after.contains(text)) << text.toStdString() << " is gone";
            }
        }
    }
    const QString kept = textOn(a);
    syncBoth();
    EXPECT_EQ(textOn(a), kept);
    EXPECT_EQ(textOn(b), kept);
    EXPECT_EQ(onBackend("canonical_markdown"), kept);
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
    for (const QString& id : drafts) {
        const auto draft = await(a.drafts.getDraftById(id));
        EXPECT_EQ(draft->postId, QStringLiteral("p")) << id.toStdString();
        EXPECT_EQ(draft->syncStatus, repo::kDirty) << id.toStdString();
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

    resolveOnA(syncConflictId(QStringLiteral("drafts"), kDraft), c.keepMine);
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
