/*
 * Runs KeyedDebouncedWrite on hand-driven timers and records what it writes as key and value
 * pairs. An edit waits for a quiet period; a new edit of the same key replaces it, while an edit
 * of another key, a flush, a hidden page or destruction writes it at once, and cancel drops it.
 */
#include "core/keyed_debounced_write.h"
#include "support/manual_timers.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

using Writes = std::vector<std::pair<QString, QString>>;

// Takes its strings by value, so the coroutine owns them and does not depend on the caller's
// references.
Task<void> recordWrite(Writes* writes, QString key, QString value)
{
    writes->emplace_back(std::move(key), std::move(value));
    co_return;
}

class KeyedDebouncedWriteTest : public ::testing::Test {
protected:
    // Declared before title, as is writes: members are destroyed in reverse order, and title may
    // still write when it goes.
    ManualTimers timers;
    Writes writes;
    KeyedDebouncedWrite<QString> title{QStringLiteral("title"), 600,
        [this](const QString& key, const QString& value) { return recordWrite(&writes, key, value); }, timers.factory()};
};

TEST_F(KeyedDebouncedWriteTest, WritesTheLastValueOnceAfterTheLastEdit)
{
    title.set("p1", "H");
    timers.elapse(500);
    title.set("p1", "He");
    timers.elapse(500);
    title.set("p1", "Hey");
    // By the end of this step 1599 ms have passed since the first edit, but only 599 since the
    // last: each edit starts the 600 ms anew.
    timers.elapse(599);
    EXPECT_TRUE(writes.empty());
    timers.elapse(1);
    EXPECT_EQ(writes, (Writes{{"p1", "Hey"}}));
    EXPECT_FALSE(title.isPending());
}

TEST_F(KeyedDebouncedWriteTest, AnEditForAnotherEntityWritesThePendingOneToItsOwnEntityFirst)
{
    title.set("p1", "For one");
    timers.elapse(100);
    title.set("p2", "For two");
    EXPECT_EQ(writes, (Writes{{"p1", "For one"}}));
    timers.elapse(600);
    EXPECT_EQ(writes, (Writes{{"p1", "For one"}, {"p2", "For two"}}));
}

TEST_F(KeyedDebouncedWriteTest, FlushWritesAtOnceCancelDropsAndDestructionFlushes)
{
    title.set("p1", "now");
    title.flush();
    EXPECT_EQ(writes, (Writes{{"p1", "now"}}));
    timers.elapse(1000);
    EXPECT_EQ(writes.size(), 1u) << "a flushed value is not written again";

    title.set("p1", "dropped");
    title.cancel();
    timers.elapse(1000);
    EXPECT_EQ(writes.size(), 1u);

    // Outlives the block below, whose end triggers the write.
    Writes late;
    {
        KeyedDebouncedWrite<double> strictness(
            QStringLiteral("strictness"), 350,
            [&](const QString& key, const double& v) { return recordWrite(&late, key, QString::number(v)); },
            timers.factory());
        strictness.set("p9", 0.25);
    }
    EXPECT_EQ(late, (Writes{{"p9", "0.25"}}));
}

TEST_F(KeyedDebouncedWriteTest, AHiddenPageFlushesThePendingValue)
{
    QObject page;
    title.flushWhenHidden(&page);
    title.set("p1", "typed");
    QEvent hide(QEvent::Hide);
    QCoreApplication::sendEvent(&page, &hide);
    EXPECT_EQ(writes, (Writes{{"p1", "typed"}}));
}

} // namespace
