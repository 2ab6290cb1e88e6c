#pragma once

#include "core/instant.h"
#include "core/registry.h"
#include "core/task.h"
#include "data/db/tables/source_items_table.h"
#include "sources/link_content_extraction.h"

#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace corvanta {

class HttpClient;
class SourceRepo;

// What the link preview shows of a source's link.
struct SourceLinkContentSnapshot {
    QString title;
    QString summary;
    QString content;
    Instant fetchedAt;
    bool fromCache = false;
    bool operator==(const SourceLinkContentSnapshot&) const = default;
};

// Fetches a source's web link once, extracts its readable text and keeps the outcome,
// success or failure, on the source row, so that the next preview needs no request.
class SourceLinkContentService {
public:
    // Enough for the readable part of any article; the extraction keeps 24,000 units anyway.
    static constexpr qint64 kDefaultBodyCap = 4 * 1024 * 1024;
    // The whole fetch, body included: a page that trickles in forever ends as a time-out.
    static constexpr std::chrono::milliseconds kDefaultFetchTimeLimit{60'000};
    static inline const QString kAccept = QStringLiteral("text/html,application/xhtml+xml,text/plain;q=0.9,*/*;q=0.1");

    SourceLinkContentService(std::shared_ptr<SourceRepo> repo, std::shared_ptr<HttpClient> client,
        std::shared_ptr<const Clock> clock = systemClock(), qint64 bodyCap = kDefaultBodyCap,
        std::chrono::milliseconds fetchTimeLimit = kDefaultFetchTimeLimit);

    // The item's http(s) link in the one form that is fetched, stored and compared.
    static std::optional<QString> normalizePreviewableSourceUrl(const SourceItem& item);
    // The stored extraction when it is good and still for the item's link.
    static std::optional<SourceLinkContentSnapshot> cachedSnapshotFor(const SourceItem& item);

    // Throws StateError for a link that cannot be previewed, a failed status or a refused
    // content type; every failure after the request starts is stored on the row first.
    Task<SourceLinkContentSnapshot> load(SourceItem item, bool forceRefresh = false);

private:
    Task<SourceLinkContentSnapshot> fetch(SourceItem item, QString url, Instant fetchedAt);

    std::shared_ptr<SourceRepo> repo_;
    std::shared_ptr<HttpClient> client_;
    std::shared_ptr<const Clock> clock_;
    qint64 bodyCap_;
    std::chrono::milliseconds fetchTimeLimit_;
};

extern const Provider<std::shared_ptr<SourceLinkContentService>> sourceLinkContentServiceProvider;

} // namespace corvanta
