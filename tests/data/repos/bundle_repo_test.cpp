/*
 * Checks how a bundle repository stores, derives and changes its rows, using a SQL database and a
 * clock that the tests move by hand. The tests write through the repository, or seed rows around
 * it where they need a particular starting state, and then read the stored row back to compare
 * columns. Much of it turns on the post of a bundle, which can be given, be stored already, or be
 * found by going from a variant to its draft and on to that draft's post. The clock has to tick
 * before a write whose stamp is checked, or the new stamp would equal the old one.
 */
#include "data/repos/bundle_repo.h"
#include "repo_fixture.h"

using namespace corvanta;
using corvanta::testing::await;
using corvanta::testing::idsOf;
using corvanta::testing::Recorder;

namespace {

class BundleRepoTest : public corvanta::testing::RepoTest {
protected:
    // Built on the fixture's own database and clock, so rows seeded by the fixture are visible to
    // the repository and tick() moves the stamps it writes.
    BundleRepo repo{db.db(), clock};

    // Variant `variantId` of draft `draftId`, which belongs to `postId` (none: no post).
    void seedChain(const QString& variantId, const QString& draftId, std::optional<QString> postId)
    {
        // An existing draft is left as it is, so several variants can hang on one draft; a
        // different postId in a later call for that draft has no effect.
        if (!maybeRow<Draft>(draftId)) {
            DraftsCompanion draft = DraftsCompanion::insert(draftId);
            draft.postId = postId;
            seed(draft);
        }
        seed(VariantsCompanion::insert(variantId, draftId, QStringLiteral("x"), QStringLiteral("t")));
    }
    // Goes through the repository rather than seeding, so the post is worked out and the row is
    // stamped as in real use. By default there is neither a variant nor a post to take one from.
    QString create(QStringList variantIds = {}, std::optional<QString> postId = std::nullopt)
    {
        return await(repo.createBundle({.anchorRef = QStringLiteral("ref"),
            .anchorType = QStringLiteral("social"),
            .name = QStringLiteral("b"),
            .notes = QString(),
            .postId = postId,
            .relatedVariantIds = variantIds}));
    }
};

} // namespace

// Creation trims the name and the post id but stores the other texts with their spaces. Blank
// optional texts become null, while a null anchor type becomes an empty string.
TEST_F(BundleRepoTest, CreateTrimsTheNameAndKeepsOtherTextsUntrimmed)
{
    const QString id = await(repo.createBundle({.anchorRef = QStringLiteral("vid-1 "),
        .anchorType = QStringLiteral(" Social"),
        .name = QStringLiteral("  Launch  "),
        .notes = QStringLiteral(" note "),
        .postId = QStringLiteral(" post-1 "),
        .relatedVariantIds = QStringList{"v2", "v1", "v2"}}));
    const Bundle bundle = row<Bundle>(id);
    EXPECT_EQ(bundle.name, "Launch");
    EXPECT_EQ(bundle.anchorType, " Social");
    EXPECT_EQ(bundle.anchorRef, "vid-1 ");
    EXPECT_EQ(bundle.notes, " note ");
    EXPECT_EQ(bundle.postId, "post-1");
    EXPECT_EQ(bundle.canonicalDraftId, std::nullopt);
    // The list is stored as given, in order and with its duplicate; merging happens later, when
    // ids are added.
    EXPECT_EQ(bundle.relatedVariantIds, (QStringList{"v2", "v1", "v2"}));
    EXPECT_EQ(bundle.createdAt, clock->now());
    EXPECT_EQ(bundle.updatedAt, bundle.createdAt);
    EXPECT_EQ(bundle.syncStatus, "dirty");

    const QString blank = await(repo.createBundle({.anchorRef = QStringLiteral("  "),
        .anchorType = QString(),
        .name = QStringLiteral("n"),
        .notes = QStringLiteral("\n")}));
    EXPECT_EQ(row<Bundle>(blank).anchorRef, std::nullopt);
    EXPECT_EQ(row<Bundle>(blank).notes, std::nullopt);
    EXPECT_EQ(row<Bundle>(blank).anchorType, "");
    EXPECT_EQ(row<Bundle>(blank).postId, std::nullopt);
}

// A given post that is not blank wins. Otherwise the variants are tried in list order until one
// leads to a draft with a post that is not blank.
TEST_F(BundleRepoTest, CreateTakesThePostOfTheFirstVariantThatLeadsToOne)
{
    seedChain("no-post", "d0", std::nullopt);
    seedChain("blank-post", "d-blank", QStringLiteral("  "));
    seedChain("v-p", "d1", QStringLiteral(" P "));
    seedChain("v-q", "d2", QStringLiteral("Q"));
    // Seeded directly because seedChain would create the draft too; this variant has to point at a
    // draft that does not exist.
    seed(VariantsCompanion::insert(
        QStringLiteral("orphan"), QStringLiteral("gone"), QStringLiteral("x"), QStringLiteral("t")));

    struct Case {
        QStringList variants;
        std::optional<QString> postId;
        std::optional<QString> want;
    };
    // In the first case the given post is blank and counts as none. The empty id, the unknown id,
    // the orphan, the draft without a post and the draft with a blank post are passed over; " v-p
    // " matches once trimmed and its post " P " is stored as "P", so v-q is not reached. The
    // second case swaps the two usable variants and gets "Q", which shows that list order decides.
    const Case cases[] = {
        {{"", "missing", "orphan", "no-post", "blank-post", " v-p ", "v-q"}, QStringLiteral("   "),
            QStringLiteral("P")},
        {{"v-q", "v-p"}, std::nullopt, QStringLiteral("Q")},
        {{"v-q"}, QStringLiteral("given"), QStringLiteral("given")},
        {{"no-post", "missing"}, std::nullopt, std::nullopt},
        {{}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(row<Bundle>(create(c.variants, c.postId)).postId, c.want) << c.variants.join(',').toStdString();
}

// An update looks for the post in this order: the one given, the one stored, the canonical
// draft's, then that of the related variants. Three bundles are set up so that each source gets
// its turn.
TEST_F(BundleRepoTest, UpdateRewritesTheRowAndWorksOutItsPost)
{
    seedChain("v-p", "d-p", QStringLiteral("P"));
    // This draft has no variant, so "Q" can reach a bundle only by way of the canonical draft.
    DraftsCompanion q = DraftsCompanion::insert(QStringLiteral("d-q"));
    q.postId = QStringLiteral("Q");
    seed(q);

    const QString withPost = create({"v-p"}, QStringLiteral("stored"));
    const QString withoutPost = create({});
    // Creation already finds "P" here, so the column is emptied next; otherwise the later update
    // would just keep the stored post and prove nothing about the variants.
    const QString fromVariants = create({"v-p"});
    EXPECT_EQ(row<Bundle>(fromVariants).postId, "P");
    await(db->update(
        [] {
            BundlesCompanion c;
            // An assigned empty optional writes null to the column, while fields left unassigned
            // keep their stored value, so the variant list survives for the update to use.
            c.postId = std::optional<QString>();
            return c;
        }(),
        Where::eq(QStringLiteral("id"), fromVariants)));

    const Instant now = tick(7);
    await(repo.updateBundle(withPost,
        {.anchorRef = QStringLiteral(" vid-1 "),
            .anchorType = QStringLiteral("  "),
            .canonicalDraftId = QStringLiteral(" d-q "),
            .name = QStringLiteral(" Renamed "),
            .notes = QStringLiteral(" ")}));
    const Bundle updated = row<Bundle>(withPost);
    EXPECT_EQ(updated.name, "Renamed");
    // A blank anchor type falls back to "youtube" on update, unlike creation, which stored an
    // empty one.
    EXPECT_EQ(updated.anchorType, "youtube");
    // Update trims the anchor reference, where creation kept its trailing space.
    EXPECT_EQ(updated.anchorRef, "vid-1");
    EXPECT_EQ(updated.notes, std::nullopt);
    EXPECT_EQ(updated.canonicalDraftId, "d-q");
    EXPECT_EQ(updated.postId, "stored"); // no post given: the stored one is kept
    EXPECT_EQ(updated.relatedVariantIds, (QStringList{"v-p"}));
    EXPECT_EQ(updated.createdAt, at(0));
    EXPECT_EQ(updated.updatedAt, now);
    EXPECT_EQ(updated.syncStatus, "dirty");

    // Without a stored post the canonical draft decides, then the stored variants.
    await(repo.updateBundle(withoutPost,
        {.anchorType = QStringLiteral("social"),
            .canonicalDraftId = QStringLiteral("d-q"),
            .name = QStringLiteral("n")}));
    // This bundle lists no variants, so the canonical draft is the one place the post can come
    // from.
    EXPECT_EQ(row<Bundle>(withoutPost).postId, "Q");
    EXPECT_EQ(row<Bundle>(withoutPost).anchorType, "social");
    await(repo.updateBundle(fromVariants, {.name = QStringLiteral("n")}));
    EXPECT_EQ(row<Bundle>(fromVariants).postId, "P");
    // The canonical draft was not named in the call and ends up null.
    EXPECT_EQ(row<Bundle>(fromVariants).canonicalDraftId, std::nullopt);
    // A given post wins.
    await(repo.updateBundle(withPost,
        {.canonicalDraftId = QStringLiteral("d-q"), .name = QStringLiteral("n"), .postId = QStringLiteral(" R ")}));
    EXPECT_EQ(row<Bundle>(withPost).postId, "R");

    // An unknown id raises no error and inserts nothing: the count stays at the three bundles
    // created above.
    await(repo.updateBundle(QStringLiteral("ghost"), {.name = QStringLiteral("n")}));
    EXPECT_EQ(all<Bundle>().size(), 3u);
}

// Adding merges ids without duplicates and removing filters them out. An empty argument leaves the
// row alone, while a non-empty one stamps it even if the list stays the same.
TEST_F(BundleRepoTest, AddAndRemoveRelatedVariantIds)
{
    const QString id = create({"a", "b", "a"});

    // The clock moves first, so that a write would leave a stamp other than at(0).
    tick();
    await(repo.addRelatedVariantIds(id, {}));
    EXPECT_EQ(row<Bundle>(id).updatedAt, at(0)); // an empty list writes nothing

    Instant now = tick();
    await(repo.addRelatedVariantIds(id, {"c", "b", "c", "d"}));
    Bundle bundle = row<Bundle>(id);
    // Stored a, b, a plus c, b, c, d gives a, b, c, d: the duplicate already in the row is dropped
    // as well, and each id keeps the place where it first occurs.
    EXPECT_EQ(bundle.relatedVariantIds, (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(bundle.updatedAt, now);

    now = tick();
    await(repo.removeRelatedVariantIds(id, {"a", "d"}));
    EXPECT_EQ(row<Bundle>(id).relatedVariantIds, (QStringList{"b", "c"}));

    // Removing ids that are not listed still stamps the row.
    await(db->update(
        [] {
            // Marks the row clean, so that finding it dirty afterwards can only be the work of the
            // removal.
            BundlesCompanion c;
            c.syncStatus = QStringLiteral("clean");
            return c;
        }(),
        Where()));
    now = tick();
    await(repo.removeRelatedVariantIds(id, {"zzz"}));
    bundle = row<Bundle>(id);
    EXPECT_EQ(bundle.relatedVariantIds, (QStringList{"b", "c"}));
    EXPECT_EQ(bundle.updatedAt, now);
    EXPECT_EQ(bundle.syncStatus, "dirty");

    tick();
    await(repo.removeRelatedVariantIds(id, {}));
    // Still the stamp of the previous removal, although the clock has moved on since.
    EXPECT_EQ(row<Bundle>(id).updatedAt, now);

    // Unknown bundles: nothing happens.
    await(repo.addRelatedVariantIds(QStringLiteral("ghost"), {"x"}));
    await(repo.removeRelatedVariantIds(QStringLiteral("ghost"), {"x"}));
    EXPECT_EQ(all<Bundle>().size(), 1u);
}

TEST_F(BundleRepoTest, ConcurrentReadThenWriteCallsLoseNoUpdate)
{
    seedChain("v-p", "d-p", QStringLiteral("P"));
    const QString id = create({"x0"});

    // Issued together, not awaited one by one: each call reads and writes the bundle.
    auto add1 = repo.addRelatedVariantIds(id, {"x1"});
    // Brings in the variant that leads to post "P". The bundle was created without a post, so the
    // edit below can find one only if it sees this addition.
    auto add2 = repo.addRelatedVariantIds(id, {"x2", "v-p"});
    auto remove = repo.removeRelatedVariantIds(id, {"x0"});
    auto edit = repo.updateBundle(id, {.anchorType = QStringLiteral("social"), .name = QStringLiteral("edited")});
    auto add3 = repo.addRelatedVariantIds(id, {"x3"});
    // Awaited in the reverse of the order in which they were issued, so the result cannot depend
    // on who waits first.
    await(std::move(add3));
    await(std::move(edit));
    await(std::move(remove));
    await(std::move(add2));
    await(std::move(add1));

    const Bundle bundle = row<Bundle>(id);
    // The calls take effect in the order issued: x0; then x0, x1; then x0, x1, x2, v-p; without x0
    // that leaves x1, x2, v-p; and x3 goes last. A call working from an old copy of the list would
    // lose one of these steps.
    EXPECT_EQ(bundle.relatedVariantIds, (QStringList{"x1", "x2", "v-p", "x3"}));
    EXPECT_EQ(bundle.name, "edited");
    // The edit saw the list as the earlier calls left it.
    EXPECT_EQ(bundle.postId, "P");
}

// Unlike updateBundle, this setter neither trims the id nor works out a post; null clears the
// column.
TEST_F(BundleRepoTest, SetCanonicalDraftIdStoresTheIdAsGivenAndKeepsThePost)
{
    const QString id = create({}, QStringLiteral("post-1"));
    const Instant now = tick();
    await(repo.setCanonicalDraftId(id, QStringLiteral(" d1 ")));
    EXPECT_EQ(row<Bundle>(id).canonicalDraftId, " d1 ");
    EXPECT_EQ(row<Bundle>(id).updatedAt, now);
    await(repo.setCanonicalDraftId(id, std::nullopt));
    EXPECT_EQ(row<Bundle>(id).canonicalDraftId, std::nullopt);
    EXPECT_EQ(row<Bundle>(id).postId, "post-1");
}

TEST_F(BundleRepoTest, ReadsAndWatchesBundles)
{
    EXPECT_EQ(await(repo.getBundleById(QStringLiteral("nope"))), std::nullopt);
    const QString a = create();
    tick();
    const QString b = create();
    Recorder<std::vector<Bundle>> bundles(repo.watchBundles());
    // The newest stamp comes first: b was created after a.
    EXPECT_EQ(idsOf(bundles.waitFor(1)), (QStringList{b, a}));
    tick();
    await(repo.setCanonicalDraftId(a, QStringLiteral("d")));
    // Setting the draft stamps a, which moves it ahead of b and makes the running query deliver
    // again.
    EXPECT_EQ(idsOf(bundles.waitFor(2)), (QStringList{a, b}));
    EXPECT_EQ(await(repo.getBundleById(a)).value().canonicalDraftId, "d");

    // An empty text in the list column reads as an empty list.
    db.exec(QStringLiteral("UPDATE bundles SET related_variant_ids = '' WHERE id = ?"), {a});
    EXPECT_TRUE(row<Bundle>(a).relatedVariantIds.isEmpty());
}

// Deleting a bundle frees the source items that point at it and leaves a tombstone, but does not
// touch the variants it lists.
TEST_F(BundleRepoTest, DeleteDetachesSourceItemsAndWritesATombstone)
{
    seedChain("v1", "d1", QStringLiteral("P"));
    const QString id = create({"v1"});
    for (const char* itemId : {"item-1", "item-2"}) {
        SourceItemsCompanion item = SourceItemsCompanion::insert(itemId, QStringLiteral("note"));
        item.bundleId = id;
        item.category = QStringLiteral("private");
        // Neither clean nor dirty, to show that detaching overwrites whatever status is there.
        item.syncStatus = QStringLiteral("local");
        item.title = QStringLiteral("kept");
        seed(item);
    }
    // Belongs to another bundle and has to keep its link.
    SourceItemsCompanion other = SourceItemsCompanion::insert(QStringLiteral("other"), QStringLiteral("note"));
    other.bundleId = QStringLiteral("other-bundle");
    seed(other);

    const Instant now = tick(4);
    await(repo.deleteBundle(id));

    EXPECT_FALSE(maybeRow<Bundle>(id).has_value());
    const auto stones = tombstones();
    ASSERT_EQ(stones.size(), 1u);
    // The tombstone key is the entity type and the id joined by a colon.
    EXPECT_EQ(stones[0].id, "bundles:" + id);
    EXPECT_EQ(stones[0].entityType, "bundles");
    EXPECT_EQ(stones[0].createdAt, now);
    for (const char* itemId : {"item-1", "item-2"}) {
        const SourceItem item = row<SourceItem>(itemId);
        EXPECT_EQ(item.bundleId, std::nullopt);
        EXPECT_EQ(item.syncStatus, "dirty"); // whatever it was before
        EXPECT_EQ(item.updatedAt, now);
        EXPECT_EQ(item.title, "kept");
    }
    EXPECT_EQ(row<SourceItem>("other").bundleId, "other-bundle");
    EXPECT_TRUE(maybeRow<Variant>("v1").has_value());

    await(repo.deleteBundle(QStringLiteral("ghost")));
    // A bundle that does not exist still gets a tombstone, so the count goes from one to two.
    EXPECT_EQ(tombstones().size(), 2u);
}
