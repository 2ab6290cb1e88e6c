#include "core/debouncer.h"
#include "core/quit_coordinator.h"
#include "support/async_helpers.h"
#include "support/manual_timers.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QTimer>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;
using namespace std::chrono_literals;

namespace quit_coordinator_test {

// A write that ends only when the test releases it.
class Gate : public QObject {
    Q_OBJECT
signals:
    void released();
};

Task<void> heldWrite(Gate* gate, QStringList* log, QString name)
{
    co_await qCoro(gate, &Gate::released);
    log->append(name);
}

Task<void> pause(std::chrono::milliseconds ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

// A read, then a write issued only once the read is back: the kind of chain a quit must not
// cut in half.
Task<void> readThenWrite(QStringList* log)
{
    auto read = pause(20ms);
    co_await read;
    log->append(QStringLiteral("read"));
    auto write = pause(20ms);
    co_await write;
    log->append(QStringLiteral("write"));
}

Task<void> savedAfterAPause(QStringList* log)
{
    auto wait = pause(20ms);
    co_await wait;
    log->append(QStringLiteral("saved"));
}

Task<void> nothing()
{
    co_return;
}

class QuitCoordinatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        quit.setBound(5s);
        connections.push_back(QObject::connect(&quit, &QuitCoordinator::quitFinished, [this] { ++finished; }));
        connections.push_back(QObject::connect(&quit, &QuitCoordinator::writesStillRunning,
            [this](const QStringList& names) { stillRunning.append(names); }));
        quit.setFinalStep([this]() -> Task<void> {
            log.append(QStringLiteral("database closed"));
            co_return;
        });
    }
    void TearDown() override
    {
        for (const auto& c : connections)
            QObject::disconnect(c);
        quit.setFinalStep({});
        quit.setBound(QuitCoordinator::kDefaultBound);
        EXPECT_TRUE(waitUntil([&] { return quit.runningWrites().isEmpty(); })) << "no write outlives the test";
    }

    QuitCoordinator& quit = QuitCoordinator::instance();
    std::vector<QMetaObject::Connection> connections;
    QStringList log;
    QStringList stillRunning;
    int finished = 0;
};

TEST_F(QuitCoordinatorTest, FlushesEveryMemberAndWaitsForWholeChainsBeforeTheDatabaseCloses)
{
    bool aPending = true;
    auto a = quit.join(QStringLiteral("a"), [&] {
        if (std::exchange(aPending, false))
            quit.trackWrite(QStringLiteral("a"), readThenWrite(&log));
    });
    auto gone = quit.join(QStringLiteral("gone"), [this] { log.append(QStringLiteral("gone flushed")); });
    gone.leave();
    // A member may drop another (a page closing) while the quit flushes.
    std::optional<QuitCoordinator::Membership> dropped;
    auto dropper = quit.join(QStringLiteral("dropper"), [&] { dropped.reset(); });
    dropped.emplace(quit.join(QStringLiteral("dropped"), [this] { log.append(QStringLiteral("dropped flushed")); }));

    quit.requestQuit();
    quit.requestQuit(); // a second signal while quitting changes nothing
    EXPECT_TRUE(quit.isQuitting());
    EXPECT_EQ(quit.runningWrites(), QStringList{"a"});
    ASSERT_TRUE(waitUntil([&] { return finished > 0; }));
    EXPECT_EQ(log, (QStringList{"read", "write", "database closed"}));
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(stillRunning.isEmpty());
    EXPECT_FALSE(quit.isQuitting());
}

TEST_F(QuitCoordinatorTest, AnEditMadeWhileTheQuitWaitsIsSavedToo)
{
    bool pending = true;
    int saves = 0;
    auto member = quit.join(QStringLiteral("editor"), [&] {
        if (!pending)
            return;
        pending = false;
        ++saves;
        quit.trackWrite(QStringLiteral("editor"), savedAfterAPause(&log));
        if (saves == 1)
            QTimer::singleShot(5, [&] { pending = true; }); // the user types on
    });
    quit.requestQuit();
    ASSERT_TRUE(waitUntil([&] { return finished > 0; }));
    EXPECT_EQ(log, (QStringList{"saved", "saved", "database closed"}));
}

TEST_F(QuitCoordinatorTest, AStuckWriteIsNamedAndTheQuitEndsAfterTheBound)
{
    quit.setBound(50ms);
    Gate gate;
    quit.trackWrite(QStringLiteral("done early"), nothing());
    quit.trackWrite(QStringLiteral("wizard title"), heldWrite(&gate, &log, QStringLiteral("late write")));
    quit.requestQuit();
    ASSERT_TRUE(waitUntil([&] { return finished > 0; }));
    EXPECT_EQ(stillRunning, QStringList{"wizard title"});
    EXPECT_EQ(log, QStringList{"database closed"});
    emit gate.released();
    EXPECT_TRUE(waitUntil([&] { return quit.runningWrites().isEmpty(); }));
}

TEST_F(QuitCoordinatorTest, DebouncerJoinsByItselfAndItsWriteIsAwaited)
{
    ManualTimers timers;
    int saves = 0;
    Debouncer debouncer(QStringLiteral("notes"), 600,
        [&]() -> Task<void> {
            ++saves;
            return readThenWrite(&log);
        },
        timers.factory());
    debouncer.schedule();
    quit.requestQuit();
    EXPECT_FALSE(debouncer.isPending());
    EXPECT_EQ(saves, 1);
    ASSERT_TRUE(waitUntil([&] { return finished > 0; }));
    EXPECT_EQ(log, (QStringList{"read", "write", "database closed"}));

    // Nothing pending: a later quit writes nothing; a debouncer that is gone is not asked.
    log.clear();
    {
        Debouncer gone(QStringLiteral("gone"), 600, [&]() -> Task<void> { return readThenWrite(&log); }, timers.factory());
        gone.schedule();
        gone.cancel();
    }
    quit.requestQuit();
    ASSERT_TRUE(waitUntil([&] { return finished > 1; }));
    EXPECT_EQ(log, QStringList{"database closed"});
    EXPECT_EQ(saves, 1);
}

} // namespace quit_coordinator_test

#include "quit_coordinator_test.moc"
