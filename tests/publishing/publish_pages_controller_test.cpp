/*
 * Drives the publish console and publish history controllers against a real test database and
 * checks what they show, export, open, delete and clone. Each test seeds rows, builds a controller
 * through a helper that waits for its first load, changes filters or calls an action, and then
 * compares the view with the effects recorded by the fixture. Database changes and derived views
 * arrive asynchronously, so expectations on them follow a wait. Seeded creation offsets matter
 * throughout, because the lists are expected newest first.
 */
#include "data/db/tables/drafts_table.h"
#include "data/repos/post_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/stream_providers.h"
#include "publishing/history_screen_controller.h"
#include "publishing/publish_console_controller.h"
#include "publish_pages_fixture.h"

#include <QUrlQuery>
#include <sqlite3.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

class PublishConsoleControllerTest : public PublishPagesTest {
protected:
    // Waits for the logs and the bundles, since a requested bundle id can only be matched once the
    // bundles are there. A timeout is reported as a failed expectation, but the controller is
    // still returned.
    std::unique_ptr<PublishConsoleController> console(std::optional<QString> bundleId = std::nullopt)
    {
        auto c = std::make_unique<PublishConsoleController>(ref(), deps(), bundleId);
        EXPECT_TRUE(waitUntil([&] { return c->logs().hasValue() && c->bundles().hasValue(); }));
        return c;
    }
};

class HistoryControllerTest : public PublishPagesTest {
protected:
    // Passes the fixture's clock along with the route values, so a window such as 30 days is
    // measured from kNow and not from the day the test runs. The end of loading does not mean the
    // outline is derived; tests that need that call settled() as well.
    std::unique_ptr<HistoryScreenController> history(HistoryRouteArgs args = {})
    {
        auto c = std::make_unique<HistoryScreenController>(ref(), deps(), args, clock);
        EXPECT_TRUE(waitUntil([&] { return !c->isLoading(); }));
        return c;
    }
    // The view and outline are derived on a worker; waits until they match the inputs.
    static bool settled(const HistoryScreenController& c)
    {
        return waitUntil([&] { return c.isSettled(); });
    }
};

} // namespace

TEST_F(PublishConsoleControllerTest, RowLimitVisibleCountAndExportOfEveryMatch)
{
    // Offsets 0 to 56 give every log its own creation second, which makes the expected order
    // unambiguous. Even numbers are failed and odd ones posted, so a match on platform alone has
    // to include both.
    for (int i = 0; i < 57; ++i) {
        const QByteArray id = QByteArray("log-") + QByteArray::number(i);
        seedLog({.id = id.constData(), .status = i % 2 ? "posted" : "failed", .created = i});
    }
    // This is the newest row of all, so it would come first in the list if the platform filter let
    // it through.
    seedLog({.id = "other", .platform = "x", .status = "posted", .created = 100});
    auto c = console();
    c->setPlatform(QStringLiteral("linkedin"));
    EXPECT_EQ(c->view().filtered.size(), 57u);
    const auto rows = c->visibleRows();
    // Only the visible rows are capped at 40; the filtered list keeps all 57, and the export below
    // works from that longer list.
    ASSERT_EQ(rows.size(), 40u);
    EXPECT_EQ(rows.front().id, QStringLiteral("log-56")); // newest created first

    c->exportCsv();
    EXPECT_EQ(messages.last(), QStringLiteral("Copied 57 logs as CSV"));
    // 57 line breaks fit one header line and 57 rows, with none after the last row.
    EXPECT_EQ(clipboard->text().count(QLatin1Char('\n')), 57);

    c->setSearchText(QStringLiteral("  nothing-matches "));
    // With no match, the export reports that there is nothing to copy rather than announcing a
    // copy of 0 logs.
    c->exportCsv();
    EXPECT_EQ(messages.last(), QStringLiteral("No logs to export for current filters"));
}

TEST_F(PublishConsoleControllerTest, StaleBundleShowsEverythingAndBundleScopesMetrics)
{
    seedBundle("b1", "Launch", {QStringLiteral("v1")});
    seedLog({.id = "in", .status = "failed", .variantId = "v1"});
    seedLog({.id = "out", .variantId = "v2", .created = 1});
    seedLog({.id = "none", .created = 2});

    // An id that matches no bundle falls back to all bundles, so an outdated link still shows the
    // three logs instead of an empty page.
    auto stale = console(QStringLiteral(" deleted-bundle "));
    EXPECT_EQ(stale->selectedBundleValue(), PublishConsoleController::kAllBundles);
    EXPECT_EQ(stale->view().filtered.size(), 3u);

    auto c = console(QStringLiteral(" b1 "));
    EXPECT_EQ(c->selectedBundleValue(), QStringLiteral("b1"));
    // A log belongs to a bundle through its variant id: b1 lists v1, so only "in" qualifies, while
    // v2 and a log with no variant drop out.
    EXPECT_EQ(idsOf(c->view().filtered), QStringList({"in"}));
    c->setStatus(QStringLiteral("posted")); // not among the bundle's statuses: acts as all
    EXPECT_EQ(c->view().status, QStringLiteral("all"));
    // The status chosen above was kept although the bundle could not use it. Across all bundles
    // "posted" exists again, so the failed log "in" disappears and the other two remain, newest
    // first.
    c->setBundleValue(PublishConsoleController::kAllBundles);
    EXPECT_EQ(idsOf(c->view().filtered), QStringList({"none", "out"})); // the stored filter applies again
}

TEST_F(PublishConsoleControllerTest, ExportWhileLoadingAndIntegrationsFromTheBackend)
{
    // Built directly, because console() would wait for the logs and the loading state would be
    // over before the export is requested.
    PublishConsoleController c(ref(), deps(), std::nullopt);
    c.exportCsv();
    EXPECT_EQ(messages, QStringList({"Publish logs are still loading"}));
    ASSERT_TRUE(waitUntil([&] { return c.integrations().hasValue(); }));
    QStringList platforms;
    for (const auto& item : *c.integrations().valueOrNull())
        platforms << item.platform;
    // The backend reply marks tiktok as not connected, so this also shows that unconnected
    // platforms stay in the list.
    EXPECT_TRUE(platforms.contains(QStringLiteral("tiktok")));
}

TEST_F(PublishConsoleControllerTest, LogActionsOpenOnlyWebAddressesAndDeleteLeavesATombstone)
{
    seedLog({.id = "web", .url = " https://example.test/p/1 "});
    seedLog({.id = "bad", .url = "javascript:alert(1)", .created = 1});
    seedLog({.id = "file", .url = "file:///etc/passwd", .created = 2});
    seedLog({.id = "bare", .created = 3});
    auto c = console();
    // A copy of the list, so the lookups below still find the deleted row's data after the
    // controller's own list has changed.
    const auto logs = *c->logs().valueOrNull();
    // Dereferences the search result without checking for the end, so it may only be called with
    // an id seeded above.
    const auto byId = [&](const char* id) {
        return *std::find_if(logs.begin(), logs.end(), [&](const auto& l) { return l.id == QLatin1String(id); });
    };
    c->openExternal(byId("web"));
    c->openExternal(byId("bad"));
    c->openExternal(byId("file"));
    c->openExternal(byId("bare"));
    // Only the https address reaches the opener, with its surrounding spaces removed. The
    // javascript and file addresses are rejected before that.
    ASSERT_EQ(opener->opened.size(), 1);
    EXPECT_EQ(opener->opened.front(), QUrl(QStringLiteral("https://example.test/p/1")));
    EXPECT_EQ(messages, QStringList({"Invalid URL", "Invalid URL", "No external URL for this log"}));
    // From here the opener reports that it could not open the link, which must give a different
    // message from an address that was rejected.
    opener->answer = false;
    c->openExternal(byId("web"));
    EXPECT_EQ(messages.last(), QStringLiteral("Unable to open URL"));
    // A log with no address is missing here: it gives a plain message, whereas rejected addresses
    // and a refused opening count as failures.
    EXPECT_EQ(failures, QStringList({"Invalid URL", "Invalid URL", "Unable to open URL"})) << "raised as failures";

    // One answer is used per dialog: the first delete is declined and leaves all four logs, the
    // second is confirmed and removes one.
    answers = {false, true};
    await(c->deleteLog(byId("bare")));
    EXPECT_EQ(c->logs().valueOrNull()->size(), 4u);
    await(c->deleteLog(byId("bare")));
    EXPECT_EQ(confirmTitles, QStringList({"Delete publish log?", "Delete publish log?"}));
    EXPECT_EQ(messages.last(), QStringLiteral("Publish log deleted"));
    // The shorter list is waited for, since awaiting the delete does not by itself mean the
    // controller has received the new rows.
    EXPECT_TRUE(waitUntil([&] { return c->logs().valueOrNull()->size() == 3u; }));
    const auto stones = await(db().select<SyncTombstone>());
    ASSERT_EQ(stones.size(), 1u);
    // The tombstone id joins the table name and the row id with a colon. The declined attempt must
    // leave no tombstone, hence exactly one.
    EXPECT_EQ(stones.front().id, QStringLiteral("publish_logs:bare"));
}

TEST_F(PublishConsoleControllerTest, FailedDeleteReachesTheErrorBoundaryAndKeepsTheList)
{
    seedLog({.id = "l1"});
    auto c = console();
    // The trigger makes SQLite abort any delete on this table, so the failure comes from the
    // database itself, after the user has confirmed.
    await(db().customStatement(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE DELETE ON publish_logs BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    answers = {true};
    // The menu entry point returns nothing to await, so an error inside the action can only be
    // seen through the boundary handler that the fixture counts.
    c->handleLogAction(c->logs().valueOrNull()->front(), PublishConsoleLogAction::deleteLog);
    EXPECT_TRUE(waitUntil([&] { return boundaryErrors == 1; }));
    // Neither a success message nor a second report of the error may appear, and the row stays
    // listed.
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(c->view().filtered.size(), 1u);
}

TEST_F(HistoryControllerTest, RouteValuesAreReadOnce)
{
    seedProject("proj");
    seedPost("p1", "First", "general_post", "proj");
    // 40 days before kNow, outside the 30 day window; the next log is one day old and inside it.
    // The third belongs to another post and platform.
    seedLog({.id = "old", .platform = "LinkedIn", .postId = "p1", .created = -40 * 86400});
    seedLog({.id = "new", .platform = "LinkedIn", .postId = "p1", .created = -86400});
    seedLog({.id = "x", .platform = "x", .postId = "p2"});

    // The values are deliberately untidy: spaces around the id and platform, a status that no log
    // has, and a window in upper case.
    auto c = history({.postId = QStringLiteral(" p1 "),
        .platform = QStringLiteral(" LinkedIn "),
        .status = QStringLiteral("queued"),
        .window = QStringLiteral("30D")});
    EXPECT_FALSE(c->filters().includeAllPosts);
    EXPECT_EQ(c->filters().window, HistoryWindow::days30);
    EXPECT_EQ(c->view().status, QStringLiteral("all")); // no queued log: acts as all
    // Sharing the route's post with the rest of the app is a separate call; the filters above
    // already hold without it.
    c->applyRoutePostId();
    EXPECT_EQ(ref().read(activePostIdProvider), std::optional<QString>(QStringLiteral("p1")));
    // The id is published at once, but the post row has to be loaded before the subtitle can name
    // it.
    EXPECT_TRUE(waitUntil([&] { return c->activePost().has_value(); }));
    ASSERT_TRUE(settled(*c));
    EXPECT_EQ(idsOf(c->view().filtered), QStringList({"new"}));
    EXPECT_EQ(c->switchSubtitle(), QStringLiteral("Only selected post (First)"));

    // "14d" is not a window the controller knows, so it falls back to the whole history. With no
    // post id in the route, logs of all posts are included.
    auto fresh = history({.window = QStringLiteral("14d")});
    EXPECT_EQ(fresh->filters().window, HistoryWindow::all);
    EXPECT_TRUE(fresh->filters().includeAllPosts);
}

TEST_F(HistoryControllerTest, ExportDeadEnds)
{
    auto empty = history();
    empty->exportCsv();
    EXPECT_EQ(messages.last(), QStringLiteral("No logs to export"));
    EXPECT_EQ(empty->emptyMessage(), QStringLiteral("No publish logs yet."));

    // Three different dead ends are told apart: no logs at all, logs that the filters exclude, and
    // logs that belong to other posts.
    seedLog({.id = "l1", .postId = "p1"});
    auto c = history();
    ASSERT_TRUE(waitUntil([&] { return c->logs().valueOrNull()->size() == 1u; }));
    // An export asked for while the outline is being derived copies what the filters match.
    c->setSearchText(QStringLiteral("nope"));
    c->exportCsv();
    ASSERT_TRUE(settled(*c));
    EXPECT_EQ(messages.last(), QStringLiteral("No filtered logs to export"));
    c->setSearchText({});
    c->exportCsv();
    ASSERT_TRUE(settled(*c));
    EXPECT_EQ(messages.last(), QStringLiteral("Copied 1 logs as CSV"));
    // The seeded log was created at offset 0, which is kNow. The text must end with that quoted
    // UTC time, so no line break follows the last row.
    EXPECT_TRUE(clipboard->text().endsWith(QStringLiteral("\"2026-03-10T12:00:00.000Z\"")));

    seedProject("proj");
    seedPost("p2", "Other", "general_post", "proj");
    // The only log belongs to p1, so narrowing the history to p2 leaves nothing although the
    // search is empty again.
    setActivePostSelection(ref(), QStringLiteral("p2"), QStringLiteral("proj"));
    c->setIncludeAllPosts(false);
    EXPECT_TRUE(waitUntil([&] { return c->activePost() && c->activePost()->id == QLatin1String("p2"); }));
    c->exportCsv();
    ASSERT_TRUE(settled(*c));
    EXPECT_EQ(messages.last(), QStringLiteral("No logs for the selected post"));
    EXPECT_EQ(c->emptyMessage(), QStringLiteral("No history for the selected post."));
}

TEST_F(HistoryControllerTest, CloneAsDraftCreatesTheDraftAndGoesToCompose)
{
    seedPost("p1", "Guide", "coding_guide", nullptr, "devs");
    seedVariant("v1", "Cloned text");
    seedLog({.id = "withPost", .variantId = "v1", .postId = "p1"});
    // No post row "gone" exists, so this log's post can't supply a content type or an audience.
    seedLog({.id = "deletedPost", .variantId = "v1", .postId = "gone", .created = 1});
    seedLog({.id = "missingVariant", .variantId = "v-gone", .created = 2});
    seedLog({.id = "noVariant", .created = 3});
    auto c = history();
    const auto logs = *c->logs().valueOrNull();
    const auto byId = [&](const char* id) {
        return *std::find_if(logs.begin(), logs.end(), [&](const auto& l) { return l.id == QLatin1String(id); });
    };

    await(c->cloneAsDraft(byId("withPost")));
    ASSERT_EQ(locations.size(), 1);
    // The new draft's id is known only from the address the controller navigates to, so it is read
    // back from there.
    const QString draftId = QUrlQuery(QUrl(locations.front()).query()).queryItemValue(QStringLiteral("draftId"));
    EXPECT_TRUE(locations.front().startsWith(QStringLiteral("/compose?draftId=")));
    auto draft = await(db().selectSingle<Draft>(Query(Where::eq(QStringLiteral("id"), draftId))));
    EXPECT_EQ(draft.canonicalMarkdown, QStringLiteral("Cloned text"));
    // The text comes from the variant, while content type and audience come from the log's post.
    EXPECT_EQ(draft.contentType, std::optional<QString>(QStringLiteral("coding_guide")));
    EXPECT_EQ(draft.postId, std::optional<QString>(QStringLiteral("p1")));
    EXPECT_EQ(draft.audience, std::optional<QString>(QStringLiteral("devs")));
    EXPECT_EQ(messages.last(), QStringLiteral("Draft created"));

    await(c->cloneAsDraft(byId("deletedPost")));
    const QString second = QUrlQuery(QUrl(locations.last()).query()).queryItemValue(QStringLiteral("draftId"));
    draft = await(db().selectSingle<Draft>(Query(Where::eq(QStringLiteral("id"), second))));
    // Without a post row the content type falls back to general_post and the audience stays unset,
    // but the log's post id is still carried over.
    EXPECT_EQ(draft.contentType, std::optional<QString>(QStringLiteral("general_post")));
    EXPECT_EQ(draft.postId, std::optional<QString>(QStringLiteral("gone")));
    EXPECT_EQ(draft.audience, std::nullopt);

    await(c->cloneAsDraft(byId("missingVariant")));
    // A variant id that finds no row is a failure; a log that never had one only gets a plain
    // message.
    await(c->cloneAsDraft(byId("noVariant")));
    EXPECT_EQ(messages.mid(messages.size() - 2),
        QStringList({"Saved version not found", "No saved version linked to this entry"}));
    EXPECT_EQ(failures, QStringList({"Saved version not found"})) << "raised as a failure";
    // Neither of the last two attempts may navigate, so the count stays at the two successful
    // clones.
    EXPECT_EQ(locations.size(), 2);
}

TEST_F(HistoryControllerTest, UrlActionsAndDeleteWithItsTombstone)
{
    seedLog({.id = "l1", .url = "https://example.test/a"});
    auto c = history();
    c->openExternalUrl(QStringLiteral(" https://example.test/a "));
    c->openExternalUrl(QStringLiteral("mailto:someone@example.test"));
    c->copyUrl(QStringLiteral(" https://example.test/a "));
    EXPECT_EQ(opener->opened.size(), 1);
    EXPECT_EQ(clipboard->text(), QStringLiteral("https://example.test/a"));
    // Opening a link successfully says nothing; only the rejected mailto address and the copy
    // leave a message.
    EXPECT_EQ(messages, QStringList({"Invalid URL", "URL copied"}));

    answers = {true};
    await(c->deleteLog(c->logs().valueOrNull()->front()));
    EXPECT_EQ(confirmTitles, QStringList({"Delete history log?"}));
    EXPECT_EQ(messages.last(), QStringLiteral("History log deleted"));
    EXPECT_TRUE(waitUntil([&] { return c->logs().valueOrNull()->empty(); }));
    EXPECT_EQ(await(db().select<SyncTombstone>()).front().id, QStringLiteral("publish_logs:l1"));
}

TEST_F(HistoryControllerTest, SideMenuSelectionSetsTheActivePost)
{
    seedPost("p1", "With project", "general_post", "proj");
    seedPost("p2", "Loose");
    seedLog({.id = "l1", .postId = "p1"});
    auto c = history();
    auto items = c->menuItems();
    // Both posts are offered although only p1 has a log.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items.front().postId, QStringLiteral("p1"));
    // Choosing a post also narrows the history to it, so includeAllPosts turns off without a
    // separate call.
    c->selectPost(items.back());
    EXPECT_FALSE(c->filters().includeAllPosts);
    EXPECT_EQ(ref().read(activePostIdProvider), std::optional<QString>(QStringLiteral("p2")));
    c->selectPost(items.front());
    // Selecting p1 has to move the active project along with the post, because p1 belongs to
    // "proj".
    EXPECT_EQ(ref().read(activeProjectIdProvider), std::optional<QString>(QStringLiteral("proj")));
    EXPECT_EQ(ref().read(activePostIdProvider), std::optional<QString>(QStringLiteral("p1")));
    c->selectAllPosts();
    EXPECT_TRUE(c->filters().includeAllPosts);
}

// Inputs that change while a derivation runs: its result is dropped and the outline only ever
// shows the latest inputs.
TEST_F(HistoryControllerTest, AnOutlineForOlderInputsIsNeverShown)
{
    seedLog({.id = "on-linkedin", .platform = "linkedin"});
    seedLog({.id = "on-x", .platform = "x", .created = 1});
    auto c = history();
    ASSERT_TRUE(settled(*c));
    QList<QStringList> shown;
    // Notes the detail rows present after each model change, so a wrong outline is caught even if
    // the next one replaces it immediately.
    const auto record = [&] {
        QStringList ids;
        for (const auto& row : c->outlineModel()->rows())
            if (row.kind == HistoryOutlineRow::detail)
                ids << row.key;
        shown << ids;
    };
    HistoryOutlineModel* model = c->outlineModel();
    // Connected only after the first outline has settled, so the initial fill is not recorded.
    QObject::connect(model, &QAbstractItemModel::rowsInserted, model, record);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, model, record);
    QObject::connect(model, &QAbstractItemModel::modelReset, model, record);

    // The pool's threads are held so the first derivation cannot finish before the next change.
    HeldThreadPool pool;
    // Step by step these inputs would give "on-x", then nothing, since no x log matches
    // "linkedin", and finally "on-linkedin". Only the last result may ever be shown.
    c->setPlatform(QStringLiteral("x"));
    c->setSearchText(QStringLiteral("linkedin"));
    c->setPlatform(QStringLiteral("all"));
    EXPECT_FALSE(c->isSettled());
    // Must come before the wait below, as the derivation can't run while the pool's threads are
    // blocked.
    pool.release();
    ASSERT_TRUE(settled(*c));
    EXPECT_EQ(idsOf(c->view().filtered), QStringList({"on-linkedin"}));
    EXPECT_FALSE(shown.contains(QStringList({"on-x"})));
    // Also rules out an outline that is emptied first and filled afterwards.
    EXPECT_FALSE(shown.contains(QStringList()));
    EXPECT_EQ(shown.last(), QStringList({"on-linkedin"}));
}

// A list row holds the start of a long title; the search looks through the whole of it.
TEST_F(HistoryControllerTest, SearchFindsAWordAnywhereInALongTitle)
{
    // The repeated part is 13 characters long, so "needle" comes after more than 1,300 characters,
    // far beyond the start of the title.
    const QByteArray title = QString("A long title ").repeated(100).append("with needle at its end").toUtf8();
    seedPost("long", title.constData());
    seedPost("short", "A short title");
    seedLog({.id = "of-long", .postId = "long"});
    seedLog({.id = "of-short", .postId = "short", .created = 1});
    auto c = history();
    const std::pair<const char*, QStringList> searches[] = {
        {"needle", {"of-long"}},
        {"A LONG TITLE", {"of-long"}},
        {"short title", {"of-short"}},
        {"haystack", {}},
    };
    for (const auto& [query, ids] : searches) {
        SCOPED_TRACE(query);
        c->setSearchText(QString::fromUtf8(query));
        // Being settled and having the right ids are polled together, so an interim result does
        // not fail the test.
        EXPECT_TRUE(waitUntil([&, &ids = ids] { return c->isSettled() && idsOf(c->view().filtered) == ids; }))
            << idsOf(c->view().filtered).join(", ").toStdString();
    }
}

namespace {

// SQLite's largest single allocation since the last call, in bytes: a value read whole is
// allocated whole.
std::int64_t largestSqliteAllocationSinceLastCall()
{
    sqlite3_int64 current = 0;
    sqlite3_int64 highest = 0;
    // The last argument resets the peak, which is why each call covers only the time since the
    // previous one. The peak counts for the whole process, not for one connection.
    sqlite3_status64(SQLITE_STATUS_MALLOC_SIZE, &current, &highest, 1);
    return highest;
}

} // namespace

// Rows cut for a long polish instruction: the search still looks through whole titles and goals,
// and reads nothing else of those rows, never their covers.
TEST_F(HistoryControllerTest, SearchReadsWholeTitlesAndGoalsButNoCover)
{
    // Plain ASCII, so the character count is also the size in UTF-8 bytes: a little over 400,000.
    const QString cover = QStringLiteral("data:image/png;base64,") + QString(400'000, u'A');
    const struct {
        const char* id;
        const char* log;
        QString title;
        QString goal;
    } seeds[] = {
        {"long-goal", "of-long-goal", "Launch", QString("A long goal ").repeated(100) + "with needle at its end"},
        {"long-title", "of-long-title", QString("A long title ").repeated(100) + "with pin at its end", "Plain goal"},
        {"short", "of-short", "Short title", "Plain goal"},
    };
    int created = 0;
    for (const auto& s : seeds) {
        auto row = PostsCompanion::insert(QString::fromUtf8(s.id), s.title);
        row.goal = std::optional<QString>(s.goal);
        row.coverImageDataUri = std::optional<QString>(cover);
        row.polishInstruction = std::optional<QString>(QString("Keep it short. ").repeated(100));
        await(db().insert(row));
        // Rising offsets make "short" the newest, which fixes the order expected from a search
        // with two matches.
        seedLog({.id = s.log, .postId = s.id, .created = created++});
    }
    // The measure sees a cover read: one post read whole allocates its cover in one piece.
    largestSqliteAllocationSinceLastCall();
    ASSERT_TRUE(await(ref().read(postRepoProvider)->getPostById(QStringLiteral("short"))));
    // This call resets the peak too, so the final check covers everything from building the
    // controller to the last search.
    ASSERT_GE(largestSqliteAllocationSinceLastCall(), cover.size());

    auto c = history();
    const std::pair<const char*, QStringList> searches[] = {
        {"needle", {"of-long-goal"}},
        {"pin at its end", {"of-long-title"}},
        {"plain goal", {"of-short", "of-long-title"}},
        {"keep it short", {}},
    };
    for (const auto& [query, ids] : searches) {
        SCOPED_TRACE(query);
        c->setSearchText(QString::fromUtf8(query));
        EXPECT_TRUE(waitUntil([&, &ids = ids] { return c->isSettled() && idsOf(c->view().filtered) == ids; }))
            << idsOf(c->view().filtered).join(", ").toStdString();
    }
    // Half a cover, about 200,000 bytes, leaves ample room for the long titles and goals yet is
    // too small for a single cover.
    EXPECT_LT(largestSqliteAllocationSinceLastCall(), cover.size() / 2) << "a cover was read";
}
