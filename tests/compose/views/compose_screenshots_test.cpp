// Writes the compose page with a draft, its variants, a cover and polish sources, at both window
// sizes, to CORVANTA_SCREENSHOT_DIR when it is set.
#include "compose/views/compose_cover_dialogs.h"
#include "compose/views/compose_screen.h"
#include "config/app_providers.h"
#include "data/db/database_providers.h"
#include "data/repos/draft_repo.h"
#include "data/repos/post_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/project_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/source_repo.h"
#include "frame/views/kestrum_shell_screen.h"
#include "support/frame_fixture.h"
#include "ui/dialog_fit.h"
#include "writing/cover_image_service.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextCursor>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// Builds the cover in memory as a data URI, so the pictures need neither an image file nor a
// network. The same size gives the same picture on each run.
QString gradientCover(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, QColor(40, 90, 160));
    g.setColorAt(1, QColor(200, 120, 60));
    p.fillRect(image.rect(), g);
    // The painter has to let go of the image before it is saved.
    p.end();
    QByteArray bytes;
    // The buffer writes straight into bytes and must be open before save() is called; the PNG data
    // is then encoded as base64 for the URI.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return "data:image/png;base64," + QString::fromLatin1(bytes.toBase64());
}

// Finds the scroll area by the variants area in its content, so smaller scrollers are passed over.
// The result is null if there is none.
QScrollArea* pageScroll(ComposeScreen* page)
{
    for (QScrollArea* area : page->findChildren<QScrollArea*>())
        if (area->widget() && area->widget()->isAncestorOf(page->variantsArea()))
            return area;
    return nullptr;
}

TEST(ComposeScreenshots, PageAtBothSizes)
{
    const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR");
    // Checked before any frame is built; GTEST_SKIP leaves the test at once, so a run without the
    // directory costs nothing.
    if (dir.isEmpty())
        GTEST_SKIP() << "CORVANTA_SCREENSHOT_DIR not set";
    for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
        // Becomes part of each file name, for example compose-top-1280x800.png, so the second size
        // does not overwrite the first.
        const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        // Each size gets a frame of its own, so the page is opened at that size rather than
        // resized to it.
        FrameFixture f(size, {appRuntimeConfigProvider.overrideWithValue(AppRuntimeConfig{})});
        const QString project = await(f.ref->read(projectRepoProvider)->createProject("Launch", ""));
        const QString post = await(
            f.ref->read(postRepoProvider)
                ->createPost(NewPost{
                    .projectId = project, .title = "Why small teams ship faster", .contentType = "general_post"}));
        // One image serves three places: the post's cover, the image source and the result shown
        // in the preview dialog.
        const QString cover = gradientCover({1024, 640});
        await(f.ref->read(postRepoProvider)->updatePostCover(post, std::nullopt, cover, QString("A calm desk")));
        auto sources = f.ref->read(sourceRepoProvider);
        // The long title and address show how the page copes with a source that does not fit on a
        // short line.
        await(sources->createSourceItem({.type = "url",
            .url = QString("https://example.org/articles/small-teams-ship-faster-because-they-decide-quickly"),
            .title = QString("Small teams and the cost of coordination in growing product organisations"),
            .postId = post}));
        await(sources->createSourceItem({.type = "note",
            .title = QString("Interview notes"),
            .userNote = QString("We tried three tools during launch planning and the team got stuck on tool "
                                "sprawl; the honest takeaway is that matching the workflow matters more than "
                                "any benchmark we read about before the launch."),
            .postId = post}));
        // Has neither title, text nor address, only tags, so the picture shows how the page
        // presents a source with nothing else to name it.
        await(sources->createSourceItem({.type = "snippet", .tags = {"pricing", "launch"}, .postId = post}));
        // The two tags mark this source as a generated cover version, which sets it apart from an
        // ordinary image source.
        await(sources->createSourceItem({.type = "image",
            .url = cover,
            .title = QString("Cover v1"),
            .tags = {cover_version::kTag, cover_version::kGenerated},
            .postId = post}));
        // Set once the cover and all sources are stored and before the navigation, so the page
        // opens on a complete post.
        setActivePostSelection(*f.ref, post, project);

        f.go("/compose?wizard=1");
        auto* shell = f.current<KestrumShellScreen>();
        ComposeScreen* page = shell ? qobject_cast<ComposeScreen*>(shell->pageContent()) : nullptr;
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(
            waitUntil([&] { return !page->controller()->state().isLoading && page->controller()->state().draftId; }));
        const QString draftId = *page->controller()->state().draftId;
        await(f.ref->read(appDatabaseProvider)->run([draftId](DbTx& tx) {
            int n = 0;
            for (const char* platform : {"x", "linkedin", "reddit", "facebook"}) {
                // The rows are one second apart, from 1700000000 for v0 to 1700000003 for v3, so
                // that no two share a creation time.
                const Instant at = Instant::fromSeconds(1'700'000'000 + n);
                VariantsCompanion row = VariantsCompanion::insert(QStringLiteral("v%1").arg(n++), draftId, platform,
                    QStringLiteral("Small teams ship faster because every decision has one owner.\n"
                                   "We cut the weekly sync and wrote down who decides what.\n"
                                   "Three months later the release train runs itself. (%1)")
                        .arg(platform));
                row.createdAt = at;
                row.updatedAt = at;
                row.syncStatus = QStringLiteral("dirty");
                tx.insert(row);
            }
        }));
        // At least four, not exactly four: the list may add entries for platforms that have no
        // stored variant.
        ASSERT_TRUE(waitUntil([&] { return page->variantList()->model()->rowCount() >= 4; }));
        // A fixed pause for whatever is still being drawn, since no condition here tells when that
        // is finished.
        QTest::qWait(300);
        // Settles the frame before each grab. The ASSERT returns from the lambda only, so a failed
        // save fails the test but the remaining pictures are still taken.
        const auto save = [&](const QString& name, QWidget* w) {
            FrameFixture::settle();
            ASSERT_TRUE(w->grab().save(QDir(dir).filePath(name + "-" + tag + ".png")));
        };
        save("compose-top", &f.window);
        QScrollArea* scroll = pageScroll(page);
        ASSERT_NE(scroll, nullptr);
        for (const auto& [name, section] : {std::pair{"compose-cover", ComposeSection::cover},
                 std::pair{"compose-polish", ComposeSection::polishContext},
                 std::pair{"compose-variants", ComposeSection::variants}}) {
            // Each section has to be scrolled into view first, because the grab shows the window
            // as it stands, not the full length of the page.
            scroll->ensureWidgetVisible(page->section(section), 0, 0);
            save(name, &f.window);
        }
        auto* chip = page->findChild<QPushButton*>("chip_x");
        ASSERT_NE(chip, nullptr);
        chip->click();
        // The click on the chip takes effect later, so the picture waits until the filter has left
        // the single x variant.
        ASSERT_TRUE(waitUntil([&] { return page->variantList()->model()->rowCount() == 1; }));
        scroll->ensureWidgetVisible(page->section(ComposeSection::variants), 0, 0);
        save("compose-variants-one", &f.window);

        // Declared before the dialog is built and alive until the end of the pass, so the
        // rectangle of the tested size applies while the dialog opens and is grabbed.
        const ScopedDialogScreen screen(QRect(QPoint(), size));
        // Filled in by hand, so the dialog can be shown without generating an image. The prompt
        // and the revised prompt differ, which makes it visible which of them is displayed.
        CoverImageResult result;
        result.imageDataUri = cover;
        result.prompt = "A calm desk with a notebook, warm morning light, no text.";
        result.revisedPrompt = "A calm wooden desk with an open notebook in warm morning light, soft shadows.";
        result.model = "image-model";
        result.llmUsed = true;
        auto* preview = new CoverPreviewDialog(*f.ref, page->controller(), std::nullopt, result, page);
        // open() returns at once, whereas exec() would block here until someone closed the dialog.
        preview->open();
        QTest::qWait(300);
        save("cover-preview", preview);
        // Closes the dialog without accepting the cover. It is then deleted by hand, although the
        // page is its parent, so that it is gone before the frame is torn down.
        preview->reject();
        delete preview;
    }
}

} // namespace

namespace {

// The page open with the cursor inside the text when another device's text arrives, as a pull
// writes it: the editor shows it and the cursor stays where the new text allows.
TEST(ComposeScreenshots, APulledTextShowsInTheOpenEditor)
{
    const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "CORVANTA_SCREENSHOT_DIR not set";
    for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
        const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        FrameFixture f(size, {appRuntimeConfigProvider.overrideWithValue(AppRuntimeConfig{})});
        const QString project = await(f.ref->read(projectRepoProvider)->createProject("Launch", ""));
        const QString post = await(f.ref->read(postRepoProvider)
                ->createPost(NewPost{.projectId = project, .title = "Pulled while open", .contentType = "general_post"}));
        const QString draft = await(f.ref->read(draftRepoProvider)
                ->createDraft("Written on this device.\nSecond line.", QString("general_post"), post));
        setActivePostSelection(*f.ref, post, project);
        f.go("/compose?wizard=1&draftId=" + draft);
        auto* shell = f.current<KestrumShellScreen>();
        auto* page = shell ? qobject_cast<ComposeScreen*>(shell->pageContent()) : nullptr;
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(waitUntil([&] { return !page->controller()->state().isLoading && page->controller()->state().draftId; }));
        QTextCursor cursor = page->editor()->textCursor();
        // Position 10 exists in both texts: it follows "Written on" in the old one and "Rewritten
        // " in the new one. A replacement shorter than that could not keep the cursor there.
        cursor.setPosition(10);
        page->editor()->setTextCursor(cursor);

        const QString pulled = "Rewritten on the other device.\nIt reached this one while the page was open.";
        await(f.ref->read(appDatabaseProvider)->run([draft, pulled](DbTx& tx) {
            // Written straight to the table and marked synced, unlike a local edit, which would go
            // through the editor and the page's own save.
            DraftsCompanion row;
            row.canonicalMarkdown = pulled;
            row.syncStatus = QStringLiteral("synced");
            tx.update(row, Where::eq(QStringLiteral("id"), draft));
        }));
        ASSERT_TRUE(waitUntil([&] { return page->editor()->toPlainText() == pulled; }));
        // Replacing the whole text of an editor normally sends the cursor to the start, so a kept
        // position shows that the page restores it.
        EXPECT_EQ(page->editor()->textCursor().position(), 10);
        // Puts the top of the editor 48 pixels below the top of the view: an editor at 600 in the
        // content gives a scroll value of 552. The bar limits values outside its range by itself.
        if (QScrollArea* area = pageScroll(page))
            area->verticalScrollBar()->setValue(page->editor()->mapTo(area->widget(), QPoint(0, 0)).y() - 48);
        FrameFixture::settle();
        ASSERT_TRUE(f.window.grab().save(QDir(dir).filePath("compose-pulled-text-" + tag + ".png")));
    }
}

} // namespace

namespace {

// Opened on one post's draft by its id, then another post picked in the page's header and a line
// typed: the page shows the new post's draft, which holds the line.
TEST(ComposeScreenshots, AfterAHeaderSwitch)
{
    const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "CORVANTA_SCREENSHOT_DIR not set";
    for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
        const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        FrameFixture f(size, {appRuntimeConfigProvider.overrideWithValue(AppRuntimeConfig{})});
        const QString project = await(f.ref->read(projectRepoProvider)->createProject("Launch", ""));
        auto posts = f.ref->read(postRepoProvider);
        auto drafts = f.ref->read(draftRepoProvider);
        const QString first = await(
            posts->createPost(NewPost{.projectId = project, .title = "First post", .contentType = "general_post"}));
        const QString second = await(
            posts->createPost(NewPost{.projectId = project, .title = "Second post", .contentType = "general_post"}));
        const QString ofFirst = await(drafts->createDraft("Draft of the first post.", QString("general_post"), first));
        const QString ofSecond =
            await(drafts->createDraft("Draft of the second post.", QString("general_post"), second));
        // The active post and the draft in the route belong together at first, so a later change
        // of draft can come only from the picker.
        setActivePostSelection(*f.ref, first, project);
        f.go("/compose?wizard=1&draftId=" + ofFirst);
        auto* shell = f.current<KestrumShellScreen>();
        auto* page = shell ? qobject_cast<ComposeScreen*>(shell->pageContent()) : nullptr;
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(waitUntil([&] { return page->controller()->state().draftId == ofFirst; }));

        QComboBox* picker = nullptr;
        // The project picker's name begins with the same prefix and has to be excluded. The search
        // is repeated until the box also offers the second post, as its entries may arrive after
        // the page.
        ASSERT_TRUE(waitUntil([&] {
            for (QComboBox* box : page->findChildren<QComboBox*>())
                if (box->objectName().startsWith("compose-post-") && !box->objectName().startsWith("compose-post-project-"))
                    picker = box;
            return picker && picker->findData(second) >= 0;
        }));
        const int index = picker->findData(second);
        picker->setCurrentIndex(index);
        // setCurrentIndex() does not emit activated, which Qt reserves for a choice made by the
        // user, so it is emitted by hand to take the same path as a real pick.
        emit picker->activated(index);
        // The id alone is not enough: it could change while the editor still shows the first
        // post's text, and the typed line would then be added to the wrong words.
        ASSERT_TRUE(waitUntil([&] {
            return page->controller()->state().draftId == ofSecond && !page->controller()->state().isLoading &&
                page->editor()->toPlainText() == "Draft of the second post.";
        }));
        page->editor()->moveCursor(QTextCursor::End);
        QTest::keyClicks(page->editor(), " Typed after the switch.");
        ASSERT_TRUE(waitUntil([&] {
            // An exact match, so a line saved twice or text mixed in from the first draft fails as
            // well.
            return await(drafts->getDraftById(ofSecond))->canonicalMarkdown ==
                "Draft of the second post. Typed after the switch.";
        }));
        // The line must not have been saved into the draft that was open before the switch.
        EXPECT_EQ(await(drafts->getDraftById(ofFirst))->canonicalMarkdown, "Draft of the first post.");
        FrameFixture::settle();
        ASSERT_TRUE(f.window.grab().save(QDir(dir).filePath("compose-header-switch-" + tag + ".png")));
        // The first picture shows the page as the switch left it; this second one is scrolled so
        // that the editor with the typed line is in view.
        if (QScrollArea* area = pageScroll(page))
            area->verticalScrollBar()->setValue(page->editor()->mapTo(area->widget(), QPoint(0, 0)).y() - 48);
        FrameFixture::settle();
        ASSERT_TRUE(f.window.grab().save(QDir(dir).filePath("compose-header-switch-editor-" + tag + ".png")));
    }
}

} // namespace
