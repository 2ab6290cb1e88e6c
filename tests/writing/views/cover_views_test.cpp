/*
 * Exercises the cover image widget, the text helpers for title covers and the dialog that renders
 * such a cover, using real widgets and PNG bytes made on the spot. The image tests hand the view a
 * source, wait for its settled signal and read its state, while two fake servers record which
 * requests and tokens arrived. The dialog tests press buttons and wait for a detached coroutine to
 * deliver the outcome. Both need the Qt event loop to turn, so results are read only after a wait.
 */
#include "data/network/network_providers.h"
#include "support/async_helpers.h"
#include "support/fake_backend.h"
#include "support/recording_network_log.h"
#include "writing/views/cover_image.h"
#include "writing/views/title_cover_artwork.h"
#include "writing/views/title_cover_image_dialog.h"
#include "writing/views/segmented_picker.h"
#include "ui/dialog_request.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

QByteArray pngBytes(QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray out;
    QBuffer buffer(&out);
    // The buffer writes straight into out and has to be open before the image is saved to it.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// The type is only a label and is not checked against the bytes, so a test can announce a PNG and
// deliver something else.
QString dataUri(const QByteArray& bytes, const char* mime = "image/png")
{
    return QStringLiteral("data:%1;base64,").arg(QLatin1String(mime)) + QString::fromLatin1(bytes.toBase64());
}

// A cover view over a real session whose keychain holds a token, fetching from fake backends.
class CoverImageViewTest : public ::testing::Test {
protected:
    FakeBackend backend;
    // A second server on its own origin, playing a host that is not the app's backend.
    FakeBackend cdn{QString()};
    // The session and the provider container share this one client.
    std::shared_ptr<NetworkLoggingClient> plain = std::make_shared<NetworkLoggingClient>(
        std::chrono::milliseconds(5000), std::make_shared<RecordingNetworkLog>());
    std::shared_ptr<MemorySecureStorage> keychain = std::make_shared<MemorySecureStorage>();
    std::shared_ptr<ApiAuthSession> session = std::make_shared<ApiAuthSession>(
        backend.baseUrl(), plain, keychain, std::make_shared<MemoryPreferencesStore>());
    std::unique_ptr<ProviderContainer> ref;
    std::unique_ptr<CoverImage> view;

    void SetUp() override
    {
        // Stored before the view exists, so that its first fetch can already find the token.
        await(keychain->write(QStringLiteral("api_auth.access_token"), QStringLiteral("tok-1")));
        // The tests look at the recorded tokens themselves instead of having the backend refuse
        // requests.
        backend.disableBearerCheck();
        ref = std::make_unique<ProviderContainer>(std::vector<Override>{
            apiBaseUrlProvider.overrideWithValue(backend.baseUrl()),
            rawHttpClientProvider.overrideWithValue(plain),
            apiAuthSessionProvider.overrideWithValue(session),
        });
        view = std::make_unique<CoverImage>(*ref);
        view->resize(200, 120);
        view->show();
    }
    // The view is built on the container, so it has to go while the container and the servers
    // still exist.
    void TearDown() override { view.reset(); }

    // Sets a cover and returns the state once the view reports that it has settled. Connecting
    // before setCover means that a signal sent during that very call is counted too.
    CoverImage::State showAndSettle(std::optional<QString> data, std::optional<QString> url)
    {
        int settled = 0;
        auto connection = QObject::connect(view.get(), &CoverImage::settled, [&settled] { ++settled; });
        view->setCover(std::move(data), std::move(url));
        // A fatal assertion cannot be used here, as the function returns a value.
        EXPECT_TRUE(waitUntil([&settled] { return settled > 0; }));
        // The lambda refers to a local counter, so it must not stay connected after the return.
        QObject::disconnect(connection);
        return view->state();
    }
};

TEST_F(CoverImageViewTest, DataUrisAndFilesShowOrFallBackWithoutTouchingTheNetwork)
{
    const QByteArray png = pngBytes(QSize(40, 20), Qt::red);
    // With both sources given the data URI wins; the 40 by 20 size below shows that the picture
    // came from it.
    EXPECT_EQ(showAndSettle(dataUri(png), QStringLiteral("https://never.example/x.png")), CoverImage::State::image);
    EXPECT_EQ(view->image().size(), QSize(40, 20));
    // An SVG or an undecodable data URI is never replaced by the URL.
    EXPECT_EQ(
        showAndSettle(dataUri("<svg/>", "image/svg+xml"), cdn.origin() + "/a.png"), CoverImage::State::placeholder);
    // The percent signs are no base64, while the next case is valid base64 whose bytes are no
    // picture. Both end at the placeholder.
    EXPECT_EQ(showAndSettle(QStringLiteral("data:image/png;base64,%%"), cdn.origin() + "/a.png"),
        CoverImage::State::placeholder);
    EXPECT_EQ(showAndSettle(dataUri("not an image"), std::nullopt), CoverImage::State::placeholder);

    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("c.png")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(png);
    // Closing flushes the bytes to disk before the view reads the file.
    file.close();
    EXPECT_EQ(showAndSettle(std::nullopt, QUrl::fromLocalFile(file.fileName()).toString()), CoverImage::State::image);
    EXPECT_EQ(showAndSettle(std::nullopt, dir.filePath(QStringLiteral("gone.png"))), CoverImage::State::placeholder);
    EXPECT_EQ(showAndSettle(std::nullopt, QStringLiteral("   ")), CoverImage::State::placeholder);
    // Two of the calls above offered a URL on this server as the alternative, so an empty list
    // proves that it was not tried.
    EXPECT_TRUE(cdn.requests().empty());

    // The last cover was blank, so what is grabbed here is the placeholder's own painting.
    const QImage grabbed = view->grab().toImage();
    const QColor corner = grabbed.pixelColor(1, 1);
    EXPECT_NEAR(corner.red(), 0x43, 4);
    EXPECT_NEAR(corner.blue(), 0xCA, 4);
}

TEST_F(CoverImageViewTest, TheBearerGoesOnlyToTheBackendsOwnCovers)
{
    const QByteArray png = pngBytes(QSize(8, 8), Qt::blue);
    backend.on(QStringLiteral("GET"), QStringLiteral("/blog/assets/covers/a.png"),
        FakeResponse::text(200, png, QStringLiteral("image/png")));
    // The path looks like one of the backend's own covers, so that only the origin can tell the
    // two apart.
    cdn.on(QStringLiteral("GET"), QStringLiteral("/brellow/blog/assets/covers/a.png"),
        FakeResponse::text(200, png, QStringLiteral("image/png")));

    EXPECT_EQ(showAndSettle(std::nullopt, backend.url(QStringLiteral("/blog/assets/covers/a.png")).toString()),
        CoverImage::State::image);
    // The durable backend-relative form is fetched the same way.
    EXPECT_EQ(showAndSettle(std::nullopt, QStringLiteral("/blog/assets/covers/a.png")), CoverImage::State::image);
    const auto own = backend.requestsTo(QStringLiteral("GET"), QStringLiteral("/blog/assets/covers/a.png"));
    // One request for the absolute form and one for the relative form: the second showing fetched
    // again.
    ASSERT_EQ(own.size(), 2u);
    for (const auto& r : own)
        EXPECT_EQ(r.bearerToken(), QStringLiteral("tok-1"));

    EXPECT_EQ(
        showAndSettle(std::nullopt, cdn.origin() + "/brellow/blog/assets/covers/a.png"), CoverImage::State::image);
    ASSERT_EQ(cdn.requests().size(), 1u);
    EXPECT_FALSE(cdn.requests().front().bearerToken().has_value());

    // No route is registered for this path, so the failed fetch has to end in the placeholder.
    EXPECT_EQ(showAndSettle(std::nullopt, cdn.origin() + "/missing.png"), CoverImage::State::placeholder);
}

TEST(TitleCoverArtwork, TitleSizeShrinksToFitThenStops)
{
    QFont style;
    style.setWeight(QFont::Black);
    // A blank title, or a width of zero as in the next line, skips the fitting and gives the upper
    // bound of 40.
    EXPECT_EQ(_fontSizeFor(QStringLiteral("  "), style, 8, 22, 40, 300, INFINITY), 40);
    EXPECT_EQ(_fontSizeFor(QStringLiteral("Short"), style, 8, 22, 40, 0, INFINITY), 40);
    const double shortSize = _fontSizeFor(QStringLiteral("Short"), style, 8, 22, 40, 300, INFINITY);
    // The result may lie slightly under the upper bound, so it is not compared for equality.
    EXPECT_GT(shortSize, 39);
    const QString longTitle = QStringLiteral("word ").repeated(200);
    // 200 words do not fit at any allowed size, so the result stops exactly at the lower bound of
    // 22.
    EXPECT_EQ(_fontSizeFor(longTitle, style, 8, 22, 40, 300, INFINITY), 22);
    const double medium = _fontSizeFor(QStringLiteral("word ").repeated(20), style, 8, 22, 40, 300, INFINITY);
    EXPECT_LT(medium, 40);
    EXPECT_GT(medium, 22);
    // A height limit pushes the size down further.
    EXPECT_LT(_fontSizeFor(QStringLiteral("word ").repeated(20), style, 8, 22, 40, 300, 120), medium);
}

TEST(TitleCoverDescription, NamesTheFormatTitleSubtitleAndSource)
{
    // Without a subtitle the placement is left out of the sentence, whatever value is passed.
    EXPECT_EQ(titleCoverDescription(TitleCoverFormat::instagramSquare, QStringLiteral("Hi"), std::nullopt,
                  TitleCoverSubtitlePlacement::belowTitle, QStringLiteral("pic.jpg")),
        QStringLiteral("Title cover Instagram Square: \"Hi\" from pic.jpg"));
    EXPECT_EQ(titleCoverDescription(TitleCoverFormat::socialPreview, QStringLiteral("Hi"), QStringLiteral("by me"),
                  TitleCoverSubtitlePlacement::aboveTitle, QStringLiteral("p")),
        QStringLiteral("Title cover Social Preview: \"Hi\" subtitle \"by me\" above title from p"));
    // A blank title falls back to the post's title, which is returned with its outer blanks
    // intact.
    EXPECT_EQ(effectiveTitleCoverTitle(QStringLiteral("   "), QStringLiteral(" Post ")), QStringLiteral(" Post "));
    EXPECT_EQ(effectiveTitleCoverSubtitle(QStringLiteral("  ")), std::nullopt);
}

class TitleCoverDialogTest : public ::testing::Test {
protected:
    QWidget window;
    // The outer optional tells whether the dialog has answered, the inner one whether it gave a
    // result or was cancelled.
    std::optional<std::optional<TitleCoverDialogResult>> outcome;
    TitleCoverImageDialog* dialog = nullptr;

    void open(const QString& title, QSize windowSize = QSize(900, 700))
    {
        window.resize(windowSize);
        window.show();
        dialog = new TitleCoverImageDialog(
            pngBytes(QSize(300, 200), Qt::darkGreen), title, QStringLiteral("pic.jpg"), &window);
        // The pointers are passed as parameters because a coroutine copies those into its frame.
        // Captures would belong to the temporary lambda, which is gone once the coroutine has
        // suspended.
        runDetached(
            [](TitleCoverImageDialog* d, std::optional<std::optional<TitleCoverDialogResult>>* out) -> Task<void> {
                auto ask = askDialog(d);
                *out = co_await ask;
            }(dialog, &outcome));
        // Gives the event loop time to bring the dialog up before a test reaches into it.
        QTest::qWait(20);
    }
    void pickFormat(int index)
    {
        // Found by object name: renaming the picker makes this lookup return null and the call
        // crash.
        dialog->findChild<SegmentedPicker*>(QStringLiteral("title-cover-format-picker"))->button(index)->click();
    }
    // The prefix must match exactly, since it is cut off by length before decoding.
    static QImage decode(const QString& uri)
    {
        const QString prefix = QStringLiteral("data:image/png;base64,");
        EXPECT_TRUE(uri.startsWith(prefix));
        return QImage::fromData(QByteArray::fromBase64(uri.mid(prefix.size()).toLatin1()), "PNG");
    }
};

TEST_F(TitleCoverDialogTest, EachFormatRendersAtItsPixelWidthWhateverThePreviewSize)
{
    const std::vector<std::pair<int, QSize>> formats = {
        {0, QSize(1080, 1920)}, {1, QSize(1080, 1080)}, {2, QSize(1200, 630)}};
    for (const auto& [index, pixels] : formats) {
        // An outcome left from the previous round would end the wait below at once.
        outcome.reset();
        // The window size varies between rounds, while the expected pixels depend on the format
        // alone.
        open(QStringLiteral("Harbour lights"), index == 1 ? QSize(500, 400) : QSize(1000, 900));
        pickFormat(index);
        dialog->useButton()->click();
        dialog->keepButton()->click(); // a second press while rendering does nothing
        ASSERT_TRUE(waitUntil([this] { return outcome.has_value(); }));
        ASSERT_TRUE(outcome->has_value());
        const TitleCoverDialogResult& result = **outcome;
        // True belongs to the first button, so the press on the second one did not change the
        // running request.
        EXPECT_TRUE(result.applyAsCover);
        const QImage png = decode(result.dataUri);
        EXPECT_EQ(png.width(), pixels.width()) << index;
        // The width has to be exact, while the height may be off by up to two pixels.
        EXPECT_NEAR(png.height(), pixels.height(), 2) << index;
    }
}

TEST_F(TitleCoverDialogTest, KeepVersionDescribesTheEffectiveTextsAndTheImageShowsTheTitleBlock)
{
    open(QStringLiteral("Post title"));
    pickFormat(1);
    dialog->findChild<QPlainTextEdit*>(QStringLiteral("title-cover-title-field"))->setPlainText(QStringLiteral("   "));
    dialog->findChild<QPlainTextEdit*>(QStringLiteral("title-cover-subtitle-field"))
        ->setPlainText(QStringLiteral("  "));
    dialog->keepButton()->click();
    // Checked with no wait after the click: the busy state is set at once and the picture follows
    // later.
    EXPECT_TRUE(dialog->rendering());
    EXPECT_EQ(dialog->useButton()->text(), QStringLiteral("Rendering..."));
    ASSERT_TRUE(waitUntil([this] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome->has_value());
    EXPECT_FALSE((*outcome)->applyAsCover);
    // The blank title is replaced by the post's title and the blank subtitle is not mentioned.
    EXPECT_EQ((*outcome)->description, QStringLiteral("Title cover Instagram Square: \"Post title\" from pic.jpg"));

    // The white rule of the square format sits at the left of the text block.
    const QImage png = decode((*outcome)->dataUri);
    // For a width of 1080 the scale is about 2.84, so the sample lies 82 pixels from the left and
    // 113 above the bottom.
    const double scale = png.width() / 380.0; // the square preview is 380 wide
    const QColor rule = png.pixelColor(int(29 * scale), png.height() - int(40 * scale));
    // The picture behind is dark green, so a pixel this bright has to come from what is drawn over
    // it.
    EXPECT_GT(rule.lightness(), 200);
}

TEST_F(TitleCoverDialogTest, CancelGivesNothing)
{
    open(QStringLiteral("T"));
    for (auto* b : dialog->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Cancel"))
            b->click();
    ASSERT_TRUE(waitUntil([this] { return outcome.has_value(); }));
    // The dialog has answered, but without a result; that is how a cancel differs from no answer
    // yet.
    EXPECT_FALSE(outcome->has_value());
}

} // namespace
