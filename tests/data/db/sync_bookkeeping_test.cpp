/*
 * Exercises the two tables that sync keeps its records in: conflicts and tombstones of deleted
 * rows. Both use ids derived from the table and row they describe, so recording the same row again
 * updates one entry instead of adding a second. The conflict test subscribes to the repository
 * first and then writes to the database directly, following the emitted lists; the tombstone test
 * reads the table back.
 */
#include "data/repos/sync_conflict_repo.h"
#include "support/temp_database.h"

#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::await;
using corvanta::testing::TempDatabase;
using corvanta::testing::waitUntil;

namespace {

// A complete, open conflict. The id comes from table and row, for example "conflict:posts:p1",
// which makes a later upsert for the same row land on the same entry.
SyncConflictsCompanion conflict(const QString& table, const QString& rowId, std::int64_t detectedAt, const Json& local)
{
    SyncConflictsCompanion c;
    c.id = syncConflictId(table, rowId);
    c.entityType = table;
    c.entityId = rowId;
    c.localPayload = local;
    c.remotePayload = Json{{"id", rowId.toStdString()}};
    c.detectedAt = Instant::fromSeconds(detectedAt);
    // Set to null on purpose rather than left absent. An upsert keeps stored values for absent
    // fields, so without these two lines a resolved conflict that is recorded again would stay
    // resolved.
    c.resolvedAt = std::nullopt;
    c.resolution = std::nullopt;
    return c;
}

// Holds just the two fields to change. It is meant for update, where absent columns keep their
// values; the rows are chosen by the caller's condition.
SyncConflictsCompanion resolution(std::int64_t at, const QString& side)
{
    SyncConflictsCompanion c;
    c.resolvedAt = Instant::fromSeconds(at);
    c.resolution = side;
    return c;
}

} // namespace

TEST(SyncConflictRepo, ListsOpenConflictsNewestFirstAndFollowsResolutions)
{
    TempDatabase db;
    SyncConflictRepo repo(db.db());
    std::vector<std::vector<SyncConflict>> emitted;
    auto subscription = repo.watchOpenConflicts().subscribe([&](const AsyncValue<std::vector<SyncConflict>>& v) {
        if (v.hasValue())
            emitted.push_back(*v.valueOrNull());
    });
    ASSERT_TRUE(waitUntil([&] { return emitted.size() == 1; }));
    EXPECT_TRUE(emitted.back().empty());

    await(db->upsert(conflict("posts", "p1", 100, Json{{"title", "old"}})));
    await(db->upsert(conflict("drafts", "d1", 300, Json::object())));
    await(db->upsert(conflict("variants", "v1", 200, Json::object())));
    auto ids = [&] {
        QStringList out;
        for (const auto& c : emitted.back())
            out.append(c.id);
        return out;
    };
    // Waits for the content, not for a number of emissions, so it does not matter how many
    // intermediate lists the three writes produce.
    ASSERT_TRUE(waitUntil([&] { return emitted.back().size() == 3; }));
    EXPECT_EQ(ids(), (QStringList{"conflict:drafts:d1", "conflict:variants:v1", "conflict:posts:p1"}));

    // Resolving one removes it at the next emission; resolved rows stay in the table.
    await(db->update(resolution(400, "remote"), Where::eq("id", "conflict:drafts:d1")));
    ASSERT_TRUE(waitUntil([&] { return emitted.back().size() == 2; }));
    EXPECT_EQ(ids(), (QStringList{"conflict:variants:v1", "conflict:posts:p1"}));
    EXPECT_EQ(db.cell("SELECT resolution FROM sync_conflicts WHERE id = 'conflict:drafts:d1'").toText(), "remote");

    // Recording the same row again reopens it with the new payloads and time.
    await(db->update(resolution(500, "local"), Where::eq("id", "conflict:posts:p1")));
    await(db->upsert(conflict("posts", "p1", 600, Json{{"title", "newer"}})));
    // The size alone would not do: the last list seen may still be the earlier one, which also has
    // two entries. With time 600, p1 moves ahead of v1 at 200, and that marks the new list.
    ASSERT_TRUE(
        waitUntil([&] { return emitted.back().size() == 2 && emitted.back().front().id == "conflict:posts:p1"; }));
    const SyncConflict reopened = emitted.back().front();
    EXPECT_EQ(reopened.localPayload, (Json{{"title", "newer"}}));
    EXPECT_EQ(reopened.detectedAt, Instant::fromSeconds(600));
    EXPECT_FALSE(reopened.resolvedAt.has_value());
    EXPECT_FALSE(reopened.resolution.has_value());
    EXPECT_EQ(db.cell("SELECT COUNT(*) FROM sync_conflicts").toInt(), 3);

    // Resolves just the entries still open, v1 and p1; d1 already has a resolution time and is not
    // matched.
    await(db->update(resolution(700, "remote"), Where::isNull("resolved_at")));
    ASSERT_TRUE(waitUntil([&] { return emitted.back().empty(); }));
}

TEST(SyncTombstones, DeletingTheSameRowTwiceLeavesOneTombstoneWithTheLaterTime)
{
    TempDatabase db;
    const Instant first = Instant::fromSeconds(1'000);
    const Instant second = Instant::fromSeconds(2'000);
    await(db->transaction([&](DbTx& tx) {
        tx.upsert(tombstoneFor("drafts", "d1", first));
        tx.upsert(tombstoneFor("variants", "v1", first));
        tx.upsert(tombstoneFor("variants", "v2", first));
    }));
    await(db->upsert(tombstoneFor("drafts", "d1", second)));

    // Time comes first and id breaks ties. The two variants share second 1000 and sort by id; the
    // draft was moved to 2000 by the second upsert and comes last.
    const auto tombstones = await(db->select<SyncTombstone>(Query().orderBy("created_at").orderBy("id")));
    ASSERT_EQ(tombstones.size(), 3u);
    EXPECT_EQ(tombstones[0], (SyncTombstone{"variants:v1", "variants", "v1", first}));
    EXPECT_EQ(tombstones[1].id, "variants:v2");
    EXPECT_EQ(tombstones[2], (SyncTombstone{"drafts:d1", "drafts", "d1", second}));
}
