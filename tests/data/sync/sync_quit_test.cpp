// The application's quit and sync runs: the database closes only after a run has ended, and a
// run asks the backend nothing more once the quit has begun.
#include "core/quit_coordinator.h"
#include "sync_fixture.h"

#include <atomic>
#include <future>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// The final step has to return a task. This one ends at once, because the fixture's database lives
// on after the quit and there is nothing to close.
Task<void> nothingLeft()
{
    co_return;
}

// The quit coordinator is one object for the whole process, so whatever SetUp changes on it
// TearDown has to put back. The tests hold a run at a known point, request the quit, let go and
// then look at what was sent and in which order things ended.
class SyncQuitTest : public SyncRunTest {
protected:
    void SetUp() override
    {
        // A write still tracked from an earlier test would hold up the quit of this one and make
        // its result meaningless.
        ASSERT_TRUE(quit.runningWrites().isEmpty())
            << "left running by an earlier test: " << quit.runningWrites().join(", ").toStdString();
        // Far above what the run needs: only a run that never ends reaches it.
        quit.setBound(std::chrono::minutes(2));
        // Stands where the application closes its database. It notes whether a run was still going
        // at that moment, and the number of entries tells how often the step ran.
        quit.setFinalStep([this] {
            closedWhileRunning.push_back(service.isRunning());
            return nothingLeft();
        });
        connection = QObject::connect(&quit, &QuitCoordinator::quitFinished, [this] { finished = true; });
        // One dirty row, so that a run which got as far as its push would have something to send.
        device.insert(variantRow(QStringLiteral("v1"), QStringLiteral("text")));
    }

    void TearDown() override
    {
        // Comes first, also after a failed assertion: with the worker still held, the quit waited
        // for below could not finish.
        releaseWorker();
        if (quit.isQuitting()) {
            // The quit has to be over before the callbacks that capture this test are taken away.
            EXPECT_TRUE(waitUntil([this] { return finished; }))
                << "still running: " << quit.runningWrites().join(", ").toStdString();
        }
        QObject::disconnect(connection);
        quit.setFinalStep({});
        quit.setBound(QuitCoordinator::kDefaultBound);
    }

    // A job that keeps the database worker busy until released, tracked like any write.
    void holdWorker()
    {
        // The job is tracked, so the quit waits for it too. Returning only once held is set makes
        // sure the worker is inside the job, and later database work queues up behind it.
        quit.trackWrite(QStringLiteral("held job"), device.db->run([this](DbTx&) {
            held = true;
            while (!released)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }));
        ASSERT_TRUE(waitUntil([this] { return held.load(); }));
    }
    void releaseWorker() { released = true; }

    QuitCoordinator& quit = QuitCoordinator::instance();
    QMetaObject::Connection connection;
    // Both flags are shared between the database worker and the test's thread, hence atomic.
    std::atomic<bool> held{false};
    std::atomic<bool> released{false};
    std::vector<bool> closedWhileRunning;
    bool finished = false;
};

TEST_F(SyncQuitTest, AQuitWhileARunWaitsOnTheDatabaseLetsTheRunEndBeforeTheDatabaseCloses)
{
    // The order makes the outcome certain. With the worker held, the run can ask for its page but
    // not write it, so the quit begins while the run is waiting; only then is the worker let go.
    holdWorker();
    auto run = service.syncNow();
    quit.requestQuit();
    releaseWorker();

    EXPECT_EQ(errorOf(std::move(run)), QStringLiteral("Sync stopped: the application is quitting."));
    ASSERT_TRUE(waitUntil([this] { return finished; }));
    // A single entry holding false: the final step ran once, and the run had ended by then.
    EXPECT_EQ(closedWhileRunning, std::vector<bool>{false});
    // The pull asked before the quit and its page waited on the database; nothing went out after.
    EXPECT_EQ(backend.requests().size(), 1u);
    EXPECT_EQ(device.syncStatus(QStringLiteral("variants"), QStringLiteral("v1")), QStringLiteral("dirty"));
    // The run stopped before it stored anything, so there is no cursor at all, not even 0.
    EXPECT_FALSE(device.storedCursor().has_value());
}

TEST_F(SyncQuitTest, NoRunStartsOnceTheQuitHasBegun)
{
    // The held job keeps the quit from finishing, so the call to syncNow below is sure to fall
    // inside it.
    holdWorker();
    quit.requestQuit();

    EXPECT_EQ(errorOf(service.syncNow()), QStringLiteral("Sync stopped: the application is quitting."));
    EXPECT_FALSE(service.isRunning());
    // The refused run was not tracked as a write, so the held job is the one thing the quit waits
    // for.
    EXPECT_EQ(quit.runningWrites(), QStringList{QStringLiteral("held job")});
    releaseWorker();
    ASSERT_TRUE(waitUntil([this] { return finished; }));
    EXPECT_TRUE(backend.requests().empty());

    // The next start syncs as before.
    await(service.syncNow());
    EXPECT_EQ(device.syncStatus(QStringLiteral("variants"), QStringLiteral("v1")), QStringLiteral("clean"));
}

TEST_F(SyncQuitTest, AQuitDuringCoverUploadsReadsAndSendsNoFurtherCover)
{
    // Inside this test console now names this capture and no longer the fixture's member.
    DiagnosticCapture console;
    const QStringList posts{QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3"), QStringLiteral("p4")};
    for (const QString& id : posts) {
        auto post = plainPost(id);
        post.coverImageDataUri = QStringLiteral("data:image/png;base64,iVBORw0KGgo=");
        device.insert(post);
    }
    // The first upload is answered only once the quit has begun; the others at once.
    std::promise<void> quitting;
    // Shared, because each of the four handlers keeps a copy of its own and a plain future cannot
    // be copied.
    std::shared_future<void> quitBegun = quitting.get_future().share();
    for (const QString& id : posts) {
        backend.on(QStringLiteral("POST"), QStringLiteral("/posts/%1/cover-image").arg(id),
            [quitBegun, id](const RecordedRequest&) {
                // The wait is bounded, so a test that fails before the promise is set does not
                // block the backend for good.
                if (id == QLatin1String("p1"))
                    quitBegun.wait_for(std::chrono::seconds(30));
                return FakeResponse::json(200, Json{{"cover_image_url", "https://cdn.example/" + id.toStdString()}});
            });
    }
    // Counts the cover requests of all four posts by the end of their path.
    const auto uploads = [this] {
        int n = 0;
        for (const auto& r : backend.requests())
            n += r.path.endsWith(QStringLiteral("/cover-image")) ? 1 : 0;
        return n;
    };

    // The run sends the cover of p1 and waits for its answer. The quit is requested in that gap
    // and the answer let go only afterwards, so the run finds the quit begun when it turns to p2.
    auto run = service.syncNow();
    ASSERT_TRUE(waitUntil([&] { return uploads() == 1; }));
    quit.requestQuit();
    quitting.set_value();

    EXPECT_EQ(errorOf(std::move(run)), QStringLiteral("Sync stopped: the application is quitting."));
    ASSERT_TRUE(waitUntil([this] { return finished; }));
    EXPECT_EQ(uploads(), 1);
    const QString sync = QStringLiteral("brellow.sync");
    EXPECT_EQ(console.linesStartingWith(sync, QStringLiteral("sync.cover.promote.request")).size(), 1)
        << "no further cover was read into a request";
    // The covers left over are skipped quietly: stopping for the quit is not reported as a failed
    // upload.
    EXPECT_TRUE(console.linesStartingWith(sync, QStringLiteral("sync.cover.promote.exception")).isEmpty());
    // Covers are uploaded ahead of the push, so a run stopped among them sends no rows and stores
    // no cursor.
    EXPECT_TRUE(pushes().empty());
    EXPECT_FALSE(device.storedCursor().has_value());
}

} // namespace
