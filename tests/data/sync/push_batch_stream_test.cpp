/*
 * Checks that a stream packing in the background gives the same batches as packing everything at
 * once, and that it pauses, fails and stops at the right point. A source supplies operations in
 * parts until it returns nullopt; the stream holds a limited number of closed batches and hands
 * them out through next, whose empty result marks the end. A call counter shared with the source
 * shows how far packing has gone.
 */
#include "data/sync/push_batch_stream.h"
#include "data/sync/sync_row_payloads.h"
#include "support/async_helpers.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QThread>

#include <atomic>

using namespace corvanta;
using corvanta::testing::await;
using corvanta::testing::waitUntil;

namespace {

QueuedPushOperation note(int i, qsizetype noteLength)
{
    const QString id = QStringLiteral("s%1").arg(i);
    Json p = Json::object();
    p["id"] = id.toStdString();
    p["type"] = "note";
    p["user_note"] = std::string(std::size_t(noteLength), 'n');
    return QueuedPushOperation::row(QStringLiteral("source_items"), id, std::move(p));
}

// Operations of varied sizes, some alone larger than a batch, then two tombstones.
std::vector<QueuedPushOperation> mixedOperations()
{
    std::vector<QueuedPushOperation> operations;
    // Notes 5, 18 and 31 have 120,000 letters; the others have 2,000 to 21,999, such as 5,571 for
    // note 1, so batches close at uneven points.
    for (int i = 0; i < 40; ++i)
        operations.push_back(note(i, i % 13 == 5 ? 120000 : 2000 + (i * 3571) % 20000));
    operations.push_back(
        QueuedPushOperation::tombstone(QStringLiteral("drafts"), QStringLiteral("drafts:d1"), QStringLiteral("d1")));
    operations.push_back(
        QueuedPushOperation::tombstone(QStringLiteral("posts"), QStringLiteral("posts:p1"), QStringLiteral("p1")));
    return operations;
}

// Hands out `operations` `perCall` at a time, counting its calls; throws at call `failAt`.
PushOperationSource sourceOf(std::vector<QueuedPushOperation> operations, std::size_t perCall,
    std::shared_ptr<std::atomic<int>> calls, int failAt = 0)
{
    // The position lives inside the callable, hence mutable, while the counter is shared so that
    // the test can read it after handing the source over.
    return [operations = std::move(operations), perCall, calls, failAt, next = std::size_t(0)](
               QSet<QString>&) mutable -> std::optional<std::vector<QueuedPushOperation>> {
        // Counting starts at 1, so the default failAt of 0 never matches; the call returning
        // nullopt counts too.
        const int call = ++*calls;
        if (call == failAt)
            throw StateError(QStringLiteral("source failed"));
        if (next >= operations.size())
            return std::nullopt;
        std::vector<QueuedPushOperation> part;
        for (; next < operations.size() && part.size() < perCall; ++next)
            part.push_back(operations[next]);
        return part;
    };
}

std::vector<PushBatch> drain(PushBatchStream& stream)
{
    std::vector<PushBatch> batches;
    while (auto item = await(stream.next()))
        batches.push_back(std::move(item->batch));
    return batches;
}

} // namespace

TEST(PushBatchStream, GivesTheBatchesOfPackingEverythingAtOnce)
{
    QSet<QString> keptDirty;
    const std::vector<PushBatch> expected = packPushBatches(mixedOperations(), keptDirty);
    ASSERT_GT(expected.size(), 5u);

    // The 42 operations arrive singly, in six parts of seven, or all at once; the size of the
    // parts must not move the borders between batches.
    for (const std::size_t perCall : {std::size_t(1), std::size_t(7), std::size_t(100)}) {
        PushBatchStream stream(sourceOf(mixedOperations(), perCall, std::make_shared<std::atomic<int>>()), {}, 2);
        const std::vector<PushBatch> batches = drain(stream);
        ASSERT_EQ(batches.size(), expected.size()) << perCall;
        for (std::size_t i = 0; i < batches.size(); ++i) {
            EXPECT_EQ(batches[i].body, expected[i].body) << perCall << " batch " << i;
            EXPECT_EQ(batches[i].rowIds, expected[i].rowIds) << perCall << " batch " << i;
            EXPECT_EQ(batches[i].tombstoneIds, expected[i].tombstoneIds) << perCall << " batch " << i;
        }
        EXPECT_FALSE(await(stream.next())) << "stays over";
    }
}

TEST(PushBatchStream, PackingWaitsWhileClosedBatchesAreNotTaken)
{
    // Each operation fills most of a batch, so every call of the source closes one.
    std::vector<QueuedPushOperation> operations;
    // Two such notes exceed 95,000 bytes, so a batch closes only when the next note arrives: four
    // calls leave three closed batches, the limit given to the stream.
    for (int i = 0; i < 30; ++i)
        operations.push_back(note(i, 60000));
    auto calls = std::make_shared<std::atomic<int>>();
    PushBatchStream stream(sourceOf(std::move(operations), 1, calls), {}, 3);

    ASSERT_TRUE(waitUntil([&] { return calls->load() >= 4; }));
    // Reaching four calls does not prove that packing stopped there; the pause gives a fifth call
    // time to show up.
    QTest::qWait(100);
    EXPECT_EQ(calls->load(), 4) << "three closed batches wait; the fourth operation is in the builder";

    // Taking one batch frees one place, which allows exactly one more call.
    EXPECT_TRUE(await(stream.next()));
    ASSERT_TRUE(waitUntil([&] { return calls->load() >= 5; }));
    QTest::qWait(50);
    EXPECT_EQ(calls->load(), 5);

    EXPECT_EQ(drain(stream).size(), 29u);
    EXPECT_EQ(calls->load(), 31) << "every operation and the final call";
}

TEST(PushBatchStream, ASourceFailureFollowsTheBatchesClosedBeforeIt)
{
    std::vector<QueuedPushOperation> operations;
    for (int i = 0; i < 10; ++i)
        operations.push_back(note(i, 60000));
    // Calls one to three bring s0, s1 and s2, and the fourth throws. With room for 8 closed
    // batches, packing reaches the failure before any is taken.
    PushBatchStream stream(sourceOf(std::move(operations), 1, std::make_shared<std::atomic<int>>(), 4), {}, 8);

    EXPECT_EQ(await(stream.next())->batch.rowIds[0], QStringList{QStringLiteral("s0")});
    EXPECT_EQ(await(stream.next())->batch.rowIds[0], QStringList{QStringLiteral("s1")});
    // The third operation was still in the builder: it never leaves.
    EXPECT_THROW(await(stream.next()), StateError);
}

TEST(PushBatchStream, DroppedWhilePackingStopsTheSource)
{
    std::vector<QueuedPushOperation> operations;
    for (int i = 0; i < 200; ++i)
        operations.push_back(note(i, 60000));
    auto calls = std::make_shared<std::atomic<int>>();
    // At 5 ms or more a call, filling the 100 places takes over half a second, so a counter
    // standing still soon after the drop is not due to a full stream.
    auto slow = [inner = sourceOf(std::move(operations), 1, calls)](QSet<QString>& kept) mutable {
        QThread::msleep(5);
        return inner(kept);
    };
    {
        PushBatchStream stream(slow, {}, 100);
        ASSERT_TRUE(waitUntil([&] { return calls->load() >= 2; }));
    }
    QTest::qWait(100);
    const int afterDrop = calls->load();
    QTest::qWait(100);
    EXPECT_EQ(calls->load(), afterDrop);
    EXPECT_LT(afterDrop, 201);
}
