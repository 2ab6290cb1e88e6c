/*
 * Drives the Projects page, its forms and the two post scope cards inside a running frame, and
 * checks that widgets, repositories and the active selection agree. Tests seed data through
 * repositories read from the frame's provider container, then open a page or build cards over that
 * same container. Changes reach the widgets asynchronously, so a test waits for a condition before
 * it reads results, and lets the frame settle before checking layout or that nothing was written.
 * The last two tests stand outside the fixture and work with the project form dialog directly.
 */
#include "support/frame_fixture.h"
#include "support/list_row_checks.h"
#include "support/recording_hosts.h"

#include "compose/views/compose_post_scope_header.h"
#include "data/repos/post_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/project_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/stream_providers.h"
#include "data/repos/style_profile_repo.h"
#include "core/transient_message_host.h"
#include "frame/views/kestrum_shell_screen.h"
#include "frame/views/more_screen_v2.h"
#include "frame/views/tap_frame.h"
#include "ui/components/kestrum_app_bar.h"
#include "sources/post_scope_header_controller.h"
#include "sources/views/post_row_delegate.h"
#include "sources/views/post_scope_header.h"
#include "sources/views/project_form_dialogs.h"
#include "sources/views/project_screen.h"
#include "ui/components/status_pill.h"

#include <QComboBox>
#include <QDir>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// Gives each test a new frame and a message host that records, so a test can check what the user
// was told as well as what changed.
class ProjectWorkspaceFlowTest : public ::testing::Test {
protected:
    // The fixture keeps its own pointer to the host that the frame uses, so tests can read the
    // recorded texts.
    std::shared_ptr<RecordingMessageHost> messages = std::make_shared<RecordingMessageHost>();
    std::unique_ptr<FrameFixture> f;

    void SetUp() override
    {
        // The recording host is cast to the interface's pointer type for the override. It has to
        // be passed in here, when the frame is built, so the pages find it from the start.
        f = std::make_unique<FrameFixture>(QSize{1280, 900},
            std::vector<Override>{
                messageHostProvider.overrideWithValue(std::static_pointer_cast<TransientMessageHost>(messages))});
    }
    void TearDown() override { f.reset(); }

    // The container belongs to the frame, so this reference must not be used after `TearDown`.
    ProviderContainer& ref() { return *f->ref; }

    // Goes to the route, takes the page out of the shell and waits until its projects have loaded.
    // An empty list counts as loaded, so this also works before any project exists. The result can
    // be null after a recorded failure, so callers assert on it.
    ProjectScreen* openProjects()
    {
        f->go(QStringLiteral("/projects"));
        auto* page = qobject_cast<ProjectScreen*>(f->current<KestrumShellScreen>()->pageContent());
        EXPECT_NE(page, nullptr);
        if (page) {
            EXPECT_TRUE(waitUntil([&] { return page->controller()->projects().hasValue(); }));
        }
        // Lets the page lay itself out for the loaded data, so callers can check visibility and
        // positions at once.
        FrameFixture::settle();
        return page;
    }

    // Hidden dialogs are skipped, so a form that was closed but not yet deleted isn't returned.
    // After a timeout the result is null.
    template <typename Dialog>
    Dialog* waitForDialog()
    {
        Dialog* found = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            for (Dialog* d : f->window.findChildren<Dialog*>())
                if (d->isVisible())
                    found = d;
            return found != nullptr;
        }));
        return found;
    }

    static void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // Presses the trailing action of one row of a post list.
    static void clickRowAction(QListView* list, PostRowDelegate* delegate, int row)
    {
        // `visualRect` gives viewport coordinates, which is why the click below goes to the
        // viewport and not to the list.
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        // The delegate is asked about the row without two pixels at its top and bottom, so a row
        // 60 pixels high is passed as 56. The click lands in the middle of the action's rectangle.
        const QPoint at = delegate->actionRect(rect.adjusted(0, 2, 0, -2), list->font()).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    }

    // Read from the container each time, so it gives the selection at the moment of the call;
    // empty means no active post.
    std::optional<QString> activePostId() { return ref().read(activePostIdProvider); }
};

// Follows one workspace from empty to two posts. The later steps depend on the earlier ones: the
// first post becomes the active one, the loose post takes its place when it is moved in, and the
// compose card then switches back.
TEST_F(ProjectWorkspaceFlowTest, CreateProjectAndPostMoveALoosePostAndSwitchPostsInTheComposeCard)
{
    ProjectScreen* page = openProjects();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->emptyCard()->isVisible());
    EXPECT_FALSE(page->projectCard()->isVisible());
    EXPECT_TRUE(page->paneButton(ProjectPane::posts)->isVisible()) << "the selector stays without a project";

    click(page->createProjectButton());
    auto* projectForm = waitForDialog<ProjectFormDialog>();
    ASSERT_NE(projectForm, nullptr);
    // A form for a new project has no status picker, so the accessor returns null.
    EXPECT_EQ(projectForm->statusPicker(), nullptr);
    // Typed with spaces on both sides to show that the name is trimmed: the page must show exactly
    // "Launch".
    QTest::keyClicks(projectForm->nameField(), QStringLiteral("  Launch  "));
    click(projectForm->confirmButton());
    // Waits for the card and its name together, since a visible card alone doesn't prove that the
    // new project is the one shown.
    ASSERT_TRUE(waitUntil([&] { return page->projectCard()->isVisible() && page->projectName()->text() == "Launch"; }));
    EXPECT_EQ(page->projectDescription()->text(), "No description yet.");
    EXPECT_EQ(messages->texts(), QStringList{"Project created."});

    click(page->paneButton(ProjectPane::posts));
    ASSERT_TRUE(waitUntil([&] { return page->emptyPosts()->isVisible(); }));

    click(page->newPostButton());
    auto* postForm = waitForDialog<PostFormDialog>();
    ASSERT_NE(postForm, nullptr);
    QTest::keyClicks(postForm->titleField(), QStringLiteral("First post"));
    click(postForm->confirmButton());
    ASSERT_TRUE(waitUntil([&] { return page->postModel()->rowCount() == 1; }));
    const QString first = page->postModel()->rows().front().id;
    // Creating a post also selects it, both in the shared provider and in the page's own list.
    EXPECT_EQ(activePostId(), first);
    EXPECT_EQ(page->postModel()->selectedId(), first);

    // A project id made of three spaces counts as no project, so the post appears in the legacy
    // panel and not among the project's posts.
    const QString loose = await(ref()
                                    .read(postRepoProvider)
                                    ->createPost({.projectId = QStringLiteral("   "),
                                        .title = QStringLiteral("Old post"),
                                        .contentType = QStringLiteral("post")}));
    ASSERT_TRUE(waitUntil([&] { return page->legacyPanel()->isVisible() && page->legacyModel()->rowCount() == 1; }));
    FrameFixture::settle();
    clickRowAction(page->legacyList(), page->legacyDelegate(), 0);
    // Moving the row has three results that must all arrive: the panel empties and hides, the
    // project gains a second post, and the moved post is selected.
    ASSERT_TRUE(waitUntil([&] {
        return !page->legacyPanel()->isVisible() && page->postModel()->rowCount() == 2 &&
            page->postModel()->selectedId() == loose;
    }));
    EXPECT_EQ(activePostId(), loose);
    EXPECT_EQ(messages->texts(), (QStringList{"Project created.", "Post created."})) << "moving reports nothing";

    // Both cards over the same scope, as the compose screen and another page would show them.
    QWidget holder;
    auto* column = new QVBoxLayout(&holder);
    // Both cards are children of `holder`, which lives on the stack, so they are destroyed before
    // `TearDown` drops the container they refer to.
    auto* compose = new ComposePostScopeHeader(ref(), &holder);
    auto* shared = new PostScopeHeader(ref(), &holder);
    column->addWidget(compose);
    column->addWidget(shared);
    holder.resize(1000, 500);
    holder.show();
    // The picker is null until the compose card has posts to offer, so it is part of the condition
    // and is fetched afterwards.
    ASSERT_TRUE(waitUntil([&] { return compose->postPicker() && shared->postText() == "Old post"; }));
    QComboBox* picker = compose->postPicker();
    EXPECT_EQ(picker->currentText(), "Old post");
    const int firstIndex = picker->findData(first);
    ASSERT_GE(firstIndex, 0);
    picker->setCurrentIndex(firstIndex);
    // `setCurrentIndex` alone doesn't count as a user's choice; `activated` is the signal that
    // does, so it is sent by hand.
    emit picker->activated(firstIndex);
    FrameFixture::settle();
    EXPECT_EQ(activePostId(), first);
    EXPECT_EQ(shared->postText(), "First post");
    // Fetched again instead of reusing `picker`, because the switch replaces the widget and the
    // old pointer may no longer be valid.
    ASSERT_NE(compose->postPicker(), nullptr);
    EXPECT_EQ(compose->postPicker()->currentText(), "First post");
    EXPECT_EQ(compose->postPicker()->objectName(), "compose-post-" + first) << "a new picker for the new post";
    EXPECT_EQ(page->postModel()->selectedId(), first) << "the workspace follows too";
}

// Checks the counts and the status display at full width first, then narrows the same page to see
// the header and tiles wrap.
TEST_F(ProjectWorkspaceFlowTest, HeaderAndMetricsFollowTheWidthAndCountTheProjectsPosts)
{
    // The spaces around "About" must be gone when the description is shown further down.
    const QString id =
        await(ref().read(projectRepoProvider)->createProject(QStringLiteral("P"), QStringLiteral(" About ")));
    await(ref()
              .read(projectRepoProvider)
              ->updateProject(id, QStringLiteral("P"), QStringLiteral(" About "), QStringLiteral("archived")));
    auto posts = ref().read(postRepoProvider);
    await(posts->createPost(
        {.projectId = id, .title = QStringLiteral("a"), .contentType = QStringLiteral("coding_guide")}));
    // Differs from the first post's type just in its capitals, so the two must count as one type.
    // Archiving it leaves one active post out of two.
    const QString archived = await(posts->createPost(
        {.projectId = id, .title = QStringLiteral("b"), .contentType = QStringLiteral("Coding_Guide")}));
    await(posts->updatePostStatus(archived, QStringLiteral("archived")));
    ProjectScreen* page = openProjects();
    ASSERT_NE(page, nullptr);
    // The remaining values are read after the first tile shows both posts, so they aren't the ones
    // from before the data arrived.
    ASSERT_TRUE(waitUntil([&] { return page->metricValues()[0]->text() == "2"; }));
    QStringList values;
    for (QLabel* v : page->metricValues())
        values << v->text();
    EXPECT_EQ(values, (QStringList{"2", "1", "0", "1"})) << "stored types are normalised, so one";
    EXPECT_EQ(page->projectDescription()->text(), "About");
    EXPECT_EQ(page->statusPill()->label(), "Archived");
    EXPECT_EQ(page->statusPill()->tone(), PillTone::muted);
    EXPECT_EQ(page->detailValues()[1]->text(), "Archived");

    EXPECT_TRUE(page->headerSharesRow());
    EXPECT_EQ(page->metricsPerRow(), 4);
    // Equal heights for the first and last tile mean that all four sit in one row. At 560 pixels
    // there are two per row, so tile 2 starts the second row, below tile 0.
    EXPECT_EQ(page->metricTile(0)->y(), page->metricTile(3)->y());
    f->resizeContent(560);
    EXPECT_FALSE(page->headerSharesRow());
    EXPECT_EQ(page->metricsPerRow(), 2);
    EXPECT_LT(page->metricTile(0)->y(), page->metricTile(2)->y());
    // The two widgets may have different parents, so both positions are mapped to the page before
    // they are compared.
    EXPECT_GT(page->deleteButton()->mapTo(page, QPoint()).y(), page->projectPicker()->mapTo(page, QPoint()).y())
        << "the buttons sit under the picker";
}

// A pane shows only while its tab is chosen, and the page ends where that pane does: a short
// pane is neither stretched nor padded to the height of a long one.
TEST_F(ProjectWorkspaceFlowTest, OnlyTheChosenPaneShowsAtItsOwnHeight)
{
    const QString project = await(ref().read(projectRepoProvider)->createProject(QStringLiteral("Launch"), QString()));
    QString post;
    // `post` ends up with the id of the last one, "Post 11", which is then made the active post.
    // Twelve rows make the posts pane long enough to show whether it stretches the others.
    for (int i = 0; i < 12; ++i)
        post = await(ref().read(postRepoProvider)
                         ->createPost({.projectId = project,
                             .title = QStringLiteral("Post %1").arg(i),
                             .contentType = QStringLiteral("general_post")}));
    setActivePostSelection(ref(), post, project);
    ProjectScreen* page = openProjects();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return page->postModel()->rowCount() == 12; }));
    const ProjectPane panes[] = {ProjectPane::overview, ProjectPane::posts, ProjectPane::settings};
    // Overview comes twice, so it is also checked after the long posts pane and the settings pane
    // have been open.
    for (ProjectPane chosen : {ProjectPane::overview, ProjectPane::posts, ProjectPane::settings, ProjectPane::overview}) {
        SCOPED_TRACE(::testing::Message() << "pane " << int(chosen));
        click(page->paneButton(chosen));
        FrameFixture::settle();
        // Every pane is checked on each turn, so one that stays visible after its tab is left
        // fails too.
        for (ProjectPane pane : panes)
            EXPECT_EQ(page->paneContent(pane)->isVisible(), pane == chosen) << "pane " << int(pane);
        QWidget* shown = page->paneContent(chosen);
        // The height must equal the pane's own hint: more would mean stretching or padding, less
        // would mean cut content.
        EXPECT_EQ(shown->height(), shown->sizeHint().height());
        if (chosen == ProjectPane::posts) {
            EXPECT_TRUE(rowsFitViewport(*page->postList()));
        }
    }
}

// The picker may display its fallback for an id it can't find, but displaying it must not save it.
// Only a choice by the user changes the stored id.
TEST_F(ProjectWorkspaceFlowTest, StyleProfilePickersShowTheFallbackForAnUnknownIdWithoutRewritingIt)
{
    auto profiles = ref().read(styleProfileRepoProvider);
    const QString calm = await(profiles->createProfile({.voiceName = QStringLiteral("Calm")}));
    const QString id = await(ref().read(projectRepoProvider)->createProject(QStringLiteral("P"), QString()));
    // Matches no existing profile, so the picker has no entry for it.
    await(ref().read(projectRepoProvider)->updateProjectStyleProfile(id, QStringLiteral("deleted-profile")));
    ProjectScreen* page = openProjects();
    ASSERT_NE(page, nullptr);
    click(page->paneButton(ProjectPane::settings));
    // Two entries are the fallback and "Calm". Waiting for both means the fallback is shown
    // because the id is unknown, not because the profiles are still loading.
    ASSERT_TRUE(waitUntil([&] { return page->projectProfilePicker()->count() >= 2; }));
    EXPECT_EQ(page->projectProfilePicker()->currentText(), "Use global default");
    EXPECT_EQ(page->postProfileLabel()->text(), "Select a post to set an override");
    EXPECT_FALSE(page->postProfilePicker()->isEnabled());
    // Gives an unwanted write time to happen before the stored id is read.
    FrameFixture::settle();
    const auto stored = ref().read(projectsStreamProvider).valueOr({});
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].styleProfileId, "deleted-profile");

    const int index = page->projectProfilePicker()->findData(calm);
    ASSERT_GE(index, 0);
    page->projectProfilePicker()->setCurrentIndex(index);
    emit page->projectProfilePicker()->activated(index);
    // Waits for the stored id and the visible text together, as they may change at different
    // moments. The list is checked for being empty before its first item is read.
    ASSERT_TRUE(waitUntil([&] {
        const auto list = ref().read(projectsStreamProvider).valueOr({});
        return !list.empty() && list[0].styleProfileId == calm && page->projectProfilePicker()->currentText() == "Calm";
    }));
}

// Goes from no projects to one without posts, then narrows the cards a pixel at a time around
// their limits.
TEST_F(ProjectWorkspaceFlowTest, ScopeCardsWithoutProjectsOrPostsAndTheirWidthSwitches)
{
    QWidget holder;
    auto* column = new QVBoxLayout(&holder);
    // Without margins the cards are as wide as `holder`, so the widths set below translate
    // directly into the space inside the cards.
    column->setContentsMargins(0, 0, 0, 0);
    auto* compose = new ComposePostScopeHeader(ref(), &holder);
    auto* shared = new PostScopeHeader(ref(), &holder);
    column->addWidget(compose);
    column->addWidget(shared);
    holder.resize(892, 500);
    holder.show();
    ASSERT_TRUE(waitUntil([&] { return shared->card()->isVisible() && compose->card()->isVisible(); }));
    EXPECT_EQ(shared->projectText(), "No project selected");
    EXPECT_EQ(shared->postButton()->text(), "Manage posts");
    EXPECT_EQ(compose->postFieldText(), "No posts in this project yet");
    EXPECT_EQ(compose->projectFieldText(), "No project available");
    FrameFixture::settle();
    // The settle before this gives the cards a chance to write, so an empty value here means that
    // they chose not to.
    EXPECT_EQ(ref().read(activeProjectIdProvider), std::nullopt) << "nothing to write";

    const QString id = await(ref().read(projectRepoProvider)->createProject(QStringLiteral("Empty"), QString()));
    ASSERT_TRUE(waitUntil([&] { return compose->projectPicker() != nullptr && shared->projectText() == "Empty"; }));
    // The project's post list loads again before the card settles, so the write can come a
    // frame later than the first card that names the project.
    EXPECT_TRUE(waitUntil([&] { return ref().read(activeProjectIdProvider) == std::optional(id); }))
        << "stored after the frame";
    FrameFixture::settle();
    // With a single project there is nothing to switch to, so the picker is shown but disabled.
    EXPECT_FALSE(compose->projectPicker()->isEnabled());
    EXPECT_EQ(compose->postFieldText(), "No posts in this project yet");
    // No post exists, so there is none to edit and the accessor returns null.
    EXPECT_EQ(compose->editButton(), nullptr);
    EXPECT_EQ(compose->manageButton()->text(), "Manage posts");

    // 892 - 2 × 16 = 860 inside the cards.
    EXPECT_TRUE(compose->pickersShareRow());
    EXPECT_TRUE(shared->projectRowShared());
    EXPECT_TRUE(shared->postRowShared());
    // 891 - 32 = 859, one pixel below the 860 that the pickers and the project row need.
    holder.resize(891, 500);
    FrameFixture::settle();
    EXPECT_FALSE(compose->pickersShareRow());
    EXPECT_FALSE(shared->projectRowShared());
    EXPECT_TRUE(shared->postRowShared()) << "the empty entry keeps its button down to 700";
    // 732 - 32 = 700, which is still enough for the post row. At 731 it has 699 and its button
    // moves to a row of its own.
    holder.resize(732, 500);
    FrameFixture::settle();
    EXPECT_TRUE(shared->postRowShared());
    holder.resize(731, 500);
    FrameFixture::settle();
    EXPECT_FALSE(shared->postRowShared());
}

// A card loads and displays its data while hidden, but stores the selection it falls back to only
// once it is shown.
TEST_F(ProjectWorkspaceFlowTest, AHiddenCardWritesNothingUntilItsFrameIsDrawn)
{
    const QString id = await(ref().read(projectRepoProvider)->createProject(QStringLiteral("P"), QString()));
    const QString post = await(ref()
                                   .read(postRepoProvider)
                                   ->createPost({.projectId = id,
                                       .title = QStringLiteral("T"),
                                       .contentType = QStringLiteral("post"),
                                       .audience = QStringLiteral("devs")}));
    QWidget holder;
    auto* column = new QVBoxLayout(&holder);
    auto* shared = new PostScopeHeader(ref(), &holder);
    column->addWidget(shared);
    // The text proves that the card has already resolved the post, so the empty provider below
    // isn't just a matter of slow loading.
    ASSERT_TRUE(waitUntil([&] { return shared->postText() == "T"; }));
    FrameFixture::settle();
    EXPECT_EQ(ref().read(activeProjectIdProvider), std::nullopt);
    // The post was created without a status, so "active" is what it gets by default.
    EXPECT_EQ(shared->chips(), (QStringList{"type: post", "status: active", "audience: devs"}));

    holder.show();
    // Showing the card is the one change since the check above, so the write must come from that.
    ASSERT_TRUE(waitUntil([&] { return ref().read(activePostIdProvider) == post; }));
    EXPECT_EQ(ref().read(activeProjectIdProvider), id);
}

TEST_F(ProjectWorkspaceFlowTest, MoreOpensTheWorkspaceOverTheShellWithBack)
{
    f->go(QStringLiteral("/settings"));
    auto* more = qobject_cast<MoreScreenV2*>(f->current<KestrumShellScreen>()->pageContent());
    ASSERT_NE(more, nullptr);
    // The row's signal is emitted directly, so this covers where the row leads and not the
    // handling of the mouse.
    emit more->row(QStringLiteral("Projects"))->tapped();
    FrameFixture::settle();
    // Looked up below the current screen and not through the shell's `pageContent()`, because here
    // the page lies over the shell instead of inside it.
    ProjectScreen* page = f->current()->findChild<ProjectScreen*>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return page->controller()->projects().hasValue(); }));
    // Being able to pop shows that the page was pushed on top of the previous route and didn't
    // replace it.
    EXPECT_TRUE(f->router().canPop());
    KestrumAppBar* bar = page->findChild<KestrumAppBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->title(), "Projects");
}

} // namespace

// Writes the edit project dialog over the main window at both window sizes to
// CORVANTA_SCREENSHOT_DIR when it is set.
TEST(EditProjectDialogScreenshots, OverTheWindowAtBothSizes)
{
    const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR");
    // Reported as skipped rather than passed, so a run without the variable doesn't look as if it
    // had made the images.
    if (dir.isEmpty())
        GTEST_SKIP() << "CORVANTA_SCREENSHOT_DIR not set";
    for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
        FrameFixture f(size);
        auto* dialog = new ProjectFormDialog({QStringLiteral("Edit project"), QStringLiteral("Save"),
                                                 QStringLiteral("Launch"), QStringLiteral("Spring release"),
                                                 QStringLiteral("active")},
            &f.window);
        // The dialog is on the heap and deletes itself after `close()`. If an assertion returns
        // early, the window still owns it as its parent.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        // The image is read from the screen, so the window system needs a moment after exposure to
        // finish drawing.
        QTest::qWait(300);
        const QRect area = f.window.frameGeometry();
        // Window id 0 stands for the whole screen, cropped here to the main window's frame.
        // Grabbing the window itself would leave out the dialog, which is a top-level window of
        // its own.
        const QPixmap shot = f.window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        EXPECT_TRUE(shot.save(
            QDir(dir).filePath(QStringLiteral("edit-project-dialog-%1x%2.png").arg(size.width()).arg(size.height()))));
        dialog->close();
    }
}

// The link lets code outside the dialog read the form's current content and put new content into
// it while the form stays open.
TEST(ProjectFormDialogLink, TheOpenEditFormShowsAndReportsWhatItsOperationFollows)
{
    auto link = std::make_shared<ProjectFormLink>();
    ProjectFormDialog dialog({QStringLiteral("Edit project"), QStringLiteral("Save"), QStringLiteral("Launch"),
        QStringLiteral("Spring"), QStringLiteral("paused"), link});
    // The constructor must fill in both functions, and calling an empty one would fail, so the
    // test stops here if either is missing.
    ASSERT_TRUE(link->shown && link->show);
    dialog.nameField()->setText(QStringLiteral("Mine"));
    EXPECT_EQ(link->shown().name, "Mine");
    // The form opened with "paused", yet nothing is reported as picked: a status counts only when
    // the user chooses it.
    EXPECT_EQ(link->shown().pickedStatus, std::nullopt);

    // Puts in a new description and status from outside while keeping the typed name, as when the
    // project changes during an edit. The picked status stays empty, so a later save can tell a
    // displayed status from a chosen one.
    link->show({QStringLiteral("Mine"), QStringLiteral("Autumn"), std::nullopt}, QStringLiteral("archived"));
    EXPECT_EQ(dialog.nameField()->text(), "Mine");
    EXPECT_EQ(dialog.descriptionField()->toPlainText(), "Autumn");
    EXPECT_EQ(dialog.statusPicker()->currentText(), "archived");
    EXPECT_EQ(link->shown().pickedStatus, std::nullopt) << "shown, not picked";
}
