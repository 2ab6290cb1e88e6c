#pragma once

#include "core/task.h"
#include "data/network/http_headers.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace corvanta {

class HttpClient;

struct ResolvedCoverImagePayload {
    QByteArray bytes;
    QString extension; // lower case, no dot

    bool operator==(const ResolvedCoverImagePayload&) const = default;
};

// The diagnostic console name of the cover lines.
inline const QString kCoverConsoleName = QStringLiteral("brellow.cover");

// Where the backend keeps generated covers, below its API base path.
inline const QString kBackendCoverPath = QStringLiteral("/blog/assets/covers/");

// The API base URL's path as the prefix of its cover assets: trimmed, "" for "" and "/", one
// trailing "/" dropped.
QString _normalizedApiBasePath(const QString& path);
// A backend-relative cover ("/blog/assets/covers/x.png", as synced rows carry it) as an address
// below the API base URL; any other location unchanged. Such a location is never a local file.
QString resolveCoverLocation(const QString& apiBaseUrl, const QString& location);
// True when the location is one of the backend's own cover assets: same scheme, host and port
// as the base URL, and a path below "<API base path>/blog/assets/covers/".
bool _needsAuth(const QString& apiBaseUrl, const QString& location);
// "authorization: Bearer <token>" for a non-blank token; no headers otherwise.
HttpHeaders coverAuthHeaders(const std::optional<QString>& accessToken);

// What a cover view shows for a data URI and a location.
struct CoverImageSource {
    enum class Kind { placeholder, bytes, file, web };
    Kind kind = Kind::placeholder;
    QByteArray bytes; // bytes
    QString path; // file
    QString url; // web
    bool needsAuth = false; // web: the session's bearer goes along

    bool operator==(const CoverImageSource&) const = default;
};
// A data URI, once given, decides alone: a raster image or the placeholder (never the URL).
CoverImageSource coverImageSourceFor(
    const std::optional<QString>& dataUri, const std::optional<QString>& location, const QString& apiBaseUrl);

QString imageExtensionFromMime(const QString& mimeType);
QString _imageExtensionFromPath(const QString& path);

// A cover's bytes and file extension for saving: from the data URI when it decodes, else from
// the location (a local file, or a web address fetched with the given client). Never fails;
// every failure answers nothing after a "compose.cover." line on the diagnostic console.
Task<std::optional<ResolvedCoverImagePayload>> resolveCoverImagePayload(std::shared_ptr<HttpClient> client,
    std::optional<QString> dataUri, std::optional<QString> location, QString apiBaseUrl = QString());

} // namespace corvanta
