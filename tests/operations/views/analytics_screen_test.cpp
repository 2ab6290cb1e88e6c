/*
 * Opens the analytics page in a whole frame, over a seeded local database and a fake backend. The
 * metric cards, platform rows and trend are checked against the seeded rows, and the dashboard
 * against the answer to /analytics/summary for the chosen window. The fixture sets the backend's
 * answer first, then builds the frame with the api and message host replaced, then writes the
 * rows. The long test is one chain: window, scope and clipboard carry over from step to step, so
 * moving a step changes the numbers expected after it.
 */
#include "operations/views/analytics_screen.h"

#include "core/transient_message_host.h"
#include "data/db/database_providers.h"
#include "data/network/network_providers.h"
#include "data/repos/post_scope_providers.h"
#include "frame/views/kestrum_shell_screen.h"
#include "frame/views/more_screen_v2.h"
#include "frame/views/tap_frame.h"
#include "operations/analytics_screen_controller.h"
#include "platform/clipboard.h"
#include "support/auth_fixture.h"
#include "support/frame_fixture.h"
#include "support/recording_hosts.h"
#include "support/scope_waits.h"

#include <QPushButton>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// An ASSERT in a helper leaves the helper, not the test that called it, so after a failed click
// the later checks still run and may fail as well. The first failure reported is the one to look
// at.
void click(QAbstractButton* button)
{
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
    FrameFixture::settle();
}

class AnalyticsScreenTest : public AuthFixture {
protected:
    void SetUp() override
    {
        // Odd types must not stop the dashboard.
        backend.on("GET", "/analytics/summary", [](const RecordedRequest& request) {
            // Only the seven-day window fails, so one test can see both an answer and an error.
            if (request.queryValue(QStringLiteral("days")) == QStringLiteral("7"))
                return FakeResponse::json(500, Json{{"detail", "summary offline"}});
            // Read by the page, 12.7 becomes 12 and the texts "many" and "none" become 0. The
            // entry whose name is 3 and the route given as false are skipped, and a funnel sent as
            // an object yields 0 drafts, not 4.
            return FakeResponse::json(200,
                Json{{"total_events", 12.7}, {"unique_installs", "many"},
                    {"events_by_name",
                        Json::array({Json{{"name", "screen_view"}, {"count", 5}}, Json{{"name", 3}, {"count", 9}}})},
                    {"failure_events", "none"}, {"funnel", Json{{"draft_create", 4}}},
                    {"top_routes", Json::array({Json{{"route", "/queue"}, {"count", 3}}, Json{{"route", false}}})}});
        });
        storeTokens(QStringLiteral("a1"));
        f = std::make_unique<FrameFixture>(QSize(1280, 900),
            std::vector<Override>{
                brellowApiProvider.overrideWithValue(api),
                messageHostProvider.overrideWithValue(std::shared_ptr<TransientMessageHost>(messages)),
            });
        seed();
    }
    // The frame goes first, while the api, the session and the backend it was built on still
    // stand.
    void TearDown() override { f.reset(); }

    // Ages are counted back from the one moment kept in now, so the rows keep their distances
    // however long the seeding takes.
    Instant ago(std::int64_t seconds) const { return now.plusSeconds(-seconds); }

    // Post p1 gets one posted log and the queued post; p2 gets a posted log ten days old and a
    // failed one two days old. The expected numbers in the long test follow from this split, so a
    // new row here changes them.
    void seed()
    {
        auto db = f->ref->read(appDatabaseProvider);
        await(db->insert(ProjectsCompanion::insert(QStringLiteral("pr1"), QStringLiteral("Work"))));
        for (const char* id : {"p1", "p2"}) {
            auto post = PostsCompanion::insert(QString::fromLatin1(id), QStringLiteral("Post"));
            post.projectId = std::optional<QString>(QStringLiteral("pr1"));
            await(db->insert(post));
        }
        // Both ages are in seconds. Without a postedAgo the row keeps no posting time, as the
        // failed log needs.
        auto log = [&](const char* id, const char* platform, const char* status, const char* post,
                       std::int64_t createdAgo, std::optional<std::int64_t> postedAgo) {
            auto row = PublishLogsCompanion::insert(
                QString::fromLatin1(id), QString::fromLatin1(platform), QStringLiteral("assisted"));
            row.status = QString::fromLatin1(status);
            row.postId = std::optional<QString>(QString::fromLatin1(post));
            row.createdAt = ago(createdAgo);
            row.updatedAt = ago(createdAgo);
            if (postedAgo)
                row.postedAt = std::optional<Instant>(ago(*postedAgo));
            await(db->insert(row));
        };
        // Posted earlier today in UTC, whatever the time of the run: the trend's last day counts it.
        const std::int64_t sinceUtcMidnight = now.toUtcDateTime().time().msecsSinceStartOfDay() / 1000;
        // Half the time since midnight keeps the posting on today's date even just after midnight:
        // at 00:30 UTC it is 900 seconds ago, at 00:15. At noon the smaller value is 3,600, which
        // gives 11:00.
        log("l1", "LinkedIn", "posted", "p1", 86'400, std::min<std::int64_t>(3600, sinceUtcMidnight / 2));
        log("l2", "x", "posted", "p2", 10 * 86'400, 10 * 86'400);
        log("l3", "x", "failed", "p2", 2 * 86'400, std::nullopt);
        // Its time is a minute past and its status still queued, which makes it the one overdue
        // post.
        auto queued =
            ScheduledPostsCompanion::insert(QStringLiteral("q1"), QStringLiteral("x"), QStringLiteral("t"), ago(60));
        queued.status = QStringLiteral("queued");
        queued.postId = std::optional<QString>(QStringLiteral("p1"));
        await(db->insert(queued));
        // Comes last, when the post and the project it names are in the database.
        setActivePostSelection(*f->ref, QStringLiteral("p1"), QStringLiteral("pr1"));
    }

    // Null when the current page is not the shell or the shell shows something else. A page pushed
    // on top of the shell is not found this way.
    AnalyticsScreen* page() const
    {
        auto* shell = f->current<KestrumShellScreen>();
        return shell ? qobject_cast<AnalyticsScreen*>(shell->pageContent()) : nullptr;
    }
    QString clipboard() { return f->plugins.find<Clipboard>()->text(); }
    int summaryRequests(const char* days)
    {
        int n = 0;
        for (const auto& r : backend.requestsTo("GET", "/analytics/summary"))
            n += r.queryValue(QStringLiteral("days")) == QString::fromLatin1(days) ? 1 : 0;
        return n;
    }

    const Instant now = systemClock()->now();
    std::shared_ptr<BrellowApi> api = std::make_shared<BrellowApi>(backend.baseUrl(), plain, authClient, session);
    std::shared_ptr<RecordingMessageHost> messages = std::make_shared<RecordingMessageHost>();
    std::unique_ptr<FrameFixture> f;
};

} // namespace

TEST_F(AnalyticsScreenTest, WindowsScopeDrilldownAndExport)
{
    f->go("/analytics");
    AnalyticsScreen* screen = page();
    ASSERT_NE(screen, nullptr);
    // The rows are read from the database after the page appears, so the first number has to be
    // waited for. The other cards are then read without a wait.
    ASSERT_TRUE(waitUntil([&] { return screen->metricValue("All logs") == "3"; }));
    EXPECT_TRUE(screen->windowChip(AnalyticsWindow::days30)->isChecked());
    EXPECT_TRUE(screen->allPostsChip()->isChecked());
    EXPECT_EQ(screen->metricValue("Posted logs"), "2");
    EXPECT_EQ(screen->metricValue("Failed logs"), "1");
    // Two posted logs out of three: 2 / 3 = 66.7%.
    EXPECT_EQ(screen->metricValue("Posted rate"), "66.7%");
    EXPECT_EQ(screen->metricValue("Overdue queue"), "1");
    // Posted logs alone make these rows: X shows 1 although it has two logs, and Assisted shows 2
    // although the three logs share that mode.
    EXPECT_EQ(screen->platformRowTexts(), (QStringList{"LINKEDIN 1", "X 1"}));
    EXPECT_EQ(screen->modeRowTexts(), (QStringList{"Assisted 2"}));
    // The trend has seven days even under the 30-day window, and its last one ends in 1 for the
    // log posted today.
    EXPECT_EQ(screen->trendRowTexts().size(), 7);
    EXPECT_TRUE(screen->trendRowTexts().last().endsWith(QStringLiteral(" 1")));

    // The summary's odd values read as 0 or are skipped.
    ASSERT_TRUE(waitUntil([&] { return screen->dashboardValue("Tracked events") == "12"; }));
    EXPECT_EQ(screen->dashboardValue("Unique installs"), "0");
    EXPECT_EQ(screen->dashboardValue("Screen views"), "5");
    EXPECT_EQ(screen->dashboardValue("Failures"), "0");
    EXPECT_EQ(screen->dashboardValue("Drafts created"), "0");
    EXPECT_EQ(screen->dashboardRowTexts(), (QStringList{"/queue: 3 views"}));

    // Seven days: the ten-day-old log drops out; its summary failed.
    click(screen->windowChip(AnalyticsWindow::days7));
    // Logs l1 and l3 remain, one and two days old. The local numbers change at once, with no wait
    // for the server.
    EXPECT_EQ(screen->metricValue("All logs"), "2");
    ASSERT_TRUE(waitUntil([&] { return screen->dashboardMessage().startsWith("Behavior analytics unavailable: "); }));
    EXPECT_TRUE(screen->dashboardMessage().contains(QStringLiteral("summary offline")));

    // Only the active post.
    ASSERT_TRUE(waitForActivePost(*f->ref, QStringLiteral("p1")));
    // The chip was on, so this press turns it off and leaves what belongs to p1: log l1 and queued
    // post q1.
    click(screen->allPostsChip());
    EXPECT_EQ(screen->metricValue("All logs"), "1");
    EXPECT_EQ(screen->metricValue("Queued posts"), "1");

    click(screen->windowHintButton());
    EXPECT_EQ(messages->texts().last(), "Window hint copied");
    // The start time depends on when the test runs, so only the text before it is compared.
    EXPECT_TRUE(clipboard().startsWith(QStringLiteral("Window filter: 7D\nSince UTC: ")));

    click(screen->exportButton());
    EXPECT_EQ(messages->texts().last(), "Copied 1 rows as CSV");
    // The message counts one row, but the text has five lines: the totals are in the second and
    // the only log is in the last.
    const QStringList lines = clipboard().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[1], R"("7D","1","1","0","0","1","0","0","0","1")");
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("\"l1\",\"LinkedIn\",\"posted\"")));

    click(screen->windowChip(AnalyticsWindow::all));
    EXPECT_FALSE(screen->windowHintButton()->isEnabled());
    // Back in a window that was shown before: its summary has to come from what was kept, so the
    // request count for 30 days stays at 1.
    click(screen->windowChip(AnalyticsWindow::days30));
    ASSERT_TRUE(waitUntil([&] { return screen->dashboardValue("Tracked events") == "12"; }));
    EXPECT_EQ(summaryRequests("30"), 1) << "each window's summary is asked once";
    EXPECT_EQ(summaryRequests("7"), 1) << "a failed summary is kept too";

    click(screen->windowChip(AnalyticsWindow::days7));
    // The drilldown carries the page's state along: the platform in lower case, the seven-day
    // window just chosen, and p1 because the scope is still the active post.
    click(screen->platformRow(0));
    EXPECT_EQ(f->router().location(), "/history?status=posted&platform=linkedin&window=7d&postId=p1");
}

TEST_F(AnalyticsScreenTest, MoreRowPushesThePage)
{
    f->go("/settings");
    auto* more = qobject_cast<MoreScreenV2*>(f->current<KestrumShellScreen>()->pageContent());
    ASSERT_NE(more, nullptr);
    QTest::mouseClick(more->row("Analytics"), Qt::LeftButton, {}, QPoint(10, 10));
    FrameFixture::settle();
    // The page was pushed on top of the shell, so page() would not find it. It is looked for under
    // the router's top page instead.
    QWidget* top = f->router().currentPage();
    ASSERT_NE(top, nullptr);
    auto* screen = top->findChild<AnalyticsScreen*>();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(waitUntil([&] { return screen->metricValue("All logs") == "3"; }));
}
