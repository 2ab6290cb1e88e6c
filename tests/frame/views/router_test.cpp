/*
 * Checks the route table and the page stack separately. The RouteTable tests pass location strings
 * to matchRoute and compare the kind of match, the shell page and the decoded query values, with
 * no widget built. The RouterNavigation tests drive a PageStackRouter over a QStackedWidget, with
 * labels as views, and follow go, push, pop and the way back. Replaced pages are deleted later,
 * not at once, so a test flushes the deferred deletes before it expects a page to be gone.
 */
#include "frame/views/page_stack_router.h"

#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

TEST(RouteTable, TwentyPathsInTableOrder)
{
    const QStringList expected = {"/auth", "/", "/wizard", "/projects", "/sources", "/inbox", "/library", "/bundles",
        "/bundle-checklist", "/publish", "/compose", "/humanize", "/publish-checklist", "/sync-conflicts", "/queue",
        "/topics-research", "/automation", "/analytics", "/history", "/settings"};
    EXPECT_EQ(routePaths(), expected);
    // Every path in the list must also be one the matcher knows, so a path added to routePaths()
    // alone fails here.
    for (const QString& path : routePaths())
        EXPECT_NE(matchRoute(path).kind, RouteMatch::Kind::notFound) << path.toStdString();
}

struct PageCase {
    const char* location;
    KestrumPage page;
};

TEST(RouteTable, PathsBuildTheirShellPages)
{
    // /auth is left out because it gives no shell page. The rest are not one to one: / builds the
    // wizard page, and /inbox and /library build the sources page.
    const PageCase cases[] = {
        {"/", KestrumPage::wizard},
        {"/wizard", KestrumPage::wizard},
        {"/projects", KestrumPage::projects},
        {"/sources", KestrumPage::sources},
        {"/inbox", KestrumPage::sources},
        {"/library", KestrumPage::sources},
        {"/bundles", KestrumPage::bundles},
        {"/bundle-checklist", KestrumPage::bundleChecklist},
        {"/publish", KestrumPage::publish},
        {"/compose", KestrumPage::compose},
        {"/humanize", KestrumPage::humanize},
        {"/publish-checklist", KestrumPage::publishChecklist},
        {"/sync-conflicts", KestrumPage::syncConflicts},
        {"/queue", KestrumPage::queue},
        {"/topics-research", KestrumPage::topicResearch},
        {"/automation", KestrumPage::automation},
        {"/analytics", KestrumPage::analytics},
        {"/history", KestrumPage::history},
        {"/settings", KestrumPage::settings},
    };
    for (const auto& c : cases) {
        const RouteMatch m = matchRoute(QString::fromLatin1(c.location));
        EXPECT_EQ(m.kind, RouteMatch::Kind::shell) << c.location;
        EXPECT_EQ(m.shell.page, c.page) << c.location;
    }
    // Aliases build exactly the same shell value.
    EXPECT_EQ(matchRoute("/inbox").shell, matchRoute("/sources").shell);
    EXPECT_EQ(matchRoute("/library").shell, matchRoute("/sources").shell);
    EXPECT_EQ(matchRoute("/").shell, matchRoute("/wizard").shell);
}

TEST(RouteTable, UnknownOrInexactPathsMatchNothing)
{
    // The match is by exact text: a trailing slash, another letter case, a further segment, an
    // empty location and a missing leading slash each give notFound, with no fallback to the
    // nearest route.
    for (const char* location : {"/nowhere", "/compose/", "/Compose", "/settings/extra", "", "wizard"})
        EXPECT_EQ(matchRoute(QString::fromLatin1(location)).kind, RouteMatch::Kind::notFound) << location;
}

struct SignUpCase {
    const char* location;
    bool signUp;
};

TEST(RouteTable, SignInRouteStartsInSignUpOnlyForExactlySignup)
{
    // The value is decoded but neither trimmed nor folded to lower case: %20signup becomes "
    // signup" and counts as sign in. The compose flags below do trim, so the two must not share
    // one parser unchanged. Each row still has to match the auth route.
    const SignUpCase cases[] = {
        {"/auth?mode=signup", true},
        {"/auth?mode=SignUp", false},
        {"/auth?mode=%20signup", false},
        {"/auth?mode=signup%20", false},
        {"/auth?mode=", false},
        {"/auth", false},
        {"/auth?mode=signin", false},
    };
    for (const auto& c : cases) {
        const RouteMatch m = matchRoute(QString::fromLatin1(c.location));
        EXPECT_EQ(m.kind, RouteMatch::Kind::auth) << c.location;
        EXPECT_EQ(m.signUp, c.signUp) << c.location;
    }
}

struct FlagCase {
    const char* query;
    bool autoFlow;
    bool wizard;
};

TEST(RouteTable, ComposeFlagsAreTrueOnlyForATrimmedOne)
{
    // The value is decoded, trimmed and then compared as text with "1". So %091%0A, a tab, a 1 and
    // a line feed, is true, while 01 and true are not. A key without a value is false, and each
    // flag is read independently of the other.
    const FlagCase cases[] = {
        {"", false, false},
        {"?autoFlow=1", true, false},
        {"?autoFlow=%201%20", true, false},
        {"?autoFlow= 1 ", true, false},
        {"?autoFlow=true", false, false},
        {"?autoFlow=", false, false},
        {"?autoFlow", false, false},
        {"?autoFlow=01", false, false},
        {"?wizard=1", false, true},
        {"?wizard=%091%0A", false, true},
        {"?autoFlow=1&wizard=1", true, true},
    };
    for (const auto& c : cases) {
        const RouteMatch m = matchRoute(QStringLiteral("/compose") + QString::fromLatin1(c.query));
        EXPECT_EQ(m.shell.autoFlow, c.autoFlow) << c.query;
        EXPECT_EQ(m.shell.wizard, c.wizard) << c.query;
    }
}

TEST(RouteTable, QueryValuesAreDecodedVerbatimAndPresentButEmptyDiffersFromAbsent)
{
    // An absent key gives nullopt, and this alone keeps the newer compose page: the classic one is
    // chosen by the presence of draftTemplate, even when its value is empty.
    const RouteMatch bare = matchRoute("/compose");
    EXPECT_EQ(bare.shell.draftTemplate, std::nullopt);
    EXPECT_EQ(bare.shell.excludedSources, std::nullopt);
    EXPECT_FALSE(usesClassicCompose(bare.shell));

    const RouteMatch emptyTemplate = matchRoute("/compose?draftTemplate=");
    EXPECT_EQ(emptyTemplate.shell.draftTemplate, QString(""));
    EXPECT_TRUE(usesClassicCompose(emptyTemplate.shell));
    // A key with no equals sign counts as present with an empty value, just like draftTemplate=
    // above.
    EXPECT_EQ(matchRoute("/compose?excludedSources").shell.excludedSources, QString(""));

    // A draft id by itself does not select the classic page.
    const RouteMatch draftOnly = matchRoute("/compose?draftId=d1");
    EXPECT_EQ(draftOnly.shell.draftId, QString("d1"));
    EXPECT_FALSE(usesClassicCompose(draftOnly.shell));

    // Spaces around a value survive and %2F becomes a slash inside it. The comma list stays one
    // string here; the route does not split it.
    const RouteMatch compose = matchRoute("/compose?draftId=%20a%2Fb%20&excludedSources=s1,s2&draftTemplate=news");
    EXPECT_EQ(compose.shell.draftId, QString(" a/b "));
    EXPECT_EQ(compose.shell.excludedSources, QString("s1,s2"));
    EXPECT_EQ(compose.shell.draftTemplate, QString("news"));
    EXPECT_EQ(compose.shell.checklistDraftId, std::nullopt);

    // The same query key lands in a different field on this route: draftId fills checklistDraftId
    // and leaves the compose field empty.
    const RouteMatch checklist = matchRoute("/publish-checklist?draftId=d9");
    EXPECT_EQ(checklist.shell.checklistDraftId, QString("d9"));
    EXPECT_EQ(checklist.shell.draftId, std::nullopt);

    // The query is split into pairs before it is decoded; decoding first would cut b%26c at its
    // ampersand and leave only b.
    EXPECT_EQ(matchRoute("/publish?bundleId=b%26c").shell.bundleId, QString("b&c"));
    EXPECT_EQ(matchRoute("/publish").shell.bundleId, std::nullopt);

    const RouteMatch history =
        matchRoute("/history?variantId=v1&postId=p1&platform=%20X&status=posted&mode=assisted&window=");
    EXPECT_EQ(history.shell.variantId, QString("v1"));
    EXPECT_EQ(history.shell.postId, QString("p1"));
    EXPECT_EQ(history.shell.platform, QString(" X"));
    EXPECT_EQ(history.shell.status, QString("posted"));
    EXPECT_EQ(history.shell.mode, QString("assisted"));
    EXPECT_EQ(history.shell.window, QString(""));
}

TEST(RouteTable, RoutesWithoutParametersIgnoreTheQuery)
{
    // Comparing whole shell values shows that no field picked anything up. /publish does read
    // bundleId, but still drops the draftId beside it.
    const RouteMatch queue = matchRoute("/queue?draftId=d1&autoFlow=1&bundleId=b");
    EXPECT_EQ(queue.shell, matchRoute("/queue").shell);
    const RouteMatch publish = matchRoute("/publish?draftId=d1&bundleId=b");
    EXPECT_EQ(publish.shell.draftId, std::nullopt);
}

class RouterNavigation : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each view is a label named after its location, and built records the order of the
        // builds, so a test can tell a rebuilt view from one that was kept.
        router.setViewBuilder([this](const RouteMatch& m, QWidget*) {
            built.append(m.location);
            auto* label = new QLabel(m.location);
            label->setObjectName(m.location);
            return label;
        });
    }
    // No event loop runs in these tests, so pages handed to deleteLater stay alive until their
    // DeferredDelete events are sent here.
    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // area must stay declared before router: the router is constructed with its address, and
    // members are destroyed in reverse order, so the router goes first.
    QStackedWidget area;
    PageStackRouter router{&area};
    QStringList built;
};

TEST_F(RouterNavigation, StartsAtTheRootUnlessGivenALocation)
{
    // The location is trimmed first: blanks alone count as none given and lead to /, and " /queue
    // " becomes /queue.
    router.start("   ");
    EXPECT_EQ(router.location(), "/");
    PageStackRouter other(&area);
    other.setViewBuilder([](const RouteMatch& m, QWidget*) { return new QLabel(m.location); });
    other.start(" /queue ");
    EXPECT_EQ(other.location(), "/queue");
}

TEST_F(RouterNavigation, PushCoversPopReturnsGoReplacesEverything)
{
    router.start();
    QPointer<QWidget> root = router.currentPage();
    EXPECT_FALSE(router.canPop());
    router.pop(); // nothing to pop: no effect
    EXPECT_EQ(router.currentPage(), root);

    QPointer<QWidget> pushed = new QLabel("sub-page");
    router.push(pushed);
    EXPECT_TRUE(router.canPop());
    EXPECT_EQ(area.currentWidget(), pushed);
    // currentPage() is the top of the stack, while routeView() remains the view of the route
    // underneath.
    EXPECT_EQ(router.routeView(), root);

    router.pop();
    flushDeletes();
    EXPECT_TRUE(pushed.isNull());
    EXPECT_EQ(area.currentWidget(), root);
    EXPECT_FALSE(router.canPop());

    // go() drops the pushed page along with the route view below it, so one widget is left in the
    // area.
    router.push(new QLabel("again"));
    router.go("/queue");
    flushDeletes();
    EXPECT_TRUE(root.isNull());
    EXPECT_FALSE(router.canPop());
    EXPECT_EQ(router.location(), "/queue");
    EXPECT_EQ(area.count(), 1);
    EXPECT_EQ(area.currentWidget()->objectName(), "/queue");
    // Two builds in all: push and pop reused the root view and did not call the builder.
    EXPECT_EQ(built, QStringList({"/", "/queue"}));
}

// A route gone to leads back to the location it was gone to from, or where its caller says;
// going again to the location shown keeps that way back, and the start has none.
TEST_F(RouterNavigation, AGoneToRouteLeadsBackToWhereTheUserWas)
{
    router.start("/queue");
    EXPECT_FALSE(router.backAction());
    router.go("/sync-conflicts");
    // The repeated go must not record /sync-conflicts as its own way back, or the back action
    // would lead nowhere.
    router.go("/sync-conflicts");
    ASSERT_TRUE(router.backAction());
    router.backAction()();
    EXPECT_EQ(router.location(), "/queue");

    int called = 0;
    // A caller's own back action replaces the recorded one completely: it runs once and the
    // location stays as it is.
    router.go("/sync-conflicts", [&] { ++called; });
    router.backAction()();
    EXPECT_EQ(called, 1);
    EXPECT_EQ(router.location(), "/sync-conflicts");
    flushDeletes();
}

// Leading back retraces the way the user came, step by step, to the start; the sign-in screen
// starts afresh.
TEST_F(RouterNavigation, WaysBackRetraceTheWayTheUserCame)
{
    router.start("/queue");
    router.go("/bundles");
    router.go("/bundle-checklist");
    router.go("/history?postId=p1");
    QStringList retraced;
    while (const std::function<void()> back = router.backAction()) {
        back();
        retraced << router.location();
        // Going back must not record a new way back. If it did, two locations would lead to each
        // other for ever, and this limit ends the loop.
        ASSERT_LE(retraced.size(), 3) << "leads on and on: " << retraced.join(", ").toStdString();
    }
    EXPECT_EQ(retraced, QStringList({"/bundle-checklist", "/bundles", "/queue"}));

    router.go("/bundles");
    router.go("/auth");
    EXPECT_FALSE(router.backAction());
    router.go("/");
    EXPECT_FALSE(router.backAction()) << "no way back to the sign-in screen";
    flushDeletes();
}

// The pages pushed over a route come back with it, up to the first that cannot be built again.
TEST_F(RouterNavigation, AWayBackOpensThePushedPagesAgain)
{
    router.start("/settings");
    int opened = 0;
    // The second argument of push is how the page is opened again. Passing the function itself
    // means that a reopened page can be reopened once more.
    std::function<void()> openAnalytics = [&] {
        ++opened;
        router.push(new QLabel("analytics"), openAnalytics);
    };
    openAnalytics();
    router.go("/history");
    router.backAction()();
    EXPECT_EQ(router.location(), "/settings");
    ASSERT_EQ(router.depth(), 2);
    // One call came from the test and one from the way back.
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(qobject_cast<QLabel*>(router.currentPage())->text(), "analytics");

    // This page has no reopen function. The stack is then settings, analytics, once, analytics;
    // reopening stops at "once", so the upper analytics page is not restored either and the depth
    // is 2.
    router.push(new QLabel("once"));
    openAnalytics();
    router.go("/history");
    router.backAction()();
    EXPECT_EQ(router.depth(), 2) << "only the page below the one that cannot come back";
    EXPECT_EQ(qobject_cast<QLabel*>(router.currentPage())->text(), "analytics");
    flushDeletes();
}

TEST_F(RouterNavigation, GoingFromInsideAPageKeepsThatPageAliveUntilItsHandlerReturns)
{
    router.start();
    QWidget* page = router.currentPage();
    bool stillUsable = false;
    // The page is the context object of the connection: had it been destroyed before the signal,
    // Qt would have dropped the connection and stillUsable would have stayed false.
    QObject::connect(&router, &Router::locationChanged, page, [&] { stillUsable = page->objectName() == "/"; });
    router.go("/sources");
    EXPECT_TRUE(stillUsable);
    flushDeletes();
}

} // namespace
} // namespace corvanta
