/*
 * Drives the compose page inside the shell window against a fake backend, and checks both what the
 * page shows and what the local database holds afterwards. VariantsFrame joins the backend, the
 * window and the helpers; each test builds its own, opens a new post with openOnNewPost and then
 * clicks, types or syncs. The tests about changes made elsewhere add a SecondDevice on the same
 * backend and clock: what it changes reaches the page only after b.sync() has pushed it and
 * a.sync() has pulled it. Results arrive asynchronously, so the tests poll with waitUntil before
 * they judge the widgets.
 */
#include "compose/compose_variant_rules.h"
#include "compose/views/compose_polish_cards.h"
#include "compose/views/compose_post_scope_header.h"
#include "compose/views/compose_screen.h"
#include "compose/views/compose_variant_list.h"
#include "compose/views/variant_edit_dialog.h"
#include "config/app_providers.h"
#include "data/db/database_providers.h"
#include "data/db/tables/sync_conflicts_table.h"
#include "data/db/tables/scheduled_posts_table.h"
#include "data/network/network_providers.h"
#include "data/repos/post_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/project_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/source_repo.h"
#include "data/repos/stream_providers.h"
#include "data/repos/variant_repo.h"
#include "frame/views/kestrum_shell_screen.h"
#include "platform/date_time_pickers.h"
#include "publishing/views/assisted_publish_confirm_dialog.h"
#include "support/fake_backend.h"
#include "support/container_sync.h"
#include "support/fake_sync_store.h"
#include "support/frame_fixture.h"
#include "support/list_row_checks.h"
#include "support/platform_fakes.h"
#include "support/second_device.h"
#include "ui/components/notice_banner.h"
#include "ui/components/transient_message_overlay.h"
#include "ui/confirm_action_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace compose_variants_screen_test {

// The backend and its client exist before the frame that reads them.
struct Backend {
    FakeBackend backend;
    // Takes the backend above, so it has to stay declared after it: members are initialized in the
    // order of their declaration.
    FakeSyncStore store{backend};
    std::shared_ptr<NetworkLoggingClient> plain = std::make_shared<NetworkLoggingClient>(
        std::chrono::milliseconds(5000), std::make_shared<RecordingNetworkLog>());
    // Needs backend and plain to exist already. Its storage and preferences live in memory, so no
    // sign-in state passes from one test to the next.
    std::shared_ptr<ApiAuthSession> session = std::make_shared<ApiAuthSession>(
        backend.baseUrl(), plain, std::make_shared<MemorySecureStorage>(), std::make_shared<MemoryPreferencesStore>());
    // Of this device and of any other the test syncs with.
    std::shared_ptr<TwoDeviceClock> devicesClock = std::make_shared<TwoDeviceClock>();

    // Hands the frame's container the objects of this struct instead of the real ones. Both clock
    // providers get the same devicesClock, so ordinary and steady time cannot drift apart, and a
    // second device given that clock stamps its changes on the same time line.
    std::vector<Override> overrides()
    {
        return {appRuntimeConfigProvider.overrideWithValue(AppRuntimeConfig{}),
            apiBaseUrlProvider.overrideWithValue(backend.baseUrl()),
            httpClientProvider.overrideWithValue(std::make_shared<ApiAuthClient>(plain, session, backend.baseUrl())),
            clockProvider.overrideWithValue(std::shared_ptr<Clock>(devicesClock)),
            steadyClockProvider.overrideWithValue(std::shared_ptr<Clock>(devicesClock))};
    }
};

// Bases are built in the order they are listed, so Backend must stay first: overrides() runs while
// FrameFixture is being initialized and reads Backend's members. Destruction runs the other way
// round, so the frame is gone before the backend it talks to.
struct VariantsFrame : Backend, FrameFixture {
    VariantsFrame() : FrameFixture({1280, 900}, overrides())
    {
        // The member initializer of pickers has already run when this body starts, though it
        // stands at the end of the struct, so the plugin registered here is the object the tests
        // fill.
        plugins.add<DateTimePickers>(pickers);
        plugins.add<RatingPrompt>(std::make_shared<FakeRatingPrompt>());
    }

    // Null when the shell is not the current screen or shows another page. rows(), cell() and
    // press() use the result directly, so they need the compose page to be open, which
    // openOnNewPost establishes.
    ComposeScreen* page() const
    {
        auto* shell = current<KestrumShellScreen>();
        return shell ? qobject_cast<ComposeScreen*>(shell->pageContent()) : nullptr;
    }
    // Gives a null string while no overlay exists, so a wait for a certain message simply goes on
    // polling until the overlay appears.
    QString messageText() const
    {
        auto* overlay = window.findChild<TransientMessageOverlay*>();
        return overlay ? overlay->text() : QString();
    }
    QAbstractItemModel* rows() const { return page()->variantList()->model(); }
    // Reads the model by role and not the painted row, so it sees the rows left by the platform
    // filter, with row counted among those.
    QString cell(int row, int role) const { return rows()->index(row, 0).data(role).toString(); }
    // Clicks one of the icon buttons of a listed variant.
    void press(int row, ComposeVariantAction action)
    {
        QListView* list = page()->variantList();
        // visualRect answers in viewport coordinates, which is why the click below is sent to the
        // viewport and not to the list. The rectangle is asked for on each press, since filtering
        // and resizing move the rows.
        const QRect item = list->visualRect(rows()->index(row, 0));
        QTest::mouseClick(
            list->viewport(), Qt::LeftButton, {}, ComposeVariantDelegate::actionRect(item, action).center());
    }
    // Repeats the lookup until a T exists under the window and is visible, because a dialog opens
    // some time after the click that asks for it. A timeout records a failure without ending the
    // test, so the callers follow up with ASSERT_NE before they use the pointer.
    template <typename T>
    T* waitForChild()
    {
        T* found = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (found = window.findChild<T*>()) != nullptr && found->isVisible(); }));
        return found;
    }

    // Types at the end of the page's editor and waits until the draft holds what it shows.
    QString typeIntoEditor(ComposeScreen* page, const QString& draftId, const QString& typed)
    {
        QPlainTextEdit* editor = page->editor();
        editor->setFocus();
        // Moving to the end makes the typed text a suffix of what was there, whatever the cursor
        // position was; callers rely on that with endsWith.
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, typed);
        // Taken before the wait, so the stored draft is compared with the text as it stood right
        // after typing. The whole text is returned, not only the typed part.
        const QString shown = editor->toPlainText();
        EXPECT_TRUE(waitUntil([&] {
            // Asks the database anew on every poll, since the page stores the text on its own
            // after the keys. A missing row counts as not saved yet.
            const auto row = await(ref->read(draftRepoProvider)->getDraftById(draftId));
            return row && row->canonicalMarkdown == shown;
        }));
        return shown;
    }

    // Opens the compose page on a new post of a new project with `sources` notes of its own,
    // once its draft is loaded; nullptr when it did not open.
    ComposeScreen* openOnNewPost(int sources = 0)
    {
        const QString project = await(ref->read(projectRepoProvider)->createProject("Launch", ""));
        // The project comes first because the post is filed under its id, and the notes below are
        // tied to the post in the same way.
        const QString post =
            await(ref->read(postRepoProvider)
                      ->createPost(NewPost{.projectId = project, .title = "Notes", .contentType = "post"}));
        for (int i = 0; i < sources; ++i)
            await(ref->read(sourceRepoProvider)
                      ->createSourceItem({.type = "note",
                          .title = QStringLiteral("Interview notes %1").arg(i),
                          .userNote = QStringLiteral("We tried three tools during launch planning and got stuck "
                                                     "on tool sprawl; the workflow matters more than benchmarks."),
                          .postId = post}));
        // The selection is set before the page opens, so that the page finds this post as the
        // active one when it loads.
        setActivePostSelection(*ref, post, project);
        go("/compose?wizard=1");
        ComposeScreen* shown = page();
        // Being loaded takes both conditions: loading has ended and a draft id is present. The
        // tests dereference draftId right after this call and depend on the second one.
        if (!shown ||
            !waitUntil([&] { return !shown->controller()->state().isLoading && shown->controller()->state().draftId; }))
            return nullptr;
        return shown;
    }

    // Answers the date and time questions of the queue action from the entries a test pushes
    // beforehand.
    std::shared_ptr<ScriptedDateTimePickers> pickers = std::make_shared<ScriptedDateTimePickers>();
};

// Builds one generated text for each known platform. With the prefix "First" the entry for x reads
// "First x", and the list has as many entries as composeVariantPlatforms(), which the tests expect
// to be nine.
Json nineItems(const char* prefix)
{
    Json list = Json::array();
    for (const QString& p : composeVariantPlatforms())
        list.push_back(
            Json{{"platform", toStd(p)}, {"text", std::string(prefix) + " " + toStd(p)}, {"llm_used", true}});
    return list;
}

// One long walk in which each step starts from the state the last one left. The body of the X
// variant goes from "First x" to "Fresh x", back to "First x" by Undo, then to "Edited x", which
// is confirmed, queued and deleted. The filter set early on keeps that variant at row 0, so the
// steps can address it by that number.
TEST(ComposeVariantsScreenTest, GenerateFilterRegenerateUndoEditConfirmQueueAndDelete)
{
    VariantsFrame f;
    ComposeScreen* page = f.openOnNewPost();
    ASSERT_NE(page, nullptr);
    // Generating and regenerating post to this same path, so the answer has to be set again before
    // the second request.
    const QString variants = "/drafts/" + *page->controller()->state().draftId + "/variants";

    // Generate.
    f.backend.on("POST", variants, FakeResponse::json(200, {{"variants", nineItems("First")}}));
    page->runAction(ComposeAction::generateVariants);
    ASSERT_TRUE(waitUntil([&] { return f.rows()->rowCount() == 9; })) << "rows: " << f.rows()->rowCount();
    EXPECT_TRUE(waitUntil([&] { return f.messageText() == "Generated 9 versions with AI."; }));

    // Filter on X.
    auto* chip = page->findChild<QPushButton*>("chip_x");
    ASSERT_NE(chip, nullptr);
    chip->click();
    // The filter shortens the model itself, from nine rows to one, so row 0 is the X variant from
    // here on.
    ASSERT_TRUE(waitUntil([&] { return f.rows()->rowCount() == 1; }));
    // "First x" has seven characters, set against the 280 that X allows.
    EXPECT_EQ(f.cell(0, ComposeVariantListModel::LengthRole), "7/280");

    // Regenerate the visible one, then undo.
    f.backend.on("POST", variants,
        FakeResponse::json(
            200, {{"variants", Json::array({Json{{"platform", "x"}, {"text", "Fresh x"}, {"llm_used", true}}})}}));
    // The button is found by its visible label, so a change of that wording has to be made here as
    // well.
    QPushButton* regenerate = nullptr;
    for (auto* b : page->findChildren<QPushButton*>())
        if (b->text() == "Regenerate visible")
            regenerate = b;
    ASSERT_NE(regenerate, nullptr);
    regenerate->click();
    ASSERT_TRUE(waitUntil([&] { return f.cell(0, ComposeVariantListModel::BodyRole) == "Fresh x"; }));
    // The answer held the x entry alone, and the message counts that one. Waiting for this text
    // also makes sure that the overlay has moved on from the earlier message before its button is
    // looked at.
    ASSERT_TRUE(waitUntil([&] { return f.messageText() == "Regenerated 1 versions with AI."; }));
    // Cannot be null at this point, because messageText() has just read a text from it.
    auto* overlay = f.window.findChild<TransientMessageOverlay*>();
    ASSERT_TRUE(overlay->actionButton()->isVisible());
    EXPECT_EQ(overlay->actionButton()->text(), "Undo");
    overlay->actionButton()->click();
    // Undo is judged by the row's body as well as by the message, so a message without a restored
    // text would not pass.
    EXPECT_TRUE(waitUntil([&] { return f.cell(0, ComposeVariantListModel::BodyRole) == "First x"; }));
    EXPECT_TRUE(waitUntil([&] { return f.messageText() == "Reverted regenerated variants (1)."; }));

    // Edit through the dialog.
    f.press(0, ComposeVariantAction::edit);
    auto* edit = f.waitForChild<VariantEditDialog>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->windowTitle(), "Edit X variant");
    EXPECT_EQ(edit->field()->width(), 560);
    // The spaces around the text are there to show that saving trims it: the row has to read
    // "Edited x", and the queue entry further down carries the trimmed text too.
    edit->field()->setPlainText("  Edited x  ");
    edit->findChild<QPushButton*>("save")->click();
    EXPECT_TRUE(waitUntil([&] { return f.cell(0, ComposeVariantListModel::BodyRole) == "Edited x"; }));
    EXPECT_TRUE(waitUntil([&] { return f.messageText() == "Updated X variant"; }));

    // Confirm it posted; the backend's address shows on the item.
    f.backend.on("POST", "/publish/confirm",
        FakeResponse::json(200, {{"external_post_url", "https://x.example/9"}, {"id", "log-1"}}));
    f.press(0, ComposeVariantAction::confirmPosted);
    auto* confirm = f.waitForChild<AssistedPublishConfirmDialog>();
    ASSERT_NE(confirm, nullptr);
    // The user gives no address here, so the one in the tooltip below can only come from the
    // backend's answer.
    confirm->button("Posted without URL")->click();
    EXPECT_TRUE(waitUntil([&] { return f.messageText() == "Publish confirmed and logged"; }));
    EXPECT_TRUE(waitUntil(
        [&] { return f.cell(0, ComposeVariantListModel::PostedTooltipRole) == "Marked posted: https://x.example/9"; }));
    // One confirmation makes one request; a second one would log the same post twice.
    EXPECT_EQ(f.backend.count("POST", "/publish/confirm"), 1);

    // Queue it.
    f.pickers->dates.push_back(QDate::currentDate().addDays(2));
    f.pickers->times.push_back(QTime(10, 15));
    // Noted while the row still exists: after the delete the replacement takes its place in the
    // list, and only the id tells the two apart.
    const QString xId = f.cell(0, ComposeVariantListModel::IdRole);
    f.press(0, ComposeVariantAction::queue);
    EXPECT_TRUE(waitUntil([&] { return f.messageText() == "Queued variant"; }));
    // Reads the table itself, so the message alone does not decide that the variant was queued.
    // The entry holds its own content, which must be the edited text.
    const auto queued = await(f.ref->read(appDatabaseProvider)->select<ScheduledPost>());
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].variantId, xId);
    EXPECT_EQ(queued[0].content, "Edited x");

    // Delete it: the list brings a locally built X variant back.
    f.press(0, ComposeVariantAction::remove);
    auto* ask = f.waitForChild<ConfirmActionDialog>();
    ASSERT_NE(ask, nullptr);
    ask->confirmButton()->click();
    // Asks for an X variant with a different id. Without the id check the old row, still listed
    // until the delete has gone through, would satisfy the wait at once. The loop goes over all
    // rows because the position of the new one does not matter.
    const auto freshX = [&] {
        for (int row = 0; row < f.rows()->rowCount(); ++row)
            if (f.cell(row, ComposeVariantListModel::PlatformRole) == "x" &&
                f.cell(row, ComposeVariantListModel::IdRole) != xId)
                return true;
        return false;
    };
    EXPECT_TRUE(waitUntil(freshX));
    // The new row must not be the old one under another look: the old id has to be gone from the
    // database.
    EXPECT_FALSE(await(f.ref->read(variantRepoProvider)->getVariantById(xId)).has_value());
}

// At both window sizes the rows of the polish sources and of the variants fit beside the list's
// vertical bar, and with one platform filtered the box ends below the one item it shows
// instead of keeping the room of three.
TEST(ComposeVariantsScreenTest, RowsFitTheListAndTheBoxFollowsTheItemsShown)
{
    for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
        SCOPED_TRACE(::testing::Message() << size.width() << "x" << size.height());
        VariantsFrame f;
        // The size is set before the page opens, so the page is laid out for it from the start.
        f.resizeContent(size.width(), size.height());
        // Six notes give the sources list enough rows to be checked beside its scroll bar.
        ComposeScreen* page = f.openOnNewPost(6);
        ASSERT_NE(page, nullptr);
        QListView* sources = page->polishContextCard()->list();
        ASSERT_TRUE(waitUntil([&] { return sources->model()->rowCount() == 6; }));
        EXPECT_TRUE(rowsFitViewport(*sources));
        const QString draftId = *page->controller()->state().draftId;
        // Writing the rows straight into the table fills the list without a generate request,
        // because the list follows the table. The ids run from v0 to v8 in the order of the
        // platforms, and the long body gives the rows realistic text to fit.
        await(f.ref->read(appDatabaseProvider)->run([draftId](DbTx& tx) {
            int n = 0;
            for (const QString& platform : composeVariantPlatforms())
                tx.insert(VariantsCompanion::insert(QStringLiteral("v%1").arg(n++), draftId, platform,
                    QStringLiteral("Small teams ship faster because every decision has one owner (%1).").arg(platform)));
        }));
        ASSERT_TRUE(waitUntil([&] { return f.rows()->rowCount() == 9; }));
        QListView* list = page->variantList();
        EXPECT_TRUE(rowsFitViewport(*list));

        auto* chip = page->findChild<QPushButton*>("chip_x");
        ASSERT_NE(chip, nullptr);
        chip->click();
        ASSERT_TRUE(waitUntil([&] { return f.rows()->rowCount() == 1; }));
        // The model changes before the layout does, so the heights are measured only after the
        // frame has settled.
        FrameFixture::settle();
        const int row = list->visualRect(f.rows()->index(0, 0)).height();
        // Together the two checks leave a margin of two pixels. For a row 150 high, a viewport of
        // 150 to 152 passes, 149 would cut the row and 153 would leave a strip below it.
        EXPECT_GE(list->viewport()->height(), row) << "the item shows whole";
        EXPECT_LE(list->viewport()->height() - row, 2) << "no empty panel below it";
    }
}

// "Queued variant" stays until its reader ends it: at the small size it lies over none of the
// queued row's actions while it is up (each takes a click), and it offers its close control,
// which puts it away, after which every action still takes a click.
TEST(ComposeVariantsScreenTest, TheQueuedVariantNoticeLeavesTheRowsActionsClickableAndCloses)
{
    VariantsFrame f;
    f.resizeContent(800, 600);
    ComposeScreen* page = f.openOnNewPost();
    ASSERT_NE(page, nullptr);
    const QString draftId = *page->controller()->state().draftId;
    await(f.ref->read(appDatabaseProvider)->run([draftId](DbTx& tx) {
        int n = 0;
        for (const QString& platform : composeVariantPlatforms())
            tx.insert(VariantsCompanion::insert(QStringLiteral("v%1").arg(n++), draftId, platform,
                QStringLiteral("Small teams ship faster because every decision has one owner (%1).").arg(platform)));
    }));
    ASSERT_TRUE(waitUntil([&] { return f.rows()->rowCount() == 9; }));
    auto* chip = page->findChild<QPushButton*>("chip_x");
    ASSERT_NE(chip, nullptr);
    chip->click();
    ASSERT_TRUE(waitUntil([&] { return f.rows()->rowCount() == 1; }));
    QListView* list = page->variantList();
    // Walks up from the list and scrolls each scroll area on the way until the list is in sight.
    // The checks below work on what is visible, so a row scrolled away would fail them even with
    // nothing lying over it.
    for (QWidget* up = list->parentWidget(); up; up = up->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(up))
            scroll->ensureWidgetVisible(list);
    FrameFixture::settle();

    f.pickers->dates.push_back(QDate::currentDate().addDays(2));
    f.pickers->times.push_back(QTime(10, 15));
    f.press(0, ComposeVariantAction::queue);
    ASSERT_TRUE(waitUntil([&] { return f.messageText() == "Queued variant"; }));
    // The notice has to have taken its final place before anything is tested against it.
    FrameFixture::settle();
    auto* overlay = f.window.findChild<TransientMessageOverlay*>();
    ASSERT_TRUE(overlay->isVisible());

    // Every action of the row is in sight and takes the click itself (the notice is not over it).
    const auto actionsClickable = [&](const char* when) {
        SCOPED_TRACE(when);
        // Worked out again on each call, since closing the notice may change the layout between
        // the two.
        const QRect item = list->visualRect(f.rows()->index(0, 0));
        // The bounding box shows whether a button is clipped or scrolled away. A widget lying over
        // the middle of the list can leave that box unchanged, so childAt below looks for covers
        // separately.
        const QRect shown = list->viewport()->visibleRegion().boundingRect();
        for (const ComposeVariantAction action : {ComposeVariantAction::copy, ComposeVariantAction::openComposer,
                 ComposeVariantAction::confirmPosted, ComposeVariantAction::queue, ComposeVariantAction::edit,
                 ComposeVariantAction::remove, ComposeVariantAction::polish, ComposeVariantAction::humanize}) {
            const QPoint at = ComposeVariantDelegate::actionRect(item, action).center();
            EXPECT_TRUE(shown.contains(at)) << "action " << int(action) << " out of sight";
            // childAt names the child on top at that point and expects window coordinates, hence
            // mapTo. If the notice lay there, it or one of its parts would be returned in place of
            // the viewport.
            EXPECT_EQ(f.window.childAt(list->viewport()->mapTo(&f.window, at)), list->viewport())
                << "action " << int(action) << " covered";
        }
    };
    actionsClickable("while the notice is up");
    // Pictures are taken only when the variable names a directory; an ordinary run skips this
    // block and loses none of the behaviour checks.
    if (const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR"); !dir.isEmpty()) {
        EXPECT_TRUE(f.window.grab().save(QDir(dir).filePath(QStringLiteral("queued-variant-up-800x600.png"))));
    }
    ASSERT_TRUE(overlay->closeButton()->isVisible()) << "no way to put it away but \"Open queue\"";
    QTest::mouseClick(overlay->closeButton(), Qt::LeftButton);
    FrameFixture::settle();
    EXPECT_FALSE(overlay->isVisible());
    // The notice also offers an action that leads to the queue, so the unchanged location proves
    // that closing did not trigger it.
    EXPECT_EQ(f.router().location(), "/compose?wizard=1") << "closing it opened the queue";
    actionsClickable("once it is closed");
    if (const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR"); !dir.isEmpty()) {
        EXPECT_TRUE(f.window.grab().save(QDir(dir).filePath(QStringLiteral("queued-variant-closed-800x600.png"))));
    }
}

// The open draft is deleted on another device while its editor has the cursor: the page says
// so above its sections and at the editor, the editor keeps the focus and takes no key, and
// what it showed stays; no other draft takes the keys.
TEST(ComposeVariantsScreenTest, TheEditorOfADraftDeletedElsewhereSaysSoAndTakesNoKey)
{
    VariantsFrame f;
    ComposeScreen* page = f.openOnNewPost();
    ASSERT_NE(page, nullptr);
    const QString draftId = *page->controller()->state().draftId;
    // a syncs the database of the page under test, b is a device with repositories of its own.
    // They meet only in the fake backend.
    ContainerSync a(f.backend, *f.ref, std::make_shared<MemoryPreferencesStore>(), f.devicesClock);
    SecondDevice b(f.backend, f.devicesClock);
    QPlainTextEdit* editor = page->editor();
    const QString shown = f.typeIntoEditor(page, draftId, " typed");
    // This first round carries the typed draft to b. Without it b would have no row to delete.
    a.sync();
    b.sync();
    await(b.drafts.deleteDraftById(draftId));
    // The order matters: b has to push the delete before a can pull it.
    b.sync();
    a.sync();

    ASSERT_TRUE(waitUntil([&] { return page->notice()->isVisible(); })) << "the page says so";
    EXPECT_EQ(page->notice()->textLabel()->text(), kComposeDraftDeletedText);
    EXPECT_TRUE(page->editorHoldLine()->isVisible());
    EXPECT_EQ(page->editorHoldLine()->text(), kComposeDraftDeletedText);
    // The editor is read-only and not disabled, because Qt takes the focus away from a disabled
    // widget and the next check wants it kept.
    EXPECT_TRUE(editor->isReadOnly());
    EXPECT_EQ(QApplication::focusWidget(), editor) << "the focus stays where it was";
    QTest::keyClicks(editor, " stray");
    EXPECT_EQ(editor->toPlainText(), shown);
    // The controller keeps its own copy of the text, which is what a save would use, so it is
    // checked beside the widget.
    EXPECT_EQ(page->controller()->state().editorText, shown);
    EXPECT_EQ(page->controller()->state().draftId, draftId);

    if (const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR"); !dir.isEmpty()) {
        for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
            f.window.resize(size);
            FrameFixture::settle();
            QTest::qWait(200);
            page->findChild<QScrollArea*>()->ensureWidgetVisible(editor);
            QTest::qWait(100);
            EXPECT_TRUE(f.window.grab().save(QDir(dir).filePath(
                QStringLiteral("compose-draft-deleted-elsewhere-%1x%2.png").arg(size.width()).arg(size.height()))));
        }
    }
    // Dropped before leaving, since the page need not outlive the navigation. Leaving first also
    // lets the checks below cover whatever is written as the page goes.
    page = nullptr;
    f.go("/");
    FrameFixture::settle();
    // Looks through every draft and not just the open one, because stray keys could also have
    // ended up in another row.
    for (const Draft& row : await(f.ref->read(appDatabaseProvider)->select<Draft>()))
        EXPECT_FALSE(row.canonicalMarkdown.contains("stray")) << row.id.toStdString();
    // Neither the keys nor leaving the page may have written the deleted draft back.
    EXPECT_FALSE(await(f.ref->read(draftRepoProvider)->getDraftById(draftId)).has_value());
}

// The open draft's post is deleted on another device while the editor has the cursor, and the
// project holds another post: the page stays on its draft and says so above its sections with a
// way on; its fields take no key, its scope card shows the other post, and only the way on
// loads that post's draft.
TEST(ComposeVariantsScreenTest, APostDeletedElsewhereKeepsThePageOnItsDraftUntilTheWayOn)
{
    VariantsFrame f;
    ComposeScreen* page = f.openOnNewPost();
    ASSERT_NE(page, nullptr);
    const QString draftId = *page->controller()->state().draftId;
    const QString postId = page->controller()->activePost()->id;
    const QString projectId = *page->controller()->activePost()->projectId;
    // The second post belongs to the same project, so the selection has somewhere to go when the
    // first one disappears.
    const QString other = await(f.ref->read(postRepoProvider)
                                    ->createPost(NewPost{.projectId = projectId, .title = "Other post", .contentType = "post"}));
    const QString otherDraft =
        await(f.ref->read(draftRepoProvider)->createDraft("Other draft text", QStringLiteral("post"), other));
    ContainerSync a(f.backend, *f.ref, std::make_shared<MemoryPreferencesStore>(), f.devicesClock);
    SecondDevice b(f.backend, f.devicesClock);
    a.sync();
    b.sync();
    QPlainTextEdit* editor = page->editor();
    // Typed after the first exchange, so this device holds draft text it has not pushed when the
    // delete arrives.
    const QString shown = f.typeIntoEditor(page, draftId, " typed");
    b.deletePost(postId);
    b.sync();
    a.sync();

    ASSERT_TRUE(waitUntil([&] { return page->notice()->isVisible(); })) << "the page says so";
    EXPECT_EQ(page->notice()->textLabel()->text(), kComposePostDeletedText);
    ASSERT_TRUE(page->notice()->actionButton()->isVisible());
    EXPECT_EQ(page->notice()->actionButton()->text(), QStringLiteral("Show the selected post"));
    FrameFixture::settle();
    QTest::qWait(100);
    // Two states part here on purpose: the selection moves to the other post while the controller
    // keeps the deleted post's draft. They meet again only through the notice's button.
    EXPECT_EQ(f.ref->read(activePostIdProvider), other) << "the scope card shows the other post";
    EXPECT_EQ(page->controller()->state().draftId, draftId) << "the page stays on its draft";
    // Unlike the editor of a deleted draft, which stays read-only with the focus, these fields are
    // disabled and so give the focus up.
    EXPECT_FALSE(editor->isEnabled());
    EXPECT_FALSE(page->instructionField()->isEnabled());
    EXPECT_TRUE(page->section(ComposeSection::postScopeHeader)->isEnabled()) << "another post can be picked";
    // May be null when nothing has the focus. The keys then go to the window itself, because
    // keyClicks needs a widget to send them to.
    QWidget* focused = QApplication::focusWidget();
    EXPECT_EQ(qobject_cast<QPlainTextEdit*>(focused), nullptr) << "the focus is in no field";
    QTest::keyClicks(focused ? focused : static_cast<QWidget*>(&f.window), " stray");
    EXPECT_EQ(editor->toPlainText(), shown);

    if (const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR"); !dir.isEmpty()) {
        for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
            f.window.resize(size);
            FrameFixture::settle();
            QTest::qWait(200);
            EXPECT_TRUE(f.window.grab().save(QDir(dir).filePath(
                QStringLiteral("compose-post-deleted-elsewhere-%1x%2.png").arg(size.width()).arg(size.height()))));
        }
    }

    QTest::mouseClick(page->notice()->actionButton(), Qt::LeftButton);
    // Waits for the draft id and for the end of loading, since the editor's text is compared right
    // after.
    ASSERT_TRUE(waitUntil([&] {
        return !page->controller()->state().isLoading && page->controller()->state().draftId == otherDraft;
    }));
    EXPECT_FALSE(page->notice()->isVisible());
    // The pointer from before is still good: the page loads the other draft into the same editor
    // instead of being rebuilt.
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("Other draft text"));
    EXPECT_TRUE(editor->isEnabled());
    page = nullptr;
    f.go("/");
    FrameFixture::settle();
    for (const Draft& row : await(f.ref->read(appDatabaseProvider)->select<Draft>()))
        EXPECT_FALSE(row.canonicalMarkdown.contains("stray")) << row.id.toStdString();
    // The other draft must come through untouched, by the typed text as well as by the stray keys.
    EXPECT_EQ(await(f.ref->read(draftRepoProvider)->getDraftById(otherDraft))->canonicalMarkdown, "Other draft text");
}

// The open draft's post is deleted on another device, then comes back: "Keep mine" on the card
// of this device's unpushed title brings it back here, or another device keeps its own copy and
// this one pulls it. The page, which stayed on the post, takes typing again into its own draft.
TEST(ComposeVariantsScreenTest, APostDeletedElsewhereThatComesBackMakesThePageLiveAgain)
{
    // Each way back gets a fresh frame and a fresh pair of devices, and the trace says which one
    // failed.
    for (const bool keptHere : {true, false}) {
        SCOPED_TRACE(keptHere ? "Keep mine on this device" : "brought back by another device");
        VariantsFrame f;
        ComposeScreen* page = f.openOnNewPost();
        ASSERT_NE(page, nullptr);
        const QString draftId = *page->controller()->state().draftId;
        const QString postId = page->controller()->activePost()->id;
        ContainerSync a(f.backend, *f.ref, std::make_shared<MemoryPreferencesStore>(), f.devicesClock);
        SecondDevice b(f.backend, f.devicesClock);
        a.sync();
        b.sync();
        // A copy of the backend's row from before the delete; the second case puts it back later.
        const Json stored = *f.store.row("posts", postId);
        // The title b must show at the end: "Notes" when the stored row returns, the new one when
        // this device's rename wins.
        QString title = QStringLiteral("Notes");
        if (keptHere) {
            // Renamed here (as the Edit post dialog stores a title), not pushed yet.
            PostsCompanion base;
            base.title = title;
            PostsCompanion renamed;
            // Sets the expected title along with the edit, so the last check of the loop fits both
            // cases.
            renamed.title = title = QStringLiteral("Notes, renamed here");
            ASSERT_TRUE(await(f.ref->read(postRepoProvider)->saveEdit(postId, base, renamed)).written);
        }
        // In the first case the delete runs into the unpushed rename and leaves a conflict card.
        // In the second nothing is waiting here, so the post just goes.
        b.deletePost(postId);
        b.sync();
        a.sync();
        ASSERT_TRUE(waitUntil([&] { return page->notice()->isVisible(); })) << "the page says so";
        ASSERT_FALSE(page->editor()->isEnabled());

        if (keptHere) {
            const auto cards = await(f.ref->read(appDatabaseProvider)->select<SyncConflict>());
            ASSERT_EQ(cards.size(), 1u);
            await(a.service->resolveConflictUseLocal(cards[0].id));
        } else {
            Json back = stored;
            // The row returns with the present time of the shared clock, like a fresh write by
            // another device, and not with the stamp it had before the delete.
            back["updated_at"] = toStd(f.devicesClock->now().toIsoUtc());
            f.store.putRow("posts", back);
            a.sync();
        }
        // Makes sure that the post itself is back, so the vanished notice below is not mistaken
        // for a mere change of display.
        ASSERT_TRUE(await(f.ref->read(postRepoProvider)->getPostById(postId)).has_value());
        ASSERT_TRUE(waitUntil([&] { return !page->notice()->isVisible(); })) << "the page is live again";
        EXPECT_EQ(page->controller()->state().draftId, draftId);
        EXPECT_TRUE(page->editor()->isEnabled());
        EXPECT_TRUE(page->instructionField()->isEnabled());
        const QString shown = f.typeIntoEditor(page, draftId, " typed after");
        EXPECT_TRUE(shown.endsWith(" typed after"));
        a.sync();
        b.sync();
        // b deleted the post itself, so finding the post and the new draft text there shows that
        // both travelled through the backend.
        const auto onB = await(b.drafts.getDraftById(draftId));
        ASSERT_TRUE(onB.has_value());
        EXPECT_EQ(onB->canonicalMarkdown, shown);
        EXPECT_EQ(await(b.posts.getPostById(postId))->title, title);
    }
}

// Another device deletes the post while this one's instruction typed for it is not pushed yet:
// the page says the post is gone; "Keep mine" on that card brings the post back, and the page
// lives again on its draft, showing the kept instruction, the scope card showing the post, and
// its typing reaches that draft only.
TEST(ComposeVariantsScreenTest, KeepMineBringsTheDeletedPostBackToLifeOnThePage)
{
    VariantsFrame f;
    ComposeScreen* page = f.openOnNewPost();
    ASSERT_NE(page, nullptr);
    const QString draftId = *page->controller()->state().draftId;
    const QString postId = page->controller()->activePost()->id;
    const QString projectId = *page->controller()->activePost()->projectId;
    auto posts = f.ref->read(postRepoProvider);
    auto drafts = f.ref->read(draftRepoProvider);
    // Gives the selection a post to fall back on, with a draft whose text must stay as it is
    // through all that follows.
    const QString other =
        await(posts->createPost(NewPost{.projectId = projectId, .title = "Other post", .contentType = "post"}));
    const QString otherDraft = await(drafts->createDraft("Other draft text", QStringLiteral("post"), other));
    ContainerSync a(f.backend, *f.ref, std::make_shared<MemoryPreferencesStore>(), f.devicesClock);
    SecondDevice b(f.backend, f.devicesClock);
    a.sync();
    b.sync();
    QPlainTextEdit* instruction = page->instructionField();
    instruction->setFocus();
    // With everything selected, the typed text replaces any instruction already in the field, so
    // the stored value can be compared exactly.
    instruction->selectAll();
    QTest::keyClicks(instruction, "Keep it short");
    // The instruction is stored on the post and not on the draft. Saved after the sync and not
    // pushed, it is the local change that the delete will collide with.
    ASSERT_TRUE(waitUntil([&] { return await(posts->getPostById(postId))->polishInstruction == "Keep it short"; }));

    b.deletePost(postId);
    b.sync();
    a.sync();
    ASSERT_TRUE(waitUntil([&] { return page->notice()->isVisible(); })) << "the page says the post is gone";
    // section() returns a more general type, and the post picker used below is reached through the
    // header's own class.
    auto* scope = qobject_cast<ComposePostScopeHeader*>(page->section(ComposeSection::postScopeHeader));
    ASSERT_NE(scope, nullptr);
    // The selection has to leave the post first; otherwise finding it there again at the end would
    // prove nothing.
    ASSERT_TRUE(waitUntil([&] { return f.ref->read(activePostIdProvider) == other; }))
        << "the scope card settles on the other post";
    // A card without resolved_at is still open, so only those are counted.
    const auto cards = await(
        f.ref->read(appDatabaseProvider)->select<SyncConflict>(Query(Where::isNull(QStringLiteral("resolved_at")))));
    ASSERT_EQ(cards.size(), 1u);

    await(a.service->resolveConflictUseLocal(cards[0].id));
    ASSERT_TRUE(waitUntil([&] { return !page->notice()->isVisible(); })) << "the banner goes";
    const ComposeScreenState& state = page->controller()->state();
    EXPECT_FALSE(state.postDeleted);
    EXPECT_EQ(state.draftId, draftId) << "the page stays on its draft";
    EXPECT_EQ(page->controller()->activePost()->id, postId);
    EXPECT_EQ(instruction->toPlainText(), "Keep it short");
    EXPECT_TRUE(instruction->isEnabled());
    QPlainTextEdit* editor = page->editor();
    EXPECT_TRUE(editor->isEnabled()) << "the editor takes typing again";
    // Both the selection and the picker on screen have to agree. The picker is tested for null
    // first, so the wait goes on while there is none.
    ASSERT_TRUE(waitUntil([&] {
        return f.ref->read(activePostIdProvider) == postId && scope->postPicker() &&
            scope->postPicker()->currentData().toString() == postId;
    })) << "the scope card shows the post the page is on";
    if (const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR"); !dir.isEmpty()) {
        for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
            f.window.resize(size);
            FrameFixture::settle();
            QTest::qWait(200);
            EXPECT_TRUE(f.window.grab().save(QDir(dir).filePath(
                QStringLiteral("compose-post-back-by-keep-mine-%1x%2.png").arg(size.width()).arg(size.height()))));
        }
    }
    const QString typed = f.typeIntoEditor(page, draftId, " typed after");
    EXPECT_TRUE(typed.endsWith(" typed after"));
    a.sync();
    b.sync();
    EXPECT_EQ(await(b.drafts.getDraftById(draftId))->canonicalMarkdown, typed);
    EXPECT_EQ(await(b.posts.getPostById(postId))->polishInstruction, "Keep it short");
    // The selection rested on the other post for a while, so its draft is checked on both devices,
    // and below its instruction too: none of the typing may have slipped into them.
    EXPECT_EQ(await(drafts->getDraftById(otherDraft))->canonicalMarkdown, "Other draft text");
    EXPECT_EQ(await(b.drafts.getDraftById(otherDraft))->canonicalMarkdown, "Other draft text");
    EXPECT_EQ(await(posts->getPostById(other))->polishInstruction, std::nullopt);
}

// While the page says its post was deleted, the user moves the scope to another project (one
// with no post yet). The post coming back ("Keep mine") leaves the scope where the user put it,
// and the page follows that choice.
TEST(ComposeVariantsScreenTest, APostComingBackLeavesTheProjectTheUserPickedSinceItsDelete)
{
    VariantsFrame f;
    ComposeScreen* page = f.openOnNewPost();
    ASSERT_NE(page, nullptr);
    const QString postId = page->controller()->activePost()->id;
    auto posts = f.ref->read(postRepoProvider);
    ContainerSync a(f.backend, *f.ref, std::make_shared<MemoryPreferencesStore>(), f.devicesClock);
    SecondDevice b(f.backend, f.devicesClock);
    a.sync();
    b.sync();
    PostsCompanion base;
    base.title = page->controller()->activePost()->title;
    PostsCompanion renamed;
    renamed.title = QStringLiteral("Renamed here");
    // An unpushed rename again, so that the delete leaves a card on which "Keep mine" can be
    // chosen.
    ASSERT_TRUE(await(posts->saveEdit(postId, base, renamed)).written);
    b.deletePost(postId);
    b.sync();
    a.sync();
    ASSERT_TRUE(waitUntil([&] { return page->notice()->isVisible(); })) << "the page says the post is gone";
    // Lets the selection finish its own move after the delete, so that the pick below is the
    // latest change.
    FrameFixture::settle();

    const QString picked = await(f.ref->read(projectRepoProvider)->createProject("Picked", ""));
    // A user could pick the project only once it is listed, so the test waits for that too. While
    // the stream has no value yet, valueOr gives an empty list and the search fails.
    ASSERT_TRUE(waitUntil([&] {
        const std::vector<Project> listed = f.ref->read(projectsStreamProvider).valueOr({});
        return std::any_of(listed.begin(), listed.end(), [&](const Project& p) { return p.id == picked; });
    }));
    // No post is passed, because the new project has none.
    setActiveProjectSelection(*f.ref, picked, std::nullopt, false);
    FrameFixture::settle();
    ASSERT_EQ(f.ref->read(activeProjectIdProvider), picked);

    const auto cards = await(
        f.ref->read(appDatabaseProvider)->select<SyncConflict>(Query(Where::isNull(QStringLiteral("resolved_at")))));
    ASSERT_EQ(cards.size(), 1u);
    await(a.service->resolveConflictUseLocal(cards[0].id));
    // Without the post really being back, an unmoved selection would say nothing.
    ASSERT_TRUE(await(posts->getPostById(postId)).has_value());
    FrameFixture::settle();
    // Nothing is expected to change, so there is no state to poll for; a fixed wait gives a wrong
    // switch the time to happen.
    QTest::qWait(200);
    EXPECT_EQ(f.ref->read(activeProjectIdProvider), picked) << "the scope stays on the project picked";
    EXPECT_NE(f.ref->read(activePostIdProvider), std::optional<QString>(postId));
    ASSERT_TRUE(waitUntil([&] { return !page->notice()->isVisible(); })) << "the page follows the pick";
    // The picked project has no post, so a page that follows the choice has none either.
    EXPECT_FALSE(page->controller()->activePost().has_value());
}

// Another device changes a variant while its edit dialog is open here: the untouched field
// shows the pulled text and a save goes over it; a field with typing keeps it, and its save
// keeps the other text as a conflict.
TEST(ComposeVariantsScreenTest, TheEditDialogFollowsAVariantPulledWhileItIsOpen)
{
    VariantsFrame f;
    ComposeScreen* page = f.openOnNewPost();
    ASSERT_NE(page, nullptr);
    ContainerSync a(f.backend, *f.ref, std::make_shared<MemoryPreferencesStore>(), f.devicesClock);
    SecondDevice b(f.backend, f.devicesClock);
    auto variants = f.ref->read(variantRepoProvider);
    const QString id = await(variants->createVariant("shown", *page->controller()->state().draftId, "x"));
    // The list may show variants other than the one created here, so its place is looked up by id.
    // The number is used again by every press below.
    int row = -1;
    ASSERT_TRUE(waitUntil([&] {
        for (int i = 0; i < f.rows()->rowCount(); ++i)
            if (f.cell(i, ComposeVariantListModel::IdRole) == id)
                row = i;
        return row >= 0;
    }));
    a.sync();
    b.sync();
    // Queries afresh on each call, so it can be asked after each of the two saves.
    const auto openConflicts = [&] {
        return await(
            f.ref->read(appDatabaseProvider)->select<SyncConflict>(Query(Where::isNull(QStringLiteral("resolved_at")))));
    };

    f.press(row, ComposeVariantAction::edit);
    auto* dialog = f.waitForChild<VariantEditDialog>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->field()->toPlainText(), "shown");
    // The text comes first and the id second.
    await(b.variants.updateVariantBody("theirs", id));
    b.sync();
    a.sync();
    // The dialog has to follow the row while it is open; that way the save below starts from
    // "theirs" and not from "shown".
    EXPECT_TRUE(waitUntil([&] { return dialog->field()->toPlainText() == "theirs"; }));
    dialog->field()->setPlainText("theirs, edited");
    dialog->findChild<QPushButton*>("save")->click();
    EXPECT_TRUE(waitUntil([&] { return await(variants->getVariantById(id))->body == "theirs, edited"; }));
    EXPECT_TRUE(waitUntil([&] { return f.messageText() == "Updated X variant"; }));
    EXPECT_TRUE(openConflicts().empty()) << "the text it showed was the row's: no conflict";

    f.press(row, ComposeVariantAction::edit);
    // The second opening is looked up anew, as the first dialog was closed by its save.
    dialog = f.waitForChild<VariantEditDialog>();
    ASSERT_NE(dialog, nullptr);
    // From here on the field differs from the row, which is what makes the dialog keep it when the
    // next pull comes.
    dialog->field()->setPlainText("mine");
    // Carries "theirs, edited" to b, so that b's next change is made on top of it.
    a.sync();
    b.sync();
    await(b.variants.updateVariantBody("theirs again", id));
    b.sync();
    a.sync();
    // Waits until the pulled text is in the list. Only then does an unchanged field show that the
    // dialog kept the typing, and not just that the pull was late.
    ASSERT_TRUE(waitUntil([&] { return f.cell(row, ComposeVariantListModel::BodyRole) == "theirs again"; }));
    EXPECT_EQ(dialog->field()->toPlainText(), "mine") << "typing is never replaced";
    dialog->findChild<QPushButton*>("save")->click();
    EXPECT_TRUE(waitUntil([&] { return await(variants->getVariantById(id))->body == "mine"; }));
    // The version the save replaced is kept. B replaced the text pushed from here seconds after
    // it arrived, which stamps cannot tell from an edit made without it: that is kept too.
    const auto open = openConflicts();
    // One card comes from the save that went over the pulled text; a second one depends on how the
    // stamps fall, so either count passes.
    ASSERT_GE(open.size(), 1u);
    ASSERT_LE(open.size(), 2u);
    // Whichever cards exist, the text they keep has to be the one that lost to "mine".
    for (const SyncConflict& conflict : open)
        EXPECT_EQ(conflict.remotePayload["text"], "theirs again");
}

} // namespace
