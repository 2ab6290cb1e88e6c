/*
 * Exercises the publish console and the history page as real widgets over seeded posts, versions,
 * bundles and logs. The tests seed first, then build a screen, wait for its data and drive its
 * controls. The console hands over to history through a recorded location, whose query the test
 * turns into the history page's arguments. History derives its outline asynchronously, so after a
 * filter change the tests wait until its controller is settled before reading rows. The later
 * tests look at painted texts and geometry in narrow windows and with long names.
 */
#include "data/db/tables/drafts_table.h"
#include "data/repos/post_scope_providers.h"
#include "publishing/views/history_screen.h"
#include "publishing/views/platform_chip.h"
#include "publishing/views/publish_console_screen.h"
#include "ui/async_view.h"
#include "ui/components/elided_label.h"
#include "ui/components/empty_state.h"
#include "ui/side_drawer.h"
#include "../publish_pages_fixture.h"
#include "support/list_row_checks.h"
#include "support/scope_waits.h"
#include "support/text_recording_device.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>
#include <QVBoxLayout>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// visualRect() is in viewport coordinates, so the click goes to the viewport and not to the view.
// The row has to be laid out and scrolled into view, or its centre lies where no row can be hit.
void clickRow(QListView* view, int row)
{
    const QRect rect = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
}

// Gives null when the row has no chip with exactly this label. Callers use the result directly, so
// the label must match the chip's text, capitals included.
QPushButton* chip(PublishConsoleScreen& page, const char* row, const char* label)
{
    for (auto* b : page.chips(QString::fromLatin1(row)))
        if (b->text() == QLatin1String(label))
            return b;
    return nullptr;
}

// Null means that the menu lacks the entry, which one test uses to check that an action is not
// offered.
QAction* action(QMenu* menu, const char* text)
{
    for (auto* a : menu->actions())
        if (a->text() == QLatin1String(text))
            return a;
    return nullptr;
}

// Compares the row's whole display text and returns the first match, or -1, which callers that
// wait for a tile use as "not loaded yet".
int modelRowOf(QListView* view, const QString& platform)
{
    for (int i = 0; i < view->model()->rowCount(); ++i)
        if (view->model()->index(i, 0).data().toString() == platform)
            return i;
    return -1;
}

// Adds nothing to the shared fixture but gives these tests a suite name of their own.
class PublishPagesWidgetTest : public PublishPagesTest {};

} // namespace

TEST_F(PublishPagesWidgetTest, ConsoleFiltersExportsAndOpensHistoryThatNarrowsAndClones)
{
    seedProject("proj");
    seedPost("p1", "Launch post", "general_post", "proj");
    seedVariant("v1", "# Launch\nWe shipped");
    seedVariant("v2", "Other text");
    seedBundle("b1", "Launch bundle", {QStringLiteral("v1")});
    // The times are offsets, a lower one being older. Two logs belong to version v1 and so to the
    // bundle, while the third uses v2 and names no post. That is why the counts below go from 3 to
    // 2 for the bundle, and again to 2 for the post.
    seedLog({.id = "in-bundle",
        .platform = "linkedin",
        .status = "posted",
        .variantId = "v1",
        .postId = "p1",
        .url = "https://example.test/1",
        .created = -60,
        .posted = -60});
    seedLog(
        {.id = "in-bundle-x", .platform = "x", .status = "failed", .variantId = "v1", .postId = "p1", .created = -30});
    seedLog({.id = "outside", .platform = "linkedin", .status = "posted", .variantId = "v2", .created = -10});

    PublishConsoleScreen console(ref(), std::nullopt, deps());
    console.resize(900, 1000);
    console.show();
    ASSERT_TRUE(waitUntil([&] { return console.logList()->model()->rowCount() == 3; }));
    EXPECT_EQ(console.visibleLabel()->text(), QStringLiteral("3 visible"));

    // Bundle.
    console.bundleBox()->setCurrentIndex(console.bundleBox()->findData(QStringLiteral("b1")));
    // setCurrentIndex() does not emit activated(), which Qt keeps for a user's choice, so the test
    // emits it to make the page react. The same holds for the boxes on the history page.
    emit console.bundleBox()->activated(console.bundleBox()->currentIndex());
    EXPECT_EQ(console.logList()->model()->rowCount(), 2);
    EXPECT_TRUE(console.metricsLabel()->text().startsWith(QStringLiteral("TOTAL 2")));

    // Tile: the platform filter toggles on and off.
    ASSERT_TRUE(
        waitUntil([&] { return modelRowOf(console.integrationStrip(), QStringLiteral("LINKEDIN")) >= 0; }));
    // The tile's row is looked up after the strip has loaded, so the test does not depend on the
    // order of the integrations.
    const int linkedinTile = modelRowOf(console.integrationStrip(), QStringLiteral("LINKEDIN"));
    clickRow(console.integrationStrip(), linkedinTile);
    // The bundle filter still holds, so the tile leaves one of its two logs, and the second click
    // brings back both.
    EXPECT_EQ(console.logList()->model()->rowCount(), 1);
    EXPECT_TRUE(chip(console, "Platform", "LINKEDIN")->isChecked());
    clickRow(console.integrationStrip(), linkedinTile);
    EXPECT_EQ(console.logList()->model()->rowCount(), 2);

    // Chip.
    chip(console, "Status", "Failed")->click();
    EXPECT_EQ(console.logList()->model()->rowCount(), 1);
    EXPECT_TRUE(console.metricsLabel()->text().startsWith(QStringLiteral("TOTAL 2"))); // metrics ignore chips
    chip(console, "Status", "All")->click();

    // Search narrows; export copies every match.
    QTest::keyClicks(console.searchField(), QStringLiteral("example.test"));
    // Just one seeded log has this address, so the match shows that the search also covers a log's
    // URL.
    EXPECT_EQ(console.logList()->model()->rowCount(), 1);
    console.exportButton()->click();
    EXPECT_EQ(messages.last(), QStringLiteral("Copied 1 logs as CSV"));
    EXPECT_TRUE(clipboard->text().contains(QStringLiteral("\"in-bundle\",\"linkedin\"")));

    // Open in history.
    console.controller()->handleLogAction(
        console.controller()->visibleRows().front(), PublishConsoleLogAction::openHistory);
    ASSERT_EQ(locations.size(), 1);
    const QUrlQuery query(QUrl(locations.front()).query());
    EXPECT_EQ(QUrl(locations.front()).path(), QStringLiteral("/history"));

    HistoryRouteArgs args;
    // queryItemValue() returns an empty string for a missing key, so the presence check is what
    // keeps "not given" apart from "given but empty". Decoding turns percent escapes back into
    // plain characters.
    const auto value = [&](const char* key) -> std::optional<QString> {
        if (!query.hasQueryItem(QString::fromLatin1(key)))
            return std::nullopt;
        return query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
    };
    // The values are assigned by position, so their order must follow the fields of
    // HistoryRouteArgs.
    args = {value("variantId"), value("postId"), value("platform"), value("status"), value("mode"), value("window")};
    HistoryScreen history(ref(), args, deps(), clock);
    history.resize(900, 900);
    history.show();
    ASSERT_TRUE(waitUntil([&] { return history.shownLogs().size() == 1u; }));
    EXPECT_FALSE(history.includeAllSwitch()->isChecked());
    EXPECT_EQ(history.platformBox()->currentText(), QStringLiteral("LINKEDIN"));
    EXPECT_EQ(history.versionField()->text(), QStringLiteral("v1"));
    // The post from the route becomes the active one some time after the page is built. The
    // narrowing to that post and the highlighted row in the side menu below both rely on it.
    ASSERT_TRUE(waitForActivePost(ref(), QStringLiteral("p1")));

    // Clearing the version and platform widens to the post's logs; the search narrows again.
    history.versionField()->clear();
    history.platformBox()->setCurrentIndex(history.platformBox()->findData(QStringLiteral("all")));
    emit history.platformBox()->activated(history.platformBox()->currentIndex());
    history.statusBox()->setCurrentIndex(history.statusBox()->findData(QStringLiteral("all")));
    emit history.statusBox()->activated(history.statusBox()->currentIndex());
    history.modeBox()->setCurrentIndex(history.modeBox()->findData(QStringLiteral("all")));
    emit history.modeBox()->activated(history.modeBox()->currentIndex());
    ASSERT_TRUE(waitUntil([&] { return history.controller()->isSettled(); }));
    // The switch is still off, so the log without a post stays out although every filter is open.
    EXPECT_EQ(history.shownLogs().size(), 2u);
    // The text mixes platform, status, version and post title in other capitals than the seeded
    // ones, and just the failed log on x fits it all.
    QTest::keyClicks(history.searchField(), QStringLiteral("X FAILED assisted v1 launch post"));
    ASSERT_TRUE(waitUntil([&] { return history.controller()->isSettled(); }));
    ASSERT_EQ(history.shownLogs().size(), 1u);
    EXPECT_EQ(history.shownLogs().front().id, QStringLiteral("in-bundle-x"));

    // The app-bar button opens the side menu over the page from the trailing edge; a choice
    // closes it, applies the selection and gives the focus back.
    history.searchField()->setFocus();
    history.menuButton()->click();
    SideDrawer* drawer = history.sideMenu();
    EXPECT_TRUE(drawer->isOpen());
    // The drawer covers the whole page, and only its resting panel is placed against the right
    // edge. It already counts as open while the panel is still sliding, hence the wait before the
    // click.
    EXPECT_EQ(drawer->geometry(), history.rect());
    EXPECT_EQ(drawer->restingGeometry().right(), history.rect().right());
    EXPECT_EQ(history.sideMenuList()->model()->index(0, 0).data().toString(),
        QStringLiteral("Launch post\n2 logs · Last 2026-03-10 11:59"));
    EXPECT_TRUE(history.sideMenuList()->currentIndex().isValid()); // the active post is highlighted
    ASSERT_TRUE(waitUntil([&] { return !drawer->isSliding(); }));
    // Takes the first push button found in the panel, so a button added ahead of it would be
    // picked instead.
    auto* allPosts = drawer->panel()->findChild<QPushButton*>();
    ASSERT_TRUE(allPosts);
    EXPECT_FALSE(allPosts->isChecked());
    allPosts->click();
    EXPECT_FALSE(drawer->isOpen());
    EXPECT_FALSE(drawer->isVisible());
    EXPECT_TRUE(history.includeAllSwitch()->isChecked());
    EXPECT_EQ(history.focusWidget(), history.searchField());

    history.menuButton()->click();
    // On reopening, the menu mirrors the new selection: the button for all posts is checked and no
    // post is highlighted.
    EXPECT_TRUE(allPosts->isChecked());
    EXPECT_FALSE(history.sideMenuList()->currentIndex().isValid());
    ASSERT_TRUE(waitUntil([&] { return !drawer->isSliding(); }));
    clickRow(history.sideMenuList(), 0);
    EXPECT_FALSE(drawer->isOpen());
    EXPECT_FALSE(history.includeAllSwitch()->isChecked());
    // The choice in the menu reaches the provider later than the switch, so it is waited for and
    // not read at once.
    EXPECT_TRUE(
        waitUntil([&] { return ref().read(activePostIdProvider) == std::optional<QString>(QStringLiteral("p1")); }));

    // Clone into compose.
    QMenu* menu = history.showActions(QStringLiteral("in-bundle-x"));
    ASSERT_TRUE(menu);
    // This log was seeded without an address, so there is nothing to open.
    EXPECT_FALSE(action(menu, "Open external URL"));
    action(menu, "Clone as draft")->trigger();
    ASSERT_TRUE(waitUntil([&] { return locations.size() == 2; }));
    EXPECT_TRUE(locations.last().startsWith(QStringLiteral("/compose?draftId=")));
    const QString draftId = QUrlQuery(QUrl(locations.last()).query()).queryItemValue(QStringLiteral("draftId"));
    const auto draft = await(db().selectSingle<Draft>(Query(Where::eq(QStringLiteral("id"), draftId))));
    // The draft is read back from the database and holds the text of v1, the version that the
    // cloned log points to.
    EXPECT_EQ(draft.canonicalMarkdown, QStringLiteral("# Launch\nWe shipped"));
    delete menu;
}

// While a change is being derived the page keeps the previous outline and the control the user
// just set (it does not snap back to the previous view's value); the outline follows once derived.
TEST_F(PublishPagesWidgetTest, HistoryControlsKeepAChoiceWhileItIsDerived)
{
    seedLog({.id = "on-linkedin", .platform = "linkedin"});
    seedLog({.id = "on-x", .platform = "x", .created = 1});
    HistoryScreen history(ref(), {}, deps(), clock);
    history.show();
    ASSERT_TRUE(waitUntil([&] { return history.controller()->isSettled() && history.shownLogs().size() == 2u; }));

    // Held only after the first outline has settled, because work started from here on waits for
    // release(). Holding it earlier would block the initial load too.
    HeldThreadPool pool;
    QComboBox* box = history.platformBox();
    box->setCurrentIndex(box->findData(QStringLiteral("x")));
    emit box->activated(box->currentIndex());
    EXPECT_FALSE(history.controller()->isSettled());
    EXPECT_EQ(box->currentData().toString(), QStringLiteral("x"));
    // Both logs are still listed, since the new outline has not been derived, while the box
    // already shows the new choice.
    EXPECT_EQ(history.shownLogs().size(), 2u);

    pool.release();
    ASSERT_TRUE(waitUntil([&] { return history.controller()->isSettled(); }));
    EXPECT_EQ(box->currentData().toString(), QStringLiteral("x"));
    ASSERT_EQ(history.shownLogs().size(), 1u);
    EXPECT_EQ(history.shownLogs().front().id, QStringLiteral("on-x"));
}

TEST_F(PublishPagesWidgetTest, PlatformBadgeOfAnUnknownKey)
{
    std::unique_ptr<QWidget> known(publishConsolePlatformChip(QStringLiteral("LinkedIn")));
    EXPECT_TRUE(qobject_cast<PlatformChip*>(known.get()));
    std::unique_ptr<QWidget> unknown(publishConsolePlatformChip(QStringLiteral("tiktok")));
    // An unknown platform gets a plain label with the first letter of its key in upper case.
    EXPECT_EQ(qobject_cast<QLabel*>(unknown.get())->text(), QStringLiteral("T"));
}

// A new log joins the outline as an insertion: the rows around it, the current row and the
// scroll stay; the counts of its day and topic redraw. Loading, a failed list and an empty
// outline show through the page kit's views.
TEST_F(PublishPagesWidgetTest, HistoryOutlineTakesANewLogWithoutAReset)
{
    seedPost("p1", "Launch post");
    seedLog({.id = "old", .postId = "p1", .created = -7200});
    seedLog({.id = "older", .postId = "p1", .created = -9000});

    HistoryScreen history(ref(), {}, deps(), clock);
    // Read before any events run, so the page has had no chance to receive its logs.
    EXPECT_EQ(history.bodyView()->state(), AsyncView::State::loading);
    history.resize(900, 700);
    history.show();
    ASSERT_TRUE(waitUntil([&] { return history.shownLogs().size() == 2u; }));
    EXPECT_EQ(history.bodyView()->state(), AsyncView::State::data);
    EXPECT_EQ(history.listArea()->state(), AsyncView::State::data);
    QAbstractItemModel* model = history.outline()->model();
    // Both logs have the same row text and the newer one comes first, so the match is "old" and
    // the row after it is "older". The assertion below confirms that order.
    const int olderRow = modelRowOf(history.outline(), QStringLiteral("LINKEDIN · posted")) + 1;
    history.outline()->setCurrentIndex(model->index(olderRow, 0));
    ASSERT_EQ(history.shownLogs()[1].id, QStringLiteral("older"));

    // The spies are attached after the initial load, so they count just what the new log causes.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changes(model, &QAbstractItemModel::dataChanged);
    seedLog({.id = "new", .platform = "x", .postId = "p1", .created = -60});
    ASSERT_TRUE(waitUntil([&] { return history.shownLogs().size() == 3u; }));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(inserts.count(), 1);
    EXPECT_GE(changes.count(), 1); // "3 logs" on the day, "3 platform details" on the topic
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("2026-03-10"));
    // The new log is the most recent and goes in above, so the current row moves down by one and
    // stays on the same log.
    EXPECT_EQ(history.outline()->currentIndex().row(), olderRow + 1);

    // Filters that match nothing show the empty state with the reason.
    QTest::keyClicks(history.searchField(), QStringLiteral("nothing like this"));
    ASSERT_TRUE(waitUntil([&] { return history.controller()->isSettled(); }));
    // The typed search is settled before the state is read, since until then the area would still
    // show the previous rows.
    EXPECT_EQ(history.listArea()->state(), AsyncView::State::empty);
    EXPECT_EQ(history.listArea()->shownEmptyState()->message(), QStringLiteral("No logs match filters."));
}

TEST_F(PublishPagesWidgetTest, HistoryRowsElideTheirLabelsInsteadOfCuttingThem)
{
    seedPost("p1", "A launch post whose title is long enough to need the whole row and more", "newsletter_issue");
    static const char* ids[] = {"l1", "l2", "l3", "l4", "l5", "l6", "l7", "l8", "l9", "l10", "l11", "l12"};
    for (int i = 0; i < 12; ++i)
        seedLog({.id = ids[i], .postId = "p1", .created = -60 * (i + 1)});

    HistoryScreen history(ref(), {}, deps(), clock);
    history.resize(800, 600);
    history.show();
    ASSERT_TRUE(waitUntil([&] { return history.shownLogs().size() == 12u; }));
    // Makes sure that the count was painted at all, as the loop's checks would also pass if
    // nothing had been drawn.
    bool countShown = false;
    for (const auto& text : paintedRowTexts(history.outline())) {
        EXPECT_FALSE(text.isCut()) << "\"" << text.text.toStdString() << "\" runs past its box";
        countShown = countShown || text.text == QStringLiteral("12 platform details");
    }
    EXPECT_TRUE(countShown) << "a count that fits is drawn whole";
}

// Once the vertical bar shows, a row is as wide as what is left of the list: nothing drawn
// under the bar (the status pill at the row's end), nothing to scroll sideways.
TEST_F(PublishPagesWidgetTest, ListRowsFitBesideTheVerticalBar)
{
    // Forty posts with one log each overfill all three lists, so that a vertical bar has to
    // appear.
    for (int i = 0; i < 40; ++i) {
        // Keeps the bytes alive for the whole pass, because the seeding calls below receive bare
        // pointers into it.
        const QByteArray id = "id" + QByteArray::number(i);
        seedPost(id.constData(), "A launch post whose title is long enough to need the whole row and more");
        seedLog({.id = id.constData(), .postId = id.constData(), .created = -60 * (i + 1)});
    }
    PublishConsoleScreen console(ref(), std::nullopt, deps());
    HistoryScreen history(ref(), {}, deps(), clock);
    // Clicks the button only while the menu is closed, so the function can be called repeatedly
    // and still return the list of an open menu.
    const auto openMenu = [&] {
        if (!history.sideMenu()->isOpen())
            history.menuButton()->click();
        return history.sideMenuList();
    };
    expectRowsFitViewport({
        {"console logs", &console, [&] { return console.logList(); }, 40},
        {"history outline", &history, [&] { return history.outline(); }, 40},
        {"history posts menu", &history, openMenu, 40},
    });
}

// A long bundle name is cut short in its picker: the page keeps its margin on the right as on
// the left, never scrolls sideways, and the search beside the picker keeps its room.
TEST_F(PublishPagesWidgetTest, ConsoleKeepsItsMarginsWithALongBundleName)
{
    seedBundle("b1", "A bundle whose name runs on and on, well past what the picker of a narrow window can show", {});
    seedLog({.id = "l1"});
    PublishConsoleScreen console(ref(), std::nullopt, deps());
    // The bundles are known before the page first shows, as when they were read earlier.
    ASSERT_TRUE(waitUntil([&] { return console.bundleBox()->count() == 2; }));
    console.resize(800, 600);
    console.show();
    ASSERT_TRUE(waitUntil([&] { return console.logList()->model()->rowCount() == 1; }));
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(); // the layout takes the rows' and picker's sizes
    // Finds the scroll area that holds the picker, because the margin is measured against that
    // area's viewport.
    QScrollArea* page = nullptr;
    for (QScrollArea* area : console.findChildren<QScrollArea*>())
        if (area->widget() && area->widget()->isAncestorOf(console.bundleBox()))
            page = area;
    ASSERT_NE(page, nullptr);
    // The picker's right edge is mapped into the viewport and must leave at least 16 pixels: in a
    // viewport 800 wide it may reach 784 at most.
    EXPECT_LE(console.bundleBox()->mapTo(page->viewport(), QPoint()).x() + console.bundleBox()->width(),
        page->viewport()->width() - 16);
    // A maximum of 0 means that there is nothing to scroll to sideways.
    EXPECT_EQ(page->horizontalScrollBar()->maximum(), 0);
    EXPECT_GT(console.searchField()->width(), console.bundleBox()->width()) << "the search keeps the wider share";
}

TEST_F(PublishPagesWidgetTest, ConsoleShowsAFailedIntegrationsLoadInTheErrorState)
{
    // Registered before the console is built, so that its first request already gets the failure.
    backend.on(QStringLiteral("GET"), QStringLiteral("/integrations"), FakeResponse::text(503, "down"));
    PublishConsoleScreen console(ref(), std::nullopt, deps());
    console.show();
    ASSERT_TRUE(waitUntil([&] { return console.integrationsView()->state() == AsyncView::State::error; }));
    EXPECT_TRUE(console.integrationsView()->shownEmptyState()->message().startsWith(
        QStringLiteral("Failed loading integrations: ")));
    // The failure stays within the integrations part, and the log list still loads.
    ASSERT_TRUE(waitUntil([&] { return console.logsView()->state() == AsyncView::State::data; }));
}

// With a long selected post, the line under the switch ends with "…" and gives the whole line in
// its tooltip: the page stays as wide as its window, so a search without a match shows why in
// view, at both window sizes.
TEST_F(PublishPagesWidgetTest, HistoryFitsItsWindowWithALongSelectedPostAndSaysWhenNothingMatches)
{
    // Six copies of 43 characters, trimmed, make 257. With the words and brackets around it the
    // line under the switch has 278, too many for either window.
    const QString title = QString("A selected post whose title runs on and on ").repeated(6).trimmed();
    seedProject("pr1");
    seedPost("p1", title.toUtf8().constData(), "general_post", "pr1");
    seedLog({.id = "l1", .postId = "p1"});
    setActivePostSelection(ref(), "p1", "pr1");
    HistoryRouteArgs args;
    args.postId = QStringLiteral("p1");
    for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
        SCOPED_TRACE(size.width());
        // Each size gets a new window, which owns the screen and deletes it at the end of the
        // pass, so no search text carries over.
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* history = new HistoryScreen(ref(), args, deps(), clock, &window);
        layout->addWidget(history);
        window.resize(size);
        window.show();
        ASSERT_TRUE(waitUntil([&] { return history->shownLogs().size() == 1u; }));
        QTest::keyClicks(history->searchField(), QStringLiteral("nothing like this"));
        ASSERT_TRUE(waitUntil([&] { return history->controller()->isSettled(); }));
        QCoreApplication::processEvents();
        // A layout makes its window grow when a child's minimum width does not fit, so an
        // unchanged size shows that the long line did not widen the page.
        EXPECT_EQ(window.size(), size);
        EXPECT_LE(history->width(), size.width()) << "the page is wider than its window";

        const QString line = "Only selected post (" + title + ")";
        EXPECT_EQ(history->switchSubtitle()->text(), line);
        EXPECT_TRUE(history->switchSubtitle()->shownText().endsWith(QChar(0x2026)));
        EXPECT_EQ(history->switchSubtitle()->toolTip(), ElidedLabel::toolTipText(line));

        ASSERT_EQ(history->listArea()->state(), AsyncView::State::empty);
        EmptyState* empty = history->listArea()->shownEmptyState();
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(empty->message(), QStringLiteral("No logs match filters."));
        // The label that draws the message is found by its text, then mapped to window
        // coordinates, so the check covers its real place and not just its existence.
        QLabel* message = nullptr;
        for (QLabel* label : empty->findChildren<QLabel*>())
            if (label->text() == empty->message())
                message = label;
        ASSERT_NE(message, nullptr);
        const QRect drawn(message->mapTo(&window, QPoint(0, 0)), message->size());
        EXPECT_TRUE(window.rect().contains(drawn)) << "the message is drawn outside the window";
        if (const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR"); !dir.isEmpty())
            window.grab().save(QDir(dir).filePath(QStringLiteral("history-no-match-%1x%2.png").arg(size.width()).arg(size.height())));
    }
}
