/*
 * Stores source items and reads them back as live lists, pages and single picks, filtered by post,
 * project or global scope. Listing queries shorten long values in SQL; markedLeftOut then flags
 * the items concerned, and wholeItems uses those flags to read the full rows, so it has to run
 * before the complete content is needed. Creating an item or changing its scope derives the sync
 * status from the normalized category. Turning an item private, or deleting one that is not,
 * writes a tombstone in the same transaction as the row change.
 */
#include "data/repos/source_repo.h"

#include "core/text.h"
#include "data/db/entity_id.h"
#include "data/repos/content_repo_support.h"
#include "data/repos/list_reads.h"

#include <algorithm>
#include <climits>

namespace corvanta {

namespace {

const QString kTable = QStringLiteral("source_items");
const QString kPrivate = QStringLiteral("private");
const QString kStandard = QStringLiteral("standard");
constexpr int kRecentLimit = 12;

// Blank optional texts are stored, and filter, as none.
std::optional<QString> normalizeOptionalText(const std::optional<QString>& text)
{
    return repo::trimmedOrNull(text);
}

// Compares exactly, so it needs the result of normalizeCategory: a raw "Private" would come out as
// "dirty".
QString syncStatusFor(const QString& category)
{
    return category == kPrivate ? QStringLiteral("local") : QStringLiteral("dirty");
}

// The terms are alternatives. With post "p1", project "a" and only includeProject set, the filter
// is post_id = p1, or post_id null and project_id = a. The null test keeps items that belong to
// the project's other posts out of the list.
Where scopePredicate(const SourceScope& scope)
{
    const auto postId = normalizeOptionalText(scope.postId);
    const auto projectId = normalizeOptionalText(scope.projectId);
    if (!postId && !projectId && scope.includeGlobal && scope.includeProject)
        return Where(); // every item
    const QString post = QStringLiteral("post_id");
    const QString project = QStringLiteral("project_id");

    // Starts as none and not as Where(), which stands for every item and would be a wrong first
    // alternative.
    std::optional<Where> filter;
    auto add = [&filter](Where term) { filter = filter ? (*filter || term) : std::move(term); };
    if (postId)
        add(Where::eq(post, *postId));
    if (scope.includeProject && projectId)
        add(Where::isNull(post) && Where::eq(project, *projectId));
    if (scope.includeGlobal)
        add(Where::isNull(post) && Where::isNull(project));
    // With no term at all, for example blank ids and includeGlobal off, the constant 0 matches no
    // row. An empty Where would return the whole table instead.
    return filter ? *filter : Where::raw(QStringLiteral("0"));
}

// The pattern must come from containsLikePattern: it has to be lower case to meet LOWER(...), and
// escaped with the backslash named in ESCAPE. It is bound once per column, and a hit in one column
// is enough.
Where searchPredicate(const QString& pattern)
{
    static const char* const columns[] = {"type", "title", "url", "user_note", "tags"};
    std::optional<Where> filter;
    for (const char* column : columns) {
        Where term =
            Where::raw(QStringLiteral("LOWER(%1) LIKE ? ESCAPE '\\'").arg(quoteIdentifier(QString::fromLatin1(column))),
                {pattern});
        filter = filter ? (*filter || term) : std::move(term);
    }
    return *filter;
}

// An inline image longer than this is left out of lists; links and short values are kept.
constexpr int kListedUrlLimit = 1024;

// The empty text stands for a value left out (the optional-text rule never stores one), and
// is turned into SourceItem::urlLeftOut as the rows are read.
Query leavingImageDataOut(Query query)
{
    // A "data:" value of 5000 characters becomes the empty text, while a link of 5000 characters
    // stays whole because its first five characters differ. For a null url the condition is not
    // true, so ELSE passes the null on.
    query.readAs(QStringLiteral("url"),
        QStringLiteral("CASE WHEN length(url) > %1 AND lower(substr(url, 1, 5)) = 'data:' THEN '' ELSE url END")
            .arg(kListedUrlLimit));
    // Links stay whole: a row opens them.
    return repo::cuttingListedTexts(std::move(query),
        {"title", "user_note", "extracted_title", "extracted_summary", "extracted_content", "extraction_error"});
}

// Belongs after each query built by leavingImageDataOut. It turns the empty url back into none and
// sets urlLeftOut, which tells such an item apart from one that has no url.
std::vector<SourceItem> markedLeftOut(std::vector<SourceItem> items)
{
    for (SourceItem& item : items) {
        if (item.url && item.url->isEmpty()) {
            item.url.reset();
            item.urlLeftOut = true;
        }
        // In the loop the call stands before `|| cut` on purpose: the other way round, the first
        // cut text would short-circuit the rest and leave them unprocessed.
        bool cut = false;
        for (std::optional<QString>* text : {&item.title, &item.userNote, &item.extractedTitle, &item.extractedSummary,
                 &item.extractedContent, &item.extractionError})
            cut = repo::cutListedText(*text) || cut;
        item.textsCut = cut;
    }
    return items;
}

// Expects up to limit + 1 rows. For a limit of 20, 21 rows give hasMore and 20 items; exactly 20
// rows give a last page.
SourceItemsPage toPage(std::vector<SourceItem> rows, int limit)
{
    SourceItemsPage page;
    page.hasMore = rows.size() > std::size_t(limit);
    if (page.hasMore)
        rows.resize(std::size_t(limit));
    page.items = std::move(rows);
    return page;
}

} // namespace

SourceRepo::SourceRepo(AppDatabase& db, std::shared_ptr<const Clock> clock) : db_(&db), clock_(std::move(clock))
{}

// Reduces the text to a slug and accepts only "private"; the rest, a missing category included, is
// "standard". " Private! " becomes "private!", then "private_", then "private". "pri-vate" becomes
// "pri_vate" and so ends as "standard".
QString SourceRepo::normalizeCategory(const std::optional<QString>& category)
{
    const QString lowered = trimText(category.value_or(QString())).toLower();
    QString slug;
    slug.reserve(lowered.size());
    for (const QChar c : lowered) {
        const bool keep = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
        if (keep)
            slug.append(c);
        else if (!slug.endsWith(u'_'))
            slug.append(u'_');
    }
    // The loop folds each run of other characters into one underscore, so removing a single one at
    // either end is enough.
    if (slug.startsWith(u'_'))
        slug.remove(0, 1);
    if (slug.endsWith(u'_'))
        slug.chop(1);
    return slug == kPrivate ? kPrivate : kStandard;
}

bool SourceRepo::isPrivateCategory(const std::optional<QString>& category)
{
    return normalizeCategory(category) == kPrivate;
}

// The outer percent signs are added after the escaping, so they remain wildcards while those typed
// by the user are matched as text.
QString SourceRepo::containsLikePattern(const QString& search)
{
    return QLatin1Char('%') + escapeLikePattern(search.toLower()) + QLatin1Char('%');
}

// A given project wins without a read; the post is looked up only when there is none. An unknown
// post, or one without a project, gives none. The post id is compared as it stands, so callers
// normalize it first.
Task<std::optional<QString>> SourceRepo::resolveProjectId(
    std::optional<QString> postId, std::optional<QString> projectId)
{
    if (auto given = normalizeOptionalText(projectId))
        co_return given;
    if (!postId)
        co_return std::nullopt;
    // Tasks are named before they are awaited: GCC 12 destroys temporaries of a co_await
    // expression twice.
    auto findPost = db_->selectSingleOrNull<Post>(Query(repo::idIs(*postId)));
    const auto post = co_await findPost;
    if (!post)
        co_return std::nullopt;
    co_return normalizeOptionalText(post->projectId);
}

Task<QString> SourceRepo::createSourceItem(NewSourceItem item)
{
    // One reading of the clock serves the id and both timestamps, so a new item has equal
    // created_at and updated_at.
    const Instant now = clock_->now();
    const QString id = generateEntityId(now);
    // Blank tags are dropped and the others trimmed; order and duplicates stay.
    QStringList tags;
    for (const QString& tag : item.tags) {
        const QString trimmed = trimText(tag);
        if (!trimmed.isEmpty())
            tags.append(trimmed);
    }
    const QString category = normalizeCategory(item.category);
    const auto postId = normalizeOptionalText(item.postId);
    // Uses the normalized post id, so a blank one does not lead to a lookup.
    auto resolveProject = resolveProjectId(postId, item.projectId);
    const auto projectId = co_await resolveProject;

    SourceItemsCompanion row = SourceItemsCompanion::insert(id, item.type);
    row.url = normalizeOptionalText(item.url);
    row.title = normalizeOptionalText(item.title);
    row.userNote = normalizeOptionalText(item.userNote);
    row.tags = tags;
    row.category = category;
    row.bundleId = normalizeOptionalText(item.bundleId);
    row.postId = postId;
    row.projectId = projectId;
    row.createdAt = now;
    row.updatedAt = now;
    row.syncStatus = syncStatusFor(category);
    auto insert = db_->insert(row);
    co_await insert;
    co_return id;
}

LiveQuery<std::vector<SourceItem>> SourceRepo::watchSourceItems(SourceScope scope, ImageData imageData) const
{
    Query query = Query(scopePredicate(scope)).orderBy(QStringLiteral("created_at"), Order::Desc);
    // The full read shortens neither images nor texts, so there is nothing to mark.
    if (imageData == ImageData::read)
        return db_->watch<SourceItem>(std::move(query));
    return db_->watch<SourceItem>(leavingImageDataOut(std::move(query))).map([](std::vector<SourceItem> items) {
        return markedLeftOut(std::move(items));
    });
}

Task<std::vector<SourceItem>> SourceRepo::getRecentSourceItemsForPost(SourceScope scope)
{
    // Sorted by the last change, not by creation, so an old item edited lately can be among the
    // results. The rows are read whole, without the cuts made for lists.
    auto recent = db_->select<SourceItem>(
        Query(scopePredicate(scope)).orderBy(QStringLiteral("updated_at"), Order::Desc).limit(kRecentLimit));
    co_return co_await recent;
}

Task<std::optional<SourceItem>> SourceRepo::getLatestUnbundledSource(
    std::optional<QString> postId, std::optional<QString> projectId)
{
    // Only the ids are set; whether project and global items count follows the defaults of
    // SourceScope.
    const Where scope = scopePredicate({.postId = std::move(postId), .projectId = std::move(projectId)});
    auto latest = db_->selectSingleOrNull<SourceItem>(Query(scope && Where::isNull(QStringLiteral("bundle_id")))
                                                          .orderBy(QStringLiteral("created_at"), Order::Desc)
                                                          .limit(1));
    co_return co_await latest;
}

// A limit of 0 or less is raised to 1, so a page can hold at least one item. The upper bound of
// INT_MAX - 1 keeps the limit + 1 below from overflowing.
LiveQuery<SourceItemsPage> SourceRepo::watchSourceItemsPage(SourceItemsPageQuery query) const
{
    // One more row than the page holds tells whether there is more.
    const int limit = std::clamp(query.limit, 1, INT_MAX - 1);
    // Begins as the filter for every item, and each given term narrows it. A blank type or search
    // adds nothing.
    Where filter;
    if (const auto type = normalizeOptionalText(query.type))
        filter = filter && Where::eq(QStringLiteral("type"), *type);
    if (const auto search = normalizeOptionalText(query.search))
        filter = filter && searchPredicate(containsLikePattern(*search));
    return db_
        ->watch<SourceItem>(
            leavingImageDataOut(Query(filter).orderBy(QStringLiteral("created_at"), Order::Desc).limit(limit + 1)))
        .map([limit](std::vector<SourceItem> rows) { return toPage(markedLeftOut(std::move(rows)), limit); });
}

// Replaces the shortened items with their full rows, in place, so the order and number of items
// stay as given. When nothing was shortened, the list goes back without a read.
Task<std::vector<SourceItem>> SourceRepo::wholeItems(std::vector<SourceItem> items)
{
    QStringList ids;
    for (const SourceItem& item : items) {
        if (item.urlLeftOut || item.textsCut)
            ids << item.id;
    }
    if (ids.isEmpty())
        co_return items;
    // The ids go out in chunks because one SQL statement takes a limited number of bound values.
    // The rows are keyed by id, as their order need not follow that of the items.
    auto read = db_->run([ids](DbTx& tx) {
        QHash<QString, SourceItem> rows;
        repo::forEachIdChunk(ids, [&](const std::vector<SqlValue>& chunk) {
            for (SourceItem& item : tx.select<SourceItem>(Query(Where::in(QStringLiteral("id"), chunk))))
                rows.insert(item.id, std::move(item));
        });
        return rows;
    });
    const QHash<QString, SourceItem> rows = co_await read;
    for (SourceItem& item : items) {
        const auto found = rows.constFind(item.id);
        // An item whose row has been deleted since keeps its shortened values and its flags, so
        // the caller can still tell that it is incomplete. An item that was never shortened is not
        // refreshed.
        if (!(item.urlLeftOut || item.textsCut) || found == rows.constEnd())
            continue;
        // Copied, not moved, so a second entry with the same id also gets the full row.
        item = *found;
    }
    co_return items;
}

Task<void> SourceRepo::assignBundle(std::optional<QString> bundleId, QString sourceItemId)
{
    SourceItemsCompanion row;
    // Written as given: none takes the item out of its bundle.
    row.bundleId = bundleId;
    row.updatedAt = clock_->now();
    row.syncStatus = QStringLiteral("dirty");
    auto write = db_->update(row, repo::idIs(sourceItemId));
    co_await write;
}

Task<void> SourceRepo::assignScope(
    QString sourceItemId, QString category, std::optional<QString> postId, std::optional<QString> projectId)
{
    // The row is read before the write because the old category decides whether a tombstone is
    // due.
    auto read = db_->selectSingleOrNull<SourceItem>(Query(repo::idIs(sourceItemId)));
    const auto current = co_await read;
    const QString newCategory = normalizeCategory(category);
    const auto newPostId = normalizeOptionalText(postId);
    auto resolveProject = resolveProjectId(newPostId, projectId);
    const auto newProjectId = co_await resolveProject;
    // True only for the step from another category to private. An item that was private already,
    // or an unknown id, gets no tombstone.
    const bool turnsPrivate = current && !isPrivateCategory(current->category) && newCategory == kPrivate;

    const Instant now = clock_->now();
    SourceItemsCompanion row;
    row.category = newCategory;
    row.postId = newPostId;
    row.projectId = newProjectId;
    row.updatedAt = now;
    row.syncStatus = syncStatusFor(newCategory);
    // One transaction, so the tombstone cannot stay behind without the item having become "local",
    // nor the other way round.
    auto write = db_->transaction([row, turnsPrivate, sourceItemId, now](DbTx& tx) {
        if (turnsPrivate) // the backend drops its copy; the item stays here only
            repo::writeTombstone(tx, kTable, sourceItemId, now);
        tx.update(row, repo::idIs(sourceItemId));
    });
    co_await write;
}

Task<void> SourceRepo::cacheExtractedLinkContent(QString sourceItemId, std::optional<QString> url,
    std::optional<QString> title, std::optional<QString> summary, std::optional<QString> content, Instant fetchedAt)
{
    // Neither updated_at nor the sync status is set: caching a fetched page does not mark the item
    // for a push or move it up among the recent ones.
    SourceItemsCompanion row;
    row.extractedUrl = url;
    row.extractedTitle = title;
    row.extractedSummary = summary;
    row.extractedContent = content;
    row.extractedAt = std::optional<Instant>(fetchedAt);
    row.extractionStatus = std::optional<QString>(QStringLiteral("ready"));
    // An explicit none clears the error of an earlier failed attempt; left unset, it would remain
    // beside "ready".
    row.extractionError = std::optional<QString>();
    auto write = db_->update(row, repo::idIs(sourceItemId));
    co_await write;
}

Task<void> SourceRepo::cacheExtractedLinkFailure(
    QString sourceItemId, std::optional<QString> url, QString error, Instant attemptedAt)
{
    SourceItemsCompanion row;
    row.extractedUrl = url;
    // These nones are written, not skipped, so text from an earlier successful fetch does not
    // remain beside the "failed" status.
    row.extractedTitle = std::optional<QString>();
    row.extractedSummary = std::optional<QString>();
    row.extractedContent = std::optional<QString>();
    row.extractedAt = std::optional<Instant>(attemptedAt);
    row.extractionStatus = std::optional<QString>(QStringLiteral("failed"));
    row.extractionError = std::optional<QString>(error);
    auto write = db_->update(row, repo::idIs(sourceItemId));
    co_await write;
}

Task<void> SourceRepo::deleteSourceItemById(QString sourceItemId)
{
    // The category has to be read before the row is gone. An id without a row counts as not
    // private and still gets a tombstone.
    auto read = db_->selectSingleOrNull<SourceItem>(Query(repo::idIs(sourceItemId)));
    const auto current = co_await read;
    // A private item never reached the backend, so there is nothing to delete there.
    const bool tombstone = !current || !isPrivateCategory(current->category);
    const Instant now = clock_->now();
    auto remove = db_->transaction([tombstone, sourceItemId, now](DbTx& tx) {
        if (tombstone)
            repo::writeTombstone(tx, kTable, sourceItemId, now);
        tx.deleteWhere<SourceItem>(repo::idIs(sourceItemId));
        // Runs after the delete because it is given no item id and deals with rows that are
        // already gone. Being in the same transaction, it is undone with the delete if a step
        // fails.
        repo::closeConflictsOfDeletedRows(tx, now);
    });
    co_await remove;
}

} // namespace corvanta
