/*
 * Checks how a cover given as a data URI, a local file or an address becomes image bytes plus a
 * file extension. The first tests cover the pure rules: which addresses get the bearer token, and
 * how an extension follows from a MIME type or a path. The fixture tests then run the full
 * resolution against a fake backend. They show that a data URI is tried before the location and
 * that failure gives an empty result. Captured console lines tell one kind of failure from
 * another.
 */
#include "writing/cover_image_payload.h"

#include "support/diagnostic_capture.h"
#include "writing_service_fixture.h"

#include <QFile>
#include <QTemporaryDir>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

TEST(CoverImagePayload, BackendCoverOriginRule)
{
    struct Case {
        const char* base;
        const char* location;
        bool needsAuth;
    };
    // The token goes along only if scheme, host, port and the path below the base all agree. Host
    // case and an explicit 443 on https make no difference, while path case does: "/Blog/" is
    // refused. With a "/brellow" base, "/blog/assets/covers/" at the root of the same host gets no
    // token. A relative address is refused too, so it has to be resolved first.
    const std::vector<Case> cases = {
        {"https://api.example.com/brellow", "https://api.example.com/brellow/blog/assets/covers/a.png", true},
        {"https://api.example.com/brellow/", "https://API.example.com:443/brellow/blog/assets/covers/a.png", true},
        {"https://api.example.com/brellow", "https://cdn.example.com/brellow/blog/assets/covers/a.png", false},
        {"https://api.example.com/brellow", "https://api.example.com/blog/assets/covers/a.png", false},
        {"https://api.example.com/brellow", "http://api.example.com/brellow/blog/assets/covers/a.png", false},
        {"https://api.example.com:8443/brellow", "https://api.example.com/brellow/blog/assets/covers/a.png", false},
        {"https://api.example.com/brellow", "https://api.example.com/brellow/Blog/assets/covers/a.png", false},
        {"https://api.example.com/", "https://api.example.com/blog/assets/covers/a.png", true},
        {"https://api.example.com", "https://api.example.com/blog/assets/covers/a.png", true},
        {"https://api.example.com", "/blog/assets/covers/a.png", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_needsAuth(QString::fromLatin1(c.base), QString::fromLatin1(c.location)), c.needsAuth)
            << c.base << " " << c.location;

    // A backend-relative durable address lives below the API base path and then gets the token.
    const QString resolved = resolveCoverLocation(
        QStringLiteral("https://api.example.com/brellow/"), QStringLiteral("/blog/assets/covers/a.png"));
    EXPECT_EQ(resolved, QStringLiteral("https://api.example.com/brellow/blog/assets/covers/a.png"));
    EXPECT_TRUE(_needsAuth(QStringLiteral("https://api.example.com/brellow/"), resolved));
    // A blank token yields no header at all, not an empty "Bearer" value.
    EXPECT_EQ(coverAuthHeaders(QStringLiteral("  ")).entries().size(), 0u);
    EXPECT_EQ(
        coverAuthHeaders(QStringLiteral(" t1 ")).value(QStringLiteral("Authorization")), QStringLiteral("Bearer t1"));
}

TEST(CoverImagePayload, ExtensionRules)
{
    // Matching ignores case, and both JPEG spellings give "jpg". An unknown or empty type ends as
    // "png", so the result is usable as a file extension in each of these cases.
    const std::vector<std::pair<const char*, const char*>> mimes = {{"image/PNG", "png"}, {"image/jpeg", "jpg"},
        {"image/jpg", "jpg"}, {"image/webp", "webp"}, {"image/gif", "gif"}, {"image/svg+xml", "svg"},
        {"application/octet-stream", "png"}, {"", "png"}};
    for (const auto& [mime, ext] : mimes)
        EXPECT_EQ(imageExtensionFromMime(QString::fromLatin1(mime)), QString::fromLatin1(ext)) << mime;
    // The path rule knows a few types the MIME list above does not show, such as heic and bmp. An
    // unlisted ending, no dot or a dot with nothing after it gives "png". Surrounding spaces are
    // ignored, as in " y.HEIF ".
    const std::vector<std::pair<const char*, const char*>> paths = {{"/a/b.JPEG", "jpg"}, {"x.heic", "heic"},
        {"x.bmp", "bmp"}, {"x.tiff", "png"}, {"noext", "png"}, {"dot.", "png"}, {" y.HEIF ", "heif"}};
    for (const auto& [path, ext] : paths)
        EXPECT_EQ(_imageExtensionFromPath(QString::fromLatin1(path)), QString::fromLatin1(ext)) << path;
}

class CoverPayloadTest : public WritingServiceTest {
protected:
    // Runs the resolution to its end with the fake backend as base URL, so a relative cover
    // address in these tests leads back to that backend.
    std::optional<ResolvedCoverImagePayload> resolve(std::optional<QString> data, std::optional<QString> location)
    {
        return await(resolveCoverImagePayload(client, std::move(data), std::move(location), backend.baseUrl()));
    }
    DiagnosticCapture console;
};

TEST_F(CoverPayloadTest, DataUrisAndLocalFiles)
{
    // An SVG data URI is not shown by the view but is saved as it is.
    const auto svg = resolve(QStringLiteral("data:image/svg+xml;base64,PHN2Zy8+"), QStringLiteral("https://x/a.png"));
    // Both inputs are given, and the svg result shows that the data URI wins over the location.
    ASSERT_TRUE(svg);
    EXPECT_EQ(svg->extension, QStringLiteral("svg"));
    EXPECT_EQ(svg->bytes, QByteArray("<svg/>"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cover.jpeg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("JPEGBYTES");
    // Closing flushes the buffered bytes to disk. Without it the resolver could read an empty
    // file.
    file.close();
    // The same file is given once as a file URL and once as a plain path, and both must be read.
    // The extension is normalised from "jpeg" to "jpg".
    const auto local = resolve(std::nullopt, QUrl::fromLocalFile(path).toString());
    ASSERT_TRUE(local);
    EXPECT_EQ(local->extension, QStringLiteral("jpg"));
    EXPECT_EQ(local->bytes, QByteArray("JPEGBYTES"));
    EXPECT_EQ(resolve(std::nullopt, path)->bytes, QByteArray("JPEGBYTES"));

    // Three ways to end with nothing: a missing file, blank inputs and text that is no address.
    // The comparison below expects a single console line, so the missing file is reported and the
    // other two stay silent.
    EXPECT_FALSE(resolve(std::nullopt, dir.filePath(QStringLiteral("gone.png"))));
    EXPECT_FALSE(resolve(QStringLiteral("   "), QStringLiteral("  ")));
    EXPECT_FALSE(resolve(std::nullopt, QStringLiteral("not a url")));
    EXPECT_EQ(console.lines(kCoverConsoleName),
        QStringList(
            {QStringLiteral("compose.cover.local_image_missing path=") + dir.filePath(QStringLiteral("gone.png"))}));
    EXPECT_TRUE(backend.requests().empty());
}

TEST_F(CoverPayloadTest, DownloadsTakeTheirExtensionFromTheHeaderThenThePath)
{
    backend.on(QStringLiteral("GET"), QStringLiteral("/a/photo.jpg"),
        FakeResponse::text(200, "OCTET", QStringLiteral("application/octet-stream")));
    backend.on(QStringLiteral("GET"), QStringLiteral("/a/photo.JPEG"), FakeResponse::text(200, "J", QString()));
    backend.on(QStringLiteral("GET"), QStringLiteral("/a/photo.bmp"), FakeResponse::text(200, "B", QString()));
    backend.on(QStringLiteral("GET"), QStringLiteral("/a/photo.webp"),
        FakeResponse::text(200, "W", QStringLiteral("image/webp; q=1")));
    backend.on(QStringLiteral("GET"), QStringLiteral("/a/missing.png"), FakeResponse::json(404, {{"detail", "no"}}));

    // A content type that is present decides even when unknown: octet-stream gives "png" although
    // the path says jpg. With an empty content type the path is used, so "JPEG" gives "jpg". A
    // downloaded bmp ends as "png", although the path rule alone answers "bmp". Parameters after
    // the MIME type, as in "; q=1", are ignored.
    const std::vector<std::pair<QString, QString>> cases = {
        {"/a/photo.jpg", "png"}, {"/a/photo.JPEG", "jpg"}, {"/a/photo.bmp", "png"}, {"/a/photo.webp", "webp"}};
    for (const auto& [path, ext] : cases) {
        const auto payload = resolve(std::nullopt, backend.url(path).toString());
        ASSERT_TRUE(payload) << path.toStdString();
        EXPECT_EQ(payload->extension, ext) << path.toStdString();
    }

    // A data URI that does not decode falls back to the location.
    const auto fallback = resolve(QStringLiteral("data:image/png;base64,%%%"), backend.url("/a/photo.webp").toString());
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->bytes, QByteArray("W"));

    EXPECT_FALSE(resolve(std::nullopt, backend.url("/a/missing.png").toString()));
    // Nothing listens on this port, so the request fails without any HTTP status. That is logged
    // as an exception, apart from the 404 before it.
    EXPECT_FALSE(resolve(std::nullopt, QStringLiteral("http://127.0.0.1:%1/x.png").arg(closedLoopbackPort())));
    const QStringList lines = console.lines(kCoverConsoleName);
    // Exactly three lines, in the order of the failures above, which also means the successful
    // downloads logged nothing here. ASSERT stops the test before the indexing below could run
    // past the end.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("compose.cover.data_uri_decode_failed invalid_or_unsupported"));
    EXPECT_EQ(lines[1],
        QStringLiteral("compose.cover.image_download_failed status=404 url=") +
            backend.url("/a/missing.png").toString());
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("compose.cover.image_download_exception error=")));
}

TEST_F(CoverPayloadTest, ABackendRelativeCoverIsFetchedBelowTheBaseUrlNeverReadFromDisk)
{
    // The address has the form of an absolute file path on Unix systems. The request count of one
    // shows that it was fetched from the backend and not looked up on disk.
    backend.on(QStringLiteral("GET"), QStringLiteral("/blog/assets/covers/c1.png"),
        FakeResponse::text(200, "PNG", QStringLiteral("image/png")));
    const auto payload = resolve(std::nullopt, QStringLiteral("/blog/assets/covers/c1.png"));
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->bytes, QByteArray("PNG"));
    EXPECT_EQ(backend.count(QStringLiteral("GET"), QStringLiteral("/blog/assets/covers/c1.png")), 1);

    // Without a base URL there is nowhere to fetch it from.
    EXPECT_FALSE(await(resolveCoverImagePayload(client, std::nullopt, QStringLiteral("/blog/assets/covers/c1.png"))));
}

} // namespace
