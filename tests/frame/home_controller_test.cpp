/*
 * Runs HomeController against real repositories and checks the snapshot from which the home page
 * draws: drafts in progress, missed and upcoming queue items, the greeting and the conflict count.
 * Writes go to the repositories, streams carry them to the controller, and the snapshot changes by
 * itself, so the tests wait on a condition before reading it. Navigation and the archive question
 * pass through ports recorded by the fixture, and messages go to a recording host. The remaining
 * tests cover archiving, starting and opening posts through the shared selection providers.
 */
#include "compose/compose_post_starter.h"
#include "core/exception.h"
#include "data/db/database_providers.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/publish_log_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/stream_providers.h"
#include "data/sync/sync_providers.h"
#include "frame/home_controller.h"
#include "support/data_container_fixture.h"
#include "support/recording_hosts.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// Stands in for a storage failure while a new post is being created.
class FailingStarter final : public ComposePostStarter {
public:
    Task<QString> createFreshComposePost() override
    {
        throw AppException(QStringLiteral("disk full"));
        // Never reached, but the co_return makes this function a coroutine, so the exception
        // travels through the Task to whoever awaits it instead of leaving the call itself.
        co_return QString();
    }
};

class HomeControllerTest : public DataContainerTest {
protected:
    // Overrides have to be complete before start() builds the container, and the controller comes
    // last because it reads from that container. A test passes its own overrides in extra; the
    // message host is added to them here.
    void startHome(std::vector<Override> extra = {})
    {
        extra.push_back(messageHostProvider.overrideWithValue(std::shared_ptr<TransientMessageHost>(messages)));
        start(std::move(extra));
        HomePorts ports;
        ports.go = [this](const QString& location) { locations << location; };
        ports.confirmArchive = [this](QString title, QString text) -> Task<bool> {
            asked << title + " | " + text;
            co_return answer;
        };
        home = std::make_unique<HomeController>(ref(), std::move(ports), clock);
    }

    // Reads the snapshot again on each try, since repository writes arrive through streams and not
    // within the call that made them.
    bool waitFor(const std::function<bool(const HomeSnapshot&)>& accept)
    {
        return waitUntil([&] { return accept(home->snapshot()); });
    }

    QString addPost(QString title, std::optional<QString> projectId = std::nullopt)
    {
        return await(ref().read(postRepoProvider)->createPost(NewPost{.projectId = projectId, .title = title}));
    }

    // Standing still, so overdue times and the line between missed and upcoming come out the same
    // on each run.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Instant::fromSeconds(1'800'000'000));
    std::shared_ptr<RecordingMessageHost> messages = std::make_shared<RecordingMessageHost>();
    std::unique_ptr<HomeController> home;
    QStringList locations;
    QStringList asked;
    bool answer = true;
};

TEST_F(HomeControllerTest, BeforeAnyDataThePageDrawsItsEmptyStates)
{
    startHome();
    const HomeSnapshot& s = home->snapshot();
    EXPECT_TRUE(s.greetingLine.isEmpty());
    EXPECT_TRUE(s.inProgress.empty());
    EXPECT_EQ(s.inProgressCount, 0);
    EXPECT_TRUE(s.missed.empty());
    // The queue section shows when nothing is queued at all; it is hidden when there are missed
    // items and nothing upcoming.
    EXPECT_TRUE(s.showNextUp);
    EXPECT_TRUE(s.upcoming.empty());
    EXPECT_EQ(s.conflictCount, 0);
    EXPECT_FALSE(home->isBusy());
    EXPECT_EQ(home->progressText(), QString::fromUtf8("Working…"));
}

TEST_F(HomeControllerTest, AFailedListCountsAsEmptyAndTheRestStillDraws)
{
    // The posts stream is in error from the start, while the queue has its own stream and still
    // works.
    startHome({postsStreamProvider.overrideWithValue(AsyncValue<std::vector<Post>>::error(
        std::make_exception_ptr(AppException(QStringLiteral("disk I/O error")))))});
    await(ref()
              .read(scheduledPostRepoProvider)
              ->createScheduledPost("text", "x", clock->now().plusSeconds(60), QString()));
    ASSERT_TRUE(waitFor([](const HomeSnapshot& s) { return s.upcoming.size() == 1; }));
    EXPECT_EQ(home->snapshot().inProgressCount, 0);
    // With no drafts the greeting drops that part instead of saying "0 drafts".
    EXPECT_EQ(home->snapshot().greetingLine, "1 scheduled");
    EXPECT_EQ(home->snapshot().upcoming[0].title, "text") << "no posts to take a title from";
}

TEST_F(HomeControllerTest, RepositoryWritesRedrawWithoutACallFromThePage)
{
    startHome();
    for (int i = 0; i < 6; ++i)
        addPost(QStringLiteral("Post %1").arg(i));
    // An empty title and no sources keep this post out of the count, so seven posts exist but six
    // are in progress.
    const QString untouched = addPost(QString()); // what "Start a post" leaves behind
    auto queue = ref().read(scheduledPostRepoProvider);
    const Instant now = clock->now();
    // Each item lies in the future and would be upcoming if it had not been marked posted.
    for (int i = 0; i < 3; ++i) {
        const QString id = await(queue->createScheduledPost("text", "x", now.plusSeconds(3600 * (i + 1)), QString()));
        await(queue->markPosted(id));
    }
    ASSERT_TRUE(waitFor([](const HomeSnapshot& s) { return s.inProgressCount == 6; }));
    EXPECT_EQ(home->snapshot().inProgress.size(), 5u) << "five rows, six counted";
    // Posted rows are neither counted nor listed, as on the queue page.
    ASSERT_TRUE(waitFor([](const HomeSnapshot& s) { return s.greetingLine == "6 drafts" && s.upcoming.empty(); }))
        << home->snapshot().greetingLine.toStdString();
    // A pending row whose text was posted from elsewhere is done too.
    await(queue->createScheduledPost("text", "x", now.plusSeconds(60), QString(), QString("elsewhere")));
    ASSERT_TRUE(waitFor([](const HomeSnapshot& s) { return s.greetingLine == QString::fromUtf8("6 drafts · 1 scheduled"); }))
        << home->snapshot().greetingLine.toStdString();
    // The log shares its post id with the pending row. That match alone takes the row out of the
    // greeting, although the row was never marked posted itself.
    NewPublishLog posted;
    posted.platform = "x";
    posted.status = "posted";
    posted.postId = "elsewhere";
    await(ref().read(publishLogRepoProvider)->createPublishLog(posted));
    ASSERT_TRUE(waitFor([](const HomeSnapshot& s) { return s.greetingLine == "6 drafts"; }))
        << home->snapshot().greetingLine.toStdString();
    EXPECT_TRUE(home->snapshot().showNextUp);
    for (const auto& p : home->snapshot().inProgress)
        EXPECT_NE(p.id, untouched);

    // A source attached to the blank post puts it in progress.
    QSignalSpy redraws(home.get(), &HomeController::snapshotChanged);
    await(ref().read(sourceRepoProvider)->createSourceItem(NewSourceItem{.type = "note", .postId = untouched}));
    ASSERT_TRUE(waitFor([](const HomeSnapshot& s) { return s.inProgressCount == 7; }));
    EXPECT_GT(redraws.count(), 0);
}

TEST_F(HomeControllerTest, QueueSectionsAndConflictBanner)
{
    startHome();
    auto queue = ref().read(scheduledPostRepoProvider);
    const Instant now = clock->now();
    const QString launch = addPost(" Launch ");
    // 600 × 4 seconds is 40 minutes before now. The loop below adds items 10, 20 and 30 minutes
    // late, and one more is due exactly now.
    await(queue->createScheduledPost("late   and\nlong", "mastodon", now.plusSeconds(-600 * 4), QString()));
    for (int i = 1; i <= 3; ++i)
        await(queue->createScheduledPost("late", "twitter", now.plusSeconds(-600 * i), QString(), launch));
    await(queue->createScheduledPost("exactly now", "x", now, QString()));
    // Five items are due but three rows are kept, the earliest first: 40, 30 and 20 minutes late.
    // That is why the last row reads "Overdue 20m".
    ASSERT_TRUE(waitFor([](const HomeSnapshot& s) { return s.missed.size() == 3; }));
    const HomeSnapshot& s = home->snapshot();
    EXPECT_EQ(s.missed[0].pillLabel, "Overdue 40m") << "the earliest first";
    EXPECT_EQ(s.missed[0].title, "late and long") << "no post: the content on one line";
    // "mastodon" has no SocialPlatform value, so the row falls back on a capital first letter;
    // "twitter" is accepted as an older name for x.
    EXPECT_EQ(s.missed[0].platform, std::nullopt);
    EXPECT_EQ(s.missed[0].letter, "M");
    EXPECT_EQ(s.missed[1].title, "Launch") << "the post's trimmed title";
    EXPECT_EQ(s.missed[1].platform, std::optional<SocialPlatform>(SocialPlatform::x));
    EXPECT_EQ(s.missed[2].pillLabel, "Overdue 20m");
    EXPECT_TRUE(s.missed[0].overdue);
    EXPECT_TRUE(s.missed[0].timeText.startsWith("Missed "));
    // Also shows that the item due exactly now is not upcoming, as that would have kept the
    // section visible.
    EXPECT_FALSE(s.showNextUp) << "missed items and nothing upcoming: no queue section";

    // An item after now is upcoming and brings the queue section back.
    await(queue->createScheduledPost("soon", "linkedin", now.plusSeconds(300), QString()));
    ASSERT_TRUE(waitFor([](const HomeSnapshot& s) { return s.upcoming.size() == 1; }));
    EXPECT_TRUE(home->snapshot().showNextUp);
    EXPECT_EQ(home->snapshot().upcoming[0].pillLabel, "Ready");
    EXPECT_FALSE(home->snapshot().upcoming[0].timeText.startsWith("Missed"));

    // Inserted straight into the database, since the controller should pick up a conflict whoever
    // recorded it.
    SyncConflictsCompanion c;
    c.id = "posts:1";
    c.entityType = "posts";
    c.entityId = "1";
    c.localPayload = Json::object();
    c.remotePayload = Json::object();
    c.detectedAt = now;
    await(ref().read(appDatabaseProvider)->insert(c));
    ASSERT_TRUE(waitFor([](const HomeSnapshot& s) { return s.conflictCount == 1; }));

    // Read back without waiting: a change of this provider is in the snapshot as soon as set()
    // returns.
    ref().set(initialSyncInProgressProvider, true);
    EXPECT_TRUE(home->snapshot().initialSyncInProgress);
}

TEST_F(HomeControllerTest, ArchivingClearsOnlyTheActivePost)
{
    startHome();
    const QString active = addPost("Active one");
    const QString other = addPost("Other");
    ASSERT_TRUE(waitFor([](const HomeSnapshot& s) { return s.inProgress.size() == 2; }));
    ref().set(activePostIdProvider, std::optional<QString>(active));

    // Returns a copy of the post, so it stays valid when archiving redraws the snapshot. It throws
    // if the post is not listed, which fails the test instead of archiving the wrong one.
    auto postNamed = [&](const QString& id) {
        for (const auto& p : home->snapshot().inProgress)
            if (p.id == id)
                return p;
        throw std::runtime_error("not shown");
    };

    // The question is put and recorded, but the answer no must leave the post where it is.
    answer = false;
    await(home->archivePost(postNamed(other)));
    EXPECT_EQ(asked, QStringList{"Remove from Home? | \"Other\" will be archived and stay available in History."});
    EXPECT_TRUE(messages->texts().isEmpty()) << "a cancelled dialog sends nothing";

    answer = true;
    await(home->archivePost(postNamed(other)));
    ASSERT_TRUE(waitFor([](const HomeSnapshot& s) { return s.inProgress.size() == 1; }));
    EXPECT_EQ(ref().read(activePostIdProvider), std::optional<QString>(active)) << "another post leaves it alone";

    await(home->archivePost(postNamed(active)));
    ASSERT_TRUE(waitFor([](const HomeSnapshot& s) { return s.inProgress.empty(); }));
    EXPECT_EQ(ref().read(activePostIdProvider), std::nullopt);
    // Two messages for two archived posts; the cancelled attempt added none.
    EXPECT_EQ(
        messages->texts(), (QStringList{"Post archived. Find it in History.", "Post archived. Find it in History."}));
    // The post is kept and just changes status, which is how it can still be found in History.
    EXPECT_EQ(await(ref().read(postRepoProvider)->getPostById(active))->status, "archived");
}

TEST_F(HomeControllerTest, ArchiveWhosePageClosedStillClearsTheSelectionButShowsNothing)
{
    startHome();
    const QString id = addPost("Gone");
    ASSERT_TRUE(waitFor([](const HomeSnapshot& s) { return s.inProgress.size() == 1; }));
    ref().set(activePostIdProvider, std::optional<QString>(id));
    auto task = home->archivePost(home->snapshot().inProgress.front());
    // The controller goes away before the task has been awaited, as when the user leaves the page
    // during an archive.
    home.reset();
    await(std::move(task));
    EXPECT_EQ(ref().read(activePostIdProvider), std::nullopt) << "the write and the selection outlive the page";
    EXPECT_TRUE(messages->texts().isEmpty());
}

TEST_F(HomeControllerTest, StartingAPostSelectsItAndOpensCompose)
{
    startHome();
    QSignalSpy busy(home.get(), &HomeController::busyChanged);
    await(home->startPost());
    EXPECT_EQ(locations, QStringList{"/compose"});
    EXPECT_FALSE(home->isBusy());
    // One change when the work starts and one when it ends.
    EXPECT_EQ(busy.count(), 2);
    const auto activeId = ref().read(activePostIdProvider);
    ASSERT_TRUE(activeId.has_value());
    EXPECT_TRUE(await(ref().read(postRepoProvider)->getPostById(*activeId)).has_value());
}

TEST_F(HomeControllerTest, AFailedStartReportsItsTextAndStaysHome)
{
    // The override has to go in before the controller exists, so it is passed to startHome and not
    // set afterwards.
    startHome({composePostStarterProvider.overrideWithValue(
        std::shared_ptr<ComposePostStarter>(std::make_shared<FailingStarter>()))});
    await(home->startPost());
    EXPECT_TRUE(locations.isEmpty());
    // The busy state must end on failure too, or the page would stay locked after one failed
    // start.
    EXPECT_FALSE(home->isBusy());
    EXPECT_EQ(messages->texts(), QStringList{"Could not start a new post: Exception: disk full"});
}

TEST_F(HomeControllerTest, OpeningAPostSelectsItWithItsProject)
{
    startHome();
    const QString project = await(ref().read(projectRepoProvider)->createProject("P", ""));
    // Filled in by hand and never saved: openCompose works from the post it is given and needs no
    // row in the database.
    Post withProject;
    withProject.id = "p1";
    withProject.projectId = project;
    home->openCompose(withProject);
    EXPECT_EQ(ref().read(activeProjectIdProvider), std::optional<QString>(project));
    EXPECT_EQ(ref().read(activePostIdProvider), std::optional<QString>("p1"));
    // The post is also remembered for its project, in addition to becoming the active one.
    EXPECT_EQ(ref().read(rememberedPostIdsByProjectProvider).postIdFor(project), std::optional<QString>("p1"));

    Post loose;
    loose.id = "p2";
    // The optional has a value, but it is an empty string. That counts as no project, so the
    // active project stays as it was while the active post changes.
    loose.projectId = QString();
    home->openCompose(loose);
    EXPECT_EQ(ref().read(activeProjectIdProvider), std::optional<QString>(project)) << "left as it was";
    EXPECT_EQ(ref().read(activePostIdProvider), std::optional<QString>("p2"));
    EXPECT_EQ(locations, (QStringList{"/compose", "/compose"}));
}

} // namespace
