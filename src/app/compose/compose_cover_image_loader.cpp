/*
 * Turns a cover's data URI or address into a decoded image or a placeholder text. The work has two
 * stages: composeCoverDisplaySource decides what the location is without fetching anything, and
 * loadComposeCoverImage then gets the bytes that kind needs and decodes them. Base64, file reads
 * and decoding share one small thread pool, and the coroutine awaits each step in turn. The
 * caller's registry is used again after those waits, so it must outlive the load.
 */
#include "compose/compose_cover_image_loader.h"

#include "compose/compose_cover_rules.h"
#include "core/text.h"
#include "data/image_data_uri.h"
#include "data/network/api_auth_session.h"
#include "data/network/http_client.h"
#include "data/network/network_logging_client.h"
#include "data/network/network_providers.h"
#include "writing/cover_image_payload.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace corvanta {

namespace {

// Cover work shares the machine with the UI thread: a small pool at low priority, so thirty
// covers decoding at once never starve the thread that paints.
QThreadPool* coverPool()
{
    // Created once on first use and never deleted, so no destructor waits for running decodes when
    // the process ends.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        // The lower limit matters on small machines: with 2 cores 2 / 4 is 0 and the pool still
        // gets one thread; with 8 cores it gets 2.
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount() / 4));
        p->setThreadPriority(QThread::LowPriority);
        return p;
    }();
    return pool;
}

// Decodes at most the size asked for, so a large image never lands whole in memory.
QImage decodeScaled(QByteArray bytes, QSize bound)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // A default QSize is invalid and leaves the image at full size, and an image already within
    // the bound is not enlarged. Expanding makes the result cover the bound instead of fitting
    // inside it: 4000x3000 for a bound of 400x400 is decoded as 533x400.
    if (bound.isValid() && full.isValid() && (full.width() > bound.width() || full.height() > bound.height()))
        reader.setScaledSize(full.scaled(bound, Qt::KeepAspectRatioByExpanding));
    // Bytes that cannot be read give a null image, not an exception; the callers test for it and
    // answer a placeholder.
    return reader.read();
}

Task<QImage> decodeAway(QByteArray bytes, QSize bound)
{
    // The lambda holds its own copy of the array, which only shares the data by reference count,
    // so the pool thread does not depend on the caller's variable.
    auto future = QtConcurrent::run(coverPool(), [bytes, bound] { return decodeScaled(bytes, bound); });
    co_return co_await future;
}

Task<QByteArray> readFileAway(QString path)
{
    auto future = QtConcurrent::run(coverPool(), [path] {
        QFile file(path);
        // A file that cannot be opened answers like an empty one; the caller then skips decoding
        // and shows the placeholder.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    });
    co_return co_await future;
}

} // namespace

CoverDisplaySource composeCoverDisplaySource(
    const std::optional<QString>& dataUri, const std::optional<QString>& imageUrl, const QString& apiBaseUrl)
{
    using Kind = CoverDisplaySource::Kind;
    CoverDisplaySource source;
    const QString data = trimText(dataUri.value_or(QString()));
    if (!data.isEmpty()) {
        if (const auto decoded = decodeImageDataUri(data)) {
            if (decoded->isRaster()) {
                source.kind = Kind::embedded;
                source.bytes = decoded->bytes;
            } else {
                source.kind = Kind::unsupported;
                source.text = decoded->isSvg() ? QStringLiteral("SVG fallback cover")
                                               : QStringLiteral("Unsupported image format (%1)").arg(decoded->mimeType);
            }
            // Also reached for an unsupported format, so an address given beside it is not tried.
            return source;
        }
    }
    const QString address = trimText(imageUrl.value_or(QString()));
    if (address.isEmpty())
        return source;
    const QString resolved = resolveCoverLocation(apiBaseUrl, address);
    // A changed text means the address was resolved against the API base URL, so only an unchanged
    // one is tested as a local path.
    if (resolved == address) {
        if (const auto path = localImagePathFromLocation(address)) {
            source.kind = Kind::file;
            source.text = *path;
            return source;
        }
    }
    source.kind = Kind::web;
    source.text = resolved;
    // Tested on the resolved address, the one the request is sent to.
    source.needsAuth = composeCoverImageUrlNeedsAuth(apiBaseUrl, resolved);
    return source;
}

Task<LoadedCoverImage> loadComposeCoverImage(
    ProviderContainer& ref, std::optional<QString> dataUri, std::optional<QString> imageUrl, QSize bound)
{
    using Kind = CoverDisplaySource::Kind;
    QString baseUrl;
    try {
        baseUrl = ref.read(apiBaseUrlProvider);
    } catch (const std::exception&) {
        // Without a configured backend no address is a backend asset.
    }
    // A generated cover's data URI runs to megabytes: its Base64 is read away from the UI thread too.
    auto classify = QtConcurrent::run(
        coverPool(), [dataUri, imageUrl, baseUrl] { return composeCoverDisplaySource(dataUri, imageUrl, baseUrl); });
    const CoverDisplaySource source = co_await classify;
    switch (source.kind) {
    case Kind::none:
        co_return LoadedCoverImage{{}, QStringLiteral("No image")};
    case Kind::unsupported:
        co_return LoadedCoverImage{{}, source.text};
    case Kind::embedded: {
        QImage image = co_await decodeAway(source.bytes, bound);
        if (image.isNull())
            co_return LoadedCoverImage{{}, QStringLiteral("Unreadable embedded image")};
        co_return LoadedCoverImage{std::move(image), std::nullopt};
    }
    case Kind::file: {
        const QByteArray bytes = co_await readFileAway(source.text);
        QImage image = bytes.isEmpty() ? QImage() : co_await decodeAway(bytes, bound);
        if (image.isNull())
            co_return LoadedCoverImage{{}, QStringLiteral("Failed to load local image")};
        co_return LoadedCoverImage{std::move(image), std::nullopt};
    }
    case Kind::web:
        break;
    }
    // One answer for the failures of the web load: a status outside 200 to 299, bytes that do not
    // decode, or an exception from the token, the request or the body.
    const LoadedCoverImage failed{{}, QStringLiteral("Failed to load image URL")};
    try {
        HttpHeaders headers;
        if (source.needsAuth) {
            // The token is looked up for each view; a missing one loads without the header.
            auto ensure = ref.read(apiAuthSessionProvider)->ensureAccessToken();
            headers = composeCoverImageAuthHeaders(co_await ensure);
        }
        auto client = ref.read(rawHttpClientProvider);
        auto get = client->get(QUrl(source.text), headers);
        HttpResponse response = co_await get;
        if (response.statusCode() < 200 || response.statusCode() > 299) {
            response.discard();
            co_return failed;
        }
        auto read = response.body();
        const QByteArray bytes = co_await read;
        QImage image = co_await decodeAway(bytes, bound);
        if (image.isNull())
            co_return failed;
        co_return LoadedCoverImage{std::move(image), std::nullopt};
    } catch (...) {
        co_return failed;
    }
}

} // namespace corvanta
