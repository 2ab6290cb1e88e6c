// A modal dialog covers the main window, so what one of its actions reports shows in the
// dialog itself, and the window's message bar stays out of it while the dialog is open.
#include "support/dialog_waits.h"
#include "support/frame_fixture.h"
#include "support/recording_network_log.h"

#include "compose/compose_controller.h"
#include "compose/views/compose_cover_dialogs.h"
#include "config/app_providers.h"
#include "data/network/network_logging_client.h"
#include "data/network/network_providers.h"
#include "frame/version_prompt_controller.h"
#include "frame/views/browser_extension_screen_v2.h"
#include "frame/views/version_prompt_dialog.h"
#include "logging/log_display_tail.h"
#include "operations/views/developer_tools_screen_v2.h"
#include "operations/views/log_viewer_dialog.h"
#include "publishing/views/bundle_builder_screen.h"
#include "sources/views/source_link_content_dialog.h"
#include "sources/views/source_text_details_dialog.h"
#include "ui/dialog_fit.h"
#include "ui/dialog_message_line.h"
#include "writing/views/title_cover_image_dialog.h"
#include "writing/views/title_cover_artwork.h"

#include <QAbstractScrollArea>
#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::FrameFixture;
using testing::visibleChild;

// Encodes a one-colour PNG in memory, so no test file is read from disk. Nothing below compares
// pixels, which is why only the size is a parameter.
QByteArray storyPicture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    QByteArray bytes;
    // The buffer writes through a pointer to `bytes`, so the array has to be declared before it
    // and outlive it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file extension from which Qt could pick one.
    image.save(&buffer, "PNG");
    return bytes;
}

// The extracted fields are filled in beforehand, with extractedUrl equal to url, so the link
// preview has a stored summary to copy and the test need not arrange an answer to a fetch.
SourceItem cachedLinkSource()
{
    SourceItem s;
    s.id = QStringLiteral("s1");
    s.type = QStringLiteral("url");
    s.url = QStringLiteral("https://example.org/a");
    s.extractionStatus = QStringLiteral("ready");
    s.extractedUrl = s.url;
    s.extractedAt = Instant::fromSeconds(1'700'000'000);
    s.extractedTitle = QStringLiteral("Stored");
    s.extractedSummary = QStringLiteral("A stored summary");
    return s;
}

// Carries both a note and an address, so one source serves the Copy text case and the Open URL
// case.
SourceItem noteSourceWithLink()
{
    SourceItem s;
    s.type = QStringLiteral("note");
    s.url = QStringLiteral("https://example.org/b");
    s.userNote = QStringLiteral("A note to copy");
    return s;
}

// Compares the whole caption, so "Copy" does not pick "Copy URL" or "Copy visible". Hidden buttons
// are passed over because a user could not press them. The first match in child order wins, and
// null means there was none; the caller has to check for it.
QPushButton* visibleButtonNamed(QDialog* dialog, const QString& text)
{
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == text && b->isVisible())
            return b;
    return nullptr;
}

// Climbs from the parent of `w` up to the dialog and reports whether a scroll area lies between.
// `w` itself is not tested, so a scroll area counts only when it sits inside another one.
bool scrolls(const QWidget* w, const QWidget* dialog)
{
    for (const QWidget* p = w->parentWidget(); p && p != dialog; p = p->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(p))
            return true;
    return false;
}

// Base64 is plain ASCII, so the Latin-1 conversion loses nothing. A data address carries the
// picture along, and no request is needed to load it.
QString pictureUri()
{
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(storyPicture({8, 8}).toBase64());
}

// What one case needs: the window, a recorder in place of its message bar, and a compose
// controller for the cover dialogs. The window and the controller share one recorder, so a report
// from either lands in the same list. Member order matters: `messages` must exist before `f`,
// whose overrides take it.
struct MessageFixture {
    std::shared_ptr<RecordingMessageHost> messages = std::make_shared<RecordingMessageHost>();
    FrameFixture f{QSize(800, 600),
        {messageHostProvider.overrideWithValue(messages),
            appRuntimeConfigProvider.overrideWithValue(AppRuntimeConfig{}),
            rawHttpClientProvider.overrideWithValue(std::make_shared<NetworkLoggingClient>(
                std::chrono::milliseconds(3000), std::make_shared<RecordingNetworkLog>()))}};
    // Declared last and therefore destroyed first, while `f`, whose ref the controller was built
    // with, is still there.
    std::unique_ptr<ComposeController> compose;

    // The compose page's controller, reporting on the window; its save panel answers a file in
    // a folder that does not exist, so every save fails once the panel closes.
    ComposeController* composePage()
    {
        ComposeController::Deps deps;
        deps.clock = std::make_shared<SystemClock>();
        deps.clipboard = std::make_shared<MemoryClipboard>();
        deps.linkOpener = f.linkOpener;
        // The window's own recorder, so a failure that the page reports there instead of in the
        // dialog is caught at the end of the test.
        deps.messages = messages;
        compose = std::make_unique<ComposeController>(*f.ref, ComposeRouteArgs{}, std::move(deps));
        ComposeCoversController::CoverPorts ports;
        // The folder path is a capture, so it lives in the lambda object and not in the
        // coroutine's frame. The ports that hold the lambda have to outlive a save that is still
        // running.
        ports.savePath = [dir = f.documents.path()](QString, QString) -> Task<std::optional<QString>> {
            // filePath only joins the names and creates nothing, so the folder "missing" stays
            // absent when the picture is written.
            co_return QDir(dir).filePath(QStringLiteral("missing/cover.png"));
        };
        ports.reveal = [](QString) -> Task<void> { co_return; };
        compose->covers().setPorts(std::move(ports));
        // The fixture keeps ownership. A second call would destroy the controller that the first
        // one returned, so a case calls this once.
        return compose.get();
    }
};

Post coveredPost()
{
    Post post;
    post.id = QStringLiteral("p1");
    post.title = QStringLiteral("Harbour lights");
    post.coverImageDataUri = pictureUri();
    return post;
}

// Shared by the copy and the save case. The result holds the picture as data and also a web
// address, because Copy URL needs an address to copy. open() returns at once, whereas exec() would
// hold the test in its own event loop before it could press anything.
QDialog* openCoverPreview(MessageFixture& x)
{
    CoverImageResult result;
    result.imageDataUri = pictureUri();
    result.imageUrl = QStringLiteral("https://images.example.com/cover.png");
    result.prompt = QStringLiteral("A harbour at dusk");
    auto* d = new CoverPreviewDialog(*x.f.ref, x.composePage(), coveredPost(), result, &x.f.window);
    d->open();
    return d;
}

// One row of the table: how to get the dialog on screen, which button to press, and which text and
// tone must then appear in it.
struct MessageCase {
    // Labels failures and also names the screenshots, with dashes for spaces: "cover address
    // copied" becomes cover-address-copied.png.
    const char* name;
    // Opens the dialog over the window the way the program does and answers it.
    std::function<QDialog*(MessageFixture&)> open;
    // The button that reports.
    const char* button;
    // Must equal the label's whole text, unless `prefix` is set; then the label only has to start
    // with it.
    const char* message;
    // A copy is no failure: it does not show in the colour of one.
    MessageTone tone;
    // Only the message's start is fixed (it ends with the failure's own words).
    bool prefix = false;
};

// The table is built before any fixture exists, so the openers receive theirs when called. Dialogs
// created here are returned directly; those shown by a program function that does not hand them
// back are looked up among the window's visible children. Rows that leave out the last value get
// `prefix` false.
std::vector<MessageCase> messageCases()
{
    return {
        {"source text copied",
            [](MessageFixture& x) {
                // Started without waiting for its result, so control comes back here while the
                // dialog is still open.
                runDetached(showSourceTextDetailsDialog(*x.f.ref, &x.f.window, noteSourceWithLink()));
                return visibleChild<SourceTextDetailsDialog>(&x.f.window);
            },
            "Copy text", "Source text copied", MessageTone::done},
        {"source text address not opened",
            [](MessageFixture& x) {
                // Set before the button is pressed, so the attempt to open the address is answered
                // with a refusal.
                x.f.linkOpener->answer = false;
                runDetached(showSourceTextDetailsDialog(*x.f.ref, &x.f.window, noteSourceWithLink()));
                return visibleChild<SourceTextDetailsDialog>(&x.f.window);
            },
            "Open URL", "Unable to open URL", MessageTone::failure},
        {"link preview summary copied",
            [](MessageFixture& x) {
                runDetached(showSourceLinkContentDialog(*x.f.ref, &x.f.window, cachedLinkSource()));
                return visibleChild<SourceLinkContentDialog>(&x.f.window);
            },
            "Copy summary", "Summary copied", MessageTone::done},
        {"link preview address not opened",
            [](MessageFixture& x) {
                x.f.linkOpener->answer = false;
                runDetached(showSourceLinkContentDialog(*x.f.ref, &x.f.window, cachedLinkSource()));
                return visibleChild<SourceLinkContentDialog>(&x.f.window);
            },
            "Open original", "Unable to open URL", MessageTone::failure},
        {"required update link not opened",
            [](MessageFixture& x) {
                VersionCheckResult r;
                r.requirement = VersionUpdateRequirement::mandatory;
                r.currentVersion = QStringLiteral("1.0.0");
                r.latestVersion = QStringLiteral("2.0.0");
                // A script address, not a web one. Unlike the other link cases this one leaves the
                // opener's answer alone, and still expects the press to be reported as a failure.
                r.updateUrl = QStringLiteral("javascript:alert(1)");
                // Static because the button is pressed after this lambda has returned; a local
                // store would be gone by then.
                static MemoryPreferencesStore store;
                // The presenter is a temporary that ends with this statement, so the dialog has to
                // be found through the window.
                DialogVersionPromptPresenter(&x.f.window, *x.f.ref)
                    .present(std::make_shared<VersionPromptActions>(r, store, VersionPromptGate(), *x.f.linkOpener),
                        {});
                return visibleChild<VersionPromptDialog>(&x.f.window);
            },
            "Update now", "Unable to open update link. Contact support.", MessageTone::failure},
        {"title cover not rendered",
            [](MessageFixture& x) {
                auto* d = new TitleCoverImageDialog(
                    storyPicture({1080, 1920}), QStringLiteral("A title"), QStringLiteral("pic.png"), &x.f.window);
                // A preview with no area renders no picture.
                d->preview()->setFixedSize(0, 0);
                d->open();
                return d;
            },
            "Keep version", "Title cover failed: ", MessageTone::failure, true},
        {"connection key copied",
            [](MessageFixture& x) {
                auto* d = new CaptureKeyTokenDialog(*x.f.ref, QStringLiteral("cap_secret"), &x.f.window);
                d->open();
                return d;
            },
            "Copy", "Copied", MessageTone::done},
        {"feed key token copied",
            [](MessageFixture& x) {
                // The expected message is the caption passed in here, and the callback does
                // nothing, so the text can only come from the dialog itself.
                auto* d = new WebsiteKeyInfoDialog(QStringLiteral("Website feed key created"),
                    QStringLiteral("Token is shown once."), QStringLiteral("bf_secret"), QStringLiteral("Copy"), true,
                    [] {}, QStringLiteral("Token copied"), &x.f.window);
                d->open();
                return d;
            },
            "Copy", "Token copied", MessageTone::done},
        {"bundle text copied",
            [](MessageFixture& x) {
                auto* d = new BundleTextDialog(QStringLiteral("Wave preview"), QStringLiteral("Wave text"), 540, [] {},
                    QStringLiteral("Wave preview copied"), &x.f.window);
                d->open();
                return d;
            },
            "Copy", "Wave preview copied", MessageTone::done},
        {"cover address copied", openCoverPreview, "Copy URL", "Image URL copied", MessageTone::done},
        {"cover preview save failed", openCoverPreview, "Save + reveal", "Save + reveal failed: ",
            MessageTone::failure, true},
        {"cover compare save failed",
            [](MessageFixture& x) {
                SourceItem version;
                version.id = QStringLiteral("v1");
                version.url = pictureUri();
                showCoverCompare(*x.f.ref, x.composePage(), &x.f.window, coveredPost(), version);
                return visibleChild<CoverCompareDialog>(&x.f.window);
            },
            "Save current", "Save image failed: ", MessageTone::failure, true},
        {"cover lightbox save failed",
            [](MessageFixture& x) {
                showCoverLightbox(*x.f.ref, x.composePage(), &x.f.window, pictureUri(), std::nullopt,
                    QStringLiteral("Harbour lights"));
                return visibleChild<CoverLightbox>(&x.f.window);
            },
            "Save image", "Save image failed: ", MessageTone::failure, true},
        {"visible log text copied",
            [](MessageFixture& x) {
                const auto tail =
                    buildLogDisplayTail(QStringLiteral(R"({"level":"INFO","message":"app.start"})") + '\n');
                // The callback ignores the text it gets; this case is about the message, not about
                // what was copied.
                return showLogViewerDialog(&x.f.window, tail, [](const QString&) {});
            },
            "Copy visible", "Copied visible log text", MessageTone::done},
    };
}

// Opens each dialog, presses its button, waits for the message, then checks its place, its tone
// and that the window did not get it too. An ASSERT that fails ends the whole test and skips the
// remaining rows, while an EXPECT lets them run.
TEST(DialogMessages, WhatADialogReportsShowsInTheDialogAndNotUnderIt)
{
    const QRect screen(0, 0, 800, 600);
    // Has to be in force before the first dialog opens and stays so for the whole loop.
    const ScopedDialogScreen scoped(screen);
    for (const MessageCase& c : messageCases()) {
        SCOPED_TRACE(c.name);
        // A new fixture per row, so neither recorded messages nor a refusing link opener carry
        // over to the next one.
        MessageFixture x;
        QDialog* dialog = c.open(x);
        ASSERT_NE(dialog, nullptr);
        FrameFixture::settle();
        QPushButton* button = visibleButtonNamed(dialog, QString::fromUtf8(c.button));
        ASSERT_NE(button, nullptr);
        // A disabled button swallows the click; without this check the row would fail later with a
        // misleading missing message.
        ASSERT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        const QString expected = QString::fromUtf8(c.message);
        // The dialog's labels and the window's messages are judged by this same test. With a
        // prefix row, "Save image failed: " followed by any reason matches.
        const auto says = [&](const QString& text) { return c.prefix ? text.startsWith(expected) : text == expected; };
        // Stays null if the wait runs out. That is an EXPECT, so the code goes on, and the checks
        // of the line itself are guarded below.
        const QLabel* shown = nullptr;
        // The title cover renders after the next frame.
        EXPECT_TRUE(testing::waitUntil([&] {
            for (const QLabel* label : dialog->findChildren<QLabel*>())
                if (label->isVisible() && says(label->text()))
                    shown = label;
            return shown != nullptr;
        })) << "no message in the dialog";
        EXPECT_TRUE(dialog->isVisible());
        // Lets the layout make room for the new line before anything is measured.
        FrameFixture::settle();
        // The line takes its room from the dialog, not from the wrapped texts above it.
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            if (label->isVisible() && label->wordWrap() && !label->text().isEmpty() && !scrolls(label, dialog)) {
                // heightForWidth gives the height the wrapped text needs at its present width. A
                // label that needs 48 pixels and got 40 is cut. Labels in a scroll area were left
                // out above.
                EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                    << "cut short: " << label->text().toStdString();
            }
        if (shown) {
            EXPECT_TRUE(dialog->rect().contains(QRect(shown->mapTo(dialog, QPoint(0, 0)), shown->size())))
                << "the message is out of view";
            // Tells the message line from an ordinary label that happens to show the same words.
            const auto* line = qobject_cast<const DialogMessageLine*>(shown);
            ASSERT_NE(line, nullptr);
            EXPECT_EQ(line->tone(), c.tone);
        }
        // Other messages on the window are tolerated; only this report must not be among them.
        for (const QString& text : x.messages->texts())
            EXPECT_FALSE(says(text)) << "shown under the dialog: " << text.toStdString();
        // An unset or empty variable skips the pictures, so a normal run writes none and is spared
        // the extra wait.
        if (const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR"); !dir.isEmpty()) {
            const QString name = QString::fromUtf8(c.name).replace(' ', '-');
            dialog->grab().save(QDir(dir).filePath(name + ".png"));
            // What the screen shows: the dialog over the window, once the window system drew it.
            QTest::qWait(300);
            // Window 0 stands for the whole screen, whereas grab() above renders the dialog alone.
            QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(dir).filePath(name + "-screen.png"));
        }
        // Not closed: closing a required update's dialog leaves the program.
        delete dialog;
        // The dialog goes while its window and controller still exist, and what its removal left
        // queued is handled before the fixture ends.
        FrameFixture::settle();
    }
}

} // namespace
} // namespace corvanta
