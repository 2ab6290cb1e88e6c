/*
 * Exercises the two actions that change which post and project are active: moving a post to
 * another project, and picking a post from a list. A move is a task that writes to the database,
 * updates the selection and reports through a callback, so the tests await it and then read rows
 * and providers back. A pick changes the providers at once and needs no await. The last test
 * covers the plain rules for picker keys and layout.
 */
#include "support/project_scope_fixture.h"

#include "compose/compose_post_scope_actions.h"
#include "data/repos/source_repo.h"

#include <QObject>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

class ComposePostScopeActionsTest : public ProjectScopeTest {
protected:
    // Stands in for the widget that starts a move. It is held by pointer so that a test can
    // destroy it while the move is still pending.
    std::unique_ptr<QObject> card = std::make_unique<QObject>();
    QStringList messages;

    void reassign(const Post& post, const QString& target)
    {
        await(reassignPostProject(card.get(), ref(), post, target, [this](const QString& t) { messages << t; }));
    }
};

TEST_F(ComposePostScopeActionsTest, MovingAPostKeepsItActiveUnderItsNewProjectOnly)
{
    // A profile and a status of the post's own are set first, so that a move which reset either to
    // a default would show in the checks.
    const QString profile =
        await(ref().read(styleProfileRepoProvider)->createProfile({.voiceName = QStringLiteral("Own")}));
    const QString from = project(QStringLiteral("From"));
    const QString to = project(QStringLiteral("To"));
    const QString moving = post(QStringLiteral("Moving"), from, {.styleProfileId = profile});
    await(posts->updatePostStatus(moving, QStringLiteral("paused")));
    const QString source = await(
        ref()
            .read(sourceRepoProvider)
            ->createSourceItem({.type = QStringLiteral("note"), .userNote = QStringLiteral("n"), .postId = moving}));
    // Selecting the post under its old project leaves a remembered entry there, which the move has
    // to clear as well as adding one for the new project.
    setActivePostSelection(ref(), moving, from);

    // The row is read again here because the status changed after the post was created. The padded
    // target shows that the id is trimmed.
    reassign(postRow(moving), QStringLiteral("  ") + to + QStringLiteral(" "));
    const Post moved = postRow(moving);
    EXPECT_EQ(moved.projectId, to);
    EXPECT_EQ(moved.styleProfileId, profile);
    EXPECT_EQ(moved.status, "paused");
    EXPECT_EQ(activeProjectId(), to);
    EXPECT_EQ(activePostId(), moving);
    const RememberedPostIds remembered = ref().read(rememberedPostIdsByProjectProvider);
    EXPECT_EQ(remembered.postIdFor(from), std::nullopt);
    EXPECT_EQ(remembered.postIdFor(to), moving);
    const auto item = await(
        ref().read(appDatabaseProvider)->selectSingle<SourceItem>(Query(Where::eq(QStringLiteral("id"), source))));
    // The source was created with a post id and no project, and it ends up in the post's new
    // project.
    EXPECT_EQ(item.projectId, to);
    EXPECT_EQ(messages, QStringList{"Post project updated"});
}

TEST_F(ComposePostScopeActionsTest, TheSameOrABlankProjectChangesNothing)
{
    const QString p = project(QStringLiteral("P"));
    const QString a = post(QStringLiteral("A"), p);
    const Post before = postRow(a);
    reassign(before, QStringLiteral(" ") + p);
    reassign(before, QStringLiteral("   "));
    // An unchanged updatedAt shows that no write took place. Nothing was selected beforehand, so
    // the empty project below shows that the selection was not touched either.
    EXPECT_EQ(postRow(a).updatedAt, before.updatedAt);
    EXPECT_EQ(activeProjectId(), std::nullopt);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ComposePostScopeActionsTest, AMoveFinishedAfterTheCardWentShowsNoMessage)
{
    const QString from = project(QStringLiteral("From"));
    const QString to = project(QStringLiteral("To"));
    const QString a = post(QStringLiteral("A"), from);
    auto move = reassignPostProject(card.get(), ref(), postRow(a), to, [this](const QString& t) { messages << t; });
    // The card goes before the move is awaited to its end. The write and the selection still
    // complete; the message alone depends on the card.
    card.reset();
    await(std::move(move));
    EXPECT_EQ(postRow(a).projectId, to);
    EXPECT_EQ(activePostId(), a);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ComposePostScopeActionsTest, PickingAPostSelectsItWithItsOrTheActiveProject)
{
    Project active;
    active.id = QStringLiteral("active");
    Post owned;
    owned.id = QStringLiteral("owned");
    owned.projectId = QStringLiteral("p");
    Post loose;
    loose.id = QStringLiteral("loose");
    // A blank project id counts as none, so picking this post uses the active project.
    loose.projectId = QStringLiteral(" ");
    const std::vector<Post> listed{owned, loose};

    pickComposePost(ref(), QString(), listed, active);
    EXPECT_EQ(activePostId(), std::nullopt) << "an empty id does nothing";
    pickComposePost(ref(), QStringLiteral("owned"), listed, active);
    EXPECT_EQ(activeProjectId(), "p");
    pickComposePost(ref(), QStringLiteral("loose"), listed, active);
    EXPECT_EQ(activePostId(), "loose");
    EXPECT_EQ(activeProjectId(), "active");
    pickComposePost(ref(), QStringLiteral("gone"), listed, active);
    EXPECT_EQ(activePostId(), "owned") << "a post no longer listed stands for the first";

    // The picks above left a project active, and it has to be cleared before the case without one.
    ref().set(activeProjectIdProvider, std::optional<QString>());
    pickComposePost(ref(), QStringLiteral("loose"), listed, std::nullopt);
    EXPECT_EQ(activePostId(), "loose");
    EXPECT_EQ(activeProjectId(), std::nullopt) << "without any project only the post id is set";
}

TEST(ComposePickerRulesTest, KeysCurrentProjectAndWidthSwitch)
{
    Project listed;
    listed.id = QStringLiteral("p");
    Post post;
    post.id = QStringLiteral("a");
    post.projectId = QStringLiteral(" p ");
    // The post's id is trimmed and then looked up among the given projects, so an id that is not
    // listed gives nullopt.
    EXPECT_EQ(currentProjectIdOfPost(post, {listed}), "p");
    EXPECT_EQ(currentProjectIdOfPost(post, {}), std::nullopt);
    EXPECT_EQ(currentProjectIdOfPost(std::nullopt, {listed}), std::nullopt);
    EXPECT_EQ(composePostPickerKey(post), "compose-post-a");
    // A missing post or project leaves its part of the key empty, but the dashes stay.
    EXPECT_EQ(composePostPickerKey(std::nullopt), "compose-post-");
    EXPECT_EQ(composeProjectPickerKey(post, QStringLiteral("p")), "compose-post-project-a-p");
    EXPECT_EQ(composeProjectPickerKey(std::nullopt, std::nullopt), "compose-post-project--");
    EXPECT_TRUE(composePickersShareRow(860));
    EXPECT_FALSE(composePickersShareRow(859));
}

} // namespace
