/*
 * Drives the integration tile, the platform chip and the edit post dialog as a user would and
 * checks what they show and store. The tile and chip tests build the widget directly from plain
 * values. The dialog tests share a fixture that supplies a page as parent and a recording message
 * host, start the dialog as a detached coroutine, act on its fields, press Save and wait for the
 * coroutine to hand back its result. What was saved is then read from the post repository, and
 * what the user was told from the message host. The last test takes screenshots and is skipped by
 * default.
 */
#include "core/transient_message_host.h"
#include "data/db/database_providers.h"
#include "data/db/tables/sync_conflicts_table.h"
#include "data/repos/post_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/shown_post.h"
#include "data/repos/project_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/stream_providers.h"
#include "publishing/views/edit_post_dialog.h"
#include "publishing/views/integration_status_tile.h"
#include "publishing/views/platform_chip.h"
#include "support/container_sync.h"
#include "support/fake_sync_store.h"
#include "support/second_device.h"
#include "support/data_container_fixture.h"
#include "support/frame_fixture.h"
#include "support/recording_hosts.h"
#include "support/text_recording_device.h"
#include "ui/kestrum_theme.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace corvanta;
using namespace corvanta::testing;

// The first two cases carry the same capability flags and differ only in the connected value, so
// the vanishing button can be put down to that value alone. In the last two the provider is not
// connected either, yet connecting would not help, so a trailing text stands where the button
// would be.
TEST(IntegrationStatusTileTest, ShowsStateAndOffersConnectOnlyWhenItHelps)
{
    ProviderContainer ref;
    const struct {
        const char* name;
        IntegrationStatusItem item;
        bool connectButton;
        const char* trailing;
        const char* subtitle;
    } cases[] = {
        {"needs oauth", {"linkedin", false, Json{{"direct_publish_flag", true}, {"oauth_required", true}}}, true, "",
            "Capabilities: Direct publish needs OAuth"},
        {"connected", {"linkedin", true, Json{{"direct_publish_flag", true}, {"oauth_required", true}}}, false, "",
            "Capabilities: Direct publish needs OAuth"},
        {"review", {"x", false, Json{{"direct_publish_flag", true}, {"app_review_required", true}}}, false,
            "Review required", "Capabilities: Direct publish blocked by review"},
        {"setup",
            {"x", false, Json{{"direct_publish_flag", true}, {"oauth_required", true}, {"oauth_configured", false}}},
            false, "Setup missing", "Capabilities: OAuth setup missing"},
    };
    for (const auto& c : cases) {
        // A fresh tile for each case, so nothing carries over from the one before; the case name
        // streamed into each check tells which row failed.
        IntegrationStatusTile tile(ref, c.item, QStringLiteral("/settings"));
        EXPECT_EQ(tile.titleLabel()->text(), c.item.platform.toUpper()) << c.name;
        EXPECT_EQ(tile.subtitleLabel()->text(), c.subtitle) << c.name;
        EXPECT_EQ(tile.connectButton() != nullptr, c.connectButton) << c.name;
        // A tile without a trailing label and one whose label is empty both count as "", because a
        // null QString compares equal to an empty one.
        EXPECT_EQ(tile.trailingText() ? tile.trailingText()->text() : QString(), c.trailing) << c.name;
        EXPECT_EQ(tile.statusIcon()->accessibleName(), c.item.connected ? "Connected" : "Not connected") << c.name;
    }
}

TEST(PlatformChipTest, SquareOfTheGivenSize)
{
    PlatformChip chip(SocialPlatform::linkedin, 32);
    EXPECT_EQ(chip.sizeHint(), QSize(32, 32));
    EXPECT_EQ(chip.accessibleName(), "LinkedIn");
    // The widget is never shown, so it gets its size by hand before the grab; the pixel positions
    // below count on an image of 32 by 32.
    chip.resize(chip.sizeHint());
    const QImage image = chip.grab().toImage();
    // The corner is rounded off; the edge beside the glyph carries the platform's colour.
    const QRgb badge = QColor(0x0A, 0x66, 0xC2).rgb();
    EXPECT_NE(image.pixelColor(0, 0).rgb(), badge);
    EXPECT_EQ(image.pixelColor(2, 16).rgb(), badge);
}

TEST(PlatformChipTest, EmojiGlyphsAreDrawnFromTheAppIcons)
{
    // Without an emoji font a butterfly character paints as an empty box; the badge draws the
    // application's own butterfly instead, in the badge's foreground colour.
    TextRecordingDevice device;
    // Both chips go to a device that records text output. Only the X may turn up there, which
    // proves that the butterfly did not go through the font at all.
    QPainter recorder(&device);
    PlatformChip::paint(recorder, QRectF(0, 0, 36, 36), QApplication::font(), SocialPlatform::bluesky);
    PlatformChip::paint(recorder, QRectF(40, 0, 36, 36), QApplication::font(), SocialPlatform::x);
    recorder.end();
    // Stops the test here if the count is off, since the next line indexes the list.
    ASSERT_EQ(device.texts().size(), 1u);
    EXPECT_EQ(device.texts()[0].text, QStringLiteral("X"));

    // The recorder shows only that no text was drawn for the butterfly. Painting the same chip
    // into a real image shows that something was drawn in its place.
    QImage image(36, 36, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    PlatformChip::paint(painter, QRectF(0, 0, 36, 36), QApplication::font(), SocialPlatform::bluesky);
    painter.end();
    // Counts near-white pixels. Transparent pixels that were never painted have lightness 0 and
    // stay out of the count, so an empty image would give 0. The bar of 60 is under five percent
    // of the 1296 pixels, which leaves room for differences in antialiasing.
    int white = 0;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 36; ++x)
            white += image.pixelColor(x, y).lightness() > 230 ? 1 : 0;
    EXPECT_GT(white, 60) << "the butterfly's wings";
}

namespace {

// Gives each dialog test a visible page to open over and a message host whose texts can be read
// back.
class EditPostDialogTest : public DataContainerTest {
protected:
    // The recording host has to be in the overrides when the container starts, so that code asking
    // the provider for a host gets this one. The member is already constructed by then, since
    // member initialisers run before SetUp.
    void SetUp() override
    {
        applyKestrumTheme(*qApp);
        start({messageHostProvider.overrideWithValue(std::static_pointer_cast<TransientMessageHost>(messages))});
        page.resize(900, 800);
        page.show();
    }

    QWidget page;
    std::shared_ptr<RecordingMessageHost> messages = std::make_shared<RecordingMessageHost>();
};

} // namespace

TEST_F(EditPostDialogTest, CustomTypeRowFollowsTheChoiceAndSaveWritesThePost)
{
    // The project comes first because the post stores its id.
    const QString alpha = await(ref().read(projectRepoProvider)->createProject("Alpha", {}));
    // The content type is one the dialog's box has no entry for, which is what brings up the
    // custom row checked below.
    const QString id =
        await(ref()
                  .read(postRepoProvider)
                  ->createPost({.projectId = alpha, .title = "Notes", .contentType = "release_notes_guide"}));
    (void)waitForData<std::vector<Project>>(
        projectsStreamProvider, [](const std::vector<Project>& list) { return list.size() == 1; });
    // By now the project stream has delivered its single project, so the dialog can name it. The
    // dialog works on a copy of the post as it stands here.
    const Post post = *await(ref().read(postRepoProvider)->getPostById(id));

    bool finished = false;
    bool saved = false;
    // The lambda captures nothing and takes all it needs as parameters. Parameters are copied into
    // the coroutine frame, while the lambda object itself is a temporary that is gone once this
    // statement ends, so captures would dangle after the first suspension. The flags are passed by
    // address and must outlive the coroutine; result is written before done, so once finished is
    // true, saved holds the answer.
    runDetached([](QWidget* page, ProviderContainer* ref, Post p, bool* done, bool* result) -> Task<void> {
        auto ask = showEditPostDialog(page, *ref, std::move(p));
        *result = co_await ask;
        *done = true;
    }(&page, &ref(), post, &finished, &saved));
    // The dialog opens from the detached coroutine, so the test polls for it; being found this way
    // also shows that it is a descendant of the page.
    EditPostDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = page.findChild<EditPostDialog*>();
        return dialog && dialog->isVisible();
    }));
    // A type without an entry of its own selects "Custom type" and puts the stored value,
    // unchanged, into the text field, so that it isn't lost on saving.
    EXPECT_EQ(dialog->contentTypeBox()->currentText(), "Custom type");
    EXPECT_TRUE(dialog->customTypeField()->isVisible());
    EXPECT_EQ(dialog->customTypeField()->text(), "release_notes_guide");
    EXPECT_EQ(dialog->projectBox()->currentText(), "Alpha");
    EXPECT_EQ(dialog->noProjectWarning(), nullptr);

    // The index is looked up by the stored value rather than by the label or position. A listed
    // type hides the custom field again, and its value wins over the text still in that field.
    dialog->contentTypeBox()->setCurrentIndex(dialog->contentTypeBox()->findData("coding_guide"));
    EXPECT_FALSE(dialog->customTypeField()->isVisible());
    // The blanks around the title are there on purpose: the post must end up with the trimmed
    // "Better notes".
    dialog->titleField()->setText("  Better notes ");
    QTest::mouseClick(dialog->findChild<QPushButton*>("EditPostSave"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_TRUE(saved);
    const Post after = *await(ref().read(postRepoProvider)->getPostById(id));
    EXPECT_EQ(after.title, "Better notes");
    EXPECT_EQ(after.contentType, "coding_guide");
    EXPECT_EQ(messages->texts(), QStringList{"Post updated"});
}

// Follows a three-way merge. The title goes from "Notes" to "My title" here and to "Their title"
// elsewhere, so both sides changed it and the typed one is kept. The goal goes from "Ship" to
// "Their goal" only elsewhere, so the incoming value is taken.
TEST_F(EditPostDialogTest, APostChangedWhileOpenShowsInTheUneditedFieldsAndBothChangedIsToldOnce)
{
    const QString alpha = await(ref().read(projectRepoProvider)->createProject("Alpha", {}));
    auto posts = ref().read(postRepoProvider);
    const QString id = await(posts->createPost({.projectId = alpha, .title = "Notes", .goal = QString("Ship")}));
    (void)waitForData<std::vector<Project>>(
        projectsStreamProvider, [](const std::vector<Project>& list) { return list.size() == 1; });
    const Post post = *await(posts->getPostById(id));

    bool finished = false;
    bool saved = false;
    runDetached([](QWidget* page, ProviderContainer* ref, Post p, bool* done, bool* result) -> Task<void> {
        auto ask = showEditPostDialog(page, *ref, std::move(p));
        *result = co_await ask;
        *done = true;
    }(&page, &ref(), post, &finished, &saved));
    EditPostDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = page.findChild<EditPostDialog*>();
        return dialog && dialog->isVisible();
    }));
    // Has to come before the other edit: a field that nobody has touched follows the stored post,
    // as the goal does below.
    dialog->titleField()->setText("My title");

    // Another device's edit, pulled while the dialog is open.
    await(posts->updatePost(id, {.title = "Their title", .contentType = post.contentType, .projectId = alpha,
                                    .goal = QString("Their goal")}));
    // Once the goal has changed, the update is known to have reached the dialog. Checking the
    // title any earlier would pass without proving that it withstood the update.
    ASSERT_TRUE(waitUntil([&] { return dialog->goalField()->toPlainText() == "Their goal"; }));
    EXPECT_EQ(dialog->titleField()->text(), "My title");

    QTest::mouseClick(dialog->findChild<QPushButton*>("EditPostSave"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_TRUE(saved);
    const Post after = *await(posts->getPostById(id));
    EXPECT_EQ(after.title, "My title");
    EXPECT_EQ(after.goal, "Their goal");
    // Compares the whole list, so a second conflict message or an extra "Post updated" would fail
    // too.
    EXPECT_EQ(messages->texts(), QStringList{repo::kEditConflictMessage});
}

// The post is deleted on another device while its dialog is open with typing in it. Save
// stores nothing where no page shows it and leaves the scope where it was: without a change of
// this device's the post is gone and the user is told so; with one not pushed yet, the delete
// made a card, and the typing joins this device's side of it.
TEST_F(EditPostDialogTest, APostDeletedElsewhereWhileOpenKeepsTheTypingOnlyInItsCard)
{
    // Both devices talk to one backend: a syncs this test's own container, b is a separate device
    // with its own data. The store is used at the end to look at the backend's rows directly.
    FakeBackend backend;
    FakeSyncStore store{backend};
    ContainerSync a(backend, ref(), prefs, devicesClock);
    SecondDevice b(backend, devicesClock);
    const QString alpha = await(ref().read(projectRepoProvider)->createProject("Alpha", {}));
    auto posts = ref().read(postRepoProvider);
    // This post holds the scope in both rounds and is never edited, so a stray change to the scope
    // or to the wrong post becomes visible.
    const QString other = await(posts->createPost({.projectId = alpha, .title = "Other notes"}));
    (void)waitForData<std::vector<Project>>(
        projectsStreamProvider, [](const std::vector<Project>& list) { return list.size() == 1; });
    for (const bool unpushedHere : {false, true}) {
        SCOPED_TRACE(unpushedHere ? "a change of this device not pushed yet" : "nothing to push");
        // The host keeps the messages of both rounds, so each round remembers where its own begin.
        const qsizetype toldBefore = messages->texts().size();
        const QString id = await(posts->createPost({.projectId = alpha, .title = "Notes", .goal = QString("Ship")}));
        setActivePostSelection(ref(), other, alpha);
        // The order matters: a pushes the new post before b pulls, or b would have nothing to
        // delete. Afterwards this device has no change of the post waiting.
        a.sync();
        b.sync();
        const Post post = *await(posts->getPostById(id));

        bool finished = false;
        // Starts as the opposite of the expected answer, so the check below can pass only if the
        // dialog's result was really written.
        bool saved = !unpushedHere;
        runDetached([](QWidget* page, ProviderContainer* ref, Post p, bool* done, bool* result) -> Task<void> {
            auto ask = showEditPostDialog(page, *ref, std::move(p));
            *result = co_await ask;
            *done = true;
        }(&page, &ref(), post, &finished, &saved));
        EditPostDialog* dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            dialog = page.findChild<EditPostDialog*>();
            return dialog && dialog->isVisible();
        }));
        // Real key events are sent after moving the cursor to the end without selecting, so the
        // typing is appended: "Notes" becomes "Notes typed" and "Ship" becomes "Ship soon".
        dialog->titleField()->setFocus();
        dialog->titleField()->end(false);
        QTest::keyClicks(dialog->titleField(), " typed");
        dialog->goalField()->setFocus();
        dialog->goalField()->moveCursor(QTextCursor::End);
        QTest::keyClicks(dialog->goalField(), " soon");

        // Saved past the dialog and after the last sync, so it is still waiting when the delete
        // arrives. It touches the audience, a field the test doesn't type into, and its base is
        // the current value.
        if (unpushedHere) {
            PostsCompanion base;
            base.audience = post.audience;
            PostsCompanion edit;
            edit.audience = QStringLiteral("Engineers");
            ASSERT_TRUE(await(posts->saveEdit(id, base, edit)).written);
        }
        // b deletes and pushes first, then a pulls. In both rounds the post leaves this device;
        // only a waiting change turns the delete into a conflict card.
        b.deletePost(id);
        b.sync();
        a.sync();
        ASSERT_FALSE(await(posts->getPostById(id)).has_value());
        // Queries anew on each call and by this round's post id, so the checks before and after
        // Save see the current cards of this post only.
        const auto cards = [&] {
            return await(ref().read(appDatabaseProvider)
                             ->select<SyncConflict>(Query(Where::eq(QStringLiteral("entity_id"), id))));
        };
        ASSERT_EQ(cards().size(), unpushedHere ? 1u : 0u);
        QTest::mouseClick(dialog->findChild<QPushButton*>("EditPostSave"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return finished; }));
        // The dialog reports a save only where the typing found a place, which is the card.
        EXPECT_EQ(saved, unpushedHere);
        EXPECT_EQ(messages->texts().mid(toldBefore), QStringList{unpushedHere ? repo::kEditConflictMessage : kPostDeletedElsewhereText})
            << "the user is told where the typing went";
        EXPECT_EQ(ref().read(activePostIdProvider), other) << "the scope stays on the post it held";
        if (unpushedHere) {
            // Still one card: the typing was merged into the existing one instead of adding a
            // second.
            ASSERT_EQ(cards().size(), 1u);
            EXPECT_EQ(cards()[0].localPayload["goal"], "Ship soon");
            EXPECT_EQ(cards()[0].localPayload["title"], "Notes typed");
        }
        // One more exchange gives anything Save might have left waiting the chance to travel. Only
        // after it does the post's absence on both devices and in the backend mean that it stays
        // deleted.
        a.sync();
        b.sync();
        EXPECT_FALSE(await(posts->getPostById(id)).has_value());
        EXPECT_FALSE(await(b.posts.getPostById(id)).has_value());
        EXPECT_FALSE(store.row("posts", id).has_value()) << "nothing brought the post back";
        EXPECT_EQ(await(posts->getPostById(other))->title, "Other notes");
    }
}

// Writes the edit post dialog over the main window at both window sizes to
// CORVANTA_SCREENSHOT_DIR when it is set.
TEST(EditPostDialogScreenshots, OverTheWindowAtBothSizes)
{
    const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "CORVANTA_SCREENSHOT_DIR not set";
    // Filled in by hand, without a database. The project id matches the project passed to the
    // dialog, so that its name can be shown.
    Post post;
    post.id = QStringLiteral("p");
    post.title = QStringLiteral("Why small teams ship faster");
    post.contentType = QStringLiteral("release_notes_guide");
    post.goal = QStringLiteral("Explain how the weekly release train runs itself");
    post.audience = QStringLiteral("Engineering leads");
    post.projectId = QStringLiteral("p1");
    post.status = QStringLiteral("active");
    Project launch;
    launch.id = QStringLiteral("p1");
    launch.name = QStringLiteral("Launch");
    for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
        FrameFixture f(size);
        // Lives on the heap because WA_DeleteOnClose has Qt delete it after close(); the pointer
        // must not be used after that. If a check returns early, the parent window still deletes
        // it.
        auto* dialog = new EditPostDialog(post, {launch}, &f.window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        // Exposed means only that the window is on screen; the pause gives it time to finish
        // painting.
        QTest::qWait(300);
        // Reads the screen area of the window instead of rendering one widget, so the picture has
        // the dialog lying over the window, frame included.
        const QRect area = f.window.frameGeometry();
        const QPixmap shot = f.window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        // The size goes into the name, such as edit-post-dialog-1280x800.png, so the two rounds
        // don't overwrite each other. Saving fails, and the test with it, when the directory can't
        // be written.
        EXPECT_TRUE(shot.save(
            QDir(dir).filePath(QStringLiteral("edit-post-dialog-%1x%2.png").arg(size.width()).arg(size.height()))));
        dialog->close();
    }
}
