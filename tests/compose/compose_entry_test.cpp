/*
 * Checks which project and post a compose page starts on. Each test puts projects and posts into
 * the repositories of the fixture's container, waits until the stream providers list them, and
 * then calls resolveActiveComposeProjectId or createFreshComposePost. The waits come before those
 * calls so that the choice starts from a settled list. Results are read back both as return values
 * and from the providers that hold the active post and project.
 */
#include "compose/compose_entry.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/repository_providers.h"
#include "data/repos/stream_providers.h"
#include "support/data_container_fixture.h"

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

class ComposeEntryTest : public DataContainerTest {
protected:
    void SetUp() override { start(); }

    QString project(const QString& name) { return await(ref().read(projectRepoProvider)->createProject(name, "")); }
    QString post(std::optional<QString> projectId, QString title = {}, QString type = "post")
    {
        return await(ref()
                         .read(postRepoProvider)
                         ->createPost(NewPost{.projectId = projectId, .title = title, .contentType = type}));
    }
    // Lets a pending live delivery land before counting.
    int postCount()
    {
        // The stream may already hold a list when this is called, and waitForData could return it
        // at once. A second post created by mistake would then be missed.
        QTest::qWait(100);
        return int(waitForData<std::vector<Post>>(postsStreamProvider).size());
    }
};

TEST_F(ComposeEntryTest, WithoutProjectsAPostOfNoProjectIsCreatedThenReused)
{
    // Having no project is a valid answer, not a failure: the post made next is stored with a null
    // project id.
    EXPECT_EQ(await(resolveActiveComposeProjectId(ref())), std::nullopt);
    const QString first = await(createFreshComposePost(ref()));
    EXPECT_EQ(ref().read(activePostIdProvider), std::optional<QString>(first));
    EXPECT_FALSE(ref().read(includeGlobalSourcesProvider));
    EXPECT_FALSE(ref().read(includeProjectSourcesProvider));
    const auto stored = await(ref().read(postRepoProvider)->getPostById(first));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->contentType, "post");
    EXPECT_EQ(stored->projectId, std::nullopt);

    waitForData<std::vector<Post>>(postsStreamProvider, [](const auto& rows) { return rows.size() == 1; });
    // Switched on by hand so that the reuse path has something to switch off.
    ref().set(includeGlobalSourcesProvider, true);
    EXPECT_EQ(await(createFreshComposePost(ref())), first) << "an untouched blank post is reused";
    EXPECT_FALSE(ref().read(includeGlobalSourcesProvider)) << "switched off on reuse too";
    EXPECT_EQ(postCount(), 1);
}

TEST_F(ComposeEntryTest, OnlyABlankActivePlainPostOfTheSameProjectIsReused)
{
    // Each of the four posts below breaks one condition for reuse: a title, another content type,
    // no project, or archived status.
    const QString p = project("Work");
    const QString titled = post(p, "Has a title");
    const QString guide = post(p, QString(), "coding_guide");
    const QString elsewhere = post(std::nullopt);
    const QString archived = post(p);
    await(ref().read(postRepoProvider)->updatePostStatus(archived, "archived"));
    waitForData<std::vector<Post>>(postsStreamProvider, [](const auto& rows) { return rows.size() == 4; });

    EXPECT_EQ(await(resolveActiveComposeProjectId(ref())), std::optional<QString>(p));
    const QString fresh = await(createFreshComposePost(ref()));
    for (const QString& old : {titled, guide, elsewhere, archived})
        EXPECT_NE(fresh, old);
    EXPECT_EQ(await(ref().read(postRepoProvider)->getPostById(fresh))->projectId, std::optional<QString>(p));
    EXPECT_EQ(ref().read(activeProjectIdProvider), std::optional<QString>(p));
    EXPECT_EQ(ref().read(rememberedPostIdsByProjectProvider).postIdFor(p), std::optional<QString>(fresh));
}

TEST_F(ComposeEntryTest, TheActiveProjectWinsOverTheMostRecentOne)
{
    const QString older = project("Older");
    project("Newer");
    // Sets the two rules against each other: recency alone would pick "Newer".
    ref().set(activeProjectIdProvider, std::optional<QString>(older));
    waitForData<std::vector<Project>>(projectsStreamProvider, [](const auto& rows) { return rows.size() == 2; });
    EXPECT_EQ(await(resolveActiveComposeProjectId(ref())), std::optional<QString>(older));

    ref().set(activeProjectIdProvider, std::optional<QString>("deleted-project"));
    EXPECT_NE(await(resolveActiveComposeProjectId(ref())), std::optional<QString>("deleted-project"))
        << "a stale id falls back to the most recent project";
}

} // namespace
