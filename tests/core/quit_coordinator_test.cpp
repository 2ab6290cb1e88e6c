#include "core/debouncer.h"
#include "core/quit_coordinator.h"
#include "core/saved_field.h"
#include "support/async_helpers.h"
#include "support/manual_timers.h"

#include <QCoroSignal>
#include <QCoreApplication>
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

// A write the database refuses as soon as it runs (a full disk, a file made read-only).
Task<void> refusedAtOnce(const bool* refused)
{
    auto turn = pause(0ms);
    co_await turn;
    if (*refused)
        throw std::runtime_error("disk I/O error: database or disk is full");
}

void turnTheLoop(int passes)
{
    for (int i = 0; i < passes; ++i)
        QCoreApplication::processEvents();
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

// A held value whose write is refused at once while the quit waits for it: it is tried again at
// its own pace, never at every turn of the event loop, and its cause is logged once, not at
// every try. Counted over a fixed number of loop turns and retry periods, never over wall time.
TEST_F(QuitCoordinatorTest, AWriteRefusedAtOnceIsTriedAtItsPaceAndItsCauseLoggedOnce)
{
    quit.setBound(10min);
    quit.setUnwrittenBound(10min);
    int reports = 0;
    setErrorBoundaryHandler([&](std::exception_ptr, const QString&) { ++reports; });
    ManualTimers timers;
    bool refused = true;
    int attempts = 0;
    {
        HeldEdits holder;
        HeldField<QString> field;
        field.key = QStringLiteral("posts:title");
        field.write = [&](const QString&, const SaveSequence<QString>::Save&) {
            ++attempts;
            return refusedAtOnce(&refused);
        };
        SavedField<QString> title(holder, QStringLiteral("title"), 600, field, timers.factory());
        title.load(QStringLiteral("p1"), QStringLiteral("Loaded"));
        title.edit(QStringLiteral("Typed"));
        title.saveLater();

        quit.requestQuit();
        turnTheLoop(200);
        EXPECT_EQ(attempts, 1) << "no new try at every turn of the loop";
        for (int retry = 0; retry < 4; ++retry) {
            timers.elapse(SavedField<QString>::kQuitRetryDelayMs);
            turnTheLoop(20);
        }
        EXPECT_EQ(attempts, 5) << "one try per retry period";
        EXPECT_EQ(reports, 1) << "one log line for the one cause";
        EXPECT_EQ(finished, 0) << "the quit still waits for the value";

        refused = false;
        timers.elapse(SavedField<QString>::kQuitRetryDelayMs);
        ASSERT_TRUE(waitUntil([&] { return finished > 0; }));
        EXPECT_EQ(attempts, 6);
        EXPECT_FALSE(title.pending());
    }
    setErrorBoundaryHandler({});
    quit.setUnwrittenBound(QuitCoordinator::kDefaultUnwrittenBound);
}

} // namespace quit_coordinator_test

#include "quit_coordinator_test.moc"
