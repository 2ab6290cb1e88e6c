/*
 * Turns a cover source into an image in two stages: first the path or bytes are settled, with a
 * web source awaiting its download, then a decode closure runs through runInBackground. A failed
 * download and undecodable data both end as a null QImage, so callers test for null. A bare
 * location becomes a source through coverImageSourceForLocation, whose result can be handed to
 * loadCoverImage.
 */
#include "writing/cover_image_loader.h"

#include "core/background_job.h"
#include "data/network/network_providers.h"

namespace corvanta {

namespace {

// The bytes of a web cover, or nothing when it cannot be had.
Task<std::optional<QByteArray>> fetchCoverBytes(
    ProviderContainer& ref, CoverImageSource source, std::function<bool()> stillWanted)
{
    HttpHeaders headers;
    if (source.needsAuth) {
        auto session = ref.read(apiAuthSessionProvider);
        auto ensure = session->ensureAccessToken();
        const std::optional<QString> token = co_await ensure;
        // Asked only on this branch, after the wait for the token; a source that needs no auth
        // goes straight to the request.
        if (stillWanted && !stillWanted())
            co_return std::nullopt;
        headers = coverAuthHeaders(token);
    }
    auto client = ref.read(rawHttpClientProvider);
    auto get = client->get(QUrl(source.url), headers);
    HttpResponse response = co_await get;
    if (response.statusCode() < 200 || response.statusCode() >= 300) {
        response.discard();
        co_return std::nullopt;
    }
    auto read = response.body();
    const QByteArray bytes = co_await read;
    co_return bytes;
}

} // namespace

Task<QImage> loadCoverImage(ProviderContainer& ref, CoverImageSource source, std::function<bool()> stillWanted)
{
    using Kind = CoverImageSource::Kind;
    if (source.kind == Kind::placeholder)
        co_return QImage();
    std::function<QImage()> decode;
    if (source.kind == Kind::file) {
        decode = [path = source.path] { return QImage(path); };
    } else if (source.kind == Kind::bytes) {
        decode = [bytes = source.bytes] { return QImage::fromData(bytes); };
    } else {
        std::optional<QByteArray> bytes;
        try {
            auto fetch = fetchCoverBytes(ref, source, std::move(stillWanted));
            bytes = co_await fetch;
        } catch (...) {
            // A thrown download counts like a refused one: no bytes, so the null image below.
            bytes.reset();
        }
        if (!bytes)
            co_return QImage();
        decode = [bytes = std::move(*bytes)] { return QImage::fromData(bytes); };
    }
    auto job = runInBackground(std::move(decode));
    const QImage image = co_await job;
    co_return image;
}

CoverImageSource coverImageSourceForLocation(ProviderContainer& ref, const QString& location)
{
    // Stays empty when the read throws; a "/blog/assets/covers/" location then has no host to go
    // under and comes out as the placeholder.
    QString base;
    try {
        base = ref.read(apiBaseUrlProvider);
    } catch (const std::exception&) {
        // Without a configured backend every address is fetched without the token.
    }
    return coverImageSourceFor(std::nullopt, location, base);
}

} // namespace corvanta
