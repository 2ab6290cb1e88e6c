/*
 * Exercises the covers of a compose page: generating, revising, choosing among saved versions,
 * importing, composing a title cover, saving to a file, and showing images that cannot be read.
 * CoverFrame joins a fake backend, the frame window and scripted file panels. Tests act on widgets
 * or the controller and then wait on the stored post, the versions model or the recorded requests,
 * because replies, decoding and writes finish later. The long flow test chains its steps, each
 * relying on the versions left by the one before. The placeholder and layout tests build a view or
 * dialog directly, with no page behind it.
 */
#include "compose/views/compose_cover_dialogs.h"
#include "compose/views/compose_cover_image_view.h"
#include "compose/views/compose_cover_section.h"
#include "compose/views/compose_screen.h"
#include "config/app_providers.h"
#include "data/image_data_uri.h"
#include "data/network/api_auth_client.h"
#include "data/network/api_auth_session.h"
#include "data/network/network_logging_client.h"
#include "data/network/network_providers.h"
#include "data/repos/post_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/project_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/source_repo.h"
#include "frame/views/kestrum_shell_screen.h"
#include "platform/secure_storage.h"
#include "support/fake_backend.h"
#include "support/fake_sync_store.h"
#include "support/frame_fixture.h"
#include "support/platform_fakes.h"
#include "support/recording_network_log.h"
#include "ui/dialog_fit.h"
#include "writing/views/title_cover_image_dialog.h"

#include <QBuffer>
#include <QComboBox>
#include <QLabel>
#include <QFileDialog>
#include <QImage>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// Encodes a picture of one colour in memory. Different colours give different bytes, so tests can
// tell covers apart by their data, and the size can be read back after decoding. The buffer writes
// into bytes, which is declared first so that it outlives the buffer.
QByteArray png(QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Equal bytes give equal strings, so a stored cover can be compared with the picture a test made
// by a plain ==. The type is set to PNG whatever the bytes are, so callers pass the output of
// png().
QString dataUri(const QByteArray& bytes)
{
    return "data:image/png;base64," + QString::fromLatin1(bytes.toBase64());
}

// The compose page in a real offscreen window over the fake backend.
struct CoverFrame {
    // The members below are declared in the order they need each other: base is read from backend,
    // session takes base and plain, and f takes them all in its overrides. Moving one up would use
    // members not yet built. Destruction in reverse closes the frame before the backend.
    FakeBackend backend;
    FakeSyncStore store{backend};
    std::shared_ptr<NetworkLoggingClient> plain = std::make_shared<NetworkLoggingClient>(
        std::chrono::milliseconds(3000), std::make_shared<RecordingNetworkLog>());
    QString base = backend.baseUrl();
    std::shared_ptr<ApiAuthSession> session = std::make_shared<ApiAuthSession>(
        base, plain, std::make_shared<MemorySecureStorage>(), std::make_shared<MemoryPreferencesStore>());
    // Both client providers rest on the same plain client, bare for rawHttpClientProvider and
    // wrapped in ApiAuthClient for httpClientProvider.
    FrameFixture f{{1280, 900},
        {appRuntimeConfigProvider.overrideWithValue(AppRuntimeConfig{}), apiBaseUrlProvider.overrideWithValue(base),
            rawHttpClientProvider.overrideWithValue(plain),
            httpClientProvider.overrideWithValue(std::make_shared<ApiAuthClient>(plain, session, base))}};
    std::shared_ptr<ScriptedOpenSavePanels> panels = std::make_shared<ScriptedOpenSavePanels>();
    QTemporaryDir files;
    // Empty until a test has created its post; post() may be called only after that.
    QString postId;

    // With the scripted panels registered, an import receives the path a test queued with
    // answerPath() and no system panel has to be worked.
    CoverFrame() { f.plugins.add<OpenSavePanels>(panels); }

    ComposeScreen* page() const
    {
        auto* shell = f.current<KestrumShellScreen>();
        return shell ? qobject_cast<ComposeScreen*>(shell->pageContent()) : nullptr;
    }
    // Reads the stored row anew on each call, so a wait on it sees a write as soon as it is done.
    // The post must exist, as the result is dereferenced at once.
    Post post() { return *await(f.ref->read(postRepoProvider)->getPostById(postId)); }
    // Writes the bytes under the given name in the temporary directory and returns the full path.
    // The QFile is closed as the function returns, so the content is complete before a caller
    // hands the path on.
    QString file(const QString& name, const QByteArray& bytes)
    {
        QFile out(files.filePath(name));
        out.open(QIODevice::WriteOnly);
        out.write(bytes);
        return out.fileName();
    }
    // Looks at all T under root and keeps the last visible one, so a hidden dialog of the same
    // type does not stand in the way of its successor. After a timeout the expectation has failed
    // and null is returned, so callers assert before going on.
    template <typename T>
    T* waitFor(QWidget* root)
    {
        T* found = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            for (T* candidate : root->findChildren<T*>())
                if (candidate->isVisible())
                    found = candidate;
            return found != nullptr;
        })) << "waiting for a "
            << T::staticMetaObject.className();
        return found;
    }
};

// Returns the first button whose whole text equals text, visible or not, or null when there is
// none. Callers click the result straight away, so the label must match exactly.
QPushButton* buttonIn(QWidget* root, const QString& text)
{
    for (QPushButton* b : root->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// One story on one post: generating and revising make two versions, the local import a third and
// the title cover a fourth. The waits on row counts 2, 3 and 4 depend on that order, so a new step
// that adds a version shifts the later ones.
TEST(ComposeCoverFlowTest, GenerateReviseApplyOlderImportTitleCoverAndSave)
{
    CoverFrame c;
    const QString project = await(c.f.ref->read(projectRepoProvider)->createProject("Launch", ""));
    c.postId = await(
        c.f.ref->read(postRepoProvider)
            ->createPost(NewPost{.projectId = project, .title = "Harbour lights", .contentType = "general_post"}));
    setActivePostSelection(*c.f.ref, c.postId, project);
    c.f.go("/compose?wizard=1");
    ComposeScreen* page = c.page();
    ASSERT_NE(page, nullptr);
    // The test creates no draft itself, and the cover path below contains the draft's id, so the
    // page must have finished loading and have a draft first.
    ASSERT_TRUE(
        waitUntil([&] { return !page->controller()->state().isLoading && page->controller()->state().draftId; }));
    auto* section = qobject_cast<ComposeCoverSection*>(page->section(ComposeSection::cover));
    ASSERT_NE(section, nullptr);
    EXPECT_TRUE(waitUntil([&] { return section->isVisible(); }));
    EXPECT_TRUE(section->cardText()->text().startsWith("No cover image selected yet."));

    const QByteArray first = png({64, 40}, Qt::red);
    const QByteArray second = png({64, 40}, Qt::blue);
    const QString path = "/drafts/" + *page->controller()->state().draftId + "/cover-image";
    // Replies are given in order: the red picture for the generation, the blue one for the
    // revision. The first reply's prompt, "a harbour", has to come back as base_prompt in the
    // second request.
    c.backend.onSequence("POST", path,
        {FakeResponse::json(
             200, Json{{"image_data_uri", toStd(dataUri(first))}, {"prompt", "a harbour"}, {"llm_used", true}}),
            FakeResponse::json(200, Json{{"image_data_uri", toStd(dataUri(second))}, {"prompt", "a warmer harbour"}})});

    // Generate, then revise from the preview.
    page->runAction(ComposeAction::generateCoverImage);
    auto* preview = c.waitFor<CoverPreviewDialog>(page);
    ASSERT_NE(preview, nullptr);
    // Becomes null when the dialog is deleted, which lets the test wait for the first preview to
    // go. The raw preview pointer must not be used after that.
    QPointer<CoverPreviewDialog> firstPreview(preview);
    EXPECT_TRUE(section->sizeChoice()->isEnabled() == false) << "the choices wait for the generation";
    ASSERT_TRUE(waitUntil([&] { return !preview->imageView()->isLoading(); }));
    EXPECT_FALSE(preview->imageView()->image().isNull());
    EXPECT_FALSE(preview->button("Copy URL")) << "no address, no copy";
    preview->button("Revise")->click();
    auto* revision = c.waitFor<CoverRevisionDialog>(preview);
    ASSERT_NE(revision, nullptr);
    // The spaces around the word are there to be trimmed: the request checked below must carry
    // just "warmer".
    revision->instructionField()->setPlainText("  warmer  ");
    buttonIn(revision, "Regenerate")->click();
    ASSERT_TRUE(waitUntil([&] { return c.backend.requestsTo("POST", path).size() == 2; }));
    // Index 0 is the first generation and index 1 the revision, which is sure to exist once the
    // count above has reached 2.
    const Json revised = Json::parse(c.backend.requestsTo("POST", path)[1].body.toStdString());
    EXPECT_EQ(revised["base_prompt"], "a harbour");
    EXPECT_EQ(revised["revision_instruction"], "warmer");
    // Has to pass before the next waitFor(), which could otherwise return the old preview while it
    // is still visible.
    ASSERT_TRUE(waitUntil([&] { return firstPreview.isNull(); })) << "the revision closed the first preview";
    auto* again = c.waitFor<CoverPreviewDialog>(page);
    ASSERT_NE(again, nullptr);
    again->button("Close")->click();
    ASSERT_TRUE(waitUntil([&] { return !page->controller()->state().isGeneratingCoverImage; }));
    EXPECT_TRUE(section->sizeChoice()->isEnabled());

    // Two versions in the strip, newest first; use the older one through its tile button.
    ASSERT_TRUE(waitUntil([&] { return section->versionsModel()->rowCount() == 2; }));
    EXPECT_EQ(section->versionsTitle()->text(), "Saved cover versions (2)");
    QListView* strip = section->strip();
    // The older version: the one holding the first image (two stored in one millisecond keep
    // the database's order).
    const int older = section->versionsModel()->rows()[0].url == dataUri(first) ? 0 : 1;
    // The buttons on a tile are not widgets but areas given by the delegate. The tile's rectangle
    // goes to buttonRects(), the entry for use is picked out, and its centre is clicked.
    // visualRect() works in viewport coordinates, so the click is sent to the viewport and not to
    // the list itself.
    const QRect tile = strip->visualRect(section->versionsModel()->index(older));
    QRect useRect;
    for (const auto& [action, rect] : ComposeCoverVersionDelegate::buttonRects(tile, true))
        if (action == CoverTileAction::use)
            useRect = rect;
    QTest::mouseClick(strip->viewport(), Qt::LeftButton, {}, useRect.center());
    ASSERT_TRUE(waitUntil([&] { return c.post().coverImageDataUri == dataUri(first); }));
    EXPECT_TRUE(waitUntil([&] {
        return section->versionsModel()->index(older).data(ComposeCoverVersionListModel::LabelRole).toString() ==
            "ACTIVE";
    }));
    // The version that is not active is labelled by its row plus one. If older is 1, the other is
    // row 0 and reads V1; if older is 0, the other is row 1 and reads V2.
    EXPECT_EQ(section->versionsModel()->index(1 - older).data(ComposeCoverVersionListModel::LabelRole).toString(),
        QString("V%1").arg(2 - older));
    EXPECT_TRUE(waitUntil([&] {
        return !section->thumbnail()->isLoading() && !section->thumbnail()->image().isNull();
    })) << "the card shows the applied cover";

    // Import a local file.
    c.panels->answerPath(c.file("Local.PNG", png({30, 30}, Qt::green)));
    // The path is queued before the entry runs, because the import asks the panel for it. The
    // file's extension is in capitals, so the import must accept that too.
    section->runMenuEntry("local");
    ASSERT_TRUE(waitUntil([&] { return section->versionsModel()->rowCount() == 3; }));
    EXPECT_TRUE(waitUntil([&] { return c.post().coverImagePrompt == QString("Imported local image: Local.PNG"); }));

    // A title cover, used as the cover: the PNG is the format's pixel width.
    c.panels->answerPath(c.file("sea.png", png({200, 300}, Qt::darkCyan)));
    section->runMenuEntry("title_cover");
    auto* titleDialog = c.waitFor<TitleCoverImageDialog>(page);
    ASSERT_NE(titleDialog, nullptr);
    buttonIn(titleDialog, "Use as cover")->click();
    ASSERT_TRUE(waitUntil([&] { return section->versionsModel()->rowCount() == 4; }));
    ASSERT_TRUE(waitUntil([&] { return c.post().coverImagePrompt.value_or("").startsWith("Title cover "); }));
    const auto decoded = decodeImageDataUri(c.post().coverImageDataUri.value_or(""));
    ASSERT_TRUE(decoded);
    // The picture queued for the dialog is 200 pixels wide, so a width of 1080 shows that the
    // composed title cover was stored and not the picture itself.
    EXPECT_EQ(QImage::fromData(decoded->bytes).width(), 1080);

    // Save the post's cover to a file through the save panel.
    section->button("Save + reveal")->click();
    // Saving here opens a QFileDialog inside the page, so the test works that dialog directly and
    // queues no path in panels.
    auto* saveDialog = c.waitFor<QFileDialog>(page);
    ASSERT_NE(saveDialog, nullptr);
    const QString target = c.files.filePath("saved.png");
    saveDialog->selectFile(target);
    // QFileDialog makes accept() protected while QDialog has it public, hence the cast. The call
    // is virtual and still runs QFileDialog's own version.
    static_cast<QDialog*>(saveDialog)->accept();
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(target); }));
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The file must hold the very bytes of the post's data URI, so saving may not encode the
    // picture again.
    EXPECT_EQ(saved.readAll(), decoded->bytes);
}

// Gives a view one cover at a time and expects it to finish loading with a text in place of an
// image. A case sets either a data URI or a URL; an empty string means that the field is passed as
// not set.
TEST(ComposeCoverFlowTest, UnreadableImagesShowTheirPlaceholderWithoutBlocking)
{
    CoverFrame c;
    struct Case {
        QString dataUri;
        QString url;
        QString placeholder;
    };
    // The cases fail at different stages. The SVG and icon types get a text of their own, the next
    // two claim an image type but do not decode, and @@ is not base64, which counts as no image at
    // all. The last two name a missing file and an address that answers 404.
    const std::vector<Case> cases = {
        {"data:image/svg+xml;base64," + QString::fromLatin1(QByteArray("<svg/>").toBase64()), "", "SVG fallback cover"},
        {"data:image/x-icon;base64,AAAA", "", "Unsupported image format (image/x-icon)"},
        {"data:image/png;base64," + QString::fromLatin1(QByteArray("not a png").toBase64()), "",
            "Unreadable embedded image"},
        {"data:image/heic;base64," + QString::fromLatin1(QByteArray("ftypheic....").toBase64()), "",
            "Unreadable embedded image"},
        {"data:image/png;base64,@@", "", "No image"},
        {"", c.files.filePath("missing.png"), "Failed to load local image"},
        {"", c.backend.baseUrl() + "/gone.png", "Failed to load image URL"},
    };
    c.backend.on("GET", "/gone.png", FakeResponse::text(404, "no"));
    for (const Case& k : cases) {
        // A new view for each case, so a placeholder left by the case before cannot satisfy the
        // check.
        ComposeCoverImageView view(*c.f.ref, ComposeCoverImageView::Fit::cover, 6);
        view.resize(140, 90);
        view.setCover(k.dataUri.isEmpty() ? std::nullopt : std::optional<QString>(k.dataUri),
            k.url.isEmpty() ? std::nullopt : std::optional<QString>(k.url));
        ASSERT_TRUE(waitUntil([&] { return !view.isLoading(); })) << k.placeholder.toStdString();
        EXPECT_EQ(view.placeholder(), k.placeholder);
        EXPECT_TRUE(view.image().isNull());
    }
}

TEST(ComposeCoverFlowTest, PreviewShowsItsWholeContentOnALaptopScreen)
{
    CoverFrame c;
    // In force until the test ends, and set before the dialog is built so that the dialog is
    // fitted to this screen.
    const ScopedDialogScreen laptop(QRect(0, 0, 1280, 800));
    CoverImageResult result;
    // A square picture, a prompt, a longer revised prompt and a model name together make tall
    // content, all of which has to fit on a screen 800 pixels high.
    result.imageDataUri = dataUri(png({1024, 1024}, Qt::darkCyan));
    result.prompt = "A calm desk with a notebook in warm morning light, soft shadows, no text.";
    result.revisedPrompt = "A calm wooden desk with an open notebook in warm morning light, soft shadows, "
                           "a cup of coffee at the edge of the frame, no text, no logos.";
    result.model = "image-model";
    result.llmUsed = true;
    CoverPreviewDialog dialog(*c.f.ref, nullptr, std::nullopt, result, &c.f.window);
    dialog.open();
    FrameFixture::settle();

    auto* body = dialog.findChild<DialogBodyScroll*>();
    ASSERT_NE(body, nullptr);
    EXPECT_FALSE(body->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(body->verticalScrollBar()->isVisible());
    // The body's frame takes its width on both sides: with a frame of 1 pixel the image must be at
    // least 678 wide.
    EXPECT_GE(dialog.imageView()->width(), 680 - 2 * body->frameWidth()) << "the image at its full width";
    const QRect shown = body->viewport()->rect();
    for (QLabel* label : body->widget()->findChildren<QLabel*>()) {
        SCOPED_TRACE(label->text().toStdString());
        // mapTo() turns the label's top left corner into viewport coordinates, and contains() asks
        // for its whole rectangle, so a label cut off at an edge fails even though no scroll bar
        // shows.
        EXPECT_TRUE(shown.contains(QRect(label->mapTo(body->viewport(), QPoint()), label->size())));
    }
    dialog.reject();
}

// Buttons that act as icons show the application's own icons, never a character that needs an
// emoji or symbol font the desktop may lack.
TEST(ComposeCoverFlowTest, CoverControlsShowTheApplicationsIcons)
{
    CoverFrame c;
    const QString project = await(c.f.ref->read(projectRepoProvider)->createProject("Launch", ""));
    c.postId =
        await(c.f.ref->read(postRepoProvider)
                  ->createPost(NewPost{.projectId = project, .title = "Harbour", .contentType = "general_post"}));
    setActivePostSelection(*c.f.ref, c.postId, project);
    c.f.go("/compose?wizard=1");
    ComposeScreen* page = c.page();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(
        waitUntil([&] { return !page->controller()->state().isLoading && page->controller()->state().draftId; }));
    // Characters beyond U+FFFF, many emoji among them, are stored as two surrogates, and one QChar
    // cannot tell their category, so a surrogate alone is enough to reject a text. Others are
    // caught by category. A plus sign is Symbol_Math as well, so a label containing one does not
    // pass.
    const auto symbolFree = [](const QString& text) {
        return std::none_of(text.begin(), text.end(), [](QChar ch) {
            return ch.isSurrogate() || ch.category() == QChar::Symbol_Other || ch.category() == QChar::Symbol_Math;
        });
    };
    std::vector<QAbstractButton*> buttons;
    for (QToolButton* b : page->section(ComposeSection::cover)->findChildren<QToolButton*>())
        buttons.push_back(b);
    const QString image = dataUri(png({64, 40}, Qt::red));
    // The post and version exist only in memory; the comparison dialog is handed them directly, so
    // nothing has to be stored first.
    Post post;
    post.title = "Harbour";
    post.coverImageDataUri = image;
    SourceItem version;
    version.url = image;
    CoverCompareDialog compare(*c.f.ref, page->controller(), post, version, page);
    CoverLightbox lightbox(*c.f.ref, page->controller(), image, std::nullopt, std::nullopt, page);
    // From the dialogs only the buttons without text and those starting with Save are taken. Other
    // buttons may carry words alone and are not held to having an icon.
    for (QWidget* dialog : {static_cast<QWidget*>(&compare), static_cast<QWidget*>(&lightbox)})
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text().startsWith("Save") || b->text().isEmpty())
                buttons.push_back(b);
    // Without a minimum, the loop below would pass after checking nothing if the searches above
    // found no buttons.
    ASSERT_GE(buttons.size(), 7u);
    for (QAbstractButton* b : buttons) {
        // A button that is only an icon has no text, so a failure is named by the tooltip where
        // there is one.
        SCOPED_TRACE(b->toolTip().isEmpty() ? b->text().toStdString() : b->toolTip().toStdString());
        EXPECT_FALSE(b->icon().isNull());
        EXPECT_TRUE(symbolFree(b->text())) << b->text().toStdString();
    }
}

} // namespace
