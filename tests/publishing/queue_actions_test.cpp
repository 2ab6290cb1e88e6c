/*
 * Runs the actions of a queue item, and then the tabbed queue page, against rows in the test
 * database, while the fixture supplies the clipboard, link opener, pickers and dialog answers. A
 * test enqueues an item, loads it by id, runs an action and loads it again, because the loaded
 * value is a copy that the action does not update. Dialog and picker answers must be set before
 * the action that asks for them. Messages pile up during a test, so an expected list starts from
 * the test's first action.
 */
#include "data/repos/scheduled_post_repo.h"
#include "data/repos/variant_repo.h"
#include "publishing/queue_publish_item_actions.h"
#include "publishing/queue_screen_controller.h"
#include "queue_bundle_fixture.h"

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

class QueueActionsTest : public QueueBundleTest {
protected:
    QString enqueue(const QString& content, const QString& platform, Instant at, const QString& variantId = {})
    {
        return await(ref().read(scheduledPostRepoProvider)->createScheduledPost(content, platform, at, variantId));
    }
    // Waits for the action to finish, so that the checks after it see its result. deps is taken by
    // value and moved on, which lets a test alter its own set for one run.
    void run(const ScheduledPost& item, QueuePublishItemAction action, QueueItemActionDeps deps)
    {
        await(handleQueuePublishItemAction(ref(), std::move(deps), item, action));
    }
    void run(const ScheduledPost& item, QueuePublishItemAction action) { run(item, action, itemDeps()); }
};

} // namespace

TEST_F(QueueActionsTest, CopyTakesTheVariantsCurrentBodyElseTheStoredText)
{
    // v2 has a blank body and "missing" has no row at all. Both fall back to the text stored on
    // the item, and the message says which text was taken.
    seedVariant("v1", "x", "Fresh body");
    seedVariant("v2", "x", "   ");
    const auto withVariant = queued(enqueue("Stored", "x", now(), "v1"));
    const auto emptied = queued(enqueue("Stored two", "x", now(), "v2"));
    const auto gone = queued(enqueue("Stored three", "x", now(), "missing"));

    run(withVariant, QueuePublishItemAction::copy);
    EXPECT_EQ(clipboard->text(), "Fresh body");
    run(emptied, QueuePublishItemAction::copy);
    EXPECT_EQ(clipboard->text(), "Stored two");
    run(gone, QueuePublishItemAction::copy);
    EXPECT_EQ(clipboard->text(), "Stored three");
    EXPECT_EQ(messages, (QStringList{"Copied latest version text", "Copied queued text", "Copied queued text"}));

    // The text is resolved afresh: an edited variant is what the next copy takes.
    await(ref().read(variantRepoProvider)->updateVariantBody("Edited", "v1"));
    run(withVariant, QueuePublishItemAction::copy);
    EXPECT_EQ(clipboard->text(), "Edited");
}

TEST_F(QueueActionsTest, OpenComposerCopiesThenOpensOrSaysWhy)
{
    const auto x = queued(enqueue("Hello", "x", now()));
    const auto unknown = queued(enqueue("Hi", "myspace", now()));
    run(x, QueuePublishItemAction::openComposer);
    ASSERT_EQ(opener->opened.size(), 1);
    EXPECT_EQ(opener->opened[0].host(), "x.com");
    EXPECT_EQ(clipboard->text(), "Hello");
    run(unknown, QueuePublishItemAction::openComposer);
    // Set after the first two runs, so that only the last opening is refused. The copied text
    // stands even when no composer opens, as the messages say.
    opener->answer = false;
    run(x, QueuePublishItemAction::openComposer);
    EXPECT_EQ(messages,
        (QStringList{"Copied text. X composer opened with text prefilled.", "Copied text. No composer URL for myspace.",
            "Copied text. Unable to open composer for x."}));
    // A platform without a composer address gives an ordinary message; only the refused opening
    // counts as a failure.
    EXPECT_EQ(failures, QStringList{messages.last()}) << "raised as a failure";
}

TEST_F(QueueActionsTest, RecordingAnAutomationItemAsPostedUsesTheAutoModeAndClearsItsAddress)
{
    const QString id = enqueue("Auto text", "x", now());
    // enqueue takes no address, so it is written straight to the table. The capitals show that the
    // auto scheme is recognised in any case; it is what gives the log its auto mode.
    await(db().customStatement("UPDATE scheduled_posts SET external_url = 'AUTO://RUN/42' WHERE id = ?", {id}));
    results = {AssistedPublishConfirmResult{"posted", std::nullopt}};
    run(queued(id), QueuePublishItemAction::recordResult);

    EXPECT_EQ(confirmAsked, QStringList{"x|Auto text"});
    const ScheduledPost after = queued(id);
    EXPECT_EQ(after.status, "posted");
    EXPECT_EQ(after.externalUrl, std::nullopt);
    const auto logs = await(db().select<PublishLog>());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].mode, "auto_approved_assisted");
    EXPECT_EQ(logs[0].status, "posted");
    EXPECT_EQ(logs[0].postedAt, now());
    EXPECT_EQ(messages, QStringList{"Queue item marked posted and logged"});
    EXPECT_EQ(feedbackRuns, 1);

    // Events can arrive after the action has returned, so the test waits for both before reading
    // them by position.
    ASSERT_TRUE(waitUntil([&] { return events("queue_mark_posted").size() == 2; }));
    const auto e = events("queue_mark_posted");
    EXPECT_EQ(e[0]["status"], "requested");
    EXPECT_EQ(e[0]["route"], "/queue");
    EXPECT_EQ(e[1]["status"], "succeeded");
    EXPECT_EQ(e[1]["properties"]["scheduled_post_id"], toStd(id));
    EXPECT_EQ(e[1]["properties"]["has_external_url"], false);
    EXPECT_EQ(e[1]["properties"]["outcome_status"], "posted");
    EXPECT_EQ(e[1]["properties"]["usage_area"], "publish");
}

TEST_F(QueueActionsTest, SkippedAndCancelledResults)
{
    const QString id = enqueue("Text", "linkedin", now());
    // Answers are used in order: the first run gets none, as when the dialog is dismissed, and the
    // second gets "skipped".
    results = {std::nullopt, AssistedPublishConfirmResult{"skipped", std::nullopt}};
    run(queued(id), QueuePublishItemAction::recordResult);
    EXPECT_EQ(queued(id).status, "queued");
    EXPECT_TRUE(messages.isEmpty());

    run(queued(id), QueuePublishItemAction::recordResult);
    EXPECT_EQ(queued(id).status, "skipped");
    // The item has no auto address, so its log gets the scheduled mode.
    EXPECT_EQ(await(db().select<PublishLog>())[0].mode, "scheduled_assisted");
    EXPECT_EQ(messages, QStringList{"Queue item skipped and logged"});
    EXPECT_EQ(feedbackRuns, 0);
    // Two events over both runs mean that the dismissed dialog recorded none; one from it would
    // push "skipped" off index 1.
    ASSERT_TRUE(waitUntil([&] { return events("queue_mark_posted").size() == 2; }));
    EXPECT_EQ(events("queue_mark_posted")[1]["status"], "skipped");
}

TEST_F(QueueActionsTest, RescheduleProposesAnHourAheadForOverdueItemsAndRequeues)
{
    // The item is ten minutes late and then canceled, so one run shows both the proposed time and
    // the return to "queued".
    const QString overdue = enqueue("Late", "x", now().plusSeconds(-600));
    await(ref().read(scheduledPostRepoProvider)->markCanceled(overdue));
    pickers->dates = {QDate(2026, 3, 12)};
    pickers->times = {QTime(7, 45)};
    run(queued(overdue), QueuePublishItemAction::reschedule);

    ASSERT_EQ(pickers->dateRequests.size(), 1u);
    EXPECT_EQ(pickers->dateRequests[0].first, QDate(2026, 3, 10));
    EXPECT_EQ(pickers->dateRequests[0].initial, QDate(2026, 3, 10));
    EXPECT_EQ(pickers->dateRequests[0].last, QDate(2027, 3, 10));
    // The test clock stands at 8:00 local time, so an hour ahead is 9:00; the item's own time,
    // 7:50, is not offered.
    EXPECT_EQ(pickers->timeRequests, std::vector<QTime>{QTime(9, 0)});
    const ScheduledPost after = queued(overdue);
    EXPECT_EQ(after.status, "queued");
    // The picked 7:45 is local time, four hours behind UTC on that day, and so becomes 11:45 UTC.
    EXPECT_EQ(after.scheduledFor.toIsoUtc().left(19), "2026-03-12T11:45:00");
    EXPECT_EQ(messages, QStringList{"Queue item rescheduled"});

    // An item still ahead proposes its own time; cancelling the time picker changes nothing.
    const QString ahead = enqueue("Soon", "x", now().plusSeconds(3 * 86400 + 1800));
    pickers->dates = {QDate(2026, 3, 13)};
    pickers->times = {std::nullopt};
    run(queued(ahead), QueuePublishItemAction::reschedule);
    // Three days and 1800 seconds after 8:00 on 10 March is 8:30 on 13 March.
    EXPECT_EQ(pickers->dateRequests[1].initial, QDate(2026, 3, 13));
    EXPECT_EQ(pickers->timeRequests[1], QTime(8, 30));
    EXPECT_EQ(queued(ahead).scheduledFor, now().plusSeconds(3 * 86400 + 1800));
}

TEST_F(QueueActionsTest, CancelAsksAndKeepLeavesTheItem)
{
    const QString id = enqueue("Text", "x", now());
    // cancelAnswer is not yet set to true, so this run is answered with keep: the question is
    // counted, but no message appears.
    run(queued(id), QueuePublishItemAction::cancel);
    EXPECT_EQ(queued(id).status, "queued");
    cancelAnswer = true;
    run(queued(id), QueuePublishItemAction::cancel);
    EXPECT_EQ(queued(id).status, "canceled");
    EXPECT_EQ(cancelAsked, 2);
    EXPECT_EQ(messages, QStringList{"Queue item canceled"});
}

TEST_F(QueueActionsTest, RepositoryFailuresReachTheErrorBoundaryWithoutAMessage)
{
    const QString id = enqueue("Text", "x", now());
    // The trigger refuses updates of scheduled posts but not inserts, so both actions fail when
    // they change the item.
    await(db().customStatement(
        "CREATE TRIGGER refuse BEFORE UPDATE ON scheduled_posts BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    cancelAnswer = true;
    results = {AssistedPublishConfirmResult{"posted", QStringLiteral("https://x.com/1")}};
    // A detached run has no caller to take its error, so the error goes to the boundary, where the
    // test counts it.
    runDetached(handleQueuePublishItemAction(ref(), itemDeps(), queued(id), QueuePublishItemAction::cancel));
    runDetached(handleQueuePublishItemAction(ref(), itemDeps(), queued(id), QueuePublishItemAction::recordResult));
    EXPECT_TRUE(waitUntil([&] { return boundaryErrors == 2; }));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(queued(id).status, "queued");
    // With the item's update refused, no log may remain, or the logs would report a post that the
    // queue still holds as queued.
    EXPECT_TRUE(await(db().select<PublishLog>()).empty());
}

TEST_F(QueueActionsTest, NoMessageOnceThePageIsGone)
{
    const QString id = enqueue("Text", "x", now());
    auto deps = itemDeps();
    // Only the message depends on shown; the cancellation itself is still saved.
    deps.shown = [] { return false; };
    cancelAnswer = true;
    run(queued(id), QueuePublishItemAction::cancel, deps);
    EXPECT_EQ(queued(id).status, "canceled");
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(QueueActionsTest, QueuePageTabsFiltersAndLogActions)
{
    seedVariant("v1", "x", "Variant text");
    // Tomorrow's item is added first, yet the page lists it last, because entries follow the
    // scheduled time.
    enqueue("Tomorrow item", "linkedin", now().plusSeconds(86400));
    enqueue("Overdue item", "x", now().plusSeconds(-60));
    // Stays out of the queue tab because the posted log below names the same variant, although its
    // own row is still queued.
    enqueue("Published elsewhere", "x", now(), "v1");
    auto posted = PublishLogsCompanion::insert("l1", "x", "assisted");
    posted.status = QStringLiteral("posted");
    posted.variantId = std::optional<QString>("v1");
    posted.externalUrl = std::optional<QString>("javascript:alert(1)");
    posted.postedAt = std::optional<Instant>(now().plusSeconds(-86400 * 2));
    await(db().insert(posted));
    auto failed = PublishLogsCompanion::insert("l2", "x", "assisted");
    failed.status = QStringLiteral("failed");
    await(db().insert(failed));

    PublishLogPageDeps logDeps;
    logDeps.showMessage = [this](const QString& t) { messages << t; };
    logDeps.go = [this](const QString& l) { messages << "go " + l; };
    logDeps.openUrl = [this](const QUrl& u) { return opener->openExternal(u); };
    // The strings are taken by value, so the coroutine owns them and does not depend on the
    // caller's arguments staying alive.
    logDeps.confirm = [](QString, QString, QString) -> Task<bool> { co_return true; };
    QueueScreenController c(ref(), logDeps, [this] { return now(); });
    ASSERT_TRUE(waitUntil([&] { return c.view().state == QueueTabView::State::data; }));
    QStringList shown;
    for (const auto& e : c.view().entries)
        shown << (e.kind == QueueListEntry::Kind::heading ? e.heading : e.title);
    EXPECT_EQ(shown, (QStringList{"TODAY", "Overdue item", "TOMORROW", "Tomorrow item"}));

    c.setTab(QueueTab::posted);
    ASSERT_EQ(c.view().entries.size(), 2u);
    // Posted entries are grouped by postedAt: two days before 10 March is 8 March.
    EXPECT_EQ(c.view().entries[0].heading, "MAR 8");
    const PublishLog postedLog = c.view().entries[1].log;
    EXPECT_EQ(c.view().entries[1].title, "javascript:alert(1)");
    c.handleLogAction(postedLog, QueueLogAction::openExternal);
    // The javascript address serves as the entry's title but never reaches the opener; the user
    // gets "Invalid URL" instead.
    EXPECT_TRUE(opener->opened.isEmpty());
    c.handleLogAction(postedLog, QueueLogAction::openHistory);
    EXPECT_EQ(
        messages, (QStringList{"Invalid URL", "go /history?platform=x&status=posted&mode=assisted&variantId=v1"}));

    c.setTab(QueueTab::failed);
    ASSERT_EQ(c.view().entries.size(), 2u);
    // This log has no address to show, so the title is built from platform and mode.
    EXPECT_EQ(c.view().entries[1].title, "x - assisted");
    c.handleLogAction(c.view().entries[1].log, QueueLogAction::deleteLog);
    ASSERT_TRUE(waitUntil([&] { return c.view().state == QueueTabView::State::empty; }));
    EXPECT_EQ(c.view().message, "No failures — nice.");
    // Deleting a log leaves a tombstone whose id joins the table name and the log id.
    EXPECT_EQ(await(db().select<SyncTombstone>()).front().id, "publish_logs:l2");
}
