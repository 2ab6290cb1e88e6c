/*
 * Runs ProjectRepo against a test database and checks the rows it leaves behind: trimmed texts,
 * time stamps, sync marks and the clean-up after a delete. Tests write through the repo, or seed
 * rows directly where the repo must be seen to change or spare them, and then read the tables
 * back. Seeded rows start as "clean", so a later "dirty" shows that the repo wrote to that row.
 * The clock moves only on tick(), which returns the new time, so a stamp can be compared exactly
 * with the write that set it.
 */
#include "data/repos/project_repo.h"
#include "repo_fixture.h"

using namespace corvanta;
using corvanta::testing::await;
using corvanta::testing::idsOf;
using corvanta::testing::Recorder;

namespace {

class ProjectRepoTest : public corvanta::testing::RepoTest {
protected:
    // The database and clock belong to the base class and are constructed before this member, so
    // they can be used in its initializer.
    ProjectRepo repo{db.db(), clock};

    // Sets a style profile and the status "archived" on purpose: the delete test later checks that
    // unassigning a post leaves these two columns as they were.
    void seedPost(const QString& id, std::optional<QString> projectId)
    {
        PostsCompanion post = PostsCompanion::insert(id, QStringLiteral("title ") + id);
        post.projectId = projectId;
        post.styleProfileId = QStringLiteral("profile");
        post.status = QStringLiteral("archived");
        seed(post);
    }
    void seedItem(const QString& id, std::optional<QString> projectId, std::optional<QString> postId = std::nullopt)
    {
        SourceItemsCompanion item = SourceItemsCompanion::insert(id, QStringLiteral("note"));
        item.projectId = projectId;
        item.postId = postId;
        seed(item);
    }
};

} // namespace

TEST_F(ProjectRepoTest, CreateTrimsAndStoresBlankTextsAsNull)
{
    // The name loses its outer spaces, while the description, spaces and a line break, and the
    // blank style profile id have nothing left after trimming and become null, not empty strings.
    const QString id =
        await(repo.createProject(QStringLiteral("  Launch "), QStringLiteral("  \n"), QStringLiteral("   ")));
    const Project project = row<Project>(id);
    EXPECT_EQ(project.name, "Launch");
    EXPECT_EQ(project.description, std::nullopt);
    EXPECT_EQ(project.styleProfileId, std::nullopt);
    EXPECT_EQ(project.status, "active");
    EXPECT_EQ(project.syncStatus, "dirty");
    EXPECT_EQ(project.createdAt, clock->now());
    EXPECT_EQ(project.updatedAt, project.createdAt);

    const QString other = await(repo.createProject(QString(), QStringLiteral(" about "), QStringLiteral(" sp-1 ")));
    EXPECT_EQ(row<Project>(other).name, ""); // refused by the dialog, not here
    EXPECT_EQ(row<Project>(other).description, "about");
    EXPECT_EQ(row<Project>(other).styleProfileId, "sp-1");
}

TEST_F(ProjectRepoTest, UpdatesKeepWhatTheyDoNotName)
{
    const QString id = await(repo.createProject(QStringLiteral("P"), QStringLiteral("d"), QStringLiteral("sp-1")));

    const Instant first = tick();
    // The two optional-looking texts differ: a blank description clears the stored "d", whereas a
    // status that is not passed keeps its value.
    await(repo.updateProject(id, QStringLiteral(" Renamed "), QStringLiteral(" ")));
    Project project = row<Project>(id);
    EXPECT_EQ(project.name, "Renamed");
    EXPECT_EQ(project.description, std::nullopt);
    EXPECT_EQ(project.status, "active"); // no status: unchanged
    EXPECT_EQ(project.styleProfileId, "sp-1"); // never touched by updateProject
    EXPECT_EQ(project.updatedAt, first);

    await(repo.updateProject(id, QStringLiteral("Renamed"), QStringLiteral("x"), QStringLiteral("archived")));
    EXPECT_EQ(row<Project>(id).status, "archived");

    // No value and a blank string both mean "clear". Each round first sets sp-2 again, so that
    // there is something to clear the second time too.
    for (const std::optional<QString>& cleared :
        {std::optional<QString>(), std::optional<QString>(QStringLiteral("  "))}) {
        await(repo.updateProjectStyleProfile(id, QStringLiteral(" sp-2 ")));
        EXPECT_EQ(row<Project>(id).styleProfileId, "sp-2");
        // Moves the clock between setting and clearing, so that updatedAt below can only stem from
        // the clearing write.
        const Instant now = tick();
        await(repo.updateProjectStyleProfile(id, cleared));
        project = row<Project>(id);
        EXPECT_EQ(project.styleProfileId, std::nullopt);
        EXPECT_EQ(project.updatedAt, now);
        EXPECT_EQ(project.syncStatus, "dirty");
    }
}

TEST_F(ProjectRepoTest, WatchListsArchivedProjectsTooMostRecentlyChangedFirst)
{
    const QString a = await(repo.createProject(QStringLiteral("a"), QString()));
    tick();
    const QString b = await(repo.createProject(QStringLiteral("b"), QString()));
    tick();
    // a was created before b but is changed last, which puts it first. Archiving it in the same
    // step shows that the list does not filter by status.
    await(repo.updateProject(a, QStringLiteral("a"), QString(), QStringLiteral("archived")));

    Recorder<std::vector<Project>> projects(repo.watchProjects());
    EXPECT_EQ(idsOf(projects.waitFor(1)), (QStringList{a, b}));
    // Without this step b's new time would equal a's, and the order of the two would no longer
    // follow from the time.
    tick();
    await(repo.updateProject(b, QStringLiteral("b2"), QString()));
    EXPECT_EQ(idsOf(projects.waitFor(2)), (QStringList{b, a}));
}

TEST_F(ProjectRepoTest, DeleteUnassignsPostsAndSourceItemsUnderOneTimeStamp)
{
    await(repo.createProject(QStringLiteral("keep"), QString()));
    const QString id = await(repo.createProject(QStringLiteral("gone"), QString()));
    seedPost("post-1", id);
    seedPost("post-2", id);
    seedPost("post-other", QStringLiteral("other-project"));
    seedItem("item-1", id);
    seedItem("item-2", id, QStringLiteral("post-1"));
    // The post "elsewhere" has no row. The item is found by its own project id, so it loses the
    // project like the others.
    seedItem("item-3", id, QStringLiteral("elsewhere"));
    seedItem("item-other", QStringLiteral("other-project"));

    Recorder<std::vector<Project>> projects(repo.watchProjects());
    // The first list has to arrive before the delete. Otherwise it might already show the result,
    // and a second delivery would not have to come.
    projects.waitFor(1);
    // Later than the times the rows were written at, so the tombstone, posts and items matching it
    // shows that they all took the time of the delete.
    const Instant deletedAt = tick(30);
    await(repo.deleteProject(id));

    EXPECT_FALSE(maybeRow<Project>(id).has_value());
    EXPECT_EQ(projects.waitFor(2).size(), 1u);
    const auto stones = tombstones();
    ASSERT_EQ(stones.size(), 1u);
    // The tombstone id joins entity type and entity id with a colon, so a given project always
    // maps to the same tombstone.
    EXPECT_EQ(stones[0].id, "projects:" + id);
    EXPECT_EQ(stones[0].entityType, "projects");
    EXPECT_EQ(stones[0].entityId, id);
    EXPECT_EQ(stones[0].createdAt, deletedAt);

    for (const char* postId : {"post-1", "post-2"}) {
        const Post post = row<Post>(postId);
        EXPECT_EQ(post.projectId, std::nullopt) << postId;
        EXPECT_EQ(post.syncStatus, "dirty") << postId;
        EXPECT_EQ(post.updatedAt, deletedAt) << postId;
        EXPECT_EQ(post.status, "archived") << postId;
        EXPECT_EQ(post.styleProfileId, "profile") << postId;
    }
    for (const char* itemId : {"item-1", "item-2", "item-3"}) {
        const SourceItem item = row<SourceItem>(itemId);
        EXPECT_EQ(item.projectId, std::nullopt) << itemId;
        EXPECT_EQ(item.syncStatus, "dirty") << itemId;
        EXPECT_EQ(item.updatedAt, deletedAt) << itemId;
    }
    EXPECT_EQ(row<SourceItem>("item-2").postId, "post-1"); // items keep their post
    // Rows of another project must stay clean: marking them dirty would mean that the delete wrote
    // more rows than it had to unassign.
    EXPECT_EQ(row<Post>("post-other").syncStatus, "clean");
    EXPECT_EQ(row<Post>("post-other").projectId, "other-project");
    EXPECT_EQ(row<SourceItem>("item-other").syncStatus, "clean");
}

// A tombstone is written even if there was no row to delete. As its id is derived from the project
// id, both calls arrive at "projects:ghost", and the second replaces the time of the first.
TEST_F(ProjectRepoTest, DeletingTwiceOrAnUnknownIdLeavesOneTombstoneWithTheLatestTime)
{
    seedPost("post", QStringLiteral("other"));
    await(repo.deleteProject(QStringLiteral("ghost")));
    const Instant second = tick(10);
    await(repo.deleteProject(QStringLiteral("ghost")));

    const auto stones = tombstones();
    ASSERT_EQ(stones.size(), 1u);
    EXPECT_EQ(stones[0].id, "projects:ghost");
    EXPECT_EQ(stones[0].createdAt, second);
    EXPECT_EQ(row<Post>("post").syncStatus, "clean");
}

TEST_F(ProjectRepoTest, FailedDeleteLeavesEveryTableAsItWas)
{
    const QString id = await(repo.createProject(QStringLiteral("p"), QString()));
    seedPost("post", id);
    seedItem("item", id);
    // The trigger makes the removal of the project row fail. ABORT undoes only the failing
    // statement in SQLite, so posts, items and tombstones stay as they were only if the whole
    // delete runs in one transaction.
    db.exec(QStringLiteral(
        "CREATE TRIGGER refuse_delete BEFORE DELETE ON projects BEGIN SELECT RAISE(ABORT, 'refused'); END"));

    EXPECT_ANY_THROW(await(repo.deleteProject(id)));
    EXPECT_TRUE(maybeRow<Project>(id).has_value());
    EXPECT_TRUE(tombstones().empty());
    EXPECT_EQ(row<Post>("post").projectId, id);
    EXPECT_EQ(row<Post>("post").syncStatus, "clean");
    EXPECT_EQ(row<SourceItem>("item").projectId, id);
}
