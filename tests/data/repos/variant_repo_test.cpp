/*
 * Exercises the storage of variant rows end to end: creating, replacing, editing and deleting
 * them, and what a delete does to the rows that point at a variant. Each test makes its
 * asynchronous repository call through await, then reads the stored rows back to compare whole
 * outcomes. The repository shares the fixture's clock, so stamps are checked for exact equality,
 * and tests call tick between writes wherever order or a changed stamp matters.
 */
#include "data/repos/variant_repo.h"
#include "repo_fixture.h"

using namespace corvanta;
using corvanta::testing::await;
using corvanta::testing::idsOf;
using corvanta::testing::Recorder;

namespace {

class VariantRepoTest : public corvanta::testing::RepoTest {
protected:
    // Built from the fixture's own members, which exist by then because the base class is
    // constructed first. GoogleTest makes a new fixture object for each test, so no repository is
    // carried from one test to the next.
    VariantRepo repo{db.db(), clock};
};

} // namespace

TEST_F(VariantRepoTest, CreateStoresTheRowAsGiven)
{
    const QString id =
        await(repo.createVariant(QStringLiteral("  spaced body \n"), QStringLiteral("d1"), QStringLiteral("LinkedIn")));
    // No id was passed, so the repository had to make one; the hyphen is the only thing checked
    // about its shape.
    EXPECT_TRUE(id.contains(QLatin1Char('-')));
    const Variant variant = row<Variant>(id);
    EXPECT_EQ(variant.body, "  spaced body \n");
    EXPECT_EQ(variant.draftId, "d1");
    EXPECT_EQ(variant.platform, "LinkedIn");
    EXPECT_EQ(variant.createdAt, clock->now());
    EXPECT_EQ(variant.updatedAt, variant.createdAt);
    EXPECT_EQ(variant.syncStatus, "dirty");

    // Two of the same platform for one draft, and an empty body, are fine.
    const QString same = await(repo.createVariant(QString(), QStringLiteral("d1"), QStringLiteral("LinkedIn")));
    EXPECT_NE(same, id);
    EXPECT_EQ(row<Variant>(same).body, "");
    EXPECT_EQ(await(repo.getVariantsForDraft(QStringLiteral("d1"))).size(), 2u);
}

TEST_F(VariantRepoTest, CreateWithAnExistingIdReplacesItAndMovesItLast)
{
    await(repo.createVariant(
        QStringLiteral("one"), QStringLiteral("d1"), QStringLiteral("x"), QStringLiteral("backend-1")));
    // Without this step both rows would carry the same creation time, and the order expected below
    // would not follow from the stamps.
    tick();
    const QString second =
        await(repo.createVariant(QStringLiteral("two"), QStringLiteral("d1"), QStringLiteral("reddit")));
    EXPECT_EQ(idsOf(await(repo.getVariantsForDraft(QStringLiteral("d1")))), (QStringList{"backend-1", second}));

    const Instant replaced = tick();
    EXPECT_EQ(await(repo.createVariant(
                  QStringLiteral("again"), QStringLiteral("d1"), QStringLiteral("x"), QStringLiteral("backend-1"))),
        "backend-1");
    const Variant variant = row<Variant>("backend-1");
    EXPECT_EQ(variant.body, "again");
    // The replacement takes a new creation time instead of keeping the old one, which is why
    // backend-1 moves from first to last in the draft's list.
    EXPECT_EQ(variant.createdAt, replaced);
    EXPECT_EQ(idsOf(await(repo.getVariantsForDraft(QStringLiteral("d1")))), (QStringList{second, "backend-1"}));
    EXPECT_EQ(all<Variant>().size(), 2u);
}

// A variant stored whole under the id of one the account holds replaces that version: it is
// stamped after it, also when the clock is behind that stamp.
TEST_F(VariantRepoTest, ReplacingAVersionTheAccountHoldsStampsAfterIt)
{
    struct Case {
        const char* name;
        // With the stamps as offsets from now, the cases follow one pattern: a held stamp ahead of
        // the clock is passed by one second (3600 gives 3601), while one at or before now gives
        // now itself (0 and -1 both give 0).
        std::int64_t heldAt; // the held version's stamp, seconds from now
        bool generated; // stored as a generated text over the held one, else as a created one
        std::int64_t expectAt;
    };
    const Case cases[] = {
        {"created, held an hour ahead", 3600, false, 3601},
        {"generated, held an hour ahead", 3600, true, 3601},
        {"created, held in this second", 0, false, 0},
        {"created, held a second before", -1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name doubles as the row id, so each case works on a row of its own although all
        // of them share one database.
        const QString id = QString::fromLatin1(c.name);
        const Instant now = tick(10);
        VariantsCompanion held =
            VariantsCompanion::insert(id, QStringLiteral("d1"), QStringLiteral("x"), QStringLiteral("held"));
        held.updatedAt = now.plusSeconds(c.heldAt);
        seed(held);
        // The generated path is also handed the held text, matching the seeded body, and must
        // return the same id: the new text lands on that row and not under another id.
        if (c.generated)
            EXPECT_EQ(await(repo.storeGenerated(QStringLiteral("new"), QStringLiteral("d1"), QStringLiteral("x"), id,
                          QStringLiteral("held"))),
                id);
        else
            await(repo.createVariant(QStringLiteral("new"), QStringLiteral("d1"), QStringLiteral("x"), id));
        const Variant after = row<Variant>(id);
        EXPECT_EQ(after.body, "new");
        EXPECT_EQ(after.syncStatus, "dirty");
        EXPECT_EQ(after.updatedAt, now.plusSeconds(c.expectAt));
    }
}

TEST_F(VariantRepoTest, BodyUpdatesKeepTheDraftOrderButLeadTheOverallList)
{
    const QString a = await(repo.createVariant(QStringLiteral("a"), QStringLiteral("d1"), QStringLiteral("x")));
    tick();
    const QString b = await(repo.createVariant(QStringLiteral("b"), QStringLiteral("d1"), QStringLiteral("reddit")));
    tick();
    const QString other = await(repo.createVariant(QStringLiteral("c"), QStringLiteral("d2"), QStringLiteral("x")));

    Recorder<std::vector<Variant>> ofDraft(repo.watchVariantsForDraft(QStringLiteral("d1")));
    Recorder<std::vector<Variant>> overall(repo.watchAllVariants());
    // Waiting for the first list before editing pins down the starting order, so the second
    // emission can be read as the effect of the edit.
    EXPECT_EQ(idsOf(ofDraft.waitFor(1)), (QStringList{a, b}));
    EXPECT_EQ(idsOf(overall.waitFor(1)), (QStringList{other, b, a}));

    const Instant now = tick();
    await(repo.updateVariantBody(QStringLiteral(" edited "), a));
    EXPECT_EQ(idsOf(ofDraft.waitFor(2)), (QStringList{a, b}));
    // The overall list puts the latest update first, so editing the oldest row turns other, b, a
    // into a, other, b. The draft's list goes by creation and stays a, b.
    EXPECT_EQ(idsOf(overall.waitFor(2)), (QStringList{a, other, b}));
    const Variant variant = row<Variant>(a);
    EXPECT_EQ(variant.body, " edited ");
    EXPECT_EQ(variant.updatedAt, now);
    EXPECT_EQ(variant.createdAt, at(0));
    EXPECT_EQ(variant.platform, "x");

    // Updating an unknown id must neither fail nor insert a row, so the count stays at three.
    await(repo.updateVariantBody(QStringLiteral("lost"), QStringLiteral("nope")));
    EXPECT_EQ(all<Variant>().size(), 3u);
    EXPECT_EQ(await(repo.getVariantById(QStringLiteral("nope"))), std::nullopt);
    EXPECT_EQ(await(repo.getVariantById(b)).value().body, "b");
}

TEST_F(VariantRepoTest, DeleteUnlinksLogsAndQueueAndPrunesOnlyBundlesThatListIt)
{
    const QString doomed = await(repo.createVariant(QStringLiteral("t"), QStringLiteral("d1"), QStringLiteral("x")));
    const QString kept = await(repo.createVariant(QStringLiteral("t"), QStringLiteral("d1"), QStringLiteral("reddit")));
    PublishLogsCompanion log =
        PublishLogsCompanion::insert(QStringLiteral("log"), QStringLiteral("x"), QStringLiteral("assisted"));
    log.variantId = doomed;
    log.status = QStringLiteral("posted");
    seed(log);
    ScheduledPostsCompanion entry =
        ScheduledPostsCompanion::insert(QStringLiteral("queued"), QStringLiteral("x"), QStringLiteral("t"), at(60));
    entry.variantId = doomed;
    seed(entry);
    BundlesCompanion listing = BundlesCompanion::insert(QStringLiteral("listing"), QStringLiteral("b"));
    // The kept id is listed twice on purpose: pruning must drop just the deleted id, leaving kept,
    // kept, without merging duplicates or changing the order.
    listing.relatedVariantIds = QStringList{kept, doomed, kept};
    listing.canonicalDraftId = QStringLiteral("d1");
    seed(listing);
    // This bundle does not list the deleted variant and serves as the control for the checks at
    // the end.
    BundlesCompanion other = BundlesCompanion::insert(QStringLiteral("other"), QStringLiteral("b"));
    other.relatedVariantIds = QStringList{kept};
    seed(other);

    const Instant now = tick(20);
    await(repo.deleteVariantById(doomed));

    EXPECT_EQ(idsOf(all<Variant>()), (QStringList{kept}));
    const auto stones = tombstones();
    // One tombstone in total: the log, queue entry and bundles are edited, not deleted, so they
    // leave none. The assertion also stops the test before an empty list is indexed.
    ASSERT_EQ(stones.size(), 1u);
    EXPECT_EQ(stones[0].id, "variants:" + doomed);
    EXPECT_EQ(stones[0].createdAt, now);

    const PublishLog unlinkedLog = row<PublishLog>("log");
    EXPECT_EQ(unlinkedLog.variantId, std::nullopt);
    // Losing its variant does not change what the log records: the status stays posted, and the
    // row is marked dirty with a new stamp because its link changed.
    EXPECT_EQ(unlinkedLog.status, "posted");
    EXPECT_EQ(unlinkedLog.syncStatus, "dirty");
    EXPECT_EQ(unlinkedLog.updatedAt, now);
    const ScheduledPost unlinkedEntry = row<ScheduledPost>("queued");
    EXPECT_EQ(unlinkedEntry.variantId, std::nullopt);
    EXPECT_EQ(unlinkedEntry.status, "queued");
    EXPECT_EQ(unlinkedEntry.syncStatus, "dirty");

    const Bundle pruned = row<Bundle>("listing");
    EXPECT_EQ(pruned.relatedVariantIds, (QStringList{kept, kept}));
    EXPECT_EQ(pruned.canonicalDraftId, "d1"); // a variant delete leaves the canonical draft
    EXPECT_EQ(pruned.updatedAt, now);
    EXPECT_EQ(pruned.syncStatus, "dirty");
    // The seeded stamp and clean status must both survive, which shows that the delete did not
    // rewrite a bundle it had nothing to remove from.
    EXPECT_EQ(row<Bundle>("other").updatedAt, at(-100));
    EXPECT_EQ(row<Bundle>("other").syncStatus, "clean");
}

TEST_F(VariantRepoTest, DeletingAnUnknownIdStillWritesItsTombstone)
{
    await(repo.deleteVariantById(QStringLiteral("ghost")));
    const Instant later = tick(3);
    await(repo.deleteVariantById(QStringLiteral("ghost")));
    const auto stones = tombstones();
    // The tombstone's id is built from the entity type and row id, so a repeated delete lands on
    // the same row and moves its stamp to the later time instead of adding a second.
    ASSERT_EQ(stones.size(), 1u);
    EXPECT_EQ(stones[0].id, "variants:ghost");
    EXPECT_EQ(stones[0].entityType, "variants");
    EXPECT_EQ(stones[0].entityId, "ghost");
    EXPECT_EQ(stones[0].createdAt, later);
}
