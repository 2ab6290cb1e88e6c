#include "support/async_helpers.h"

#include "ui/bottom_sheet.h"
#include "ui/side_drawer.h"

#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace corvanta {
namespace {

using testing::waitUntil;

// A page whose middle text field holds the focus before an overlay opens; the fields around it
// are where Qt alone would move the focus when the overlay hides.
struct Page {
    Page()
    {
        window.resize(800, 600);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new QLineEdit(&window));
        field = new QLineEdit(&window);
        layout->addWidget(field);
        layout->addWidget(new QLineEdit(&window));
        layout->addStretch(1);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        field->setFocus();
    }
    QWidget window;
    QLineEdit* field = nullptr;
};

// Fills an overlay's panel with a list, the way the history page fills its drawer.
QListView* addList(QWidget* panel, QVBoxLayout* body)
{
    auto* list = new QListView(panel);
    list->setModel(new QStringListModel({QStringLiteral("one"), QStringLiteral("two")}, list));
    body->addWidget(list);
    return list;
}

// Both overlays share the scrim, the close paths and the focus handling; each path closes with
// its result, hides the overlay and gives the focus back to the page's field. The same overlay
// opens again after every close.
TEST(ScrimOverlayPanels, EveryClosePathHidesAnswersAndReturnsTheFocus)
{
    struct Path {
        const char* name;
        std::function<void(ScrimOverlay&)> close;
        int result;
    };
    const std::vector<Path> paths{
        {"scrim click", [](ScrimOverlay& o) { QTest::mouseClick(&o, Qt::LeftButton, {}, QPoint(5, 5)); }, 0},
        {"escape in the panel", [](ScrimOverlay& o) { QTest::keyClick(o.window()->focusWidget(), Qt::Key_Escape); }, 0},
        {"programmatic accept", [](ScrimOverlay& o) { o.accept(); }, 1},
        {"programmatic reject", [](ScrimOverlay& o) { o.reject(); }, 0},
    };
    const std::vector<std::pair<const char*, std::function<std::pair<ScrimOverlay*, QListView*>(QWidget*)>>> kinds{
        {"drawer",
            [](QWidget* page) {
                auto* d = new SideDrawer(page);
                return std::pair<ScrimOverlay*, QListView*>{d, addList(d->panel(), d->body())};
            }},
        {"sheet",
            [](QWidget* page) {
                auto* s = new BottomSheet(page);
                return std::pair<ScrimOverlay*, QListView*>{s, addList(s->panel(), s->body())};
            }},
    };
    for (const auto& [kind, make] : kinds) {
        Page page;
        const auto [overlay, list] = make(&page.window);
        QSignalSpy finished(overlay, &ScrimOverlay::finished);
        for (const Path& path : paths) {
            SCOPED_TRACE(std::string(kind) + ": " + path.name);
            ASSERT_EQ(page.window.focusWidget(), page.field);
            overlay->open();
            EXPECT_TRUE(overlay->isOpen());
            EXPECT_TRUE(overlay->isVisible());
            EXPECT_EQ(overlay->geometry(), page.window.rect()); // the scrim covers the page
            EXPECT_EQ(page.window.focusWidget(), list);

            // A click inside the panel is the panel's own.
            QTest::mouseClick(overlay, Qt::LeftButton, {}, overlay->panel()->geometry().center());
            EXPECT_TRUE(overlay->isOpen());

            path.close(*overlay);
            EXPECT_FALSE(overlay->isOpen());
            EXPECT_FALSE(overlay->isVisible());
            ASSERT_FALSE(finished.isEmpty());
            EXPECT_EQ(finished.takeLast().at(0).toInt(), path.result);
            EXPECT_EQ(overlay->result(), path.result);
            EXPECT_EQ(page.window.focusWidget(), page.field);

            // Closing twice reports once.
            overlay->reject();
            EXPECT_TRUE(finished.isEmpty());
        }
    }
}

// The panel rests on the trailing edge at its preferred width (less on a narrow page, where the
// scrim keeps a strip to click), slides in from beyond that edge, and follows the page's size.
TEST(SideDrawerPanel, SlidesInFromTheTrailingEdgeInBothDirections)
{
    struct Case {
        Qt::LayoutDirection direction;
        int pageWidth;
        int panelX;
        int panelWidth;
        int startX;
    };
    const Case cases[] = {
        {Qt::LeftToRight, 800, 800 - 304, 304, 800},
        {Qt::RightToLeft, 800, 0, 304, -304},
        {Qt::LeftToRight, 300, 56, 244, 300},
        {Qt::RightToLeft, 300, 0, 244, -244},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(int(c.direction)) + " " + ::testing::PrintToString(c.pageWidth));
        QWidget page;
        page.setLayoutDirection(c.direction);
        page.resize(c.pageWidth, 500);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        auto* drawer = new SideDrawer(&page);
        drawer->open();
        EXPECT_TRUE(drawer->isSliding());
        EXPECT_EQ(drawer->panel()->geometry(), QRect(c.startX, 0, c.panelWidth, 500));
        ASSERT_TRUE(waitUntil([&] { return !drawer->isSliding(); }));
        EXPECT_EQ(drawer->panel()->geometry(), QRect(c.panelX, 0, c.panelWidth, 500));
        EXPECT_EQ(drawer->restingGeometry(), drawer->panel()->geometry());

        // A resize while open moves the panel to its new resting place at once.
        page.resize(c.pageWidth + 100, 400);
        EXPECT_EQ(drawer->geometry(), page.rect());
        EXPECT_EQ(drawer->panel()->geometry(), drawer->restingGeometry());
        EXPECT_EQ(drawer->panel()->height(), 400);
        EXPECT_EQ(drawer->panel()->geometry().right() == page.rect().right(), c.direction == Qt::LeftToRight);

        // Closing in the middle of the slide stops it; the next opening slides again.
        drawer->open();
        drawer->accept();
        EXPECT_FALSE(drawer->isSliding());
        drawer->open();
        EXPECT_TRUE(drawer->isSliding());
    }
}

// With nothing to focus in the panel the overlay takes the focus itself, so Escape still closes.
TEST(SideDrawerPanel, EscapeClosesAnEmptyPanel)
{
    Page page;
    SideDrawer drawer(&page.window);
    drawer.open();
    EXPECT_EQ(page.window.focusWidget(), &drawer);
    QTest::keyClick(&drawer, Qt::Key_Escape);
    EXPECT_FALSE(drawer.isOpen());
    EXPECT_EQ(page.window.focusWidget(), page.field);
}

} // namespace
} // namespace corvanta
