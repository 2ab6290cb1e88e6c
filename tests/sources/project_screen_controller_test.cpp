/*
 * Runs the project screen's controller against the fixture's database and selection, and records
 * its navigation instead of performing it. Tests first store projects, posts and profiles, then
 * call open(), which waits until the controller has its project list. Commands go through the
 * controller, and their effect is checked both in the stored rows and in what the controller
 * shows. The controller's view follows the data with a delay, so those checks wait, whereas the
 * active ids are read straight after a command.
 */
#include "support/project_scope_fixture.h"

#include "data/repos/source_repo.h"
#include "sources/project_screen_controller.h"

using namespace corvanta;
using namespace corvanta::testing;

namespace {

class ProjectScreenControllerTest : public ProjectScopeTest {
protected:
    // Call this once the test data is stored. The assertion leaves only this helper when the wait
    // fails, so the calling test would carry on.
    void open()
    {
        ProjectScreenController::Deps deps;
        // Collects routes in call order, so tests can check both the target and the number of
        // navigations.
        deps.go = [this](const QString& route) { routes << route; };
        controller = std::make_unique<ProjectScreenController>(ref(), std::move(deps));
        ASSERT_TRUE(waitUntil([&] { return controller->projects().hasValue(); }));
    }
    void TearDown() override
    {
        // The controller was built on ref(), so it has to go before the base fixture tears that
        // down.
        controller.reset();
        ProjectScopeTest::TearDown();
    }
    QString styleProfile(const QString& name)
    {
        return await(ref().read(styleProfileRepoProvider)->createProfile({.voiceName = name}));
    }

    // Null until open() has run.
    std::unique_ptr<ProjectScreenController> controller;
    QStringList routes;
};

TEST_F(ProjectScreenControllerTest, MoveHereAdoptsABlankProjectPostAndDropsItsOwnProfile)
{
    const QString profile = styleProfile(QStringLiteral("Own"));
    const QString p = project(QStringLiteral("P"));
    // The post gets a blank project id, a profile of its own, an archived status and a source
    // item, so that one move shows which of them change and which stay.
    const QString loose = post(QStringLiteral("Loose"), QStringLiteral("   "),
        {.contentType = QStringLiteral("coding_guide"), .goal = QStringLiteral("Teach"), .styleProfileId = profile});
    await(posts->updatePostStatus(loose, QStringLiteral("archived")));
    const QString source = await(
        ref()
            .read(sourceRepoProvider)
            ->createSourceItem({.type = QStringLiteral("note"), .userNote = QStringLiteral("n"), .postId = loose}));
    open();
    ASSERT_TRUE(waitUntil([&] { return controller->legacyPosts().size() == 1; }));
    EXPECT_EQ(controller->legacyPosts().front().id, loose) << "blank project id counts as unassigned";

    // No target is passed: the post goes to the controller's current project, here the only one
    // there is.
    await(controller->moveHere(controller->legacyPosts().front()));
    const Post moved = postRow(loose);
    EXPECT_EQ(moved.projectId, p);
    // The post's own profile is dropped by the move; title, type, goal and status below are kept.
    EXPECT_EQ(moved.styleProfileId, std::nullopt);
    EXPECT_EQ(moved.title, "Loose");
    EXPECT_EQ(moved.contentType, "coding_guide");
    EXPECT_EQ(moved.goal, "Teach");
    EXPECT_EQ(moved.status, "archived");
    EXPECT_EQ(activePostId(), loose);
    EXPECT_EQ(activeProjectId(), p);
    const auto item = await(
        ref().read(appDatabaseProvider)->selectSingle<SourceItem>(Query(Where::eq(QStringLiteral("id"), source))));
    EXPECT_EQ(item.projectId, p) << "its sources move along";
    // The rows are already written, but the controller's lists catch up later. scopedPosts() gives
    // a null pointer while it has no value, so that is tested before its size is read.
    ASSERT_TRUE(waitUntil([&] {
        const auto* scoped = controller->scopedPosts().valueOrNull();
        return controller->legacyPosts().empty() && scoped && scoped->size() == 1 && controller->activePost() &&
            controller->activePost()->id == loose;
    }));
}

TEST_F(ProjectScreenControllerTest, PickersWriteTheChosenProfileOrClearIt)
{
    const QString calm = styleProfile(QStringLiteral("Calm"));
    const QString p = project(QStringLiteral("P"));
    const QString a = post(QStringLiteral("A"), p);
    open();
    // Nothing was selected explicitly; the pickers act on the project and post the controller
    // settles on, so wait until it has a post.
    ASSERT_TRUE(waitUntil([&] { return controller->activePost().has_value(); }));

    await(controller->setProjectStyleProfile(calm));
    await(controller->setPostStyleProfile(calm));
    waitForProjects([&](const auto& l) { return l.front().styleProfileId == calm; });
    EXPECT_EQ(postRow(a).styleProfileId, calm);

    // An empty choice has to erase the stored profile, not be taken as leaving it unchanged.
    await(controller->setProjectStyleProfile(std::nullopt));
    await(controller->setPostStyleProfile(std::nullopt));
    waitForProjects([&](const auto& l) { return !l.front().styleProfileId; });
    EXPECT_EQ(postRow(a).styleProfileId, std::nullopt);
}

TEST_F(ProjectScreenControllerTest, RowsSelectAndOpenPostsAndThePickerKeepsTheRememberedPost)
{
    const QString alpha = project(QStringLiteral("Alpha"));
    const QString a1 = post(QStringLiteral("a1"), alpha);
    post(QStringLiteral("a2"), alpha);
    const QString beta = project(QStringLiteral("Beta"));
    const QString b1 = post(QStringLiteral("b1"), beta);
    // Alpha has two posts, and the first is remembered, so picking Alpha must return to a1 rather
    // than to the later a2.
    rememberPostForProject(ref(), a1, alpha);
    open();
    EXPECT_EQ(controller->pane(), ProjectPane::overview);

    controller->pickProject(alpha);
    EXPECT_EQ(activeProjectId(), alpha);
    EXPECT_EQ(activePostId(), a1) << "the project's remembered post";

    // The active ids change at once, but the controller's project follows later; wait for it
    // before picking the next one.
    ASSERT_TRUE(waitUntil([&] { return controller->project() && controller->project()->id == alpha; }));
    controller->pickProject(beta);
    ASSERT_TRUE(waitUntil([&] { return controller->project() && controller->project()->id == beta; }));
    controller->openPost(postRow(b1));
    EXPECT_EQ(activePostId(), b1);
    // Picking projects added no route; only opening the post did.
    EXPECT_EQ(routes, QStringList{"/compose"});
    controller->openSettings();
    EXPECT_EQ(routes.last(), "/settings");
}

// The list row of a post with long texts holds their start; moving it writes them whole.
TEST_F(ProjectScreenControllerTest, MovingAPostWithLongTextsFromTheListKeepsThemWhole)
{
    const QString p = project(QStringLiteral("P"));
    // 2703 characters, and the goal below has 1804; the list row is checked to be cut before it is
    // moved.
    const QString title = QStringLiteral("patience ").repeated(300) + QStringLiteral("end");
    const QString goal = QStringLiteral("teach ").repeated(300) + QStringLiteral("well");
    const QString loose = post(title, std::nullopt, {.goal = goal});
    open();
    ASSERT_TRUE(waitUntil([&] { return controller->legacyPosts().size() == 1; }));
    ASSERT_TRUE(controller->legacyPosts().front().textsCut);

    // Passes the cut list row on purpose: writing its texts back would shorten the stored post.
    await(controller->moveHere(controller->legacyPosts().front()));
    const Post moved = postRow(loose);
    EXPECT_EQ(moved.projectId, p);
    EXPECT_EQ(moved.title, title);
    EXPECT_EQ(moved.goal, goal);
}

} // namespace
