#include "publishing/edit_post_form.h"

#include "data/repos/post_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/project_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/source_repo.h"
#include "support/data_container_fixture.h"

using namespace corvanta;
using namespace corvanta::testing;

namespace {

class EditPostFormTest : public DataContainerTest {
protected:
    void SetUp() override { start(); }

    QString project(const QString& name) { return await(ref().read(projectRepoProvider)->createProject(name, {})); }
    Post post(const QString& id) { return *await(ref().read(postRepoProvider)->getPostById(id)); }
    std::vector<Project> projects()
    {
        return await(ref().read(appDatabaseProvider)->select<Project>(Query().orderBy(QStringLiteral("name"))));
    }
    QString newPost(NewPost values) { return await(ref().read(postRepoProvider)->createPost(std::move(values))); }

    // Saves and answers the messages it showed.
    std::pair<bool, QStringList> save(const Post& p, const EditPostForm& form)
    {
        QStringList messages;
        const bool saved = await(saveEditedPost(ref(), p, form, [&](QString text, int) { messages << text; }));
        return {saved, messages};
    }
};

} // namespace

TEST_F(EditPostFormTest, CustomTypeOpensPrefilledAndSavesAsItWas)
{
    const QString alpha = project("Alpha");
    const QString id = newPost({.projectId = alpha,
        .title = "Notes",
        .contentType = "release_notes_guide",
        .goal = QString("Ship"),
        .styleProfileId = QString("style-1")});
    const Post before = post(id);
    const EditPostForm form = EditPostForm::fromPost(before, projects());
    EXPECT_EQ(form.contentTypeChoice, "__custom__");
    EXPECT_EQ(form.customContentType, "release_notes_guide");
    EXPECT_EQ(form.goal, "Ship");
    EXPECT_EQ(form.audience, "");
    EXPECT_EQ(form.projectId, alpha);

    const auto [saved, messages] = save(before, form);
    EXPECT_TRUE(saved);
    EXPECT_EQ(messages, QStringList{"Post updated"});
    const Post after = post(id);
    EXPECT_EQ(after.contentType, "release_notes_guide");
    EXPECT_EQ(after.styleProfileId, "style-1") << "the post keeps its own style profile";
    EXPECT_EQ(after.syncStatus, "dirty");
    EXPECT_EQ(ref().read(activePostIdProvider), id);
}

TEST_F(EditPostFormTest, RejectedSavesChangeNothing)
{
    const QString alpha = project("Alpha");
    const QString id = newPost({.projectId = alpha, .title = "Title", .contentType = "coding_guide"});
    const Post before = post(id);
    const EditPostForm valid = EditPostForm::fromPost(before, projects());
    EXPECT_EQ(valid.contentTypeChoice, "coding_guide");
    EXPECT_EQ(valid.customContentType, "");

    const struct {
        const char* name;
        std::function<void(EditPostForm&)> edit;
        const char* message;
    } cases[] = {
        {"blank title", [](EditPostForm& f) { f.title = " \t "; }, "Post title is required"},
        {"blank custom type",
            [](EditPostForm& f) {
                f.contentTypeChoice = "__custom__";
                f.customContentType = "  ";
            },
            "Custom content type is required"},
        {"no project", [](EditPostForm& f) { f.projectId.reset(); }, "Project is required for a post"},
        {"blank project", [](EditPostForm& f) { f.projectId = " "; }, "Project is required for a post"},
    };
    for (const auto& c : cases) {
        EditPostForm form = valid;
        c.edit(form);
        form.goal = "changed";
        const auto [saved, messages] = save(before, form);
        EXPECT_FALSE(saved) << c.name;
        EXPECT_EQ(messages, QStringList{QString::fromUtf8(c.message)}) << c.name;
    }
    EXPECT_EQ(post(id), before);

    const EditPostForm noProjects = EditPostForm::fromPost(before, {});
    EXPECT_EQ(noProjects.projectId, std::nullopt);
    EXPECT_EQ(save(before, noProjects).second, QStringList{"Project is required for a post"});
}

TEST_F(EditPostFormTest, PostOfADeletedProjectMovesToTheFirstProjectWithItsSources)
{
    const QString alpha = project("Alpha");
    const QString beta = project("Beta");
    const QString id = newPost({.projectId = QString("gone"), .title = "Orphan"});
    await(ref()
              .read(sourceRepoProvider)
              ->createSourceItem({.type = "note", .title = QString("s"), .postId = id, .projectId = QString("gone")}));
    // Give the post a stored status the drop-down does not offer.
    await(ref().read(postRepoProvider)->updatePostStatus(id, "draft"));
    setActivePostSelection(ref(), id, QStringLiteral("gone"));
    ASSERT_EQ(ref().read(rememberedPostIdsByProjectProvider).postIdFor("gone"), id);

    const Post before = post(id);
    EditPostForm form = EditPostForm::fromPost(before, projects());
    EXPECT_EQ(form.projectId, alpha) << "the first project";
    EXPECT_EQ(editPostStatusShown(form.status), "active");
    form.audience = "  devs ";
    EXPECT_TRUE(save(before, form).first);

    const Post after = post(id);
    EXPECT_EQ(after.projectId, alpha);
    EXPECT_EQ(after.status, "draft") << "an untouched status stays as stored";
    EXPECT_EQ(after.audience, "devs");
    const auto items = await(ref().read(appDatabaseProvider)->select<SourceItem>());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].projectId, alpha);
    EXPECT_EQ(ref().read(activeProjectIdProvider), alpha);
    EXPECT_EQ(ref().read(activePostIdProvider), id);
    EXPECT_EQ(ref().read(rememberedPostIdsByProjectProvider).postIdFor("gone"), std::nullopt);
    EXPECT_EQ(ref().read(rememberedPostIdsByProjectProvider).postIdFor(alpha), id);
    (void)beta;
}
