/*
 * Checks which project and post the scope header shows and which of their ids it stores as active.
 * The first tests feed hand-made views to the pure functions that choose the post, the writes and
 * the chips. The others run the controller on real projects and posts: it works out a view without
 * storing anything, and settleScope() then carries out the writes that view calls for. Tests
 * therefore set the active ids first, open the controller, and settle afterwards.
 */
#include "support/project_scope_fixture.h"

#include "sources/post_scope_header_controller.h"

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// Sets just the two fields that the scope rules look at; the rest keep their defaults.
Post postOf(const QString& id, std::optional<QString> projectId)
{
    Post p;
    p.id = id;
    p.projectId = std::move(projectId);
    return p;
}

Project projectOf(const QString& id)
{
    Project p;
    p.id = id;
    return p;
}

TEST(ScopeWritesTest, FollowTheShownProjectThenTheShownPost)
{
    using K = ScopeWrite::Kind;
    const std::optional<QString> none;
    PostScopeView shown;
    shown.loading = false;
    shown.project = projectOf("p");
    shown.posts = {postOf("a", "p"), postOf("b", "p")};
    shown.post = shown.posts[1];
    PostScopeView orphan = shown;
    orphan.project.reset();
    // A project id of blanks counts as no project, so this post is expected to be stored on its
    // own.
    orphan.posts = {postOf("o", "  ")};
    orphan.post = orphan.posts[0];
    // No project is shown, but the post names q itself, so the write takes the project from the
    // post.
    PostScopeView ownProject = orphan;
    ownProject.posts = {postOf("x", "q")};
    ownProject.post = ownProject.posts[0];
    // This view and the failed one keep the full data of shown, so the flag or the failure text
    // alone must be what holds the writes back.
    PostScopeView loading = shown;
    loading.loading = true;
    PostScopeView failed = shown;
    failed.failure = QStringLiteral("Failed loading posts: boom");

    // Each row pairs a view with the stored ids and the writes expected from them, in order. With
    // nothing stored, project p is written first and post b with p second. If the stored project
    // is stale but post b already matches, the project write stands alone.
    const struct {
        const char* what;
        PostScopeView view;
        std::optional<QString> storedProject, storedPost;
        std::vector<ScopeWrite> writes;
    } cases[] = {
        {"ids match", shown, QStringLiteral("p"), QStringLiteral("b"), {}},
        {"nothing stored", shown, none, none, {{K::project, "", "p"}, {K::postWithProject, "b", "p"}}},
        {"stale project only", shown, QStringLiteral("gone"), QStringLiteral("b"), {{K::project, "", "p"}}},
        {"other post", shown, QStringLiteral("p"), QStringLiteral("a"), {{K::postWithProject, "b", "p"}}},
        {"post of no project", orphan, none, none, {{K::postOnly, "o", ""}}},
        {"post's own project", ownProject, none, none, {{K::postWithProject, "x", "q"}}},
        {"while loading", loading, none, none, {}},
        {"after a failure", failed, none, none, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scopeWritesFor(c.view, c.storedProject, c.storedPost), c.writes) << c.what;
}

TEST(ScopeWritesTest, ShownPostIsTheActiveOneElseTheLatest)
{
    // The list runs latest first, so an active id that is not in it, or none at all, falls back to
    // the first element.
    const std::vector<Post> posts = {postOf("new", "p"), postOf("old", "p")};
    EXPECT_EQ(shownScopePost(posts, QStringLiteral("old"))->id, "old");
    EXPECT_EQ(shownScopePost(posts, QStringLiteral("elsewhere"))->id, "new");
    EXPECT_EQ(shownScopePost(posts, std::nullopt)->id, "new");
    EXPECT_EQ(shownScopePost({}, QStringLiteral("old")), std::nullopt);
}

TEST(ScopeWritesTest, ChipsShowTheTypeTheStoredStatusAndAPresentAudience)
{
    Post post = postOf("a", "p");
    post.contentType = QStringLiteral("coding_guide");
    post.status = QStringLiteral("archived");
    // The type is turned into a readable label, but the status is shown exactly as stored.
    EXPECT_EQ(postScopeChips(post), (QStringList{"type: Coding guide", "status: archived"}));
    // A present but empty audience is treated like a missing one and adds no chip.
    post.audience = QString();
    EXPECT_EQ(postScopeChips(post).size(), 2);
    post.audience = QStringLiteral("founders");
    EXPECT_EQ(postScopeChips(post), (QStringList{"type: Coding guide", "status: archived", "audience: founders"}));
}

class PostScopeHeaderControllerTest : public ProjectScopeTest {
protected:
    std::unique_ptr<PostScopeHeaderController> controller;
    int changes = 0;

    void open()
    {
        // Opening again replaces the previous controller, which lets a test start afresh with
        // other stored ids.
        controller = std::make_unique<PostScopeHeaderController>(ref());
        QObject::connect(controller.get(), &PostScopeHeaderController::changed, [this] { ++changes; });
        // A failed ASSERT leaves only this helper; the calling test would carry on.
        ASSERT_TRUE(waitUntil([&] { return !controller->view().loading; }));
    }
    void TearDown() override
    {
        // The controller was built on ref(), so it has to go before the base fixture is torn down.
        controller.reset();
        ProjectScopeTest::TearDown();
    }
};

TEST_F(PostScopeHeaderControllerTest, WithoutProjectsItShowsNothingAndWritesNothing)
{
    open();
    EXPECT_EQ(controller->view().project, std::nullopt);
    EXPECT_EQ(controller->view().post, std::nullopt);
    // With neither a project nor a post in view, settling must leave both ids unset instead of
    // storing empty ones.
    controller->settleScope();
    EXPECT_EQ(activeProjectId(), std::nullopt);
    EXPECT_EQ(activePostId(), std::nullopt);
}

TEST_F(PostScopeHeaderControllerTest, SettlingStoresTheLatestProjectAndPostOnlyWhenAsked)
{
    const QString older = project(QStringLiteral("Older"));
    post(QStringLiteral("older post"), older);
    const QString latest = project(QStringLiteral("Latest"));
    post(QStringLiteral("first"), latest);
    const QString newest = post(QStringLiteral("newest"), latest);
    open();
    // The end of loading is not taken as enough here: the check waits until the newest post itself
    // is in view.
    ASSERT_TRUE(waitUntil([&] { return controller->view().post && controller->view().post->id == newest; }));
    EXPECT_EQ(activeProjectId(), std::nullopt) << "nothing written while the view is worked out";

    controller->settleScope();
    EXPECT_EQ(activeProjectId(), latest);
    EXPECT_EQ(activePostId(), newest);
    // Storing a post together with its project also records it as the one remembered for that
    // project.
    EXPECT_EQ(ref().read(rememberedPostIdsByProjectProvider).postIdFor(latest), newest);
    // Storing ids can set off another load, and a view that is still loading calls for no writes,
    // so checking earlier would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return !controller->view().loading; }));
    EXPECT_TRUE(controller->pendingWrites().empty()) << "matching ids queue nothing more";
}

TEST_F(PostScopeHeaderControllerTest, AnActivePostOfAnotherProjectIsReplacedByTheShownProjectsLatest)
{
    const QString other = project(QStringLiteral("Other"));
    const QString stray = post(QStringLiteral("stray"), other);
    const QString shown = project(QStringLiteral("Shown"));
    const QString latest = post(QStringLiteral("latest"), shown);
    // The active project is right but the active post belongs to another one. The project decides:
    // stray is not in its list, so its latest post takes over.
    ref().set(activeProjectIdProvider, std::optional<QString>(shown));
    ref().set(activePostIdProvider, std::optional<QString>(stray));
    open();
    controller->settleScope();
    EXPECT_EQ(activeProjectId(), shown);
    EXPECT_EQ(activePostId(), latest);
}

TEST_F(PostScopeHeaderControllerTest, AnActivePostOfNoProjectIsShownAloneAndKept)
{
    // A first post written before any project, opened again once projects exist.
    const QString first = post(QStringLiteral("first"), std::nullopt);
    const QString empty = project(QStringLiteral("Empty"));
    const QString work = project(QStringLiteral("Work"));
    post(QStringLiteral("planned"), work);
    // Three starting points: no stored project, one that has a post of its own, and one without
    // posts. None of them may pull the view away from the active post.
    for (const std::optional<QString>& storedProject :
        {std::optional<QString>(), std::optional(work), std::optional(empty)}) {
        SCOPED_TRACE(storedProject.value_or(QStringLiteral("no project stored")).toStdString());
        ref().set(activeProjectIdProvider, storedProject);
        ref().set(activePostIdProvider, std::optional<QString>(first));
        open();
        // Until the post itself is read, the card neither shows another post nor writes one.
        controller->settleScope();
        // The post is in no project's list and has to be read by itself, hence the wait for its id
        // and not just for loading to end.
        ASSERT_TRUE(waitUntil([&] { return controller->view().post && controller->view().post->id == first; }));
        EXPECT_EQ(controller->view().project, std::nullopt);
        ASSERT_EQ(controller->view().posts.size(), 1u);
        EXPECT_TRUE(controller->pendingWrites().empty());
        controller->settleScope();
        EXPECT_EQ(activePostId(), first);
        // The view shows no project, yet the stored project id is neither cleared nor replaced.
        EXPECT_EQ(activeProjectId(), storedProject);
    }
}

TEST_F(PostScopeHeaderControllerTest, TheShownPostWinsOverTheProjectsRememberedPost)
{
    const QString p = project(QStringLiteral("P"));
    const QString remembered = post(QStringLiteral("remembered"), p);
    const QString latest = post(QStringLiteral("latest"), p);
    rememberPostForProject(ref(), remembered, p);
    // An id that no post has, so the header falls back to the latest post while the project still
    // remembers the other one.
    ref().set(activePostIdProvider, std::optional<QString>(QStringLiteral("unknown")));
    open();
    // Both ids need writing here. Storing the project may bring back its remembered post, so the
    // post write has to follow it for the shown post to stay active.
    controller->settleScope();
    EXPECT_EQ(activeProjectId(), p);
    EXPECT_EQ(activePostId(), latest) << "the post write runs last";
}

} // namespace
