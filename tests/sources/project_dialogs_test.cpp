/*
 * Runs the project and post dialogs on scripted answers and checks what reaches the database, the
 * active selection and the messages. A test fills script, and host() hands the dialog functions
 * callbacks that read it in place of real forms. The whileOpen hook runs between the opening of a
 * dialog and its answer; there the tests close the page or let a second device change the same
 * project. In the two-device tests both devices sync through one fake backend, so the order of the
 * sync calls decides who sees what. The last test calls the form's follow rule directly, without a
 * fixture.
 */
#include "support/project_scope_fixture.h"

#include "sources/project_dialogs.h"

#include "data/repos/row_edit.h"
#include "support/container_sync.h"
#include "support/fake_sync_store.h"
#include "support/second_device.h"

#include <QObject>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// Answers the dialogs as scripted and records every message and question.
struct ScriptedDialogs {
    // Empty means the user cancelled the form; the same holds for post below.
    std::optional<ProjectFormAnswer> project;
    std::optional<PostFormAnswer> post;
    // Starts as a refusal, so a test that expects a delete has to set it to true.
    bool confirm = false;
    std::vector<ProjectFormRequest> projectRequests;
    // Each question appends its title and then its text, so one question leaves two entries.
    QStringList confirmTexts;
    QStringList messages;
    // Runs while a dialog is open (to close the page meanwhile).
    std::function<void()> whileOpen;
};

Task<std::optional<ProjectFormAnswer>> answerProject(ScriptedDialogs* s, ProjectFormRequest request)
{
    // Recorded before the hook runs, because a hook may read projectRequests.back() to build its
    // answer.
    s->projectRequests.push_back(request);
    // An edit form shows what the operation hands it while it is open.
    if (request.link) {
        // The scripted answer doubles as the form's current content: what a hook types into
        // script.project is what the operation reads here. Without a scripted answer it reads an
        // empty form.
        request.link->shown = [s] { return s->project.value_or(ProjectFormAnswer{}); };
        // Values shown by the operation land in the scripted answer, so the later save carries
        // them as a real form would. The check matters because assigning through an empty optional
        // is undefined, and a cancelled form has to stay cancelled.
        request.link->show = [s](const ProjectFormAnswer& values, const QString&) {
            if (s->project)
                *s->project = values;
        };
    }
    // Has to come before the answer is copied, since the hook may change script.project and that
    // change must reach the result.
    if (s->whileOpen)
        s->whileOpen();
    // A copy: the promise moves from whatever it is given.
    std::optional<ProjectFormAnswer> answer = s->project;
    co_return answer;
}

Task<std::optional<PostFormAnswer>> answerPost(ScriptedDialogs* s)
{
    // As with the project form, the hook runs first and the answer is read afterwards, so a hook
    // could still replace it.
    if (s->whileOpen)
        s->whileOpen();
    std::optional<PostFormAnswer> answer = s->post;
    co_return answer;
}

Task<bool> answerConfirm(ScriptedDialogs* s, QString title, QString text)
{
    // Stored before the hook and the answer, so the wording can be checked whether the question
    // was confirmed or refused.
    s->confirmTexts << title << text;
    if (s->whileOpen)
        s->whileOpen();
    co_return s->confirm;
}

// Adds a page and scripted dialogs to the project scope fixture. Tests set script first, then
// await a dialog function with host().
class ProjectDialogsTest : public ProjectScopeTest {
protected:
    // Builds a new host on each call, but all of them share the one script, so requests and
    // messages add up across calls until a test clears them.
    ProjectDialogHost host()
    {
        ProjectDialogHost h;
        h.page = page.get();
        // The callbacks capture this plain pointer and pass it to free coroutine functions.
        // Parameters are copied into the coroutine's frame, whereas the captures of a lambda that
        // was itself a coroutine would die with the lambda. The script is a fixture member and
        // outlives the awaited dialogs.
        ScriptedDialogs* s = &script;
        h.askProject = [s](ProjectFormRequest r) { return answerProject(s, std::move(r)); };
        h.askPost = [s] { return answerPost(s); };
        h.confirm = [s](QString title, QString text) { return answerConfirm(s, title, text); };
        h.showMessage = [s](const QString& text) { s->messages << text; };
        return h;
    }
    // Only arms the hook; the page is destroyed once the next dialog is open. By then the host
    // already holds the page pointer, so the operation resumes after its page has gone.
    void closePageWhileOpen()
    {
        script.whileOpen = [this] { page.reset(); };
    }

    // Owned by the fixture and lent to the host as a raw pointer, so that resetting it plays the
    // part of the user leaving the page.
    std::unique_ptr<QObject> page = std::make_unique<QObject>();
    ScriptedDialogs script;
};

// The edit dialog open on this device while another device of the account edits the project.
class ProjectDialogsTwoDeviceTest : public ProjectDialogsTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first because the lines below already use ref() and create a
        // project through it.
        ProjectDialogsTest::SetUp();
        a = std::make_unique<ContainerSync>(backend, ref(), prefs, devicesClock);
        id = project(QStringLiteral("Launch"), QStringLiteral("Spring launch"));
        // A sends the new project to the backend before B fetches it. The other way round B would
        // find nothing, and the check below reads B's row without testing that it exists.
        a->sync();
        b.sync();
        ASSERT_EQ(onB().name, "Launch");
    }
    void TearDown() override
    {
        // The sync was built from ref(), so it goes before the base fixture takes its state down.
        a.reset();
        ProjectDialogsTest::TearDown();
    }

    // Reads this device's own database. The row is dereferenced unchecked, so the project must
    // exist here.
    Project onA()
    {
        return *await(ref().read(appDatabaseProvider)->selectSingleOrNull<Project>(Query(repo::idIs(id))));
    }
    Project onB() { return *await(b.db->selectSingleOrNull<Project>(Query(repo::idIs(id)))); }
    // The backend's copy of the row, or empty JSON when it has none, which makes a comparison fail
    // instead of crashing.
    Json onBackend() { return store.row(QStringLiteral("projects"), id).value_or(Json()); }
    // Conflicts on this device that nobody has resolved yet, recognised by an empty resolved_at.
    std::vector<SyncConflict> openConflicts()
    {
        return await(
            ref().read(appDatabaseProvider)->select<SyncConflict>(Query(Where::isNull(QStringLiteral("resolved_at")))));
    }
    // The form opens on the project as it is now; the user types; B's edit is pulled while it
    // is still open and shows in the fields the user has not touched; then the user saves.
    void editWhileBChanges(
        const QString& bName, const QString& bDescription, const std::function<void(ProjectFormAnswer&)>& type)
    {
        // This snapshot is what the dialog is opened with, taken before B's change, so the save
        // can tell the user's edits from the other device's.
        const Project opened = onA();
        script.project = ProjectFormAnswer{opened.name, opened.description.value_or(QString()), std::nullopt};
        // The user types first, so a touched field already differs from the opened row when B's
        // change arrives. Then B saves and pushes, and A pulls. The wait ends when the new
        // description shows in the form, so type must leave the description alone and bDescription
        // must differ from the opened one, or the wait would prove nothing.
        script.whileOpen = [this, bName, bDescription, type] {
            type(*script.project);
            await(b.projects.updateProject(id, bName, bDescription, QStringLiteral("active")));
            b.sync();
            a->sync();
            EXPECT_TRUE(waitUntil([&] { return script.project->description == bDescription; }));
        };
        await(showEditProjectDialog(host(), ref(), opened));
        // Disarmed so that a later dialog in the same test does not repeat B's edit.
        script.whileOpen = nullptr;
        // A pushes the saved edit before B pulls, so afterwards both devices can be checked for
        // the same values.
        a->sync();
        b.sync();
    }

    FakeBackend backend;
    FakeSyncStore store{backend};
    SecondDevice b{backend, devicesClock};
    std::unique_ptr<ContainerSync> a;
    QString id;
};

TEST_F(ProjectDialogsTest, CreateProjectStoresTrimmedTextsAndMakesItActiveWithoutAPost)
{
    watchScope();
    const QString old = project(QStringLiteral("Old"));
    // Gives the old project a post, so that the empty active post checked at the end shows that
    // none was carried over to the new project.
    post(QStringLiteral("remembered"), old);
    script.project = ProjectFormAnswer{QStringLiteral("  Launch  "), QStringLiteral("   "), std::nullopt};
    await(showCreateProjectDialog(host(), ref()));

    ASSERT_EQ(script.projectRequests.size(), 1u);
    EXPECT_EQ(script.projectRequests[0].title, "New project");
    EXPECT_EQ(script.projectRequests[0].confirmLabel, "Create");
    EXPECT_EQ(script.projectRequests[0].status, std::nullopt) << "no status picker when creating";
    // The list comes from a stream and follows the write with a delay, so wait for both projects
    // before reading it.
    waitForProjects([](const auto& list) { return list.size() == 2; });
    const Project created = allProjects().front();
    EXPECT_EQ(created.name, "Launch");
    // A description of nothing but spaces is stored as no description, not as an empty text.
    EXPECT_EQ(created.description, std::nullopt);
    EXPECT_EQ(created.status, "active");
    EXPECT_EQ(activeProjectId(), created.id);
    EXPECT_EQ(activePostId(), std::nullopt);
    EXPECT_EQ(script.messages, QStringList{"Project created."});
}

TEST_F(ProjectDialogsTest, BlankNamesAndTitlesReportAndWriteNothing)
{
    const QString p = project(QStringLiteral("P"));
    const Project row = allProjects().front();
    struct Case {
        const char* what;
        std::function<Task<void>()> run;
        QString expected;
    };
    // The description and status are valid on purpose: had the edit saved them despite the blank
    // name, the checks at the end would find "desc" or "archived".
    script.project = ProjectFormAnswer{QStringLiteral("   "), QStringLiteral("desc"), QStringLiteral("archived")};
    const std::vector<Case> cases = {
        {"create", [&] { return showCreateProjectDialog(host(), ref()); }, "Project name is required."},
        {"edit", [&] { return showEditProjectDialog(host(), ref(), row); }, "Project name is required."},
    };
    for (const Case& c : cases) {
        script.messages.clear();
        await(c.run());
        EXPECT_EQ(script.messages, QStringList{c.expected}) << c.what;
    }
    // Fields are title, type option, custom type, goal and audience. The first case lacks both a
    // title and a custom type and reports the title, so the title is checked first.
    const struct {
        PostFormAnswer answer;
        QString expected;
    } postCases[] = {
        {{QStringLiteral("  "), QStringLiteral("__custom__"), QString(), QString(), QString()},
            "Post title is required."},
        {{QStringLiteral("  "), QStringLiteral("general_post"), QString(), QString(), QString()},
            "Post title is required."},
        {{QStringLiteral("Title"), QStringLiteral("__custom__"), QStringLiteral("  "), QString(), QString()},
            "Custom content type is required."},
    };
    for (const auto& c : postCases) {
        script.messages.clear();
        script.post = c.answer;
        await(showCreatePostDialog(host(), ref(), row));
        EXPECT_EQ(script.messages, QStringList{c.expected}) << c.answer.title.toStdString();
    }
    const std::vector<Project> after = allProjects();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].name, "P");
    EXPECT_EQ(after[0].status, "active");
    EXPECT_EQ(after[0].description, std::nullopt);
    EXPECT_TRUE(waitForData(postsStreamProvider).empty());
    // A rejected create must not select anything either.
    EXPECT_EQ(activeProjectId(), std::nullopt);
}

TEST_F(ProjectDialogsTest, EditKeepsAnUnknownStatusUnlessOneIsPicked)
{
    project(QStringLiteral("Paused"));
    const QString id = allProjects().front().id;
    // Written through the repository, because the form's picker would show this status as active.
    await(projects->updateProject(id, QStringLiteral("Paused"), QString(), QStringLiteral("paused")));
    waitForProjects([](const auto& l) { return l.front().status == "paused"; });

    // No picked status means the user left the picker alone. The picker displays "active" for
    // "paused", so saving what it displays would silently change the stored status.
    script.project = ProjectFormAnswer{QStringLiteral(" Renamed "), QStringLiteral(" About "), std::nullopt};
    await(showEditProjectDialog(host(), ref(), allProjects().front()));
    ASSERT_EQ(script.projectRequests.size(), 1u);
    EXPECT_EQ(script.projectRequests[0].title, "Edit project");
    EXPECT_EQ(script.projectRequests[0].confirmLabel, "Save");
    EXPECT_EQ(script.projectRequests[0].status, "paused");
    EXPECT_EQ(projectFormInitialStatus(QStringLiteral("paused")), "active") << "shown as active in the picker";
    waitForProjects([](const auto& l) { return l.front().name == "Renamed"; });
    EXPECT_EQ(allProjects().front().status, "paused");
    EXPECT_EQ(allProjects().front().description, "About");
    EXPECT_EQ(script.messages, QStringList{"Project updated."});

    // An explicit pick, by contrast, replaces even a status the picker could not show.
    script.project->pickedStatus = QStringLiteral("archived");
    await(showEditProjectDialog(host(), ref(), allProjects().front()));
    waitForProjects([](const auto& l) { return l.front().status == "archived"; });
}

// The list holds the start of a long description; the form opened from the list row shows and
// saves the whole of it, with the user's addition.
TEST_F(ProjectDialogsTest, EditingALongDescriptionOpenedFromTheListKeepsItWhole)
{
    // 400 times 10 characters plus 4 makes 4004, long enough for the list to cut it, as the two
    // checks below confirm.
    const QString description = QStringLiteral("slow work ").repeated(400) + QStringLiteral("done");
    const QString id = project(QStringLiteral("Long"), description);
    const Project listed = allProjects().front();
    ASSERT_TRUE(listed.textsCut);
    ASSERT_LT(listed.description->size(), description.size());

    script.project = ProjectFormAnswer{};
    // The answer is built from the text the form was asked to show, so a request filled from the
    // cut list row would also save the cut text and fail the checks.
    script.whileOpen = [this] {
        const ProjectFormRequest& shown = script.projectRequests.back();
        script.project = ProjectFormAnswer{shown.name, shown.description + QStringLiteral(" More."), std::nullopt};
    };
    await(showEditProjectDialog(host(), ref(), listed));
    EXPECT_EQ(script.projectRequests.back().description, description);
    EXPECT_EQ(await(projects->getProjectById(id))->description, description + QStringLiteral(" More."));
    EXPECT_EQ(script.messages, QStringList{"Project updated."});
}

TEST_F(ProjectDialogsTest, CancellingAnyDialogWritesAndReportsNothing)
{
    watchScope();
    const QString p = project(QStringLiteral("P"), QStringLiteral("d"));
    const Project row = allProjects().front();
    // The three ways to cancel: no project answer, no post answer and a refused question.
    script.project.reset();
    script.post.reset();
    script.confirm = false;
    await(showCreateProjectDialog(host(), ref()));
    await(showEditProjectDialog(host(), ref(), row));
    await(confirmDeleteProject(host(), ref(), row));
    await(showCreatePostDialog(host(), ref(), row));
    EXPECT_TRUE(script.messages.isEmpty());
    const std::vector<Project> after = allProjects();
    ASSERT_EQ(after.size(), 1u);
    // An unchanged time stamp also rules out a write that stored the same values again.
    EXPECT_EQ(after[0].updatedAt, row.updatedAt);
    EXPECT_TRUE(waitForData(postsStreamProvider).empty());
}

TEST_F(ProjectDialogsTest, DeletingTheActiveProjectClearsTheScopeAndUnassignsItsPosts)
{
    watchScope();
    const QString older = project(QStringLiteral("Older"));
    const QString doomed = project(QStringLiteral("Doomed"));
    const QString kept = post(QStringLiteral("kept"), doomed);
    setActivePostSelection(ref(), kept, doomed);
    // Read before the delete, while the row still exists, since the question needs its name.
    const Project row = *projectRow(doomed);
    script.confirm = true;
    await(confirmDeleteProject(host(), ref(), row));

    EXPECT_EQ(script.confirmTexts,
        (QStringList{
            "Delete project?", QString::fromUtf8("“Doomed” will be deleted. Its posts will become unassigned.")}));
    waitForProjects([](const auto& l) { return l.size() == 1; });
    // The stored selection is cleared, while the project provider below still yields one: with
    // nothing selected it falls back to the older project.
    EXPECT_EQ(activeProjectId(), std::nullopt);
    EXPECT_EQ(activePostId(), std::nullopt);
    EXPECT_TRUE(waitUntil([&] {
        const auto p = ref().read(activeProjectProvider);
        return p && p->id == older;
    })) << "the workspace falls back to the remaining project";
    // The post survives its project and only loses the link to it.
    EXPECT_EQ(postRow(kept).projectId, std::nullopt);
    EXPECT_EQ(script.messages, QStringList{"Project deleted."});
}

TEST_F(ProjectDialogsTest, AConfirmedDeleteRunsAfterThePageClosedButReportsNothing)
{
    const QString doomed = project(QStringLiteral("Doomed"));
    setActiveProjectSelection(ref(), doomed);
    script.confirm = true;
    // The user has confirmed before the page goes, so the delete and the clearing of the selection
    // still happen; only the message is dropped.
    closePageWhileOpen();
    await(confirmDeleteProject(host(), ref(), *projectRow(doomed)));
    waitForProjects([](const auto& l) { return l.empty(); });
    EXPECT_EQ(activeProjectId(), std::nullopt);
    EXPECT_TRUE(script.messages.isEmpty());
}

TEST_F(ProjectDialogsTest, AProjectCreatedAfterThePageClosedIsNotWritten)
{
    script.project = ProjectFormAnswer{QStringLiteral("Late"), QString(), std::nullopt};
    // Unlike a confirmed delete, a create whose page closed while the form was open is abandoned,
    // although the form returned a valid name.
    closePageWhileOpen();
    await(showCreateProjectDialog(host(), ref()));
    EXPECT_TRUE(waitForData(projectsStreamProvider).empty());
    EXPECT_TRUE(script.messages.isEmpty());
}

TEST_F(ProjectDialogsTest, NewPostsTakeTheResolvedTypeTheSelectedProfileAndBecomeActive)
{
    watchScope();
    const QString p = project(QStringLiteral("P"));
    const Project row = *projectRow(p);
    // "Release Notes" becomes a lower-case key with an underscore, "!!! ..." falls back to the
    // general type, and a listed option wins over any custom text.
    const struct {
        QString option;
        QString custom;
        QString stored;
    } cases[] = {
        {QStringLiteral("__custom__"), QStringLiteral("Release Notes"), QStringLiteral("release_notes")},
        {QStringLiteral("__custom__"), QStringLiteral("!!! ..."), QStringLiteral("general_post")},
        {QStringLiteral("coding_guide"), QStringLiteral("ignored"), QStringLiteral("coding_guide")},
    };
    for (const auto& c : cases) {
        script.messages.clear();
        script.post = PostFormAnswer{
            QStringLiteral("  A title  "), c.option, c.custom, QStringLiteral("   "), QStringLiteral("  devs ")};
        await(showCreatePostDialog(host(), ref(), row));
        ASSERT_EQ(script.messages, QStringList{"Post created."});
        // The new post is found through the active selection, which also proves that creating it
        // selected it. Each round adds a post, so the remembered id checked below has to move on
        // to the newest.
        const std::optional<QString> id = activePostId();
        ASSERT_TRUE(id);
        const Post created = postRow(*id);
        EXPECT_EQ(created.contentType, c.stored) << c.custom.toStdString();
        EXPECT_EQ(created.title, "A title");
        EXPECT_EQ(created.goal, std::nullopt);
        EXPECT_EQ(created.audience, "devs");
        EXPECT_EQ(created.projectId, p);
        EXPECT_EQ(created.status, "active");
        EXPECT_EQ(created.styleProfileId, await(ref().read(styleProfileRepoProvider)->getSelectedProfileIdOrDefault()));
        EXPECT_EQ(activeProjectId(), p);
        EXPECT_EQ(ref().read(rememberedPostIdsByProjectProvider).postIdFor(p), *id);
    }
}

TEST_F(ProjectDialogsTwoDeviceTest, SavingOneFieldKeepsWhatTheOtherDeviceChangedMeanwhile)
{
    // B sends the name unchanged and alters only the description, while the user alters name and
    // status. No field was changed on both sides, so the result combines them and no conflict is
    // recorded.
    editWhileBChanges(QStringLiteral("Launch"), QStringLiteral("Autumn launch"), [](ProjectFormAnswer& form) {
        form.name = QStringLiteral(" Launch 2 ");
        form.pickedStatus = QStringLiteral("archived");
    });
    EXPECT_EQ(script.messages, QStringList{"Project updated."});
    for (const Project& row : {onA(), onB()}) {
        EXPECT_EQ(row.name, "Launch 2");
        EXPECT_EQ(row.description, "Autumn launch");
        EXPECT_EQ(row.status, "archived");
    }
    EXPECT_EQ(onBackend()["description"], "Autumn launch");
    EXPECT_EQ(onBackend()["name"], "Launch 2");
    EXPECT_TRUE(openConflicts().empty());
}

TEST_F(ProjectDialogsTwoDeviceTest, BothChangedKeepsTheUsersEditAndTheOtherVersionAsAConflict)
{
    // Both sides change the name, but only B changes the description. The user's name wins and B's
    // name is kept in the conflict, while the untouched description simply follows B.
    editWhileBChanges(QStringLiteral("Their name"), QStringLiteral("Their text"),
        [](ProjectFormAnswer& form) { form.name = QStringLiteral("My name"); });
    EXPECT_EQ(script.messages, QStringList{repo::kEditConflictMessage});
    for (const Project& row : {onA(), onB()}) {
        EXPECT_EQ(row.name, "My name");
        EXPECT_EQ(row.description, "Their text");
    }
    EXPECT_EQ(onBackend()["name"], "My name");
    const auto kept = openConflicts();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].remotePayload["name"], "Their name");
}

// The row holds values the form shows tidied (an untrimmed name, an empty description):
// changing such a field is the user's edit, not a conflict.
TEST_F(ProjectDialogsTwoDeviceTest, AFieldTheRowHoldsUntidiedIsSavedWithoutAConflict)
{
    struct Case {
        const char* name;
        ProjectsCompanion raw;
        std::function<void(ProjectFormAnswer&)> type;
        std::function<void(const Project&)> check;
    };
    // Only the field set here is written to the row; each case spoils one field and leaves the
    // others as they were.
    ProjectsCompanion spacedName;
    spacedName.name = QStringLiteral("  Launch  ");
    ProjectsCompanion emptyDescription;
    emptyDescription.description = QStringLiteral("");
    const std::vector<Case> cases{
        {"untrimmed name", spacedName, [](ProjectFormAnswer& f) { f.name = "Launch 2"; },
            [](const Project& p) { EXPECT_EQ(p.name, "Launch 2"); }},
        {"empty description", emptyDescription, [](ProjectFormAnswer& f) { f.description = "Spring"; },
            [](const Project& p) { EXPECT_EQ(p.description, "Spring"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script.messages.clear();
        // Writes straight to the table, past updateProject, so the untidied value really is in the
        // row. Both cases use the same project, so the second starts from the name the first one
        // saved.
        await(ref().read(appDatabaseProvider)->run([raw = c.raw, id = id](DbTx& tx) {
            tx.update(raw, repo::idIs(id));
        }));
        // Read after the raw write, so the dialog opens on the untidied value, such as "  Launch
        // " with its spaces.
        const Project opened = onA();
        script.project = ProjectFormAnswer{opened.name, opened.description.value_or(QString()), std::nullopt};
        c.type(*script.project);
        await(showEditProjectDialog(host(), ref(), opened));
        EXPECT_EQ(script.messages, QStringList{"Project updated."});
        a->sync();
        b.sync();
        c.check(onA());
        c.check(onB());
        // Checked in each round, so a conflict is pinned to the case that caused it.
        EXPECT_TRUE(openConflicts().empty());
    }
}

TEST(ProjectFormFollow, AChangedRowFillsOnlyTheFieldsTheUserHasNotTouched)
{
    Project opened;
    opened.id = QStringLiteral("p");
    opened.name = QStringLiteral("Launch");
    opened.description = QStringLiteral("Spring");
    opened.status = QStringLiteral("paused");
    Project row = opened;
    row.name = QStringLiteral("Theirs");
    row.description = QStringLiteral("Autumn");
    row.status = QStringLiteral("archived");

    // Goes in as the row the form was filled from and is updated by the call: fields the form took
    // over advance to the new row, touched ones keep their old value. A field counts as touched
    // when the form differs from this row.
    Project loaded = opened;
    ProjectFormAnswer shown{QStringLiteral("Mine"), QStringLiteral("Spring"), std::nullopt};
    const ProjectFormAnswer next = followProjectRow(shown, loaded, row);
    EXPECT_EQ(next.name, "Mine");
    EXPECT_EQ(next.description, "Autumn");
    EXPECT_EQ(next.pickedStatus, std::nullopt);
    // The save writes over what the form followed; the typed name still counts as changed.
    EXPECT_EQ(loaded.name, "Launch");
    EXPECT_EQ(loaded.description, "Autumn");
    EXPECT_EQ(loaded.status, "archived");

    // A status the user picked stays picked; one picked as it was loaded is no edit.
    for (const auto& [picked, kept] : {std::pair<QString, bool>{"active", true}, {"paused", false}}) {
        // Reset for each round, because the previous call may have advanced it.
        loaded = opened;
        shown.pickedStatus = picked;
        // Against a loaded "paused", picking "active" is an edit: the pick stays and loaded keeps
        // "paused". Picking "paused" equals what was loaded, so the pick is dropped and loaded
        // moves on to "archived".
        const ProjectFormAnswer after = followProjectRow(shown, loaded, row);
        EXPECT_EQ(after.pickedStatus.has_value(), kept) << picked.toStdString();
        EXPECT_EQ(loaded.status, kept ? "paused" : "archived") << picked.toStdString();
    }
}

} // namespace
