#pragma once

#include "core/instant.h"
#include "core/task.h"
#include "data/db/app_database.h"

#include <QHash>

#include <memory>
#include <optional>
#include <vector>

namespace corvanta {

// The arguments of createSourceItem. Optional texts that are blank are stored as NULL.
struct NewSourceItem {
    QString type = QString(); // stored exactly as given
    std::optional<QString> url = std::nullopt;
    std::optional<QString> title = std::nullopt;
    std::optional<QString> userNote = std::nullopt;
    QStringList tags = QStringList();
    QString category = QStringLiteral("standard");
    std::optional<QString> bundleId = std::nullopt;
    std::optional<QString> postId = std::nullopt;
    std::optional<QString> projectId = std::nullopt;
};

// Which items a scoped list shows: the post's own items always, the project's project-level
// items when includeProject, the global items when includeGlobal. With neither a post nor a
// project and both switches on, every item.
struct SourceScope {
    std::optional<QString> postId = std::nullopt;
    std::optional<QString> projectId = std::nullopt;
    bool includeGlobal = true;
    bool includeProject = true;
};

// One page of the sources list; also the key under which one live page is shared.
struct SourceItemsPageQuery {
    std::optional<QString> type = std::nullopt; // none or blank: every type
    std::optional<QString> search = std::nullopt; // none or blank: no text filter
    int limit = 50; // below 1 counts as 1

    bool operator==(const SourceItemsPageQuery&) const = default;
    friend bool operator<(const SourceItemsPageQuery& a, const SourceItemsPageQuery& b)
    {
        return std::tie(a.type, a.search, a.limit) < std::tie(b.type, b.search, b.limit);
    }
};

inline size_t qHash(const SourceItemsPageQuery& q, size_t seed = 0)
{
    return qHashMulti(seed, q.type.value_or(QString()), q.type.has_value(), q.search.value_or(QString()),
        q.search.has_value(), q.limit);
}

struct SourceItemsPage {
    std::vector<SourceItem> items; // at most `limit`, newest first
    bool hasMore = false; // at least one further item matched

    bool operator==(const SourceItemsPage&) const = default;
};

// Creates, reads, watches, scopes, attaches and deletes source items, and caches the text
// extracted from an item's link. Private items stay on the device: they are stored "local",
// turning one private tombstones its synced copy, and deleting one writes no tombstone.
class SourceRepo {
public:
    explicit SourceRepo(AppDatabase& db, std::shared_ptr<const Clock> clock = systemClock());

    // True when the category text ("  Private!", "PRIVATE") names the private category.
    static bool isPrivateCategory(const std::optional<QString>& category);
    // "private" or "standard".
    static QString normalizeCategory(const std::optional<QString>& category);
    // The search text as a LIKE pattern with "\" as the escape character: lower-cased,
    // "\", "%" and "_" escaped, wrapped in "%".
    static QString containsLikePattern(const QString& search);

    // Returns the new item's id.
    Task<QString> createSourceItem(NewSourceItem item);
    // Whether a list carries inline images and long texts: lists that only show their rows
    // leave images out (SourceItem::urlLeftOut) and cut long texts (SourceItem::textsCut).
    enum class ImageData { read, leftOut };
    // The items in the scope, newest first; emits again after every change to the table.
    LiveQuery<std::vector<SourceItem>> watchSourceItems(
        SourceScope scope = {}, ImageData imageData = ImageData::read) const;
    // The 12 most recently updated items in the scope.
    Task<std::vector<SourceItem>> getRecentSourceItemsForPost(SourceScope scope);
    // The newest item without a bundle in the scope of the post and project (both switches on).
    Task<std::optional<SourceItem>> getLatestUnbundledSource(
        std::optional<QString> postId, std::optional<QString> projectId);
    // Every item of every scope filtered by type and search text, newest first; inline images
    // are left out and long texts cut.
    LiveQuery<SourceItemsPage> watchSourceItemsPage(SourceItemsPageQuery query) const;
    // The items whole: those whose inline image a list left out or whose texts it cut are read
    // again; items since deleted stay as listed.
    Task<std::vector<SourceItem>> wholeItems(std::vector<SourceItem> items);
    // Attaches the item to the bundle; none detaches it.
    Task<void> assignBundle(std::optional<QString> bundleId, QString sourceItemId);
    // Sets category and scope; a post without a project given takes the post's project.
    Task<void> assignScope(
        QString sourceItemId, QString category, std::optional<QString> postId, std::optional<QString> projectId);
    // The link-extraction cache: changes neither updated_at nor the sync status.
    Task<void> cacheExtractedLinkContent(QString sourceItemId, std::optional<QString> url, std::optional<QString> title,
        std::optional<QString> summary, std::optional<QString> content, Instant fetchedAt);
    Task<void> cacheExtractedLinkFailure(
        QString sourceItemId, std::optional<QString> url, QString error, Instant attemptedAt);
    // Deletes the item, with a tombstone unless it is private.
    Task<void> deleteSourceItemById(QString sourceItemId);

private:
    Task<std::optional<QString>> resolveProjectId(std::optional<QString> postId, std::optional<QString> projectId);

    AppDatabase* db_;
    std::shared_ptr<const Clock> clock_;
};

} // namespace corvanta
