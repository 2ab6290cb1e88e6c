/*
 * Checks how a draft repository stores, lists, updates and deletes drafts, and what a deletion
 * does to the rows that refer to the draft. Rows of other tables are seeded around the repository,
 * which leaves them clean with an old stamp, so that a changed status or stamp shows which rows a
 * call has written. The watching tests count deliveries: they take the first result before
 * writing, and the next one is then the effect of the write. Lists are ordered by last update, so
 * the clock ticks between writes whose order matters.
 */
#include "data/repos/draft_repo.h"
#include "data/repos/post_repo.h"
#include "repo_fixture.h"

using namespace corvanta;
using corvanta::testing::await;
using corvanta::testing::idsOf;
using corvanta::testing::Recorder;

namespace {

class DraftRepoTest : public corvanta::testing::RepoTest {
protected:
    DraftRepo repo{db.db(), clock};

    // Stamps the draft with the clock's current time, so callers tick between two calls when the
    // order of the drafts matters.
    QString create(const QString& postId, const QString& text = QStringLiteral("text"))
    {
        return await(repo.createDraft(text, std::nullopt, postId));
    }
    // The body is made from the id, so each variant has its own text.
    void seedVariant(const QString& id, const QString& draftId)
    {
        seed(VariantsCompanion::insert(id, draftId, QStringLiteral("x"), QStringLiteral("body ") + id));
    }
    // Has a post of its own, so that a test can show it surviving when the links to a draft are
    // cleared.
    void seedBundle(const QString& id, QStringList variantIds, std::optional<QString> canonicalDraftId = std::nullopt)
    {
        BundlesCompanion bundle = BundlesCompanion::insert(id, QStringLiteral("bundle ") + id);
        bundle.relatedVariantIds = variantIds;
        bundle.canonicalDraftId = canonicalDraftId;
        bundle.postId = QStringLiteral("post");
        seed(bundle);
    }
    // Filled with a status, a post and a url, which have to outlive the variant the log points at.
    void seedLog(const QString& id, const QString& variantId)
    {
        PublishLogsCompanion log = PublishLogsCompanion::insert(id, QStringLiteral("x"), QStringLiteral("assisted"));
        log.variantId = variantId;
        log.postId = QStringLiteral("post");
        log.status = QStringLiteral("posted");
        log.externalUrl = QStringLiteral("https://x.test/1");
        seed(log);
    }
    void seedQueued(const QString& id, const QString& variantId)
    {
        ScheduledPostsCompanion entry =
            ScheduledPostsCompanion::insert(id, QStringLiteral("x"), QStringLiteral("queued text"), at(3600));
        entry.variantId = variantId;
        entry.postId = QStringLiteral("post");
        seed(entry);
    }
};

} // namespace

// The draft's main texts, its post id and the tone values are stored untouched. The polish
// instruction is trimmed with blank becoming null, and the excluded ids are trimmed, freed of
// blanks and merged.
TEST_F(DraftRepoTest, CreateStoresTextsAsGivenAndNormalisesPolishSettings)
{
    const QString id = await(
        repo.createDraft(QStringLiteral("\n  # Title  \n\n"), QStringLiteral(" Custom "), QStringLiteral(" post-1 "),
            {.intent = QStringLiteral("guide"),
                .tone = 1.5,
                .punchiness = 0.2,
                .confidence = -1.0,
                .emojiLevel = QStringLiteral(" LOTS"),
                .audience = QStringLiteral(" devs "),
                .polishInstruction = QStringLiteral("  "),
                .polishExcludedSourceIds = QStringList{"s1", " s1 ", "", "   ", "s2 "}}));
    const Draft draft = row<Draft>(id);
    EXPECT_EQ(draft.canonicalMarkdown, "\n  # Title  \n\n");
    EXPECT_EQ(draft.contentType, " Custom ");
    EXPECT_EQ(draft.postId, " post-1 ");
    EXPECT_EQ(draft.intent, "guide");
    // Values above 1 and below 0 are stored as they are; nothing is clamped.
    EXPECT_EQ(draft.tone, 1.5);
    EXPECT_EQ(draft.punchiness, 0.2);
    EXPECT_EQ(draft.confidence, -1.0);
    EXPECT_EQ(draft.emojiLevel, " LOTS");
    EXPECT_EQ(draft.audience, " devs ");
    EXPECT_EQ(draft.polishInstruction, std::nullopt);
    // "s1" is taken, " s1 " is the same once trimmed, the two blank entries are dropped, and "s2 "
    // becomes "s2".
    EXPECT_EQ(draft.polishExcludedSourceIds, (QStringList{"s1", "s2"}));
    EXPECT_EQ(draft.createdAt, clock->now());
    EXPECT_EQ(draft.updatedAt, draft.createdAt);
    EXPECT_EQ(draft.syncStatus, "dirty");

    const QString plain = await(repo.createDraft(QString(), std::nullopt, std::nullopt));
    // A null text is stored as an empty one, while a null post stays null.
    EXPECT_EQ(row<Draft>(plain).canonicalMarkdown, "");
    EXPECT_TRUE(row<Draft>(plain).polishExcludedSourceIds.isEmpty());
    EXPECT_EQ(row<Draft>(plain).postId, std::nullopt);
}

// Creating with an id that exists is a full replacement: settings absent from the second call are
// cleared and not carried over.
TEST_F(DraftRepoTest, CreateWithAnExistingIdReplacesTheWholeRowButKeepsItsVariants)
{
    await(repo.createDraft(QStringLiteral("first"), QStringLiteral("post"), QStringLiteral("post-1"),
        {.id = QStringLiteral("backend-1"),
            .tone = 0.4,
            .audience = QStringLiteral("devs"),
            .polishInstruction = QStringLiteral("shorter")}));
    // Seeded between the two calls, so that a replacement which also removed the draft's variants
    // would show.
    seedVariant("v1", "backend-1");
    const Instant later = tick(60);

    const QString id = await(repo.createDraft(
        QStringLiteral("second"), std::nullopt, QStringLiteral("post-1"), {.id = QStringLiteral("backend-1")}));
    EXPECT_EQ(id, "backend-1");
    const Draft draft = row<Draft>(id);
    EXPECT_EQ(draft.canonicalMarkdown, "second");
    // Even the creation time is that of the second call, so nothing of the first row is left.
    EXPECT_EQ(draft.createdAt, later);
    EXPECT_EQ(draft.contentType, std::nullopt);
    EXPECT_EQ(draft.tone, std::nullopt);
    EXPECT_EQ(draft.audience, std::nullopt);
    EXPECT_EQ(draft.polishInstruction, std::nullopt);
    EXPECT_EQ(all<Draft>().size(), 1u);
    EXPECT_TRUE(maybeRow<Variant>("v1").has_value());
}

// The new draft takes its text from the variant and its post, type and intent from the call; from
// the variant's own draft it takes only the polish instruction and the excluded sources.
TEST_F(DraftRepoTest, CreateFromVariantTakesThePolishSettingsOfItsDraft)
{
    await(repo.createDraft(QStringLiteral("source"), std::nullopt, QStringLiteral("post-1"),
        {.id = QStringLiteral("d1"),
            .tone = 0.9,
            .emojiLevel = QStringLiteral("high"),
            .polishInstruction = QStringLiteral("keep it short"),
            .polishExcludedSourceIds = QStringList{"s1", "s2"}}));
    // Built in memory and not stored: the body comes from this object, and only the draft it names
    // is looked up.
    const Variant variant{QStringLiteral("v1"), QStringLiteral("d1"), QStringLiteral("linkedin"),
        QStringLiteral("variant body"), at(0), at(0), QStringLiteral("clean")};

    tick();
    const QString id = await(repo.createDraftFromVariant(variant,
        {.postId = QStringLiteral("post-2"),
            .contentType = QStringLiteral("coding_guide"),
            .intent = QStringLiteral("guide")}));
    // A new draft is created; the source draft is not overwritten.
    EXPECT_NE(id, "d1");
    const Draft draft = row<Draft>(id);
    EXPECT_EQ(draft.canonicalMarkdown, "variant body");
    EXPECT_EQ(draft.postId, "post-2");
    EXPECT_EQ(draft.contentType, "coding_guide");
    EXPECT_EQ(draft.intent, "guide");
    EXPECT_EQ(draft.audience, std::nullopt);
    EXPECT_EQ(draft.polishInstruction, "keep it short");
    EXPECT_EQ(draft.polishExcludedSourceIds, (QStringList{"s1", "s2"}));
    // The source draft has a tone of 0.9 and a high emoji level, and neither is copied.
    EXPECT_EQ(draft.tone, std::nullopt);
    EXPECT_EQ(draft.emojiLevel, std::nullopt);

    // The variant's draft is gone: no polish settings to copy.
    const Variant orphan{QStringLiteral("v2"), QStringLiteral("gone"), QStringLiteral("x"), QStringLiteral("orphan"),
        at(0), at(0), QStringLiteral("clean")};
    // Leaves out the options as well. A draft that cannot be found is no error and simply
    // contributes nothing.
    const Draft fromOrphan = row<Draft>(await(repo.createDraftFromVariant(orphan)));
    EXPECT_EQ(fromOrphan.canonicalMarkdown, "orphan");
    EXPECT_EQ(fromOrphan.polishInstruction, std::nullopt);
    EXPECT_TRUE(fromOrphan.polishExcludedSourceIds.isEmpty());
}

// A post id is trimmed before filtering, and a blank or null one means no filter at all.
TEST_F(DraftRepoTest, LatestAndRecentDraftsFollowTheTrimmedPostId)
{
    const QString a1 = create("a");
    tick();
    const QString b1 = create("b");
    tick();
    const QString a2 = create("a");
    tick();
    // Edits the oldest draft, which makes it the most recent one: what counts is the last update
    // and not the creation.
    await(repo.updateCanonicalMarkdown(QStringLiteral("edited"), a1));

    EXPECT_EQ(await(repo.getLatestDraft(QStringLiteral("  a "))).value().id, a1);
    EXPECT_EQ(await(repo.getLatestDraft(QStringLiteral("b"))).value().id, b1);
    // Blank, so drafts of both posts are considered; a1 wins by its edit.
    EXPECT_EQ(await(repo.getLatestDraft(QStringLiteral("   "))).value().id, a1);
    EXPECT_EQ(await(repo.getLatestDraft(std::nullopt)).value().id, a1);
    // An id that matches nothing gives no draft and does not fall back to the unfiltered result.
    EXPECT_EQ(await(repo.getLatestDraft(QStringLiteral("none"))), std::nullopt);

    Recorder<std::vector<Draft>> ofA(repo.watchRecentDrafts(QStringLiteral(" a")));
    EXPECT_EQ(idsOf(ofA.waitFor(1)), (QStringList{a1, a2}));
    Recorder<std::vector<Draft>> everything(repo.watchAllDrafts());
    // a1 leads by its edit, then come a2 and b1 by their creation.
    EXPECT_EQ(idsOf(everything.waitFor(1)), (QStringList{a1, a2, b1}));

    // A new draft of another post wakes the filtered list too, with the same result.
    tick();
    create("b");
    EXPECT_EQ(everything.waitFor(2).size(), 4u);
    // Queries are rerun on a change to the table, not to the matching rows, so a second delivery
    // arrives here even though post a gained nothing.
    EXPECT_EQ(idsOf(ofA.waitFor(2)), (QStringList{a1, a2}));
}

// Watched lists stop at 50 drafts and the one-time list at 24, in both cases keeping the newest.
TEST_F(DraftRepoTest, RecentListsAreCapped)
{
    QStringList ids;
    for (int i = 0; i < 60; ++i) {
        // Prepending keeps ids newest first, the order the lists use, so the expected results are
        // plain slices from the front.
        ids.prepend(create("p"));
        tick();
    }
    Recorder<std::vector<Draft>> recent(repo.watchRecentDrafts(QStringLiteral("p")));
    // Of the 60 drafts, the 10 created first fall off the end.
    EXPECT_EQ(idsOf(recent.waitFor(1)), ids.mid(0, 50));
    Recorder<std::vector<Draft>> unfiltered(repo.watchRecentDrafts());
    EXPECT_EQ(unfiltered.waitFor(1).size(), 50u);
    EXPECT_EQ(idsOf(await(repo.listRecentDrafts())), ids.mid(0, 24));
}

// A watch can begin before the draft exists and carries on through its creation and deletion.
TEST_F(DraftRepoTest, WatchByIdFollowsTheDraft)
{
    Recorder<std::optional<Draft>> watched(repo.watchDraftById(QStringLiteral("d1")));
    // The first result says that there is no such draft yet; taking it here makes the next
    // delivery that of the creation.
    EXPECT_EQ(watched.waitFor(1), std::nullopt);
    await(repo.createDraft(QStringLiteral("hello"), std::nullopt, std::nullopt, {.id = QStringLiteral("d1")}));
    EXPECT_EQ(watched.waitFor(2).value().canonicalMarkdown, "hello");
    await(repo.deleteDraftById(QStringLiteral("d1")));
    EXPECT_EQ(watched.waitFor(3), std::nullopt);
}

// Each setter changes its own column, updatedAt and the sync status, and leaves the rest of the
// row alone.
TEST_F(DraftRepoTest, UpdatesWriteOneColumnAndStamp)
{
    const QString id = await(repo.createDraft(QStringLiteral("old"), QStringLiteral("post"), QStringLiteral("p"),
        {.polishInstruction = QStringLiteral("x"), .polishExcludedSourceIds = QStringList{"s1"}}));
    const Instant created = clock->now();

    Instant now = tick();
    await(repo.updateCanonicalMarkdown(QStringLiteral("  new text  "), id));
    Draft draft = row<Draft>(id);
    // The text keeps its spaces, unlike the polish instruction further down.
    EXPECT_EQ(draft.canonicalMarkdown, "  new text  ");
    EXPECT_EQ(draft.polishInstruction, "x");
    EXPECT_EQ(draft.updatedAt, now);
    EXPECT_EQ(draft.createdAt, created);

    // One tick serves the next three writes, so they all carry this stamp.
    now = tick();
    await(repo.updatePolishInstruction(id, QStringLiteral("  tighter ")));
    EXPECT_EQ(row<Draft>(id).polishInstruction, "tighter");
    // Null clears the instruction.
    await(repo.updatePolishInstruction(id, std::nullopt));
    EXPECT_EQ(row<Draft>(id).polishInstruction, std::nullopt);
    await(repo.updatePolishExcludedSourceIds(id, {" b ", "a", "b", ""}));
    draft = row<Draft>(id);
    // " b " is trimmed to "b" and stays first, the later "b" is a duplicate, and the empty entry
    // is dropped.
    EXPECT_EQ(draft.polishExcludedSourceIds, (QStringList{"b", "a"}));
    EXPECT_EQ(draft.canonicalMarkdown, "  new text  ");
    EXPECT_EQ(draft.updatedAt, now);
    EXPECT_EQ(draft.syncStatus, "dirty");

    // Unknown ids change nothing and are not errors.
    await(repo.updateCanonicalMarkdown(QStringLiteral("lost"), QStringLiteral("nope")));
    // The draft id is matched exactly here: with a space in front it finds no row, whereas the
    // post id of the lists is trimmed.
    await(repo.updateCanonicalMarkdown(QStringLiteral("lost"), QStringLiteral(" ") + id));
    EXPECT_EQ(all<Draft>().size(), 1u);
    EXPECT_EQ(row<Draft>(id).canonicalMarkdown, "  new text  ");
}

// Deleting a draft removes its variants as well, unlinks whatever pointed at them and leaves
// tombstones, in one transaction and with one stamp. Draft d2 and its rows are the control group
// that has to stay as it was.
TEST_F(DraftRepoTest, DeleteCascadesToVariantsLinksBundlesAndTombstones)
{
    create("post"); // an unrelated draft
    await(
        repo.createDraft(QStringLiteral("doomed"), std::nullopt, QStringLiteral("post"), {.id = QStringLiteral("d1")}));
    await(repo.createDraft(QStringLiteral("kept"), std::nullopt, QStringLiteral("post"), {.id = QStringLiteral("d2")}));
    seedVariant("v1", "d1");
    seedVariant("v2", "d1");
    seedVariant("v3", "d2");
    seedLog("log-v1", "v1");
    seedLog("log-v2", "v2");
    seedLog("log-v3", "v3");
    seedQueued("queue-v1", "v1");
    seedQueued("queue-v3", "v3");
    // Lists v1 twice with the surviving v3 in between, so removal has to catch each occurrence and
    // not just the first.
    seedBundle("lists-both", {"v1", "v3", "v2", "v1"});
    // Refers to the doomed draft without listing any of its variants, so it is reached through the
    // canonical draft alone.
    seedBundle("canonical-only", {"v3"}, QStringLiteral("d1"));
    seedBundle("untouched", {"v3"}, QStringLiteral("d2"));
    // An older tombstone under the key that the deletion will write, to show that the key may
    // already be taken.
    await(db->upsert(tombstoneFor(QStringLiteral("variants"), QStringLiteral("v1"), at(-500))));

    Recorder<std::vector<Bundle>> bundles(db->watch<Bundle>());
    // The initial result has to be taken before the delete, so that the second one belongs to the
    // cascade.
    bundles.waitFor(1);
    const Instant now = tick(90);
    await(repo.deleteDraftById(QStringLiteral("d1")));
    // One committed change for the whole cascade.
    bundles.waitFor(2);

    // Tombstones for the draft and both variants, one time stamp, the older one overwritten.
    const auto stones = tombstones();
    // Three and not four: the older tombstone of v1 was replaced. The unrelated draft and d2 have
    // none.
    ASSERT_EQ(stones.size(), 3u);
    EXPECT_EQ(idsOf(stones), (QStringList{"drafts:d1", "variants:v1", "variants:v2"}));
    for (const auto& stone : stones)
        EXPECT_EQ(stone.createdAt, now) << stone.id.toStdString();
    EXPECT_EQ(stones[1].entityType, "variants");
    EXPECT_EQ(stones[1].entityId, "v1");

    EXPECT_FALSE(maybeRow<Draft>("d1").has_value());
    EXPECT_TRUE(maybeRow<Draft>("d2").has_value());
    EXPECT_EQ(idsOf(all<Variant>()), (QStringList{"v3"}));

    // Logs and queue entries stay, unlinked, with their status and texts.
    for (const char* id : {"log-v1", "log-v2"}) {
        const PublishLog log = row<PublishLog>(id);
        EXPECT_EQ(log.variantId, std::nullopt) << id;
        EXPECT_EQ(log.status, "posted") << id;
        EXPECT_EQ(log.postId, "post") << id;
        EXPECT_EQ(log.externalUrl, "https://x.test/1") << id;
        EXPECT_EQ(log.updatedAt, now) << id;
        EXPECT_EQ(log.syncStatus, "dirty") << id;
    }
    const ScheduledPost queued = row<ScheduledPost>("queue-v1");
    EXPECT_EQ(queued.variantId, std::nullopt);
    EXPECT_EQ(queued.status, "queued");
    EXPECT_EQ(queued.content, "queued text");
    EXPECT_EQ(queued.updatedAt, now);
    EXPECT_EQ(queued.syncStatus, "dirty");
    // The log of the surviving variant was not even stamped.
    EXPECT_EQ(row<PublishLog>("log-v3").syncStatus, "clean");
    EXPECT_EQ(row<ScheduledPost>("queue-v3").variantId, "v3");
    EXPECT_EQ(row<ScheduledPost>("queue-v3").syncStatus, "clean");

    // Bundles: ids pruned in order, the canonical draft cleared, others left alone.
    const Bundle both = row<Bundle>("lists-both");
    EXPECT_EQ(both.relatedVariantIds, (QStringList{"v3"}));
    EXPECT_EQ(both.canonicalDraftId, std::nullopt);
    EXPECT_EQ(both.updatedAt, now);
    EXPECT_EQ(both.syncStatus, "dirty");
    // The bundle keeps its post although the draft it may have come from is gone.
    EXPECT_EQ(both.postId, "post");
    const Bundle canonical = row<Bundle>("canonical-only");
    EXPECT_EQ(canonical.relatedVariantIds, (QStringList{"v3"}));
    EXPECT_EQ(canonical.canonicalDraftId, std::nullopt);
    EXPECT_EQ(canonical.updatedAt, now);
    EXPECT_EQ(canonical.syncStatus, "dirty");
    const Bundle untouched = row<Bundle>("untouched");
    EXPECT_EQ(untouched.canonicalDraftId, "d2");
    // Still the stamp it was seeded with, which shows that bundles without a link to the draft are
    // not rewritten.
    EXPECT_EQ(untouched.updatedAt, at(-100));
    EXPECT_EQ(untouched.syncStatus, "clean");
}

// A draft id without a row is still deleted in the sense that counts for others: a tombstone is
// written and bundles naming it are cleared.
TEST_F(DraftRepoTest, DeleteWithoutVariantsOrRowStillTombstonesAndClearsCanonicalDrafts)
{
    // Belongs to another draft, so the deletion has no variants to deal with and must leave this
    // one and its links alone.
    seedVariant("v9", "other");
    seedLog("log", "v9");
    seedQueued("queue", "v9");
    seedBundle("names-ghost", {"v9"}, QStringLiteral("ghost"));

    const Instant now = tick(5);
    await(repo.deleteDraftById(QStringLiteral("ghost")));

    EXPECT_EQ(idsOf(tombstones()), (QStringList{"drafts:ghost"}));
    const Bundle bundle = row<Bundle>("names-ghost");
    EXPECT_EQ(bundle.canonicalDraftId, std::nullopt);
    // Clearing the canonical draft does not disturb the list of variants.
    EXPECT_EQ(bundle.relatedVariantIds, (QStringList{"v9"}));
    EXPECT_EQ(bundle.updatedAt, now);
    // With no variant ids to unlink, the step must match no log at all rather than every one.
    EXPECT_EQ(row<PublishLog>("log").syncStatus, "clean");
    EXPECT_EQ(row<PublishLog>("log").variantId, "v9");
    EXPECT_EQ(row<ScheduledPost>("queue").syncStatus, "clean");
    EXPECT_TRUE(maybeRow<Variant>("v9").has_value());
}

// The cascade is all or nothing: when deleting the draft itself is refused, the changes to the
// other tables must not remain.
TEST_F(DraftRepoTest, FailedDeleteRollsTheWholeCascadeBack)
{
    await(repo.createDraft(QStringLiteral("doomed"), std::nullopt, std::nullopt, {.id = QStringLiteral("d1")}));
    seedVariant("v1", "d1");
    seedLog("log", "v1");
    seedBundle("bundle", {"v1"}, QStringLiteral("d1"));
    // Makes SQLite abort the statement that deletes the draft row, while the statements on other
    // tables are still allowed.
    db.exec(QStringLiteral(
        "CREATE TRIGGER refuse_delete BEFORE DELETE ON drafts BEGIN SELECT RAISE(ABORT, 'refused'); END"));

    // The database error has to reach the caller and not be swallowed by the rollback.
    EXPECT_ANY_THROW(await(repo.deleteDraftById(QStringLiteral("d1"))));
    // Tombstone, variant, log link and bundle are each checked, since each is written by a
    // different step.
    EXPECT_TRUE(tombstones().empty());
    EXPECT_TRUE(maybeRow<Variant>("v1").has_value());
    EXPECT_EQ(row<PublishLog>("log").variantId, "v1");
    EXPECT_EQ(row<Bundle>("bundle").relatedVariantIds, (QStringList{"v1"}));
    EXPECT_EQ(row<Bundle>("bundle").canonicalDraftId, "d1");
}

// Closing the compose page saves the instruction of the post and of its draft, edited or not: an
// unchanged one must leave both rows as they are, or every visit costs a push.
TEST_F(DraftRepoTest, SavingThePolishInstructionARowHoldsLeavesTheRowAlone)
{
    // A second repository over the same database and clock, so one tick serves the post and the
    // draft.
    PostRepo posts{db.db(), clock};
    PostsCompanion post = PostsCompanion::insert(QStringLiteral("p1"), QStringLiteral("Post"));
    post.polishInstruction = QStringLiteral("keep it short");
    seed(post);
    DraftsCompanion draft = DraftsCompanion::insert(QStringLiteral("d1"));
    draft.polishInstruction = QStringLiteral("keep it short");
    seed(draft);
    // Has no instruction, for the check at the end that a blank one over none is no change.
    DraftsCompanion bare = DraftsCompanion::insert(QStringLiteral("d2"));
    seed(bare);

    struct Case {
        const char* name;
        QString instruction;
        bool changes;
    };
    // The changing case has to come last, since the two before it compare with the text that was
    // seeded.
    for (const Case& c : {Case{"the same text", "keep it short", false}, Case{"the same once trimmed", "  keep it short ", false},
             Case{"a new text", "shorter still", true}}) {
        SCOPED_TRACE(c.name);
        // Read afresh in each round, so that a round is compared with the state it started from.
        const Post postBefore = row<Post>(QStringLiteral("p1"));
        const Draft draftBefore = row<Draft>(QStringLiteral("d1"));
        // Time moves even where no change is expected; otherwise a needless write would put the
        // same stamp in the row and go unnoticed.
        const Instant now = tick();
        await(posts.updatePolishInstruction(QStringLiteral("p1"), c.instruction));
        await(repo.updatePolishInstruction(QStringLiteral("d1"), c.instruction));
        const Post postAfter = row<Post>(QStringLiteral("p1"));
        const Draft draftAfter = row<Draft>(QStringLiteral("d1"));
        // Holds in all three rounds: the second one stores nothing, but the row already contains
        // the trimmed text.
        EXPECT_EQ(postAfter.polishInstruction, c.instruction.trimmed());
        EXPECT_EQ(draftAfter.polishInstruction, c.instruction.trimmed());
        if (c.changes) {
            EXPECT_EQ(postAfter.updatedAt, now);
            EXPECT_EQ(draftAfter.updatedAt, now);
            EXPECT_EQ(postAfter.syncStatus, "dirty");
            EXPECT_EQ(draftAfter.syncStatus, "dirty");
        } else {
            // Compares whole rows, so a changed stamp or sync status fails as well as a changed
            // text.
            EXPECT_EQ(postAfter, postBefore);
            EXPECT_EQ(draftAfter, draftBefore);
        }
    }

    // No instruction over none (the blank one is stored as none) is no change either.
    await(repo.updatePolishInstruction(QStringLiteral("d2"), QStringLiteral("  ")));
    // Still clean: the blank text becomes null before the comparison, equals the null in the row,
    // and so nothing is written.
    EXPECT_EQ(row<Draft>(QStringLiteral("d2")).syncStatus, "clean");
}
