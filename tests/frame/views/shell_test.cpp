/*
 * Runs the real shell in a window through FrameFixture and checks what a user meets there: the
 * layout by width, the navigation taps, the page and arguments behind each route, screen tracking,
 * the sign-in gate and the ways back. A test replaces providers when it builds the fixture, then
 * moves by f.go(), a router call or a mouse click. Navigation may finish later than the call that
 * starts it, so results of clicks are read after waitUntil or settle. Each test, and each size
 * within a test, has its own fixture, so no stored data or location carries over.
 */
#include "publishing/views/publish_checklist_screen.h"
#include "publishing/views/history_screen.h"
#include "publishing/views/publish_console_screen.h"
#include "support/recording_hosts.h"
#include "support/frame_fixture.h"

#include "core/exception.h"
#include "frame/views/kestrum_shell_screen.h"
#include "frame/views/route_error_page.h"
#include "compose/compose_post_starter.h"
#include "compose/views/compose_screen.h"
#include "config/app_providers.h"
#include "data/repos/repository_providers.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/post_repo.h"
#include "core/transient_message_host.h"
#include "ui/components/empty_state.h"
#include "ui/components/placeholder_page.h"
#include "ui/components/kestrum_app_bar.h"
#include "frame/views/primary_navigation.h"
#include "account/views/sign_in_gate.h"
#include "operations/views/system_screen_v2.h"

#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::FrameFixture;

// Looks the shell up anew on each call, so that a test sees the shell shown now and not a pointer
// taken before a navigation.
KestrumShellScreen* shellOf(FrameFixture& f)
{
    return f.current<KestrumShellScreen>();
}

TEST(ShellLayout, SideRailFromNineHundredPixelsBottomBarBelow)
{
    // 900 is the narrowest width with the side rail and 899 the widest with the bottom bar, so the
    // two sizes pin the limit to the pixel.
    FrameFixture f({900, 700});
    auto* shell = shellOf(f);
    ASSERT_NE(shell, nullptr);
    // The fixture's size must reach the shell unreduced, or the test would not be checking the
    // limit itself.
    EXPECT_EQ(shell->width(), 900);
    EXPECT_TRUE(shell->isWideLayout());
    EXPECT_TRUE(shell->sideRail()->isVisible());
    EXPECT_FALSE(shell->bottomNav()->isVisible());
    EXPECT_EQ(shell->sideRail()->width(), 220);
    // Kept to compare after the resize: a page built again for the other layout would lose what
    // the user had typed or scrolled to.
    QWidget* content = shell->pageContent();

    f.resizeContent(899, 700);
    EXPECT_EQ(shell->width(), 899);
    EXPECT_FALSE(shell->isWideLayout());
    EXPECT_FALSE(shell->sideRail()->isVisible());
    EXPECT_TRUE(shell->bottomNav()->isVisible());
    EXPECT_EQ(shell->bottomNav()->height(), 64);
    EXPECT_EQ(shell->pageContent(), content) << "the page stays the same object across layouts";
    // QRect::bottom() is the last row inside the rectangle, top + height - 1, so a bar flush with
    // the lower edge gives height() - 1.
    EXPECT_EQ(shell->bottomNav()->geometry().bottom(), shell->height() - 1);

    f.resizeContent(1280, 700);
    EXPECT_TRUE(shell->sideRail()->isVisible());
    EXPECT_FALSE(shell->bottomNav()->isVisible());
}

// One tap: the location it starts from, the destination tapped and the location expected
// afterwards. When the two locations are equal, the tap must do nothing.
struct TapCase {
    const char* from;
    PrimaryDestination tapped;
    const char* expectedLocation;
};

class ShellTapRules : public ::testing::TestWithParam<std::tuple<TapCase, int>> {};

TEST_P(ShellTapRules, TapGoesToTheDestinationUnlessItIsTheCurrentOne)
{
    const auto& [c, width] = GetParam();
    FrameFixture f({width, 760});
    f.go(QString::fromLatin1(c.from));
    auto* shell = shellOf(f);
    ASSERT_NE(shell, nullptr);
    // The rail items and the bar buttons are different classes, so both are cast to their common
    // base to let the conditional have one type. Width 1280 takes the rail and 800 the bar.
    QAbstractButton* button = shell->isWideLayout()
        ? static_cast<QAbstractButton*>(shell->sideRail()->item(c.tapped))
        : static_cast<QAbstractButton*>(shell->bottomNav()->button(c.tapped));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    // For a tap that must do nothing this wait is over at once. Settling and checking the location
    // again gives an unwanted navigation the time to show.
    ASSERT_TRUE(testing::waitUntil([&] { return f.router().location() == QString::fromLatin1(c.expectedLocation); }));
    FrameFixture::settle();
    EXPECT_EQ(f.router().location(), QString::fromLatin1(c.expectedLocation));
    if (QString::fromLatin1(c.from) == QString::fromLatin1(c.expectedLocation)) {
        EXPECT_EQ(shellOf(f), shell) << "a tap on the current destination keeps the shell";
    }
}

// The first seven rows stay put because the location already belongs to the tapped destination:
// /projects counts as sources, /analytics as more, /history as queue and /humanize as create. The
// query is kept as well. In the other five the tap leaves for the destination's own route, and
// home goes to /wizard, not to /.
const TapCase kTapCases[] = {
    {"/", PrimaryDestination::home, "/"},
    {"/wizard", PrimaryDestination::home, "/wizard"},
    {"/projects", PrimaryDestination::sources, "/projects"},
    {"/settings", PrimaryDestination::more, "/settings"},
    {"/analytics", PrimaryDestination::more, "/analytics"},
    {"/history?postId=p1", PrimaryDestination::queue, "/history?postId=p1"},
    {"/humanize", PrimaryDestination::create, "/humanize"},
    {"/sources", PrimaryDestination::home, "/wizard"},
    {"/", PrimaryDestination::sources, "/sources"},
    {"/", PrimaryDestination::queue, "/queue"},
    {"/queue", PrimaryDestination::more, "/settings"},
    {"/", PrimaryDestination::create, "/compose"},
};

// Twelve rows at two widths make 24 tests, so each rule is checked on the rail and on the bottom
// bar.
INSTANTIATE_TEST_SUITE_P(
    RailAndBar, ShellTapRules, ::testing::Combine(::testing::ValuesIn(kTapCases), ::testing::Values(1280, 800)));

// Stands in for the service that makes the blank post and fails each time it is asked.
class FailingStarter final : public ComposePostStarter {
public:
    Task<QString> createFreshComposePost() override
    {
        // The co_return below is never reached, but it makes this function a coroutine. Without it
        // the exception would leave the call itself instead of passing through the Task.
        throw AppException(QString::fromUtf8("database is locked"));
        co_return QString();
    }
};

TEST(ShellCreate, FailureToStartAPostShowsTheMessageAndStays)
{
    auto messages = std::make_shared<RecordingMessageHost>();
    FrameFixture f({1280, 800},
        {composePostStarterProvider.overrideWithValue(std::make_shared<FailingStarter>()),
            messageHostProvider.overrideWithValue(messages)});
    QTest::mouseClick(shellOf(f)->sideRail()->item(PrimaryDestination::create), Qt::LeftButton);
    ASSERT_TRUE(testing::waitUntil([&] { return !messages->messages.empty(); }));
    // The text has three parts: the shell's own words, the "Exception: " prefix and the message
    // given to AppException.
    EXPECT_EQ(messages->texts(), QStringList{"Could not start a new post: Exception: database is locked"});
    // The shell does not open compose first and fail afterwards: with no post to edit, the user
    // stays on the page the tap came from.
    EXPECT_EQ(f.router().location(), "/");
}

TEST(ShellCreate, CreateOpensComposeOnANewBlankPostThenReusesIt)
{
    FrameFixture f({1280, 800});
    auto* rail = shellOf(f)->sideRail();
    QTest::mouseClick(rail->item(PrimaryDestination::create), Qt::LeftButton);
    ASSERT_TRUE(testing::waitUntil([&] { return f.router().location() == "/compose"; }));
    // The tap leaves the id of the new post in activePostIdProvider, and the post itself is read
    // back from the repository to show that it was stored.
    const std::optional<QString> created = f.ref->read(activePostIdProvider);
    ASSERT_TRUE(created);
    const std::optional<Post> post = testing::await(f.ref->read(postRepoProvider)->getPostById(*created));
    ASSERT_TRUE(post);
    EXPECT_EQ(post->title, "");
    EXPECT_EQ(post->contentType, "post");

    // Leaving compose is needed here: a tap on create while compose is shown is a tap on the
    // current destination and does nothing.
    f.go(QStringLiteral("/"));
    QTest::mouseClick(shellOf(f)->sideRail()->item(PrimaryDestination::create), Qt::LeftButton);
    ASSERT_TRUE(testing::waitUntil([&] { return f.router().location() == "/compose"; }));
    EXPECT_EQ(f.ref->read(activePostIdProvider), created) << "the blank post is reused";
}

// One location and the object name of the page it must show. A row that gives no third value
// expects an EmptyState somewhere in the page.
struct ContentCase {
    const char* location;
    const char* screen;
    // With nothing stored yet the page shows its empty state.
    bool showsEmptyState = true;
};

TEST(ShellContent, EachRouteShowsItsPageAndTheComposeChoiceFollowsTheFlags)
{
    // The compose rows show the choice between two pages. A draftTemplate or excludedSources that
    // is present, even empty, or a flag that trims to 1 opens ComposeScreen; a draftId alone or
    // autoFlow=true leaves ComposeScreenV2.
    const ContentCase cases[] = {
        {"/", "HomeScreenV2", false},
        {"/wizard", "HomeScreenV2", false},
        {"/projects", "ProjectScreen", false},
        {"/sources", "SourcesScreenV2"},
        {"/inbox", "SourcesScreenV2"},
        {"/library", "SourcesScreenV2"},
        {"/bundles", "BundleBuilderScreen", false},
        {"/bundle-checklist", "BundlePublishChecklistScreen", false},
        {"/publish?bundleId=b1", "PublishConsoleScreen", false},
        {"/humanize", "HumanizeScreen", false},
        {"/publish-checklist", "PublishChecklistScreen", false},
        {"/sync-conflicts", "SyncConflictsScreenV2"},
        {"/queue", "QueueScreenV2", false},
        {"/topics-research", "TopicResearchScreen", false},
        {"/automation", "AutomationScreen", false},
        {"/analytics", "AnalyticsScreen", false},
        {"/history", "HistoryScreen", false},
        {"/settings", "MoreScreenV2", false},
        {"/compose", "ComposeScreenV2"},
        {"/compose?draftId=d1", "ComposeScreenV2"},
        {"/compose?draftTemplate=", "ComposeScreen", false},
        {"/compose?excludedSources", "ComposeScreen", false},
        {"/compose?autoFlow=%201%20", "ComposeScreen", false},
        {"/compose?wizard=1", "ComposeScreen", false},
        {"/compose?autoFlow=true", "ComposeScreenV2"},
    };
    // One fixture serves all the rows, so each page also has to replace the page of the row before
    // it.
    FrameFixture f({1280, 800}, {appRuntimeConfigProvider.overrideWithValue(AppRuntimeConfig{})});
    for (const auto& c : cases) {
        f.go(QString::fromLatin1(c.location));
        auto* shell = shellOf(f);
        ASSERT_NE(shell, nullptr) << c.location;
        // Pages are told apart by object name, so renaming one in its constructor breaks this
        // table.
        EXPECT_EQ(shell->pageContent()->objectName(), QString::fromLatin1(c.screen)) << c.location;
        EXPECT_EQ(qobject_cast<PlaceholderPage*>(shell->pageContent()), nullptr) << c.location << " is built";
        if (c.showsEmptyState) {
            EXPECT_NE(shell->pageContent()->findChild<EmptyState*>(), nullptr) << c.location;
        }
    }
}

TEST(ShellContent, QueryValuesReachOnlyTheirPage)
{
    FrameFixture f({1280, 800}, {appRuntimeConfigProvider.overrideWithValue(AppRuntimeConfig{})});
    f.go("/compose?draftId=d%201&draftTemplate=news");
    auto* compose = qobject_cast<ComposeScreen*>(shellOf(f)->pageContent());
    ASSERT_NE(compose, nullptr);
    // The value reaches the page's controller decoded, d%201 as "d 1".
    EXPECT_EQ(compose->controller()->route().draftId, std::optional<QString>("d 1"));
    EXPECT_EQ(compose->controller()->route().draftTemplate, std::optional<QString>("news"));
    f.go("/publish-checklist?draftId=d2");
    auto* checklist = qobject_cast<PublishChecklistScreen*>(shellOf(f)->pageContent());
    ASSERT_NE(checklist, nullptr);
    // On this route the draft id arrives as the selected draft of the checklist. The shell's
    // draftId is empty again, so nothing is left over from the compose route before it.
    EXPECT_EQ(checklist->controller()->selectedDraftId(), std::optional<QString>("d2"));
    EXPECT_EQ(shellOf(f)->args().draftId, std::nullopt);
    f.go("/history?variantId=v&postId=p&platform=x&status=posted&mode=assisted&window=7d");
    auto* history = qobject_cast<HistoryScreen*>(shellOf(f)->pageContent());
    ASSERT_NE(history, nullptr);
    const HistoryFilters& filters = history->controller()->filters();
    EXPECT_EQ(filters.variantId, std::optional<QString>("v"));
    // The text 7d is turned into the enum value on its way to the filters, while the mode stays
    // text.
    EXPECT_EQ(filters.window, HistoryWindow::days7);
    EXPECT_EQ(filters.mode, "assisted");
    EXPECT_FALSE(filters.includeAllPosts);
    f.go("/publish?bundleId=%20b2%20");
    auto* console = qobject_cast<PublishConsoleScreen*>(shellOf(f)->pageContent());
    ASSERT_NE(console, nullptr);
    // The spaces are gone by the time the id is a filter: %20b2%20 decodes to " b2 " and the
    // console filters by b2.
    EXPECT_EQ(console->controller()->filters().bundleId, std::optional<QString>("b2"));
}

TEST(ShellTracking, ScreenViewOncePerShownShellWithItsPageRoute)
{
    FrameFixture f({1280, 800});
    // The first screen view comes from the page the fixture starts on and may be recorded after
    // the constructor returns, hence the wait.
    ASSERT_TRUE(testing::waitUntil([&] { return f.analytics->screenViews.size() == 1; }));
    // The page's own route is reported, not the location: / counts as /wizard and, below, /inbox
    // as /sources. Aliases therefore do not split the figures of one page.
    EXPECT_EQ(f.analytics->screenViews[0].route, "/wizard");
    EXPECT_EQ(f.analytics->screenViews[0].properties, Json({{"page", "wizard"}}));

    f.go("/inbox");
    ASSERT_TRUE(testing::waitUntil([&] { return f.analytics->screenViews.size() == 2; }));
    EXPECT_EQ(f.analytics->screenViews[1].route, "/sources");
    EXPECT_EQ(f.analytics->screenViews[1].properties, Json({{"page", "sources"}}));

    f.go("/bundle-checklist");
    ASSERT_TRUE(testing::waitUntil([&] { return f.analytics->screenViews.size() == 3; }));
    EXPECT_EQ(f.analytics->screenViews[2].route, "/bundle-checklist");
    EXPECT_EQ(f.analytics->screenViews[2].properties, Json({{"page", "bundleChecklist"}}));

    // These two sizes cross the 900 pixel limit in both directions, so the navigation is swapped
    // twice while the page stays.
    f.resizeContent(800, 700);
    f.resizeContent(1280, 700);
    // A screen view sent late would otherwise arrive after the check and go unnoticed.
    QTest::qWait(20);
    EXPECT_EQ(f.analytics->screenViews.size(), 3u) << "resizing is not a new screen view";
}

// Counts how many views are asked for through the gate and marks each one. It returns the page
// itself without a wrapper, so the mark can be read from the fixture's current view.
class RecordingGate final : public SignInGate {
public:
    QWidget* protect(std::function<QWidget*()> buildPage) override
    {
        ++protectedViews;
        QWidget* page = buildPage();
        page->setProperty("gated", true);
        return page;
    }
    // Keeps the flag as a property, so the test can see that mode=signup got from the location to
    // the sign-in screen.
    QWidget* buildSignInScreen(bool signUp) override
    {
        auto* w = new QWidget();
        w->setObjectName("SignIn");
        w->setProperty("signUp", signUp);
        return w;
    }
    int protectedViews = 0;
};

TEST(ShellGate, EveryRouteButSignInGoesThroughTheGate)
{
    auto gate = std::make_shared<RecordingGate>();
    FrameFixture f({1280, 800}, {signInGateProvider.overrideWithValue(gate)});
    // The start location has already passed through the gate once while the fixture was built.
    EXPECT_EQ(gate->protectedViews, 1);
    EXPECT_TRUE(f.current()->property("gated").toBool());
    f.go("/auth?mode=signup");
    // The sign-in screen must not be gated, or a signed-out user could never reach it.
    EXPECT_EQ(gate->protectedViews, 1);
    EXPECT_EQ(f.current()->objectName(), "SignIn");
    EXPECT_TRUE(f.current()->property("signUp").toBool());
    f.go("/queue");
    // The sign-in screen took the place of the gated view, so the next shell route asks the gate
    // for a new one.
    EXPECT_EQ(gate->protectedViews, 2);
}

TEST(ShellRoutes, UnknownPathShowsTheErrorPageWithAWayHome)
{
    FrameFixture f({1280, 800});
    f.go("/nowhere?x=1");
    auto* page = f.current<RouteErrorPage>();
    ASSERT_NE(page, nullptr);
    auto* empty = page->findChild<EmptyState*>();
    // The message repeats the whole location with its query, not just the path that failed to
    // match.
    EXPECT_EQ(empty->message(), "Page not found: /nowhere?x=1");
    QTest::mouseClick(empty->actionButton(), Qt::LeftButton);
    FrameFixture::settle();
    EXPECT_EQ(f.router().location(), "/");
    EXPECT_NE(shellOf(f), nullptr);
}

TEST(ShellRoutes, ARouteSwitchKeepsTheShellAndReplacesOnlyItsPage)
{
    FrameFixture f({1280, 800});
    // QPointer turns null when its object is deleted. That is how the test tells a page that was
    // released from one that is only hidden.
    QPointer<KestrumShellScreen> shell = shellOf(f);
    ASSERT_NE(shell, nullptr);
    QPointer<QWidget> home = shell->pageContent();

    f.go("/queue");
    EXPECT_EQ(shellOf(f), shell.data()) << "the same shell instance";
    EXPECT_TRUE(home.isNull()) << "the old page is released";
    EXPECT_EQ(shell->pageContent()->objectName(), "QueueScreenV2");
    // The side rail and the bottom bar are both updated although one of them is hidden, so the
    // selection is already right when a resize swaps them.
    EXPECT_TRUE(shell->sideRail()->item(PrimaryDestination::queue)->isSelected());
    EXPECT_FALSE(shell->sideRail()->item(PrimaryDestination::home)->isSelected());
    EXPECT_TRUE(shell->bottomNav()->button(PrimaryDestination::queue)->isSelected());

    QTest::mouseClick(shell->sideRail()->item(PrimaryDestination::more), Qt::LeftButton);
    FrameFixture::settle();
    EXPECT_EQ(f.router().location(), "/settings");
    // A tap on the rail keeps the shell in the same way as a go() from code.
    EXPECT_EQ(shellOf(f), shell.data());
    EXPECT_EQ(shell->pageContent()->objectName(), "MoreScreenV2");
}

// A page pushed by hand cannot be built again: the page gone to from it leads back to the route
// below it.
TEST(ShellRoutes, GoFromAPushedPageLeavesNoPushedPageAndLeadsBackBelowIt)
{
    FrameFixture f({1280, 800});
    QPointer<KestrumShellScreen> shell = shellOf(f);
    QPointer<QPushButton> pushed = new QPushButton("Open bundles");
    // The button is both the pushed page and the sender of the click, so go() removes the very
    // widget whose signal is being delivered. It has to outlive the handler and may be deleted
    // only after that.
    QObject::connect(pushed, &QPushButton::clicked, [&f] { f.router().go("/bundles"); });
    f.router().push(pushed);
    ASSERT_TRUE(f.router().canPop());

    QTest::mouseClick(pushed, Qt::LeftButton);
    FrameFixture::settle();
    EXPECT_TRUE(pushed.isNull());
    EXPECT_FALSE(f.router().canPop());
    EXPECT_EQ(f.router().depth(), 1);
    // The pushed page had covered the shell; going on shows the same shell again with a new page
    // in it.
    EXPECT_EQ(f.current<KestrumShellScreen>(), shell.data());
    auto* bar = shell->pageContent()->findChild<KestrumAppBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->leadingButton()->toolTip(), "Back");
    QTest::mouseClick(bar->leadingButton(), Qt::LeftButton);
    FrameFixture::settle();
    // Back leads to /, the route under the pushed page, and the button does not come back because
    // it was pushed without a way to reopen it.
    EXPECT_EQ(f.router().location(), "/");
    EXPECT_FALSE(f.router().canPop());
}

// The conflicts page is gone to, never pushed, and its tab is the selected one: its own back
// control leads to where the user was, or, reached by no page, to the System page that lists the
// conflicts.
TEST(ShellRoutes, TheConflictsPageIsLeftByItsOwnBackControl)
{
    // Pushing does not change the location, so /settings alone would also match the plain settings
    // page. The name of the top page tells the two apart, and the null check has to come before it
    // is read.
    const auto systemPageShown = [](FrameFixture& f) {
        return f.router().location() == "/settings" && f.router().currentPage() &&
            f.router().currentPage()->objectName() == "SystemScreenHost";
    };
    // With nothing to pop, the home page is itself the route view and not something covered by
    // another page.
    const auto homeShown = [](FrameFixture& f) {
        return f.router().location() == "/" && !f.router().canPop();
    };
    // A way to the conflicts page: where the fixture starts, how the page is reached from there,
    // and what must be shown after Back.
    struct Case {
        const char* name;
        QString start;
        std::function<void(FrameFixture&)> reach;
        std::function<bool(FrameFixture&)> returned;
    };
    // The System page is pushed over /settings, so Back has to restore the route and open the
    // pushed page again. The last row starts on the conflicts page itself, where there is no
    // recorded way back, and must end on the same System page.
    const Case cases[] = {
        {"from the System page", "/settings",
            [](FrameFixture& f) {
                pushSystemScreen(*f.ref);
                FrameFixture::settle();
                auto* system = f.router().currentPage()->findChild<SystemScreenV2*>();
                ASSERT_NE(system, nullptr);
                QTest::mouseClick(system->conflictsRow(), Qt::LeftButton);
            },
            systemPageShown},
        {"from the home banner", "/", [](FrameFixture& f) { f.router().go("/sync-conflicts"); }, homeShown},
        {"reached by no page", "/sync-conflicts", [](FrameFixture&) {}, systemPageShown},
    };
    // One size lies on each side of the 900 pixel limit, so Back is tried with the bottom bar and
    // with the side rail.
    for (const QSize size : {QSize(800, 600), QSize(1280, 800)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << " at " << size.width() << "x" << size.height());
            FrameFixture f(size, {}, c.start);
            c.reach(f);
            FrameFixture::settle();
            // A failed ASSERT inside reach only leaves that lambda, so this check is what stops
            // the test when the conflicts page was not reached.
            ASSERT_EQ(f.router().location(), "/sync-conflicts");
            ASSERT_FALSE(f.router().canPop()) << "gone to, not pushed";
            auto* bar = shellOf(f)->pageContent()->findChild<KestrumAppBar*>();
            ASSERT_NE(bar, nullptr);
            // The button must be visible and not merely exist, since a click sent by the test
            // would not show that a user can see it.
            ASSERT_TRUE(bar->leadingButton()->isVisible());
            EXPECT_EQ(bar->leadingButton()->toolTip(), "Back");
            QTest::mouseClick(bar->leadingButton(), Qt::LeftButton);
            FrameFixture::settle();
            EXPECT_TRUE(c.returned(f)) << "now at " << f.router().location().toStdString();
        }
    }
}

// A bundle's "Open publish console" goes to the console, whose tab is then the selected one: its
// Back arrow leads to the bundles again; pushed over the queue, it pops.
TEST(ShellRoutes, ThePublishConsoleLeadsBackToWhereItWasOpenedFrom)
{
    for (const QSize size : {QSize(800, 600), QSize(1280, 800)}) {
        SCOPED_TRACE(::testing::Message() << size.width() << "x" << size.height());
        // The fixture starts on /bundles, so that is the location the go() below records as the
        // way back.
        FrameFixture f(size, {}, QStringLiteral("/bundles"));
        f.go(QStringLiteral("/publish?bundleId=b1"));
        auto* back = shellOf(f)->pageContent()->findChild<QToolButton*>(QStringLiteral("BackButton"));
        ASSERT_NE(back, nullptr);
        QTest::mouseClick(back, Qt::LeftButton);
        FrameFixture::settle();
        EXPECT_EQ(f.router().location(), "/bundles");

        // The same screen, now pushed by hand on top of the route instead of being shown as the
        // route's page.
        auto* pushed = new PublishConsoleScreen(*f.ref, std::nullopt);
        f.router().push(pushed);
        FrameFixture::settle();
        QTest::mouseClick(pushed->findChild<QToolButton*>(QStringLiteral("BackButton")), Qt::LeftButton);
        FrameFixture::settle();
        // The location reads /bundles before and after, because pushing did not change it;
        // canPop() is what shows that Back popped the console.
        EXPECT_FALSE(f.router().canPop());
        EXPECT_EQ(f.router().location(), "/bundles");
    }
}

// A gate that builds its page again on demand, as the sign-in gate does after a new sign-in.
class RebuildingGate final : public SignInGate {
public:
    QWidget* protect(std::function<QWidget*()> buildPage) override
    {
        // Kept so that the test can call it later, after the route has changed. The shell must
        // therefore not fix its arguments at the time protect() is called.
        build = buildPage;
        auto* holder = new QWidget();
        holder->setObjectName("Gate");
        // The holder becomes the parent and so the owner of the page. The view in the router is
        // the holder, which is why the current view is named Gate.
        buildPage()->setParent(holder);
        return holder;
    }
    QWidget* buildSignInScreen(bool) override { return new QWidget(); }
    std::function<QWidget*()> build;
};

TEST(ShellRoutes, AShellRebuiltBehindTheGateShowsTheRouteOfNow)
{
    auto gate = std::make_shared<RebuildingGate>();
    FrameFixture f({1280, 800}, {signInGateProvider.overrideWithValue(gate)});
    // The gate was asked at the start location, and this navigation happens inside the view it
    // returned then.
    f.go("/history?postId=p7");
    EXPECT_EQ(f.current()->objectName(), "Gate") << "one gated view for every shell route";
    // The rebuilt shell has no parent, so the test owns it. It is declared after the fixture and
    // is therefore destroyed before it, while the fixture's providers still exist.
    std::unique_ptr<QWidget> rebuilt(gate->build());
    auto* shell = qobject_cast<KestrumShellScreen*>(rebuilt.get());
    ASSERT_NE(shell, nullptr);
    // A builder that had captured the first route would give the wizard page here. The post id
    // must arrive too, so the arguments are taken from the present route and not only the page.
    EXPECT_EQ(shell->args().page, KestrumPage::history);
    auto* history = qobject_cast<HistoryScreen*>(shell->pageContent());
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->controller()->pendingPostId(), std::optional<QString>("p7"));
}

// Writes the shell at both widths to CORVANTA_SCREENSHOT_DIR when it is set.
TEST(ShellScreenshots, WideAndNarrow)
{
    const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "CORVANTA_SCREENSHOT_DIR not set";
    for (int width : {1280, 800}) {
        FrameFixture f({width, 820});
        // CORVANTA_SCREENSHOT_ROUTE picks the page to write; without it the home page is used.
        f.go(qEnvironmentVariable("CORVANTA_SCREENSHOT_ROUTE", "/"));
        // Gives the page time to finish loading and painting before the window is grabbed.
        QTest::qWait(300);
        // The width is part of the name, shell-1280.png and shell-800.png, so the second picture
        // does not overwrite the first.
        ASSERT_TRUE(f.window.grab().save(QDir(dir).filePath(QStringLiteral("shell-%1.png").arg(width))));
    }
}

} // namespace
} // namespace corvanta
