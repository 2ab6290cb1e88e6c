// With logs on all nine platforms the publish console fits its window at both sizes: each row
// of chips scrolls sideways on its own and the page never does. Writes the page to
// CORVANTA_SCREENSHOT_DIR when it is set.
#include "data/db/database_providers.h"
#include "data/db/tables/publish_logs_table.h"
#include "frame/views/kestrum_shell_screen.h"
#include "publishing/views/publish_console_screen.h"
#include "support/frame_fixture.h"
#include "support/layout_settles.h"
#include "support/wheel_events.h"
#include "ui/components/horizontal_scroll_row.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

QScrollArea* pageScrollOf(PublishConsoleScreen* console)
{
    for (QScrollArea* area : console->findChildren<QScrollArea*>())
        if (area->widget() && area->widget()->isAncestorOf(console->bundleBox()))
            return area;
    return nullptr;
}

void insertLog(AppDatabase& db, int i, const char* platform, const char* mode, const char* status)
{
    auto log = PublishLogsCompanion::insert(
        QStringLiteral("log%1").arg(i), QString::fromLatin1(platform), QString::fromLatin1(mode));
    log.status = QString::fromLatin1(status);
    log.externalUrl = std::optional<QString>(QStringLiteral("https://example.org/posts/%1").arg(i));
    log.syncStatus = QStringLiteral("clean");
    await(db.insert(log));
}

PublishConsoleScreen* openConsole(FrameFixture& f)
{
    f.go("/publish");
    return qobject_cast<PublishConsoleScreen*>(f.current<KestrumShellScreen>()->pageContent());
}

// The right edge of `w` in the page viewport's coordinates.
int rightIn(QWidget* w, QWidget* viewport)
{
    return w->mapTo(viewport, QPoint(w->width(), 0)).x();
}

TEST(PublishConsoleWidth, ChipRowsScrollOnTheirOwnAndThePageNever)
{
    const char* platforms[] = {
        "x", "linkedin", "threads", "bluesky", "instagram", "facebook", "reddit", "youtube", "substack"};
    const char* statuses[] = {"posted", "failed", "skipped", "queued"};
    const char* modes[] = {"assisted", "scheduled_assisted", "auto_approved_assisted"};
    for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
        const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        SCOPED_TRACE(tag.toStdString());
        FrameFixture f(size);
        AppDatabase& db = *f.ref->read(appDatabaseProvider);
        for (int i = 0; i < 9; ++i)
            insertLog(db, i, platforms[i], modes[i % 3], statuses[i % 4]);
        auto* console = openConsole(f);
        ASSERT_NE(console, nullptr);
        ASSERT_TRUE(waitUntil([&] { return console->chips(QStringLiteral("Platform")).size() == 10; }));
        FrameFixture::settle();
        QScrollArea* page = pageScrollOf(console);
        ASSERT_NE(page, nullptr);
        QWidget* viewport = page->viewport();

        EXPECT_EQ(page->horizontalScrollBar()->maximum(), 0) << "the page scrolls sideways";
        const int right = viewport->width() - 16;
        EXPECT_LE(rightIn(console->queueButton(), viewport), right);
        EXPECT_LE(rightIn(console->exportButton(), viewport), right);
        EXPECT_LE(rightIn(console->bundleBox(), viewport), right);
        for (const char* name : {"Platform", "Status", "Mode"}) {
            SCOPED_TRACE(name);
            HorizontalScrollRow* row = console->chipRow(QString::fromLatin1(name));
            ASSERT_NE(row, nullptr);
            EXPECT_LE(rightIn(row, viewport), right);
            // Every chip can be scrolled into the row's sight, whole.
            for (QPushButton* chip : console->chips(QString::fromLatin1(name))) {
                row->ensureWidgetVisible(chip, 0, 0);
                const QRect inRow(chip->mapTo(row->viewport(), QPoint()), chip->size());
                EXPECT_TRUE(row->viewport()->rect().contains(inRow)) << chip->text().toStdString();
                EXPECT_GE(row->height(),
                    chip->height() +
                        (row->horizontalScrollBar()->isVisible() ? row->horizontalScrollBar()->height() : 0))
                    << "the chips are not drawn under the row's scroll bar";
            }
            EXPECT_EQ(page->horizontalScrollBar()->maximum(), 0);
        }
        if (size.width() == 800) {
            EXPECT_GT(console->chipRow(QStringLiteral("Platform"))->horizontalScrollBar()->maximum(), 0)
                << "nine platforms are wider than a narrow window";
        }

        if (const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR"); !dir.isEmpty()) {
            for (const char* name : {"Platform", "Status", "Mode"})
                console->chipRow(QString::fromLatin1(name))->horizontalScrollBar()->setValue(0);
            FrameFixture::settle();
            QTest::qWait(300);
            EXPECT_TRUE(f.window.grab().save(QDir(dir).filePath("publish-console-nine-" + tag + ".png")));
        }
    }
}

// An upright wheel over a row of chips moves the row sideways while it can move that way (down:
// on to the right); at its end, and over a row that fits, the wheel scrolls the page.
TEST(PublishConsoleWidth, TheWheelOverAChipRowMovesTheRowThenThePage)
{
    const char* platforms[] = {
        "x", "linkedin", "threads", "bluesky", "instagram", "facebook", "reddit", "youtube", "substack"};
    FrameFixture f(QSize(800, 600));
    AppDatabase& db = *f.ref->read(appDatabaseProvider);
    for (int i = 0; i < 9; ++i)
        insertLog(db, i, platforms[i], "assisted", "posted");
    auto* console = openConsole(f);
    ASSERT_NE(console, nullptr);
    ASSERT_TRUE(waitUntil([&] { return console->chips(QStringLiteral("Platform")).size() == 10; }));
    FrameFixture::settle();
    QScrollBar* page = pageScrollOf(console)->verticalScrollBar();
    ASSERT_GT(page->maximum(), 0) << "the page itself scrolls at this size";
    HorizontalScrollRow* platformRow = console->chipRow(QStringLiteral("Platform"));
    QScrollBar* row = platformRow->horizontalScrollBar();
    ASSERT_GT(row->maximum(), 0);
    const auto pageAt = [&] { return page->value(); };

    // Down: the row moves on, the page stays, until the row's end.
    int turns = 0;
    while (row->value() < row->maximum() && turns < 100) {
        const int before = row->value();
        const int pageBefore = pageAt();
        EXPECT_TRUE(turnWheelOver(platformRow, 1));
        EXPECT_GT(row->value(), before);
        EXPECT_EQ(pageAt(), pageBefore);
        ++turns;
    }
    ASSERT_EQ(row->value(), row->maximum());
    EXPECT_GT(turns, 0);
    // At its end the turn goes on to the page.
    const int pageBefore = pageAt();
    turnWheelOver(platformRow, 1);
    EXPECT_GT(pageAt(), pageBefore);
    EXPECT_EQ(row->value(), row->maximum());
    // Up: back along the row first, the page staying where it is.
    FrameFixture::settle();
    const int pageNow = pageAt();
    EXPECT_TRUE(turnWheelOver(platformRow, -1));
    EXPECT_LT(row->value(), row->maximum());
    EXPECT_EQ(pageAt(), pageNow);

    // A row whose chips all fit passes every turn to the page.
    HorizontalScrollRow* modeRow = console->chipRow(QStringLiteral("Mode"));
    ASSERT_EQ(modeRow->horizontalScrollBar()->maximum(), 0);
    page->setValue(0);
    FrameFixture::settle();
    turnWheelOver(modeRow, 1);
    EXPECT_GT(pageAt(), 0);
}

// A search that matches nothing hides the list and shows the empty line: the header, the totals
// and the search field stay where they were, under the cursor, at both sizes; the page's scroll
// bar stays too, so nothing moves sideways either.
TEST(PublishConsoleWidth, ASearchThatMatchesNothingMovesNothingAboveTheList)
{
    for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
        const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        SCOPED_TRACE(tag.toStdString());
        FrameFixture f(size);
        AppDatabase& db = *f.ref->read(appDatabaseProvider);
        for (int i = 0; i < 3; ++i)
            insertLog(db, i, "linkedin", "assisted", "posted");
        auto* console = openConsole(f);
        ASSERT_NE(console, nullptr);
        ASSERT_TRUE(waitUntil([&] { return console->logList()->model()->rowCount() == 3; }));
        FrameFixture::settle();
        ASSERT_TRUE(console->logList()->isVisible());
        QWidget* viewport = pageScrollOf(console)->viewport();
        const auto top = [&](QWidget* w) { return w->mapTo(viewport, QPoint()).y(); };
        const auto left = [&](QWidget* w) { return w->mapTo(&f.window, QPoint()).x(); };
        QWidget* held[] = {console->queueButton(), console->exportButton(), console->visibleLabel(),
            console->metricsLabel(), console->searchField(), console->bundleBox()};
        std::vector<int> before;
        std::vector<int> beforeLeft;
        for (QWidget* w : held) {
            before.push_back(top(w));
            beforeLeft.push_back(left(w));
        }

        LayoutWatch watch(&f.window);
        console->searchField()->setFocus();
        QTest::keyClicks(console->searchField(), QStringLiteral("nothing-here"));
        ASSERT_TRUE(waitUntil([&] { return console->emptyLabel()->isVisible(); }));
        ASSERT_TRUE(watch.settles());
        EXPECT_FALSE(console->logList()->isVisible());
        for (size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(top(held[i]), before[i]) << held[i]->metaObject()->className() << " moved";
            EXPECT_EQ(left(held[i]), beforeLeft[i]) << held[i]->metaObject()->className() << " moved sideways";
        }
        // The empty line stands where the rows were, below the filters.
        EXPECT_GT(top(console->emptyLabel()), top(console->chipRow(QStringLiteral("Mode"))));
        if (const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR"); !dir.isEmpty()) {
            EXPECT_TRUE(f.window.grab().save(QDir(dir).filePath("publish-console-no-match-" + tag + ".png")));
        }
    }
}

} // namespace
