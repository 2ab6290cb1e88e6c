/*
 * Drives the sources page through its widgets inside a full window frame: the tests click, type
 * and press, then read back the list model, the dialogs and the recorded messages. The fixture
 * replaces the message host with a recorder and the HTTP client with one that logs to a recorder,
 * while a fake backend serves the page that a saved link points to. Loading, saving and fetching
 * finish later, so a step waits for the state it needs before the next one reads it. Dialogs are
 * looked up as visible children of the window, by type, so a test closes one before it goes on
 * with the page beneath.
 */
#include "support/fake_backend.h"
#include "support/frame_fixture.h"
#include "support/layout_settles.h"
#include "support/list_row_checks.h"
#include "support/recording_hosts.h"
#include "support/recording_network_log.h"

#include "core/transient_message_host.h"
#include "data/network/network_logging_client.h"
#include "data/network/network_providers.h"
#include "data/repos/post_repo.h"
#include "data/repos/project_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/source_repo.h"
#include "sources/source_link_preview_controller.h"
#include "sources/source_type_rules.h"
#include "sources/sources_screen_controller.h"
#include "sources/views/source_create_dialog.h"
#include "sources/views/source_link_content_dialog.h"
#include "sources/views/source_list_model.h"
#include "sources/views/source_row_menu_sheet.h"
#include "sources/views/source_scope_dialog.h"
#include "sources/views/source_scope_section_widget.h"
#include "sources/views/source_text_details_dialog.h"
#include "sources/views/sources_screen_v2.h"
#include "ui/async_view.h"
#include "ui/components/empty_state.h"
#include "ui/confirm_action_dialog.h"
#include "ui/dialog_message_line.h"
#include "ui/dialog_fit.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// The main window with the frame on a real database file, the link fetches going to a
// loopback peer and the messages recorded.
class SourcesScreenTest : public ::testing::Test {
protected:
    FakeBackend backend;
    // Shared with the provider override in SetUp, so the tests read the same object that the page
    // posts its messages to.
    std::shared_ptr<RecordingMessageHost> messages = std::make_shared<RecordingMessageHost>();
    std::unique_ptr<FrameFixture> frame;

    void SetUp() override
    {
        auto client = std::make_shared<NetworkLoggingClient>(
            std::chrono::seconds(60), std::make_shared<RecordingNetworkLog>());
        // The cast gives the override a pointer to the interface instead of to the recorder. Both
        // overrides go in with the constructor, so they hold before any page is opened.
        frame = std::make_unique<FrameFixture>(QSize{1100, 820},
            std::vector<Override>{
                messageHostProvider.overrideWithValue(std::static_pointer_cast<TransientMessageHost>(messages)),
                rawHttpClientProvider.overrideWithValue(client),
            });
    }
    // The window and what it still owns go first, while the backend and the message recorder they
    // may use are alive.
    void TearDown() override { frame.reset(); }

    // Returns once the first load has ended, which may be with rows, with the empty state or with
    // an error. A test that needs a certain number of rows still waits for it. The checks are
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    SourcesScreenV2* openPage()
    {
        frame->go(QStringLiteral("/sources"));
        auto* page = frame->window.findChild<SourcesScreenV2*>();
        EXPECT_NE(page, nullptr);
        EXPECT_TRUE(waitUntil([page] { return page->body()->state() != AsyncView::State::loading; }));
        return page;
    }

    // Polls the window's children until one of this type is visible, so a dialog that is built but
    // not yet shown, or already closed, is passed over. With several visible the last one found is
    // returned. On a timeout the failure is recorded and the result is null.
    template <typename Dialog>
    Dialog* waitForDialog()
    {
        Dialog* found = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            for (Dialog* d : frame->window.findChildren<Dialog*>())
                if (d->isVisible())
                    found = d;
            return found != nullptr;
        }));
        return found;
    }

    // The recorder's texts are searched as a whole and must match exactly. A message posted
    // earlier in the same test also satisfies this, so it cannot tell a second posting from the
    // first.
    bool waitForMessage(const QString& text)
    {
        return waitUntil([&] { return messages->texts().contains(text); });
    }

    static void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    // Setting the index in code does not emit activated, which Qt keeps for a choice made by the
    // user, so it is emitted here for handlers that listen to it. The ASSERT leaves only this
    // helper when the value is not in the box; the calling test runs on.
    static void choose(QComboBox* box, const QVariant& value)
    {
        const int index = box->findData(value);
        ASSERT_GE(index, 0) << value.toString().toStdString();
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    static QStringList titles(SourcesScreenV2* page)
    {
        QStringList out;
        for (int i = 0; i < page->model()->rowCount(); ++i)
            out << page->model()->index(i).data(SourceListModel::TitleRole).toString();
        return out;
    }
};

TEST_F(SourcesScreenTest, AddSearchFilterPreviewAssignAndDeleteASource)
{
    // The markup feeds the later checks: the title element becomes the preview's heading and the
    // paragraph its text, which then turns up on the clipboard and in the row's subtitle.
    backend.on(QStringLiteral("GET"), QStringLiteral("/article"),
        FakeResponse::text(200, QByteArray("<title>Shipping notes</title><body><p>We ship weekly.</p></body>"),
            QStringLiteral("text/html; charset=utf-8")));
    // The project and its post must exist before the scope dialog is opened, since that step
    // expects to find both in its boxes.
    const QString projectId =
        await(frame->ref->read(projectRepoProvider)->createProject(QStringLiteral("Launch"), QString()));
    await(frame->ref->read(postRepoProvider)->createPost({.projectId = projectId, .title = QStringLiteral("Teaser")}));

    SourcesScreenV2* page = openPage();
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->body()->shownEmptyState(), nullptr);
    EXPECT_EQ(page->body()->shownEmptyState()->message(),
        QStringLiteral("No sources yet.\nTap \"Add source\" to capture material."));

    // Add: a missing link is refused with everything kept, then saved.
    click(page->addButton());
    auto* create = waitForDialog<SourceCreateDialog>();
    ASSERT_NE(create, nullptr);
    choose(create->typeBox(), QStringLiteral("url"));
    // isVisibleTo asks whether the field would show together with the dialog, so the answer turns
    // on the chosen type and not on whether the window is on screen.
    EXPECT_TRUE(create->linkField()->isVisibleTo(create));
    EXPECT_EQ(create->linkLabel()->text(), QStringLiteral("Source URL"));
    create->titleField()->setText(QStringLiteral("Weekly shipping"));
    create->tagsField()->setText(QStringLiteral("ops, ship"));
    click(create->saveButton());
    EXPECT_TRUE(create->messageLine()->isVisible());
    EXPECT_EQ(create->messageLine()->text(), QStringLiteral("Source URL is required"));
    EXPECT_TRUE(create->isVisible());
    EXPECT_EQ(create->titleField()->text(), QStringLiteral("Weekly shipping"));
    create->linkField()->setText(backend.url(QStringLiteral("/article")).toString());
    click(create->saveButton());
    EXPECT_TRUE(waitForMessage(QStringLiteral("Source saved.")));
    // The whole list is compared, so a second row from the refused first save would fail here too.
    ASSERT_TRUE(waitUntil([&] { return titles(page) == QStringList{QStringLiteral("Weekly shipping")}; }));

    // Search and chips.
    QTest::keyClicks(page->searchField(), QStringLiteral("zz "));
    ASSERT_TRUE(waitUntil([&] { return page->body()->state() == AsyncView::State::empty; }));
    // The trailing space stays in the message, as the search text is quoted just as it was typed.
    EXPECT_EQ(page->body()->shownEmptyState()->message(), QStringLiteral("No sources match \"zz \"."));
    page->searchField()->clear();
    ASSERT_TRUE(waitUntil([&] { return page->body()->state() == AsyncView::State::data; }));
    click(page->chips()[2]); // Links: the stored type is "url"
    ASSERT_TRUE(waitUntil([&] { return page->body()->state() == AsyncView::State::empty; }));
    click(page->chips()[0]);
    ASSERT_TRUE(waitUntil([&] { return page->body()->state() == AsyncView::State::data; }));

    // Preview: fetched from the peer.
    page->activateRow(0);
    auto* preview = waitForDialog<SourceLinkContentDialog>();
    ASSERT_NE(preview, nullptr);
    // Both conditions are needed: the stamp has to be shown and the controller must have stopped
    // loading, or the title and text below could be read in the middle of a fetch.
    ASSERT_TRUE(
        waitUntil([&] { return preview->stampChip()->isVisibleTo(preview) && !preview->controller()->isLoading(); }));
    EXPECT_TRUE(preview->stampChip()->text().startsWith(QStringLiteral("fetched ")));
    // The heading comes from the fetched page, not from the title "Weekly shipping" typed for the
    // source.
    EXPECT_EQ(preview->titleLabel()->text(), QStringLiteral("Shipping notes"));
    EXPECT_EQ(preview->contentPane()->toPlainText(), QStringLiteral("We ship weekly."));
    click(preview->copyButton());
    EXPECT_EQ(requirePlatformPlugin<Clipboard>(*frame->ref).text(), QStringLiteral("We ship weekly."));
    preview->reject();
    FrameFixture::settle();

    // Assign to the post through the row menu.
    const SourceItem item = *page->model()->itemAt(0);
    // Started without waiting for its end, because the menu goes on only when the test clicks in
    // it. Waiting here would keep the clicks below from ever being made.
    runDetached(page->openRowMenu(item));
    auto* sheet = waitForDialog<SourceRowMenuSheet>();
    ASSERT_NE(sheet, nullptr);
    click(sheet->assignEntry());
    auto* assign = waitForDialog<SourceScopeDialog>();
    ASSERT_NE(assign, nullptr);
    choose(assign->scopeSection()->scopeBox(), int(SourceScopeLevel::post));
    // Only the scope level was chosen. The project and the post are expected to be selected
    // already, each being the only one there is.
    EXPECT_EQ(assign->scopeSection()->projectBox()->currentText(), QStringLiteral("Launch"));
    EXPECT_EQ(assign->scopeSection()->postBox()->currentText(), QStringLiteral("Teaser"));
    click(assign->assignButton());
    EXPECT_TRUE(waitForMessage(QStringLiteral("Scope updated.")));
    ASSERT_TRUE(waitUntil([&] {
        // The preview's extraction is on the row now and shows as its summary.
        return page->model()->index(0).data(SourceListModel::SubtitleRole).toString() ==
            QString::fromUtf8("Project · We ship weekly.");
    }));

    // Delete: cancel first, then confirm.
    runDetached(page->openRowMenu(*page->model()->itemAt(0)));
    click(waitForDialog<SourceRowMenuSheet>()->deleteEntry());
    auto* confirm = waitForDialog<ConfirmActionDialog>();
    ASSERT_NE(confirm, nullptr);
    click(confirm->cancelButton());
    // Gives a delete that started in spite of the cancel time to post its message; without this
    // the check for its absence could pass too early.
    FrameFixture::settle();
    EXPECT_FALSE(messages->texts().contains(QStringLiteral("Source deleted.")));
    runDetached(page->openRowMenu(*page->model()->itemAt(0)));
    click(waitForDialog<SourceRowMenuSheet>()->deleteEntry());
    click(waitForDialog<ConfirmActionDialog>()->confirmButton());
    EXPECT_TRUE(waitForMessage(QStringLiteral("Source deleted.")));
    EXPECT_TRUE(waitUntil([&] { return page->body()->state() == AsyncView::State::empty; }));
}

// "Add source" is modal: what a failed check says shows in the dialog, in view on a small
// screen, and not on the window under it, where the dialog hides it.
TEST_F(SourcesScreenTest, AFailedCheckOfAddSourceSaysSoInTheDialogAt800x600)
{
    const QRect screen(0, 0, 800, 600);
    // Kept for the whole test, unlike a scope around a single call, because every pass of the loop
    // opens a new dialog that has to be sized for this screen.
    const ScopedDialogScreen scoped(screen);
    frame->window.resize(screen.size());
    SourcesScreenV2* page = openPage();
    ASSERT_NE(page, nullptr);
    // Each case lacks just what its message names. The custom type "!!" is not empty, yet it is
    // expected to count as missing. Its note is blank as well, so that case also shows that the
    // message about the type is the one that appears.
    const struct {
        QString type;
        const char* custom;
        const char* message;
    } cases[] = {
        {QStringLiteral("note"), "", "Note is required"},
        {QStringLiteral("url"), "", "Source URL is required"},
        {kCustomSourceTypeKey, "!!", "Source type is required"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        click(page->addButton());
        auto* create = waitForDialog<SourceCreateDialog>();
        ASSERT_NE(create, nullptr);
        choose(create->typeBox(), c.type);
        create->customTypeField()->setText(QString::fromUtf8(c.custom));
        // Three spaces instead of nothing: in the note case this must still be refused as a
        // missing note.
        create->textField()->setPlainText(QStringLiteral("   "));
        create->titleField()->setText(QStringLiteral("Kept as typed"));
        click(create->saveButton());
        FrameFixture::settle();
        EXPECT_TRUE(create->isVisible());
        EXPECT_EQ(create->titleField()->text(), QStringLiteral("Kept as typed"));
        const QLabel* shown = nullptr;
        // Searches the visible labels by their text instead of asking messageLine(), so the check
        // holds for what is on show, wherever the dialog puts it.
        for (const QLabel* label : create->findChildren<QLabel*>())
            if (label->isVisible() && label->text() == QString::fromUtf8(c.message))
                shown = label;
        ASSERT_NE(shown, nullptr) << "no message in the dialog";
        // The label's rectangle is moved into the dialog's coordinates and must lie inside
        // completely; a message cut off at the edge fails.
        EXPECT_TRUE(create->rect().contains(QRect(shown->mapTo(create, QPoint(0, 0)), shown->size())));
        EXPECT_TRUE(create->rect().contains(
            QRect(create->saveButton()->mapTo(create, QPoint(0, 0)), create->saveButton()->size())));
        EXPECT_FALSE(messages->texts().contains(QString::fromUtf8(c.message))) << "shown under the dialog";
        if (const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR"); !dir.isEmpty())
            create->grab().save(QDir(dir).filePath(QStringLiteral("add-source-%1-800x600.png").arg(c.type)));
        // Typing what was missing takes the message away.
        QTest::keyClicks(create->textField(), QStringLiteral("A note"));
        // The typing went into the text field in all three cases, so an edit there is expected to
        // clear the message also when it was about the link or the type.
        EXPECT_FALSE(shown->isVisible());
        create->reject();
        FrameFixture::settle();
    }
}

// "Assign source" is modal too: a scope without its project says so in the dialog.
TEST_F(SourcesScreenTest, AFailedCheckOfAssignSourceSaysSoInTheDialog)
{
    // Built directly with empty arguments and a default item, not through the row menu, so there
    // is no project to pick and the check has to fail.
    auto* assign = new SourceScopeDialog(std::nullopt, std::nullopt, {}, {}, SourceItem{}, &frame->window);
    assign->open();
    FrameFixture::settle();
    // Hidden before the click, so that its being visible afterwards can only come from the refused
    // assignment.
    EXPECT_FALSE(assign->messageLine()->isVisible());
    choose(assign->scopeSection()->scopeBox(), int(SourceScopeLevel::project));
    click(assign->assignButton());
    FrameFixture::settle();
    EXPECT_TRUE(assign->isVisible());
    EXPECT_TRUE(assign->messageLine()->isVisible());
    EXPECT_EQ(assign->messageLine()->text(), QStringLiteral("Select a project"));
    EXPECT_TRUE(messages->texts().isEmpty());
    delete assign;
}

TEST_F(SourcesScreenTest, LoadMoreExtendsTheListInPlace)
{
    auto repo = frame->ref->read(sourceRepoProvider);
    for (int i = 0; i < 51; ++i)
        await(repo->createSourceItem({.type = QStringLiteral("note"), .title = QStringLiteral("n%1").arg(i)}));
    SourcesScreenV2* page = openPage();
    // One item more than the first page holds: 50 items and the row that loads more make 51 rows,
    // with that row at index 50.
    ASSERT_TRUE(waitUntil([&] { return page->model()->rowCount() == 51; }));
    EXPECT_TRUE(page->model()->isLoadMoreRow(50));
    // Moves away from the top, so that a list rebuilt from scratch, which would jump back, shows
    // up in the comparison at the end.
    page->list()->scrollTo(page->model()->index(30));
    const int scrolled = page->list()->verticalScrollBar()->value();
    page->activateRow(50);
    // The count is 51 both before and after: first 50 items and the extra row, then 51 items. Only
    // the kind of row 50 tells that the second page has arrived.
    ASSERT_TRUE(waitUntil([&] { return page->model()->rowCount() == 51 && !page->model()->isLoadMoreRow(50); }));
    EXPECT_EQ(page->list()->verticalScrollBar()->value(), scrolled);
}

// The rows take the list's whole width; below them the list keeps a band for "Add source", so
// that the button covers no row, also the last one scrolled to the end.
TEST_F(SourcesScreenTest, RowsFillTheListAndTheLastScrollsAboveTheAddButton)
{
    auto repo = frame->ref->read(sourceRepoProvider);
    for (int i = 0; i < 20; ++i)
        await(repo->createSourceItem({.type = QStringLiteral("note"),
            .title = QStringLiteral("A note whose title runs on long enough to need the whole row %1").arg(i)}));
    SourcesScreenV2* page = openPage();
    QListView* list = page->list();
    // The list is handed over as a function, and 20 is the number of rows to expect: all the notes
    // created above, with no row for loading more.
    expectRowsFitViewport({{"sources", &frame->window, [&] { return list; }, 20}});

    // At 800x600, as the last case left it.
    EXPECT_GE(page->addButton()->geometry().top(), list->viewport()->mapTo(page, QPoint(0, list->viewport()->height())).y())
        << "the button lies in the band under the rows";
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    FrameFixture::settle();
    const QRect last = list->visualRect(page->model()->index(page->model()->rowCount() - 1));
    // The row's rectangle is in viewport coordinates and is mapped to the page to be compared with
    // the button. QRect's bottom is the last pixel row still inside, so it must be strictly less
    // than the button's top; a row ending at 699 allows a button starting at 700.
    EXPECT_LT(list->viewport()->mapTo(page, last.bottomLeft()).y(), page->addButton()->geometry().top());
    // Nor does it cover the end of the scroll bar.
    QScrollBar* bar = list->verticalScrollBar();
    // A hidden bar would make the overlap check below say nothing.
    ASSERT_TRUE(bar->isVisible());
    EXPECT_FALSE(page->addButton()->geometry().intersects(QRect(bar->mapTo(page, QPoint()), bar->size())));
    // QRect's right is the last column inside, x + width - 1. On a page 800 wide it may be 784 at
    // most, which leaves the 15 columns 785 to 799 free.
    EXPECT_LE(page->addButton()->geometry().right(), page->width() - 16);
}

// With as many rows as the list holds, give or take the room kept for "Add source", the page
// settles at both window sizes instead of showing and hiding its scroll bar for ever.
TEST_F(SourcesScreenTest, ThePageSettlesWithRowsAroundTheFold)
{
    auto repo = frame->ref->read(sourceRepoProvider);
    for (int i = 0; i < 2; ++i)
        await(repo->createSourceItem({.type = QStringLiteral("note"), .title = QStringLiteral("Note %1").arg(i)}));
    // rows is the total on the page, not the number added: two notes exist already, the first pass
    // adds the third item, and each later pass adds one more to the same database.
    for (int rows = 3; rows <= 9; ++rows) {
        await(repo->createSourceItem(
            {.type = QStringLiteral("link"), .url = "https://a.example", .title = QStringLiteral("Link %1").arg(rows)}));
        for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
            SCOPED_TRACE(QStringLiteral("%1 rows at %2x%3").arg(rows).arg(size.width()).arg(size.height()).toStdString());
            // Leaves the page before the resize, so that openPage() comes to it anew at this size.
            // The watch is set up in between and so covers the layout done on opening.
            frame->go(QStringLiteral("/"));
            frame->resizeContent(size.width(), size.height());
            LayoutWatch watch(&frame->window);
            SourcesScreenV2* page = openPage();
            ASSERT_TRUE(waitUntil([&] { return page->model()->rowCount() == rows; }));
            ASSERT_TRUE(watch.settles());
        }
    }
}

TEST_F(SourcesScreenTest, ALongPressOpensTheRowMenuAndNoPreview)
{
    await(frame->ref->read(sourceRepoProvider)
              ->createSourceItem({.type = QStringLiteral("note"), .title = QStringLiteral("Held")}));
    SourcesScreenV2* page = openPage();
    ASSERT_TRUE(waitUntil([&] { return page->model()->rowCount() == 1; }));
    // In viewport coordinates, which fits the mouse events below as they are sent to the viewport
    // and not to the list.
    const QPoint at = page->list()->visualRect(page->model()->index(0)).center();
    // Pressed and not released: the wait for the sheet keeps events running while the button is
    // held, until the press counts as long.
    QTest::mousePress(page->list()->viewport(), Qt::LeftButton, {}, at);
    auto* sheet = waitForDialog<SourceRowMenuSheet>();
    ASSERT_NE(sheet, nullptr);
    QTest::mouseRelease(page->list()->viewport(), Qt::LeftButton, {}, at);
    FrameFixture::settle();
    // Checked after the release, which must not count as a tap. Hidden dialogs are found as well,
    // so this means that no preview exists at all.
    EXPECT_TRUE(frame->window.findChildren<SourceLinkContentDialog*>().isEmpty());
    sheet->reject();
    FrameFixture::settle();

    // A short tap opens the preview instead.
    QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, {}, at);
    EXPECT_NE(waitForDialog<SourceLinkContentDialog>(), nullptr);
    // The sheet closed above must be destroyed by now and not merely hidden, since findChildren
    // would still return it.
    EXPECT_TRUE(frame->window.findChildren<SourceRowMenuSheet*>().isEmpty());
}

TEST_F(SourcesScreenTest, PreviewOfALinkThatIsNotHttpSaysSoWithoutARequest)
{
    SourceItem item;
    item.id = QStringLiteral("x");
    item.type = QStringLiteral("note");
    item.url = QStringLiteral("ftp://example.org/file");
    // Opens the dialog on an item that was never stored, with no list row involved. Its type is
    // note, so the link alone leads to the refusal.
    runDetached(showSourceLinkContentDialog(*frame->ref, &frame->window, item));
    auto* dialog = waitForDialog<SourceLinkContentDialog>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitUntil([&] { return dialog->errorLabel()->isVisibleTo(dialog); }));
    EXPECT_EQ(dialog->errorLabel()->text(), QStringLiteral("Only http/https links can be previewed inline."));
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("Link preview"));
    // There is no address button at all for such a link, whereas the open and copy buttons exist
    // and are disabled.
    EXPECT_EQ(dialog->urlButton(), nullptr);
    EXPECT_EQ(dialog->placeholder()->text(), QStringLiteral("No cached content yet."));
    EXPECT_TRUE(dialog->placeholder()->isVisibleTo(dialog));
    EXPECT_FALSE(dialog->openButton()->isEnabled());
    EXPECT_FALSE(dialog->copyButton()->isEnabled());
    EXPECT_TRUE(dialog->refreshButton()->isEnabled());
    EXPECT_TRUE(backend.requests().empty());
    dialog->reject();
}

TEST_F(SourcesScreenTest, DetailsOfALinkOnlySourceOfferTheAddressAndNoText)
{
    SourceItem item;
    item.type = QStringLiteral("url");
    item.url = QStringLiteral("https://example.org/only");
    item.tags = {QStringLiteral("a"), QStringLiteral("b")};
    // Makes the opener report failure, which is the only way here to reach the message about the
    // address; it still records what it was asked to open.
    frame->linkOpener->answer = false;
    runDetached(showSourceTextDetailsDialog(*frame->ref, &frame->window, item));
    auto* dialog = waitForDialog<SourceTextDetailsDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("Source details"));
    QStringList chips;
    for (QLabel* c : dialog->chips())
        chips << c->text();
    // The type key "url" is shown as "URL", an item without a project or post reads "Global", and
    // both tags share a single chip.
    EXPECT_EQ(chips, (QStringList{QStringLiteral("URL"), QStringLiteral("Global"), QStringLiteral("#a #b")}));
    ASSERT_NE(dialog->emptyLabel(), nullptr);
    EXPECT_EQ(dialog->emptyLabel()->text(), QStringLiteral("No source text saved."));
    EXPECT_FALSE(dialog->copyButton()->isEnabled());
    // An ASSERT, because a disabled button ignores the click and the checks after it would then
    // fail for the wrong reason.
    ASSERT_TRUE(dialog->openButton()->isEnabled());
    click(dialog->openButton());
    EXPECT_EQ(frame->linkOpener->opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/only"))});
    EXPECT_TRUE(dialog->messageLine()->isVisible());
    EXPECT_EQ(dialog->messageLine()->text(), QStringLiteral("Unable to open URL"));
    EXPECT_TRUE(messages->texts().isEmpty()) << "the dialog would hide it";
    dialog->reject();
}

} // namespace
