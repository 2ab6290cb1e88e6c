/*
 * Decides what a cover's data URI and location mean, once for display and once for saving. Both
 * paths try the data URI first, then put a backend-relative location under the API base, then try
 * a local file, and last take the text as an absolute web address. coverImageSourceFor only
 * classifies and leaves loading to its caller, while resolveCoverImagePayload reads or downloads
 * the bytes and picks a file extension. They differ on a data URI that does not decode: display
 * stops at the placeholder, saving goes on to the location.
 */
#include "writing/cover_image_payload.h"

#include "core/diagnostic_console.h"
#include "core/exception.h"
#include "core/text.h"
#include "data/image_data_uri.h"
#include "data/network/http_client.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace corvanta {

namespace {

void consoleLine(const QString& line)
{
    writeDiagnosticLine(kCoverConsoleName, line);
}

QString apiBasePath(const QUrl& base)
{
    return _normalizedApiBasePath(base.path());
}

// Fills in the scheme's default port, so an https address without a port equals the same one with
// ":443". Other schemes without a port give -1.
int effectivePort(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

QString describe(std::exception_ptr error)
{
    return describeException(error);
}

} // namespace

QString _normalizedApiBasePath(const QString& path)
{
    QString trimmed = trimText(path);
    if (trimmed.isEmpty() || trimmed == QLatin1String("/"))
        return QString();
    // "/api/" becomes "/api", so that appending a path that starts with "/" does not double the
    // slash.
    if (trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed;
}

QString resolveCoverLocation(const QString& apiBaseUrl, const QString& location)
{
    const QString trimmed = trimText(location);
    if (!trimmed.startsWith(kBackendCoverPath))
        return location;
    const QUrl base(trimText(apiBaseUrl));
    // The unchanged location is the sign of an unusable base; both callers look for it to tell
    // that nothing was resolved.
    if (!base.isValid() || base.scheme().isEmpty() || base.host().isEmpty())
        return location;
    QUrl resolved = base;
    // Path and query are set apart because setPath would encode a "?" as part of the path. With
    // the base path "/api/", "/blog/assets/covers/x.png?v=2" gets the path
    // "/api/blog/assets/covers/x.png" and the query "v=2"; without a "?" the null query also
    // clears one carried by the base.
    resolved.setPath(apiBasePath(base) + trimmed.section(QLatin1Char('?'), 0, 0));
    resolved.setQuery(trimmed.contains(QLatin1Char('?')) ? trimmed.section(QLatin1Char('?'), 1) : QString());
    resolved.setFragment(QString());
    return resolved.toString();
}

bool _needsAuth(const QString& apiBaseUrl, const QString& location)
{
    const QUrl base(trimText(apiBaseUrl), QUrl::StrictMode);
    const QUrl target(trimText(location), QUrl::StrictMode);
    // A location without a scheme is never matched, so a backend-relative one must go through
    // resolveCoverLocation first.
    if (!base.isValid() || !target.isValid() || base.scheme().isEmpty() || target.scheme().isEmpty())
        return false;
    if (base.scheme().compare(target.scheme(), Qt::CaseInsensitive) != 0 ||
        base.host().compare(target.host(), Qt::CaseInsensitive) != 0 || effectivePort(base) != effectivePort(target))
        return false;
    // The prefix ends in "/", so a sibling folder such as "/blog/assets/covers2/" does not match.
    return target.path().startsWith(apiBasePath(base) + kBackendCoverPath);
}

HttpHeaders coverAuthHeaders(const std::optional<QString>& accessToken)
{
    const QString token = trimText(accessToken.value_or(QString()));
    if (token.isEmpty())
        return {};
    return HttpHeaders{{QStringLiteral("authorization"), QStringLiteral("Bearer ") + token}};
}

CoverImageSource coverImageSourceFor(
    const std::optional<QString>& dataUri, const std::optional<QString>& location, const QString& apiBaseUrl)
{
    using Kind = CoverImageSource::Kind;
    CoverImageSource source;
    const QString data = trimText(dataUri.value_or(QString()));
    if (!data.isEmpty()) {
        const auto decoded = decodeImageDataUri(data);
        // A data URI that decodes to something other than a raster image leaves the source a
        // placeholder, just like one that does not decode.
        if (decoded && decoded->isRaster()) {
            source.kind = Kind::bytes;
            source.bytes = decoded->bytes;
        }
        return source;
    }
    QString where = trimText(location.value_or(QString()));
    if (where.isEmpty())
        return source;
    if (where.startsWith(kBackendCoverPath)) {
        where = resolveCoverLocation(apiBaseUrl, where);
        // Still relative means the base could not be used. This branch returns here and never
        // reaches the local file test, though the text looks like an absolute path.
        if (where.startsWith(kBackendCoverPath))
            return source;
    } else if (const auto path = localImagePathFromLocation(where)) {
        source.kind = Kind::file;
        source.path = *path;
        return source;
    }
    // Plain text such as "cover.png" parses as a relative URL, so the scheme check is what turns
    // it away.
    const QUrl url(where, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return source;
    source.kind = Kind::web;
    source.url = where;
    // Judged on the resolved address, so a backend-relative cover gets the token as its absolute
    // form would.
    source.needsAuth = _needsAuth(apiBaseUrl, where);
    return source;
}

// Matches by substring, so "image/svg+xml" gives "svg" and "image/jpeg" gives "jpg". An empty or
// unknown type gives "png".
QString imageExtensionFromMime(const QString& mimeType)
{
    const QString mime = trimText(mimeType).toLower();
    if (mime.contains(QLatin1String("png")))
        return QStringLiteral("png");
    if (mime.contains(QLatin1String("jpeg")) || mime.contains(QLatin1String("jpg")))
        return QStringLiteral("jpg");
    for (const char* known : {"webp", "gif", "svg"})
        if (mime.contains(QLatin1String(known)))
            return QString::fromLatin1(known);
    return QStringLiteral("png");
}

// Takes what follows the last dot of the whole path: "photo.JPEG" gives "jpg". No dot, a trailing
// dot or an unlisted ending, including a dot in a folder name ("a.b/cover"), gives "png".
QString _imageExtensionFromPath(const QString& path)
{
    const QString text = trimText(path).toLower();
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot == text.size() - 1)
        return QStringLiteral("png");
    const QString ext = text.mid(dot + 1);
    if (ext == QLatin1String("jpeg"))
        return QStringLiteral("jpg");
    static const QStringList known = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("webp"),
        QStringLiteral("gif"), QStringLiteral("svg"), QStringLiteral("bmp"), QStringLiteral("heic"),
        QStringLiteral("heif")};
    return known.contains(ext) ? ext : QStringLiteral("png");
}

namespace {

// Looks at the last path segment alone, so dots in the host, folders or query do not count. The
// list is shorter than for local paths: ".heic" gives "png" here.
QString extensionFromUrlPath(const QUrl& url)
{
    const QString segment = url.path().section(QLatin1Char('/'), -1);
    const qsizetype dot = segment.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot == segment.size() - 1)
        return QStringLiteral("png");
    QString ext = segment.mid(dot + 1).toLower();
    if (ext == QLatin1String("jpeg"))
        return QStringLiteral("jpg");
    static const QStringList known = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("webp"),
        QStringLiteral("gif"), QStringLiteral("svg")};
    return known.contains(ext) ? ext : QStringLiteral("png");
}

} // namespace

Task<std::optional<ResolvedCoverImagePayload>> resolveCoverImagePayload(std::shared_ptr<HttpClient> client,
    std::optional<QString> dataUri, std::optional<QString> location, QString apiBaseUrl)
{
    const QString data = trimText(dataUri.value_or(QString()));
    if (!data.isEmpty()) {
        // Unlike the display path this accepts any image that decodes, not just raster ones, and a
        // failure falls through to the location.
        if (const auto decoded = decodeImageDataUri(data))
            co_return ResolvedCoverImagePayload{decoded->bytes, imageExtensionFromMime(decoded->mimeType)};
        consoleLine(QStringLiteral("compose.cover.data_uri_decode_failed invalid_or_unsupported"));
    }
    QString where = trimText(location.value_or(QString()));
    if (where.isEmpty())
        co_return std::nullopt;

    // A backend-relative cover lives on the backend, never on this disk.
    if (where.startsWith(kBackendCoverPath)) {
        const QString resolved = resolveCoverLocation(apiBaseUrl, where);
        // Both sides are already trimmed, and a resolved address has gained a scheme and host, so
        // equality means the base was unusable.
        if (resolved == where)
            co_return std::nullopt;
        where = resolved;
    } else if (const auto path = localImagePathFromLocation(where)) {
        QFile file(*path);
        if (!QFileInfo::exists(*path)) {
            consoleLine(QStringLiteral("compose.cover.local_image_missing path=") + *path);
            co_return std::nullopt;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            consoleLine(QStringLiteral("compose.cover.local_image_read_failed error=") + file.errorString());
            co_return std::nullopt;
        }
        // The extension comes from the path's name alone; the content is not examined, and an
        // empty file gives an empty payload.
        co_return ResolvedCoverImagePayload{file.readAll(), _imageExtensionFromPath(*path)};
    }

    const QUrl url(where, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        co_return std::nullopt;
    try {
        auto get = client->get(url);
        HttpResponse response = co_await get;
        const int status = response.statusCode();
        if (status < 200 || status > 299) {
            response.discard();
            consoleLine(QStringLiteral("compose.cover.image_download_failed status=%1 url=%2").arg(status).arg(where));
            co_return std::nullopt;
        }
        // Parameters are cut off before matching: "image/webp; q=1" is read as "image/webp".
        const QString contentType = trimText(response.headers()
                                                 .value(QStringLiteral("content-type"))
                                                 .value_or(QString())
                                                 .section(QLatin1Char(';'), 0, 0));
        // The address's own ending counts only when the content type is missing or blank;
        // otherwise the header decides.
        const QString extension =
            contentType.isEmpty() ? extensionFromUrlPath(url) : imageExtensionFromMime(contentType.toLower());
        auto read = response.body();
        // Awaited inside the try, so a body that breaks off midway is logged and answered like a
        // failed request.
        QByteArray bytes = co_await read;
        co_return ResolvedCoverImagePayload{std::move(bytes), extension};
    } catch (...) {
        consoleLine(
            QStringLiteral("compose.cover.image_download_exception error=") + describe(std::current_exception()));
    }
    co_return std::nullopt;
}

} // namespace corvanta
