// A page's save writes only what its user changed, over the value it loaded; a value another
// device brought in the meantime is kept, or kept as a conflict when both changed.

#include "data/repos/draft_repo.h"
#include "data/repos/post_repo.h"
#include "data/sync/sync_conflict_resolver.h"
#include "repo_fixture.h"

using namespace corvanta;
using corvanta::testing::await;

namespace {

class RowEditTest : public corvanta::testing::RepoTest {
protected:
    DraftRepo drafts{db.db(), clock};
    PostRepo posts{db.db(), clock};

    void seedDraft(const QString& text, const std::optional<QString>& instruction = std::nullopt)
    {
        DraftsCompanion d = DraftsCompanion::insert(QStringLiteral("d"));
        d.canonicalMarkdown = text;
        d.polishInstruction = instruction;
        seed(d);
    }
    static DraftsCompanion draftFields(const QString& text, const std::optional<QString>& instruction)
    {
        DraftsCompanion c;
        c.canonicalMarkdown = text;
        c.polishInstruction = instruction;
        return c;
    }
    std::vector<SyncConflict> conflicts() { return all<SyncConflict>(); }
};

TEST_F(RowEditTest, WritesOnlyTheFieldsTheUserChangedOverWhatTheRowHolds)
{
    struct Case {
        const char* name;
        QString rowText;        // what the row holds when the page saves
        QString rowInstruction;
        QString shownText;      // what the page shows
        QString shownInstruction;
        QString expectText;
        QString expectInstruction;
        bool written;
        bool conflict;
    };
    // The page loaded "loaded" and "calm".
    const Case cases[] = {
        {"nothing changed anywhere", "loaded", "calm", "loaded", "calm", "loaded", "calm", false, false},
        {"nothing changed here, another device changed both", "theirs", "bold", "loaded", "calm", "theirs", "bold",
            false, false},
        {"text changed here only", "loaded", "calm", "mine", "calm", "mine", "calm", true, false},
        {"text here, instruction elsewhere", "loaded", "bold", "mine", "calm", "mine", "bold", true, false},
        {"the same change on both sides", "mine", "calm", "mine", "calm", "mine", "calm", false, false},
        {"both changed the text", "theirs", "calm", "mine", "calm", "mine", "calm", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        await(db->customStatement(QStringLiteral("DELETE FROM drafts")));
        await(db->customStatement(QStringLiteral("DELETE FROM sync_conflicts")));
        seedDraft(c.rowText, c.rowInstruction);
        const auto outcome = await(drafts.saveEdit(QStringLiteral("d"), draftFields("loaded", "calm"),
            draftFields(c.shownText, c.shownInstruction)));
        const Draft after = row<Draft>(QStringLiteral("d"));
        EXPECT_TRUE(outcome.found);
        EXPECT_EQ(after.canonicalMarkdown, c.expectText);
        EXPECT_EQ(after.polishInstruction, c.expectInstruction);
        EXPECT_EQ(outcome.written, c.written);
        EXPECT_EQ(after.syncStatus, c.written ? "dirty" : "clean");
        EXPECT_EQ(outcome.conflict, c.conflict);
        const auto kept = conflicts();
        ASSERT_EQ(kept.size(), c.conflict ? 1u : 0u);
        if (c.conflict) {
            EXPECT_EQ(kept[0].entityType, "drafts");
            EXPECT_EQ(kept[0].localPayload["canonical_markdown"], "mine");
            EXPECT_EQ(kept[0].remotePayload["canonical_markdown"], "theirs");
            EXPECT_FALSE(kept[0].resolvedAt.has_value());
        }
    }
    // A row that is gone is not brought back.
    const auto gone = await(drafts.saveEdit(QStringLiteral("nope"), draftFields("a", "b"), draftFields("c", "d")));
    EXPECT_FALSE(gone.found);
    EXPECT_FALSE(gone.written);
}

TEST_F(RowEditTest, BothResolutionsOfAPageConflictLeaveTheChosenVersion)
{
    for (const bool keepMine : {true, false}) {
        SCOPED_TRACE(keepMine ? "keep mine" : "keep theirs");
        await(db->customStatement(QStringLiteral("DELETE FROM drafts")));
        await(db->customStatement(QStringLiteral("DELETE FROM sync_conflicts")));
        seedDraft(QStringLiteral("theirs"), QStringLiteral("bold"));
        tick();
        // Only the text was edited here; the instruction another device changed stays theirs.
        await(drafts.saveEdit(
            QStringLiteral("d"), draftFields("loaded", "calm"), draftFields("mine", "calm")));
        const QString conflictId = syncConflictId(QStringLiteral("drafts"), QStringLiteral("d"));
        tick();
        if (keepMine)
            await(resolveSyncConflictUseLocal(db.db(), conflictId, clock->now()));
        else
            await(resolveSyncConflictKeepRemote(db.db(), conflictId, clock->now()));
        const Draft after = row<Draft>(QStringLiteral("d"));
        EXPECT_EQ(after.canonicalMarkdown, keepMine ? "mine" : "theirs");
        EXPECT_EQ(after.polishInstruction, "bold");
        EXPECT_EQ(after.syncStatus, "dirty");
        EXPECT_EQ(row<SyncConflict>(conflictId).resolution, keepMine ? "local" : "remote");
    }
}

TEST_F(RowEditTest, KeepingTheirsAfterAPullLeavesThePulledRowAlone)
{
    DraftsCompanion pulled = DraftsCompanion::insert(QStringLiteral("d"));
    pulled.canonicalMarkdown = QStringLiteral("theirs");
    seed(pulled);
    // The pull replaced a local edit and kept it; the user then wrote more on top.
    await(db->run([&](DbTx& tx) {
        writeSyncConflict(tx, QStringLiteral("drafts"), QStringLiteral("d"),
            Json{{"id", "d"}, {"canonical_markdown", "mine"}}, Json{{"id", "d"}, {"canonical_markdown", "theirs"}},
            clock->now(), ConflictRowHolds::theirs);
    }));
    const Instant pulledAt = row<Draft>(QStringLiteral("d")).updatedAt;
    tick();
    await(resolveSyncConflictKeepRemote(db.db(), syncConflictId(QStringLiteral("drafts"), QStringLiteral("d")), clock->now()));
    const Draft after = row<Draft>(QStringLiteral("d"));
    EXPECT_EQ(after.canonicalMarkdown, "theirs");
    EXPECT_EQ(after.syncStatus, "clean");
    EXPECT_EQ(after.updatedAt, pulledAt);
}

TEST_F(RowEditTest, AnEditsStampNeverGoesBack)
{
    // The row holds a stamp from before the clock was set back by an hour.
    DraftsCompanion d = DraftsCompanion::insert(QStringLiteral("d"));
    d.canonicalMarkdown = QStringLiteral("pushed");
    d.updatedAt = at(3600);
    seed(d);
    await(drafts.updateCanonicalMarkdown(QStringLiteral("typed while it was on its way"), QStringLiteral("d")));
    EXPECT_EQ(row<Draft>(QStringLiteral("d")).updatedAt, at(3601));
    await(drafts.saveEdit(QStringLiteral("d"), draftFields("typed while it was on its way", std::nullopt),
        draftFields("and again", std::nullopt)));
    EXPECT_EQ(row<Draft>(QStringLiteral("d")).updatedAt, at(3602));

    // With the clock right, an edit takes the clock's time, also within the second of the last.
    const Instant later = tick(7200);
    await(drafts.updateCanonicalMarkdown(QStringLiteral("now"), QStringLiteral("d")));
    EXPECT_EQ(row<Draft>(QStringLiteral("d")).updatedAt, later);
    await(drafts.updateCanonicalMarkdown(QStringLiteral("now again"), QStringLiteral("d")));
    EXPECT_EQ(row<Draft>(QStringLiteral("d")).updatedAt, later);
}

// After the account's time was set back, a row stamped on the time before the step is written
// over on that time: stamped as long after it as the edit came after it, so another device still
// on that time places the edit after its own push. A row stamped ahead by other means, or long
// before the step, is written over a second after its stamp, as any row ahead is.
TEST_F(RowEditTest, AnEditOverARowStampedBeforeTheAccountsTimeWasSetBack)
{
    struct Case {
        const char* name;
        std::int64_t stepBack;  // seconds the account's time was set back lately
        std::int64_t rowStamp;  // the row's stamp, seconds from now
        std::int64_t expected;  // the edit's stamp, seconds from now
    };
    const Case cases[] = {
        {"stamped 5 s before on the time before the step", 3600, 3595, 3600},
        {"stamped a second ago on the time before the step", 3600, 3599, 3600},
        {"stamped ahead by a client whose clock is a little ahead", 3600, 2, 3},
        {"stamped on the old time long before the step", 3600, 3600 - 1200, 3600 - 1199},
        {"no step: any row ahead", 0, 3595, 3596},
        {"a row stamped before now takes the edit's time", 3600, -10, 0},
    };
    const Instant now = clock->now();
    for (const bool replace : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (replace ? ", written whole" : ", updated"));
            db.db().followStepsBack([&] { return c.stepBack; });
            await(db->customStatement(QStringLiteral("DELETE FROM drafts")));
            DraftsCompanion d = DraftsCompanion::insert(QStringLiteral("d"));
            d.canonicalMarkdown = QStringLiteral("pulled");
            d.updatedAt = now.plusSeconds(c.rowStamp);
            seed(d);
            if (replace) {
                DraftsCompanion whole = DraftsCompanion::insert(QStringLiteral("d"));
                whole.canonicalMarkdown = QStringLiteral("typed over it");
                whole.createdAt = now;
                whole.updatedAt = now;
                whole.syncStatus = QStringLiteral("dirty");
                await(db->run([&](DbTx& tx) { tx.insertOrReplace(whole); }));
            } else {
                await(drafts.updateCanonicalMarkdown(QStringLiteral("typed over it"), QStringLiteral("d")));
            }
            const Draft after = row<Draft>(QStringLiteral("d"));
            EXPECT_EQ(after.canonicalMarkdown, "typed over it");
            EXPECT_EQ(after.updatedAt, now.plusSeconds(c.expected));
        }
    }
    db.db().followStepsBack({});
}

} // namespace
