/*
 * Checks how an edited post is saved when its stored row may have changed since the form was
 * opened. A form is built from a post and the project list, may follow later changes of the row,
 * and is saved against the post it was loaded from. That loaded post tells a field the user edited
 * from one that merely differs from the row now. The single-device tests cover form values,
 * refusals and a missing project; the others sync two devices through one fake backend to check
 * merging and conflicts.
 */
#include "publishing/edit_post_form.h"

#include "data/repos/post_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/project_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/source_repo.h"
#include "data/repos/row_edit.h"
#include "support/container_sync.h"
#include "support/data_container_fixture.h"
#include "support/fake_sync_store.h"
#include "support/second_device.h"

using namespace corvanta;
using namespace corvanta::testing;

namespace {

class EditPostFormTest : public DataContainerTest {
protected:
    void SetUp() override { start(); }

    QString project(const QString& name) { return await(ref().read(projectRepoProvider)->createProject(name, {})); }
    // Dereferences the result unchecked, so the id must be that of a stored post.
    Post post(const QString& id) { return *await(ref().read(postRepoProvider)->getPostById(id)); }
    std::vector<Project> projects()
    {
        // The order matters to the tests: a post whose project is missing falls back to the first
        // project in this list, so sorting by name makes that Alpha.
        return await(ref().read(appDatabaseProvider)->select<Project>(Query().orderBy(QStringLiteral("name"))));
    }
    QString newPost(NewPost values) { return await(ref().read(postRepoProvider)->createPost(std::move(values))); }

    // Saves and answers the messages it showed.
    std::pair<bool, QStringList> save(const Post& p, const EditPostForm& form)
    {
        // The callback writes to a local list by reference, which works because the save is
        // awaited before the list is returned. Its int argument plays no part in these tests.
        QStringList messages;
        const bool saved = await(saveEditedPost(ref(), p, form, [&](QString text, int) { messages << text; }));
        return {saved, messages};
    }
};

// The dialog open on this device while another device of the account edits the same post.
class EditPostFormTwoDeviceTest : public EditPostFormTest {
protected:
    void SetUp() override
    {
        // The base set-up starts the container that ref() returns, so it must run before the sync
        // and the repositories are used.
        EditPostFormTest::SetUp();
        a = std::make_unique<ContainerSync>(backend, ref(), prefs, devicesClock);
        alpha = project("Alpha");
        id = newPost({.projectId = alpha, .title = "Notes", .goal = QString("Ship"), .audience = QString("devs")});
        // The order is needed: this device uploads the new post first, then B can fetch it.
        // Otherwise changeOnB would find no row to edit.
        a->sync();
        b.sync();
        ASSERT_TRUE(await(b.posts.getPostById(id)).has_value());
    }
    void TearDown() override
    {
        // The sync object was built on this container's ref(), so it is released before the base
        // tears down.
        a.reset();
        EditPostFormTest::TearDown();
    }

    // Applies a change to the row as B holds it and uploads it. This device keeps its old row
    // until the test calls a->sync(), so the test decides when the change arrives.
    void changeOnB(const std::function<void(PostEdit&)>& change)
    {
        const Post row = *await(b.posts.getPostById(id));
        // The edit starts as a full copy of the row, so fields the callback leaves alone are
        // written back with their own values.
        PostEdit edit{row.title, row.contentType, row.projectId, row.goal, row.audience, row.status, row.styleProfileId};
        change(edit);
        await(b.posts.updatePost(id, edit));
        b.sync();
    }
    Post onB() { return *await(b.posts.getPostById(id)); }
    Json onBackend() { return store.row(QStringLiteral("posts"), id).value_or(Json()); }
    std::vector<SyncConflict> openConflicts()
    {
        // An unset resolved_at marks a conflict that is still open.
        return await(
            ref().read(appDatabaseProvider)->select<SyncConflict>(Query(Where::isNull(QStringLiteral("resolved_at")))));
    }

    // The store and B are built from the backend, and members are initialised in declaration
    // order, so the backend must stay first.
    FakeBackend backend;
    FakeSyncStore store{backend};
    SecondDevice b{backend, devicesClock};
    std::unique_ptr<ContainerSync> a;
    QString alpha;
    QString id;
};

} // namespace

TEST_F(EditPostFormTwoDeviceTest, SavingOneFieldKeepsWhatTheOtherDeviceChangedMeanwhile)
{
    // The dialog opens on the post as it was; B's edit is pulled while it is open.
    const Post opened = post(id);
    EditPostForm form = EditPostForm::fromPost(opened, projects());
    changeOnB([](PostEdit& e) {
        e.goal = QStringLiteral("Ship it today");
        e.status = QStringLiteral("archived");
    });
    a->sync();
    ASSERT_EQ(post(id).goal, "Ship it today");
    // The open dialog shows what it has not edited as the row has it now.
    Post loaded = opened;
    // Besides returning the new form, this also updates loaded to the row's values for the fields
    // the user has not edited. The post in opened stays as it was first read.
    form = followPostRow(form, loaded, post(id), projects());
    EXPECT_EQ(form.goal, "Ship it today");
    EXPECT_EQ(form.status, "archived");

    form.title = "  Notes v2 ";
    // Saved against the older post on purpose. The form's goal, "Ship it today", differs from
    // opened's "Ship" but equals the row, so it raises no conflict.
    const auto [saved, messages] = save(opened, form);
    EXPECT_TRUE(saved);
    EXPECT_EQ(messages, QStringList{"Post updated"});
    // In loaded the title is still "Notes" while the row already has "Notes v2". The form's padded
    // title trims to that same text, so there is again nothing in dispute.
    EXPECT_EQ(save(loaded, form).second, QStringList{"Post updated"}) << "over the followed post: nothing conflicts";
    a->sync();
    b.sync();
    for (const Post& row : {post(id), onB()}) {
        EXPECT_EQ(row.title, "Notes v2");
        EXPECT_EQ(row.goal, "Ship it today");
        EXPECT_EQ(row.status, "archived");
        EXPECT_EQ(row.audience, "devs");
    }
    EXPECT_EQ(onBackend()["goal"], "Ship it today");
    EXPECT_EQ(onBackend()["title"], "Notes v2");
    EXPECT_TRUE(openConflicts().empty());
}

// Audience was changed on both sides, from "devs" to two different texts, and so conflicts. Goal
// was changed only by B: the form still has the opened value, so B's "Theirs" stays.
TEST_F(EditPostFormTwoDeviceTest, BothChangedKeepsTheUsersEditAndTheOtherVersionAsAConflict)
{
    const Post opened = post(id);
    EditPostForm form = EditPostForm::fromPost(opened, projects());
    changeOnB([](PostEdit& e) {
        e.audience = QStringLiteral("their readers");
        e.goal = QStringLiteral("Theirs");
    });
    a->sync();

    form.audience = "my readers";
    // The conflict does not block the save. The user's value is written, and the message tells
    // that another version existed.
    EXPECT_EQ(save(opened, form).second, QStringList{repo::kEditConflictMessage});
    a->sync();
    b.sync();
    for (const Post& row : {post(id), onB()}) {
        EXPECT_EQ(row.audience, "my readers");
        EXPECT_EQ(row.goal, "Theirs");
    }
    EXPECT_EQ(onBackend()["audience"], "my readers");
    const auto kept = openConflicts();
    ASSERT_EQ(kept.size(), 1u);
    // The other device's value is not lost: it is kept in the open conflict's payload after "my
    // readers" has won everywhere else.
    EXPECT_EQ(kept[0].remotePayload["audience"], "their readers");
}

// The row holds values the dialog shows tidied (an untrimmed title, an empty goal, from an
// older version or another client): changing such a field is the user's edit, not a conflict.
TEST_F(EditPostFormTwoDeviceTest, AFieldTheRowHoldsUntidiedIsSavedWithoutAConflict)
{
    // One case writes raw straight into the row, lets type edit the form as a user would, and runs
    // check on the row of both devices.
    struct Case {
        const char* name;
        PostsCompanion raw;
        std::function<void(EditPostForm&)> type;
        std::function<void(const Post&)> check;
    };
    PostsCompanion spacedTitle;
    spacedTitle.title = QStringLiteral("  Notes  ");
    PostsCompanion emptyGoal;
    emptyGoal.goal = QStringLiteral("");
    const std::vector<Case> cases{
        {"untrimmed title", spacedTitle, [](EditPostForm& f) { f.title = "Notes v2"; },
            [](const Post& p) { EXPECT_EQ(p.title, "Notes v2"); }},
        {"empty goal", emptyGoal, [](EditPostForm& f) { f.goal = "Ship soon"; },
            [](const Post& p) { EXPECT_EQ(p.goal, "Ship soon"); }},
    };
    // The cases share one post, so the second starts from the row the first one saved and synced.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Writes to the table directly, since the untidy value has to reach the row exactly as
        // given. The lambda holds copies of the companion and the id, so it does not depend on the
        // loop variable.
        await(ref().read(appDatabaseProvider)->run([raw = c.raw, id = id](DbTx& tx) {
            tx.update(raw, repo::idIs(id));
        }));
        // Read after the raw write, so opened holds the untidy value while the form shows it
        // tidied. The save must not take that difference for a change made elsewhere.
        const Post opened = post(id);
        EditPostForm form = EditPostForm::fromPost(opened, projects());
        c.type(form);
        EXPECT_EQ(save(opened, form).second, QStringList{"Post updated"});
        a->sync();
        b.sync();
        c.check(post(id));
        c.check(onB());
        EXPECT_TRUE(openConflicts().empty());
    }
}

// Works on plain values: the changed row is not stored, since followPostRow only compares the
// form, the loaded post and the row it is given. A field still equal to its loaded value follows
// the row; an edited one stays.
TEST_F(EditPostFormTest, AChangedRowShowsInTheFieldsTheUserHasNotEdited)
{
    const QString alpha = project("Alpha");
    const QString beta = project("Beta");
    const QString id = newPost({.projectId = alpha, .title = "Notes", .contentType = "coding_guide"});
    const Post opened = post(id);
    EditPostForm shown = EditPostForm::fromPost(opened, projects());
    shown.title = "My title";
    shown.contentTypeChoice = "__custom__";
    shown.customContentType = "release_notes_guide";

    Post row = opened;
    row.title = "Their title";
    row.contentType = "ai_tool_guide";
    row.goal = "Their goal";
    row.projectId = beta;
    row.status = "archived";
    Post loaded = opened;
    const EditPostForm next = followPostRow(shown, loaded, row, projects());
    EXPECT_EQ(next.title, "My title");
    // The row's own type changed to "ai_tool_guide", but the user had picked a custom type, so
    // both parts of that choice are kept.
    EXPECT_EQ(next.contentTypeChoice, "__custom__");
    EXPECT_EQ(next.customContentType, "release_notes_guide");
    EXPECT_EQ(next.goal, "Their goal");
    EXPECT_EQ(next.projectId, beta);
    EXPECT_EQ(next.status, "archived");
    // The save then writes over the followed values, and over the loaded ones where edited.
    EXPECT_EQ(loaded.title, "Notes");
    // Edited fields keep their old loaded value. When the form is saved, "coding_guide" against
    // the row's "ai_tool_guide" can then still be recognised as a change from the other side.
    EXPECT_EQ(loaded.contentType, "coding_guide");
    EXPECT_EQ(loaded.goal, "Their goal");
    EXPECT_EQ(loaded.projectId, beta);
    EXPECT_EQ(loaded.status, "archived");
}

// A type that is not among the offered choices opens as "__custom__" with its text in the second
// field. Saving the untouched form must turn the pair back into the same stored type.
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
    // The post has no audience; the form shows that as an empty text.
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
        // Every refused form also carries a valid change, so a save that wrote some fields before
        // refusing would be caught by the comparison after the loop.
        form.goal = "changed";
        const auto [saved, messages] = save(before, form);
        EXPECT_FALSE(saved) << c.name;
        EXPECT_EQ(messages, QStringList{QString::fromUtf8(c.message)}) << c.name;
    }
    EXPECT_EQ(post(id), before);

    // Without projects to choose from, the form drops the post's stored project, and the save is
    // refused for the same reason as a cleared choice.
    const EditPostForm noProjects = EditPostForm::fromPost(before, {});
    EXPECT_EQ(noProjects.projectId, std::nullopt);
    EXPECT_EQ(save(before, noProjects).second, QStringList{"Project is required for a post"});
}

// No project row exists for "gone". Saving moves the post to the first project and takes along its
// sources, the active project and the remembered selection.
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
    // Remembers the post under the missing project, so that the end of the test can show the entry
    // moving to alpha.
    setActivePostSelection(ref(), id, QStringLiteral("gone"));
    ASSERT_EQ(ref().read(rememberedPostIdsByProjectProvider).postIdFor("gone"), id);

    const Post before = post(id);
    EditPostForm form = EditPostForm::fromPost(before, projects());
    EXPECT_EQ(form.projectId, alpha) << "the first project";
    // The stored "draft" is only displayed as "active". The form itself keeps "draft", which is
    // why an untouched status survives the save.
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
    // The old entry is removed as well as the new one added, so the missing project no longer
    // points to this post.
    EXPECT_EQ(ref().read(rememberedPostIdsByProjectProvider).postIdFor("gone"), std::nullopt);
    EXPECT_EQ(ref().read(rememberedPostIdsByProjectProvider).postIdFor(alpha), id);
    (void)beta;
}
