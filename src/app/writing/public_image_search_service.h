#pragma once

#include "core/task.h"

#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <vector>

namespace corvanta {

class AppLogger;
class HttpClient;

enum class PublicImageSearchProvider { getty, openverse, wikimedia, unsplash, pexels };

const std::vector<PublicImageSearchProvider>& publicImageSearchProviders();
// "Getty", "Openverse", ...
QString providerLabel(PublicImageSearchProvider provider);
// "getty", "openverse", ... (log source tags)
QString providerName(PublicImageSearchProvider provider);

struct PublicImageSearchResult {
    PublicImageSearchProvider provider = PublicImageSearchProvider::getty;
    QString title;
    QString imageUrl;
    QString pageUrl;
    std::optional<QString> thumbnailUrl;
    std::optional<QString> creator;
    std::optional<QString> license;
    std::optional<QString> details;
    std::optional<QString> trackingUrl;
    bool hotlinkOnly = false;

    // "<title> • by <creator> • <label> • <licence>", blanks left out.
    QString attributionLine() const;
    bool operator==(const PublicImageSearchResult&) const = default;
};

// Where each library's search API and public web site live. Settings, so that tests can point
// every library at a loopback server.
struct PublicImageSearchHosts {
    QString gettyApi = QStringLiteral("https://data.getty.edu");
    QString openverseApi = QStringLiteral("https://api.openverse.org");
    QString wikimediaApi = QStringLiteral("https://commons.wikimedia.org");
    QString unsplashApi = QStringLiteral("https://api.unsplash.com");
    QString pexelsApi = QStringLiteral("https://api.pexels.com");
    QString gettyWeb = QStringLiteral("https://www.getty.edu");
    QString openverseWeb = QStringLiteral("https://openverse.org");
    QString wikimediaWeb = QStringLiteral("https://commons.wikimedia.org");
    QString unsplashWeb = QStringLiteral("https://unsplash.com");
    QString pexelsWeb = QStringLiteral("https://www.pexels.com");
};

// The library's own web search page for the query.
QUrl searchPageUri(PublicImageSearchProvider provider, const QString& query, const PublicImageSearchHosts& hosts = {});

// Searches five public image libraries straight from the device and turns their answers into
// one list of hits.
class PublicImageSearchService {
public:
    PublicImageSearchService(std::shared_ptr<HttpClient> client, AppLogger* logger, QString unsplashAccessKey,
        QString pexelsApiKey, PublicImageSearchHosts hosts = {});

    // Nothing for a blank query, without a request.
    Task<std::vector<PublicImageSearchResult>> searchImages(PublicImageSearchProvider provider, QString query);
    // Tells the library that a hit is used, where it asks for that. Never fails.
    Task<void> registerImageUse(PublicImageSearchResult result);

    const PublicImageSearchHosts& hosts() const { return hosts_; }

private:
    Task<std::vector<PublicImageSearchResult>> run(PublicImageSearchProvider provider, QString query);

    std::shared_ptr<HttpClient> client_;
    AppLogger* logger_;
    QString unsplashKey_;
    QString pexelsKey_;
    PublicImageSearchHosts hosts_;
};

// Exposed for tests.
QString _expandGettyIiifUrl(const QString& url);
std::optional<QString> _parseGettyCreator(const QString& description);
QString _stripHtml(const QString& html);
QString _titleFromPexelsPhotoUrl(const QString& pageUrl);

} // namespace corvanta
