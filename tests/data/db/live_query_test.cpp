/*
 * Subscribes Recorders to live queries on a temporary database, writes to it, and checks how many
 * results arrive, what they hold and on which thread. Writes and deliveries are asynchronous, so a
 * test uses waitUntil for a result that has to come, and settle() before it asserts that no
 * further one did. Without that step a count could pass merely because a delivery was still on its
 * way. The last test sends a live query through a registry stream instead of a Recorder.
 */
#include "core/registry.h"
#include "data/db/app_database.h"
#include "support/temp_database.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::await;
using corvanta::testing::TempDatabase;
using corvanta::testing::waitUntil;

namespace {

// Collects what a live query delivers, and on which thread.
template <typename T>
struct Recorder {
    std::vector<AsyncValue<T>> values;
    // One delivery on another thread turns this false for good.
    bool allOnCallerThread = true;
    // Declared last and so destroyed first, before the vector that the callback appends to.
    Subscription subscription;

    void start(const LiveQuery<T>& query)
    {
        // The callback keeps this pointer, so a Recorder must not be moved or copied while its
        // subscription is open.
        subscription = query.subscribe([this](const AsyncValue<T>& v) {
            allOnCallerThread = allOnCallerThread && QThread::currentThread() == qApp->thread();
            values.push_back(v);
        });
    }
    std::size_t count() const { return values.size(); }
    // Needs at least one delivery, and a value in the latest one; the tests check the count before
    // they call it.
    const T& last() const { return *values.back().valueOrNull(); }
};

QStringList ids(const std::vector<Project>& projects)
{
    QStringList out;
    for (const auto& p : projects)
        out.append(p.id);
    return out;
}

// Every delivery caused by jobs issued before this one has arrived once it completes.
void settle(AppDatabase& db)
{
    // The row it selects is not used; what counts is its place behind the jobs issued earlier.
    await(db.customSelect(QStringLiteral("SELECT 1")));
}

} // namespace

TEST(LiveQueries, RunAgainAfterEachCommittedWriteAndDeliverOnTheCallerThread)
{
    TempDatabase db;
    // Declared after db, so the subscription ends before the database is destroyed.
    Recorder<std::vector<Project>> projects;
    projects.start(db->watch<Project>(Query().orderBy("id")));
    // Subscribing delivers a first result without any write, here an empty list; later counts
    // include it.
    ASSERT_TRUE(waitUntil([&] { return projects.count() == 1; }));
    EXPECT_TRUE(projects.last().empty());

    await(db->insert(ProjectsCompanion::insert("a", "A")));
    ASSERT_TRUE(waitUntil([&] { return projects.count() == 2; }));
    EXPECT_EQ(ids(projects.last()), QStringList{"a"});

    ProjectsCompanion archive;
    archive.status = QStringLiteral("archived");
    await(db->update(archive, Where::eq("id", "a")));
    ASSERT_TRUE(waitUntil([&] { return projects.count() == 3; }));
    EXPECT_EQ(projects.last().front().status, "archived");
    EXPECT_TRUE(projects.allOnCallerThread);

    // Writes to other tables, and updates or deletes that match nothing, wake nobody.
    await(db->insert(PostsCompanion::insert("p", "P")));
    await(db->update(archive, Where::eq("id", "none")));
    await(db->deleteWhere<Project>(Where::eq("id", "none")));
    settle(db.db());
    EXPECT_EQ(projects.count(), 3u);
}

TEST(LiveQueries, OneNotificationPerTransactionAndNoneForFailedOnes)
{
    TempDatabase db;
    QSignalSpy changes(&db.db(), &AppDatabase::tablesChanged);
    Recorder<std::vector<Project>> projects;
    projects.start(db->watch<Project>());
    // Lets the first result arrive before the transaction, so that a second one can only come from
    // the commit.
    settle(db.db());
    ASSERT_EQ(projects.count(), 1u);

    await(db->transaction([](DbTx& tx) {
        tx.upsert(SyncTombstonesCompanion::insert("projects:x", "projects", "x"));
        tx.insert(ProjectsCompanion::insert("a", "A"));
        tx.insert(ProjectsCompanion::insert("b", "B"));
        tx.insert(PostsCompanion::insert("p", "P"));
    }));
    settle(db.db());
    EXPECT_EQ(projects.count(), 2u);
    EXPECT_EQ(projects.last().size(), 2u);
    ASSERT_EQ(changes.count(), 1);
    // Four writes to three tables make one signal. The names come sorted, not in the order of
    // writing: sync_tombstones is written first and listed last.
    EXPECT_EQ(changes.at(0).at(0).toStringList(), (QStringList{"posts", "projects", "sync_tombstones"}));

    // The insert runs before the throw, so projects has been written to when the transaction
    // fails; it is the failure that keeps subscribers and the signal quiet.
    EXPECT_ANY_THROW(await(db->transaction([](DbTx& tx) {
        tx.insert(ProjectsCompanion::insert("c", "C"));
        throw StateError(QStringLiteral("stop"));
    })));
    settle(db.db());
    EXPECT_EQ(projects.count(), 2u);
    EXPECT_EQ(changes.count(), 1);
}

TEST(LiveQueries, CustomStatementsWakeOnlyTheTablesTheyName)
{
    TempDatabase db;
    Recorder<std::vector<Project>> projects;
    projects.start(db->watch<Project>());
    settle(db.db());

    // No table is named, so the query stays asleep although its table has gained a row.
    await(db->customStatement("INSERT INTO projects (id, name) VALUES ('m', 'Migrated')"));
    await(db->repairLegacyDateTimeRows());
    settle(db.db());
    EXPECT_EQ(projects.count(), 1u);

    await(db->transaction([](DbTx& tx) {
        // The third argument lists the tables to wake. The result then holds the row inserted
        // silently above, now under its new name.
        tx.customStatement("UPDATE projects SET name = ? WHERE id = ?", {"Pulled", "m"}, {"projects"});
    }));
    settle(db.db());
    ASSERT_EQ(projects.count(), 2u);
    EXPECT_EQ(projects.last().front().name, "Pulled");
}

TEST(LiveQueries, AFailedRunDeliversAnErrorAndTheNextRunRecovers)
{
    TempDatabase db;
    await(db->insert(DraftsCompanion::insert("d1")));
    // Writes an unclosed list straight into the column, so the row is stored without trouble but
    // cannot be decoded when the query reads it.
    db.exec("UPDATE drafts SET polish_excluded_source_ids = '[oops'");
    Recorder<std::vector<Draft>> drafts;
    drafts.start(db->watch<Draft>());
    ASSERT_TRUE(waitUntil([&] { return drafts.count() == 1; }));
    EXPECT_TRUE(drafts.values.back().hasError());
    // errorText() is a general sentence without the column's name; the column shows only in the
    // description of errorPtr().
    EXPECT_EQ(drafts.values.back().errorText(), "Data saved on this device could not be read.");
    EXPECT_TRUE(describeException(drafts.values.back().errorPtr())
                    .startsWith("FormatException: drafts.polish_excluded_source_ids"))
        << "the detail for the log";

    DraftsCompanion fix;
    fix.polishExcludedSourceIds = QStringList{"s1"};
    // No new subscription is made: the one that delivered the error also delivers the mended row.
    await(db->update(fix, Where::eq("id", "d1")));
    ASSERT_TRUE(waitUntil([&] { return drafts.count() == 2; }));
    ASSERT_TRUE(drafts.values.back().hasValue());
    EXPECT_EQ(drafts.last().front().polishExcludedSourceIds, QStringList{"s1"});
}

TEST(LiveQueries, ClosingTheSubscriptionStopsDeliveries)
{
    TempDatabase db;
    Recorder<std::vector<Project>> projects;
    projects.start(db->watch<Project>());
    settle(db.db());
    // Closed once the first result is in, so the count of 1 below is that result and the insert
    // adds none.
    projects.subscription.close();
    await(db->insert(ProjectsCompanion::insert("a", "A")));
    settle(db.db());
    EXPECT_EQ(projects.count(), 1u);
}

TEST(LiveQueries, BurstsOfWritesEndWithTheLatestResult)
{
    TempDatabase db;
    Recorder<std::int64_t> count;
    count.start(db->watchQuery<std::int64_t>({"projects"}, [](DbTx& tx) { return tx.count<Project>(); }));
    std::vector<Task<void>> writes;
    // All inserts are issued before the first is awaited, so several may commit before the query
    // runs again.
    for (int i = 0; i < 20; ++i)
        writes.push_back(db->insert(ProjectsCompanion::insert(QStringLiteral("p%1").arg(i), "P")));
    for (auto& w : writes)
        await(std::move(w));
    settle(db.db());
    // One first result plus between 1 and 20 further ones gives 2 to 21. Counts in between may be
    // skipped, but the last delivery has to show all 20 rows.
    ASSERT_GE(count.count(), 2u);
    EXPECT_LE(count.count(), 21u);
    EXPECT_EQ(count.last(), 20);
}

TEST(LiveQueries, AHoldThinsOutRunsDuringAStreamOfWritesAndCatchesUpWhenItCloses)
{
    TempDatabase db;
    Recorder<std::int64_t> count;
    count.start(db->watchQuery<std::int64_t>({"projects"}, [](DbTx& tx) { return tx.count<Project>(); }));
    settle(db.db());
    ASSERT_EQ(count.count(), 1u);

    Subscription hold = db->holdLiveQueries(std::chrono::milliseconds(150));
    // One write every 10 ms or so: one run per interval, not one per write.
    QElapsedTimer elapsed;
    elapsed.start();
    for (int i = 0; i < 50; ++i) {
        await(db->insert(ProjectsCompanion::insert(QStringLiteral("p%1").arg(i), "P")));
        QTest::qWait(10);
    }
    settle(db.db());
    // Takes off the one result delivered before the hold began.
    const auto duringHold = std::int64_t(count.count() - 1);
    EXPECT_GE(duringHold, 1) << "pages still follow a long series of writes";
    // The allowance follows the measured time, as inserts and waits vary: 600 ms would permit 600
    // / 150 + 2 = 6 runs.
    EXPECT_LE(duringHold, elapsed.elapsed() / 150 + 2);
    // The limit above grows on a slow machine; this one does not, and still demands fewer runs
    // than writes.
    EXPECT_LT(duringHold, 50);

    // A write just before the hold closes is not left behind.
    await(db->insert(ProjectsCompanion::insert(QStringLiteral("last"), "P")));
    hold.close();
    // 50 rows from the loop and one more make 51. The value is awaited rather than a number of
    // deliveries, since the hold leaves open how many runs lead up to it.
    ASSERT_TRUE(waitUntil([&] { return count.last() == 51; }));

    // Without a hold every write wakes the query again.
    const std::size_t before = count.count();
    await(db->insert(ProjectsCompanion::insert(QStringLiteral("after"), "P")));
    ASSERT_TRUE(waitUntil([&] { return count.count() == before + 1; }));
    EXPECT_EQ(count.last(), 52);
}

TEST(LiveQueries, FeedARegistryStreamEntry)
{
    TempDatabase db;
    AppDatabase* database = &db.db();
    const StreamProvider<std::vector<Project>> projectsStream(
        QStringLiteral("projectsStream"), [database](Ref& ref, Emitter<std::vector<Project>> sink) {
            // The filter takes its list by value and edits that copy in place before the result
            // goes to the sink.
            bindLiveQuery(ref, sink, database->watch<Project>(Query().orderBy("id")).map([](std::vector<Project> all) {
                std::erase_if(all, [](const Project& p) { return p.status == "archived"; });
                return all;
            }));
        });
    // Declared after db, because the provider's lambda holds a plain pointer to the database,
    // which has to outlive the container.
    ProviderContainer container;
    // This first read starts the entry, and its query has had no chance to deliver yet.
    EXPECT_TRUE(container.read(projectsStream).isLoading());
    ASSERT_TRUE(waitUntil([&] { return container.read(projectsStream).hasValue(); }));

    auto archived = ProjectsCompanion::insert("b", "B");
    archived.status = QStringLiteral("archived");
    await(db->insert(archived));
    await(db->insert(ProjectsCompanion::insert("a", "A")));
    ASSERT_TRUE(waitUntil([&] {
        const auto value = container.read(projectsStream);
        return value.hasValue() && value.valueOrNull()->size() == 1;
    }));
    // A list of size 1 could also be an unfiltered one with only the archived row b, so the id is
    // checked as well.
    EXPECT_EQ(container.read(projectsStream).valueOrNull()->front().id, "a");
}
