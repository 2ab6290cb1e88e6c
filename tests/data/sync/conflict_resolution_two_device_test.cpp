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
        clockA->advanceSeconds(1);
        clockB->advanceSeconds(1);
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
    };
    // After the conflict, B set the instruction (pulled by A) and A typed on in its editor.
    const Case cases[] = {
        {"page save, keep mine", false, true, "mine and more", "theirs", "mine and more"},
        {"page save, keep theirs", false, false, "mine and more", "theirs", "theirs"},
        {"pull, keep mine", true, true, "mine", "theirs and more", "mine"},
        {"pull, keep theirs", true, false, "mine", "theirs and more", "theirs and more"},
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
        EXPECT_TRUE(openConflicts(a).empty());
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
    };
    const Case cases[] = {
        {"then a page save", false},
        {"then a pull", true},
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

        // Keeping the older one's other version puts it in place; the newer stays open.
        resolveOnA(open[0].id, false);
        EXPECT_EQ(textOn(a), "theirs 1");
        ASSERT_EQ(openConflicts(a).size(), 1u);
        EXPECT_EQ(openConflicts(a)[0].id, open[1].id);
        syncBoth();
        EXPECT_EQ(textOn(b), "theirs 1");
        EXPECT_EQ(onBackend("canonical_markdown"), "theirs 1");
        resolveOnA(open[1].id, true);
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
