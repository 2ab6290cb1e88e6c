/*
 * Opens the system screen and checks what it shows of sync runs, open conflicts, an escaping error
 * and a database folder that others may change. The fixture runs the page in an application frame
 * whose HTTP client talks to a fake backend, while the tests write local rows through the same
 * database provider the page's frame uses. open() pushes the page and returns it, and runSync()
 * drives one whole run through the button. The error test needs none of that and builds the screen
 * on a small provider container of its own.
 */
#include "operations/views/system_screen_v2.h"

#include "core/exception.h"
#include "data/db/database_providers.h"
#include "data/repos/stream_providers.h"
#include "operations/bug_report_service.h"
#include "data/network/api_auth_client.h"
#include "data/network/api_auth_session.h"
#include "data/network/network_logging_client.h"
#include "data/network/network_providers.h"
#include "data/repos/repository_providers.h"
#include "data/sync/sync_providers.h"
#include "data/sync/sync_row_payloads.h"
#include "data/sync/sync_service.h"
#include "platform/secure_storage.h"
#include "support/fake_backend.h"
#include "support/fake_sync_store.h"
#include "support/frame_fixture.h"
#include "support/recording_network_log.h"
#include "ui/components/kestrum_app_bar.h"
#include "ui/components/status_pill.h"

#include <QLabel>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

class SystemScreenTest : public ::testing::Test {
protected:
    SystemScreenTest()
    {
        // The session gets this plain client rather than the ApiAuthClient built on top of it, so
        // the session's own requests do not pass back through the authenticating layer.
        auto plain =
            std::make_shared<NetworkLoggingClient>(std::chrono::seconds(10), std::make_shared<RecordingNetworkLog>());
        auto session = std::make_shared<ApiAuthSession>(
            backend.baseUrl(), plain, std::make_shared<MemorySecureStorage>(), fixtureStorePrefs);
        // Built last, since its overrides need the backend's address and the finished session.
        frame = std::make_unique<FrameFixture>(QSize(1100, 900),
            std::vector<Override>{
                apiBaseUrlProvider.overrideWithValue(backend.baseUrl()),
                httpClientProvider.overrideWithValue(
                    std::make_shared<ApiAuthClient>(plain, session, backend.baseUrl())),
            });
    }
    // The frame goes first, while the backend and store behind its providers still exist.
    ~SystemScreenTest() override { frame.reset(); }

    // Returns null when the current page holds no system screen, so callers assert on the result
    // before using it.
    SystemScreenV2* open()
    {
        pushSystemScreen(*frame->ref);
        FrameFixture::settle();
        QWidget* host = frame->current();
        return host ? host->findChild<SystemScreenV2*>() : nullptr;
    }

    std::shared_ptr<AppDatabase> db() { return frame->ref->read(appDatabaseProvider); }

    // The row is marked dirty to give the next run something to push; it is the 1 in "Pushed 1"
    // below.
    void localPost(const QString& id)
    {
        auto row = PostsCompanion::insert(id, QStringLiteral("Local"));
        row.syncStatus = QStringLiteral("dirty");
        await(db()->insert(row));
    }

    // Waits for the run to start before waiting for it to end, because the second wait alone could
    // pass before the click took effect. An ASSERT failing in here leaves only this helper, not
    // the calling test.
    void runSync(SystemScreenV2* screen)
    {
        QTest::mouseClick(screen->syncButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return screen->syncController()->isSyncing(); }));
        EXPECT_FALSE(screen->syncButton()->isEnabled());
        EXPECT_EQ(screen->syncButton()->text(), QString::fromUtf8("Syncing…"));
        ASSERT_TRUE(waitUntil([&] { return !screen->syncController()->isSyncing(); }));
    }

    std::shared_ptr<MemoryPreferencesStore> fixtureStorePrefs = std::make_shared<MemoryPreferencesStore>();
    FakeBackend backend;
    // Built from `backend`, so it must stay declared after it.
    FakeSyncStore store{backend};
    std::unique_ptr<FrameFixture> frame;
};

} // namespace

TEST_F(SystemScreenTest, SyncNowShowsOkThenFailedWithTheOlderSummary)
{
    auto* screen = open();
    ASSERT_NE(screen, nullptr);
    auto* bar = screen->findChild<KestrumAppBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->title(), "System");
    EXPECT_EQ(bar->leadingButton()->toolTip(), "Back");
    // Before any run there is no pill at all, while the labels exist but are hidden.
    EXPECT_EQ(screen->statusPill(), nullptr);
    EXPECT_FALSE(screen->lastRunLabel()->isVisible());
    EXPECT_FALSE(screen->summaryLabel()->isVisible());
    EXPECT_FALSE(screen->errorLabel()->isVisible());
    EXPECT_EQ(screen->syncButton()->text(), "Sync now");

    localPost(QStringLiteral("p-local"));
    // Placed in the remote store only, so the run has exactly one row to bring in.
    store.putRow(QStringLiteral("variants"),
        variantToPayload(Variant{QStringLiteral("v-remote"), QStringLiteral("d1"), QStringLiteral("x"),
            QStringLiteral("remote"), Instant::fromSeconds(1'700'000'000), Instant::fromSeconds(1'700'000'000), {}}));
    runSync(screen);
    ASSERT_NE(screen->statusPill(), nullptr);
    EXPECT_EQ(screen->statusPill()->label(), "OK");
    EXPECT_EQ(screen->statusPill()->tone(), PillTone::success);
    // The pull comes before the push: it brings the other device's variant only.
    EXPECT_EQ(screen->summaryLabel()->text(), QString::fromUtf8("Pushed 1 · Pulled 1"));
    EXPECT_EQ(screen->lastRunLabel()->text(), "Last run just now");
    EXPECT_FALSE(screen->errorLabel()->isVisible());
    // The local post has reached the remote store, which backs up the count shown in the summary.
    EXPECT_EQ(store.rows(QStringLiteral("posts")).size(), 1u);

    // From here on the pull request is answered with 503, so the second run fails where the first
    // succeeded.
    backend.on("GET", "/sync/changes", FakeResponse::json(503, Json{{"detail", "Maintenance"}}));
    runSync(screen);
    ASSERT_NE(screen->statusPill(), nullptr);
    EXPECT_EQ(screen->statusPill()->label(), "Failed");
    EXPECT_EQ(screen->statusPill()->tone(), PillTone::danger);
    EXPECT_TRUE(screen->errorLabel()->isVisible());
    EXPECT_FALSE(screen->errorLabel()->text().isEmpty());
    EXPECT_TRUE(screen->summaryLabel()->isVisible()) << "the previous run's summary stays";
    EXPECT_EQ(screen->summaryLabel()->text(), QString::fromUtf8("Pushed 1 · Pulled 1"));
    EXPECT_EQ(screen->syncButton()->text(), "Sync now");
    EXPECT_TRUE(screen->syncButton()->isEnabled());
}

TEST_F(SystemScreenTest, ConflictRowFollowsTheOpenConflicts)
{
    auto* screen = open();
    ASSERT_NE(screen, nullptr);
    // The subtitle is awaited because the conflicts arrive through a stream after the page has
    // opened.
    ASSERT_TRUE(waitUntil([&] { return screen->conflictsRow()->subtitle() == "All clean."; }));
    EXPECT_FALSE(screen->conflictsRow()->badge()->isVisible());
    EXPECT_EQ(screen->conflictsRow()->iconShown(), AppIcon::checkCircle);

    // The apply step of a pull records a conflict while the page is open.
    SyncConflictsCompanion conflict;
    conflict.id = QStringLiteral("c1");
    conflict.entityType = QStringLiteral("posts");
    conflict.entityId = QStringLiteral("p1");
    conflict.localPayload = Json{{"id", "p1"}, {"title", "Mine"}};
    conflict.remotePayload = Json{{"id", "p1"}, {"title", "Theirs"}};
    conflict.detectedAt = Instant::fromSeconds(1'700'000'000);
    // Inserted straight into the database with no sync run, so the row can only change by
    // following the stored conflicts.
    await(db()->insert(conflict));
    ASSERT_TRUE(waitUntil([&] { return screen->openConflictCount() == 1; }));
    EXPECT_EQ(screen->conflictsRow()->subtitle(), QString::fromUtf8("1 open · needs review"));
    EXPECT_TRUE(screen->conflictsRow()->badge()->isVisible());
    EXPECT_EQ(screen->conflictsRow()->badge()->text(), "1");
    EXPECT_EQ(screen->conflictsRow()->iconShown(), AppIcon::syncProblem);

    // Resolved elsewhere: the row turns clean while the page stays open.
    await(frame->ref->read(syncServiceProvider)->resolveConflictKeepRemote(QStringLiteral("c1")));
    ASSERT_TRUE(waitUntil([&] { return screen->openConflictCount() == 0; }));
    EXPECT_EQ(screen->conflictsRow()->subtitle(), "All clean.");
    EXPECT_FALSE(screen->conflictsRow()->badge()->isVisible());

    // The row replaces the location with the conflicts page.
    QTest::mouseClick(screen->conflictsRow(), Qt::LeftButton);
    FrameFixture::settle();
    EXPECT_EQ(frame->router().location(), "/sync-conflicts");
    // open() had pushed the page; a further push would have left it underneath and made the stack
    // deeper.
    EXPECT_EQ(frame->router().depth(), 1) << "go, not push";
}

TEST(SystemScreenErrorTest, AnErrorEscapingAnActionReachesTheBoundaryAndThePageStays)
{
    QStringList reported;
    // Records each error as "source: description", the form compared below.
    setErrorBoundaryHandler([&](std::exception_ptr error, const QString& source) {
        reported << source + QStringLiteral(": ") + describeException(error);
    });
    // Supplies just what the screen reads here: no router, a conflict stream that already holds an
    // empty list, and a bug-report service whose creation throws.
    ProviderContainer ref(std::vector<Override>{
        routerProvider.overrideWithValue(nullptr),
        Override{&openSyncConflictsStreamProvider,
            [](Ref&) { return std::any(AsyncValue<std::vector<SyncConflict>>::data({})); }},
        bugReportServiceProvider.overrideWith(
            [](Ref&) -> std::shared_ptr<BugReportService> { throw StateError(QStringLiteral("no backend")); }),
    });
    {
        // The inner block destroys the screen while its container and the error handler are still
        // in place.
        SystemScreenV2 screen(ref);
        screen.resize(800, 800);
        screen.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
        QTest::mouseClick(screen.bugReportRow(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !reported.isEmpty(); }));
        // The prefix is the source passed to the handler, and "Bad state: " is how the
        // StateError's text is described.
        EXPECT_EQ(reported.front(), "run_zoned_guarded: Bad state: no backend");
        EXPECT_TRUE(screen.isVisible());
        EXPECT_EQ(screen.conflictsRow()->subtitle(), "All clean.");
        EXPECT_TRUE(screen.syncButton()->isEnabled());
    }
    setErrorBoundaryHandler({});
}

// Where others may change the database's folder the page says so, in full, at the smallest
// window; a folder of the user's alone shows nothing of it.
TEST_F(SystemScreenTest, SaysWhenOthersMayChangeTheDatabasesFolder)
{
    // Giving a folder to an arbitrary group takes privileges, so other users skip the test rather
    // than fail it.
    if (::geteuid() != 0)
        GTEST_SKIP() << "a folder of a group of others can only be made by the superuser";
    {
        // The plain case comes first, on the fixture's own frame. The block keeps this screen
        // pointer from outliving that frame, which is replaced below.
        frame->resizeContent(800, 600);
        SystemScreenV2* screen = open();
        ASSERT_NE(screen, nullptr);
        EXPECT_FALSE(screen->databaseFolderLabel()->isVisible());
    }
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("documents"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), ::geteuid(), 100), 0);
    // Mode 02775 lets the group write to the folder, and its set-group-ID bit makes new entries
    // inherit the folder's group.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 02775), 0);
    // Released explicitly, because a plain assignment would build the new frame while the old one
    // was still alive.
    frame.reset();
    frame = std::make_unique<FrameFixture>(QSize(800, 600),
        std::vector<Override>{standardDirectoriesProvider.overrideWithValue(std::shared_ptr<StandardDirectories>(
            std::make_shared<FixedStandardDirectories>(folder, QDir::tempPath())))});
    SystemScreenV2* screen = open();
    ASSERT_NE(screen, nullptr);
    QLabel* label = screen->databaseFolderLabel();
    // The label is awaited, as the notice may appear only after the page is open.
    ASSERT_TRUE(waitUntil([&] { return label->isVisible(); }));
    EXPECT_TRUE(label->text().contains(folder)) << label->text().toStdString();
    FrameFixture::settle();
    // Maps the label into the screen's coordinates, so a label reaching past any edge of the page
    // fails the check.
    const QRect shown(label->mapTo(screen, QPoint(0, 0)), label->size());
    EXPECT_TRUE(screen->rect().contains(shown)) << "the whole text is on the page";
    // heightForWidth gives the height the wrapped text needs at this width; anything less would
    // hide lines.
    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "no line is cut";
}
