/*
 * Stores bundles, each tying an anchor to a post, a canonical draft and a list of related
 * variants. Creating and editing pass through resolvePostId, which follows drafts and variants
 * inside the database callback to find the post. The list methods read the stored list and write
 * it back whole, so both steps share a transaction. Deleting a bundle also detaches its source
 * items and settles its sync conflicts.
 */
#include "data/repos/bundle_repo.h"

#include "core/text.h"
#include "data/db/entity_id.h"
#include "data/repos/content_repo_support.h"

namespace corvanta {

using repo::idIs;
using repo::stamped;
using repo::trimmedOrNull;

namespace {

// Tries the sources in a fixed order and stops at the first that yields a non-blank post. A draft
// that is missing or has no post is no failure: the search moves on to the variants, in list
// order, and gives nothing when these lead nowhere either.
std::optional<QString> resolvePostId(DbTx& tx, const std::optional<QString>& canonicalDraftId,
    const std::optional<QString>& postId, const QStringList& relatedVariantIds)
{
    if (auto post = trimmedOrNull(postId))
        return post;
    if (const auto draftId = trimmedOrNull(canonicalDraftId)) {
        if (const auto draft = tx.selectSingleOrNull<Draft>(Query(idIs(*draftId)))) {
            if (auto post = trimmedOrNull(draft->postId))
                return post;
        }
    }
    for (const QString& variantId : relatedVariantIds) {
        if (auto post = repo::postOfVariant(tx, variantId))
            return post;
    }
    return std::nullopt;
}

// Blank gives NULL; otherwise the text as typed.
std::optional<QString> nullWhenBlank(const QString& text)
{
    if (isBlank(text))
        return std::nullopt;
    return text;
}

} // namespace

BundleRepo::BundleRepo(AppDatabase& db, std::shared_ptr<const Clock> clock) : db_(&db), clock_(std::move(clock))
{}

Task<QString> BundleRepo::createBundle(NewBundle bundle)
{
    const Instant now = clock_->now();
    const QString id = generateEntityId(now);
    // The name is the one text here that is stored even when blank, as an empty string.
    BundlesCompanion row = BundlesCompanion::insert(id, trimText(bundle.name));
    row.anchorType = bundle.anchorType;
    row.anchorRef = nullWhenBlank(bundle.anchorRef);
    // An empty optional that is assigned writes NULL, which differs from leaving the field unset.
    row.canonicalDraftId = std::optional<QString>();
    row.relatedVariantIds = bundle.relatedVariantIds;
    row.notes = nullWhenBlank(bundle.notes);
    row.createdAt = now;
    row = stamped(row, now);
    // The post is resolved inside the callback because the lookup needs tx; "mutable" lets the
    // lambda complete its own copy of the row.
    return db_->run([row, id, postId = bundle.postId, variantIds = bundle.relatedVariantIds](DbTx& tx) mutable {
        row.postId = resolvePostId(tx, std::nullopt, postId, variantIds);
        tx.insert(row);
        return id;
    });
}

Task<void> BundleRepo::updateBundle(QString bundleId, BundleEdit edit)
{
    const Instant now = clock_->now();
    BundlesCompanion row;
    row.name = trimText(edit.name);
    row.anchorType = isBlank(edit.anchorType) ? QStringLiteral("youtube") : edit.anchorType;
    row.anchorRef = trimmedOrNull(edit.anchorRef);
    row.notes = trimmedOrNull(edit.notes);
    row.canonicalDraftId = trimmedOrNull(edit.canonicalDraftId);
    row = stamped(row, now);
    return db_->transaction([bundleId, edit, row](DbTx& tx) mutable {
        const auto stored = tx.selectSingleOrNull<Bundle>(Query(idIs(bundleId)));
        // A blank post id still counts as given here, so it hides the stored post; resolvePostId
        // then skips it and goes on to the draft and the variants. A stored post that is used goes
        // in as the given id, so it wins before the canonical draft is looked at.
        const std::optional<QString> postId = edit.postId ? edit.postId : (stored ? stored->postId : std::nullopt);
        // For an unknown bundle there are no variants to search, and the update below matches no
        // row.
        const QStringList variantIds = stored ? stored->relatedVariantIds : QStringList();
        row.postId = resolvePostId(tx, edit.canonicalDraftId, postId, variantIds);
        tx.update(row, idIs(bundleId));
    });
}

Task<void> BundleRepo::addRelatedVariantIds(QString bundleId, QStringList variantIds)
{
    if (variantIds.isEmpty())
        return repo::nothingToDo();
    const Instant now = clock_->now();
    // The list is replaced as a whole, so a change made between the read and the write would be
    // lost without the transaction.
    return db_->transaction([bundleId, variantIds, now](DbTx& tx) {
        const auto stored = tx.selectSingleOrNull<Bundle>(Query(idIs(bundleId)));
        if (!stored)
            return;
        BundlesCompanion row;
        // A stored list a, b, a with the new ids b, c becomes a, b, c.
        row.relatedVariantIds = repo::orderedUnion(stored->relatedVariantIds, variantIds);
        tx.update(stamped(row, now), idIs(bundleId));
    });
}

Task<void> BundleRepo::removeRelatedVariantIds(QString bundleId, QStringList variantIds)
{
    if (variantIds.isEmpty())
        return repo::nothingToDo();
    const Instant now = clock_->now();
    return db_->transaction([bundleId, variantIds, now](DbTx& tx) {
        const auto stored = tx.selectSingleOrNull<Bundle>(Query(idIs(bundleId)));
        if (!stored)
            return;
        const QSet<QString> removed(variantIds.begin(), variantIds.end());
        QStringList kept;
        for (const QString& id : stored->relatedVariantIds) {
            if (!removed.contains(id))
                kept.append(id);
        }
        // Just the list is set on this companion, so the update leaves the other columns,
        // including the post, as they are.
        BundlesCompanion row;
        row.relatedVariantIds = kept;
        tx.update(stamped(row, now), idIs(bundleId));
    });
}

Task<void> BundleRepo::setCanonicalDraftId(QString bundleId, std::optional<QString> draftId)
{
    BundlesCompanion row;
    row.canonicalDraftId = draftId;
    row = stamped(row, clock_->now());
    return db_->run([bundleId, row](DbTx& tx) { tx.update(row, idIs(bundleId)); });
}

Task<std::optional<Bundle>> BundleRepo::getBundleById(const QString& bundleId)
{
    return db_->selectSingleOrNull<Bundle>(Query(idIs(bundleId)));
}

LiveQuery<std::vector<Bundle>> BundleRepo::watchBundles() const
{
    // Bundles stamped with the same time are ordered by rowid, highest first, which keeps the
    // order definite.
    return db_->watch<Bundle>(
        Query().orderBy(QStringLiteral("updated_at"), Order::Desc).orderByRaw(QStringLiteral("rowid DESC")));
}

Task<void> BundleRepo::deleteBundle(QString bundleId)
{
    const Instant now = clock_->now();
    SourceItemsCompanion item;
    item.bundleId = std::optional<QString>();
    return db_->transaction([bundleId, now, item = stamped(item, now)](DbTx& tx) {
        repo::writeTombstone(tx, QStringLiteral("bundles"), bundleId, now);
        // Matches by the link column, so the ids of the items need not be read first.
        tx.update(item, Where::eq(QStringLiteral("bundle_id"), bundleId));
        tx.deleteWhere<Bundle>(idIs(bundleId));
        // Stays after the delete, because it deals with the conflicts of rows this transaction has
        // already removed.
        repo::closeConflictsOfDeletedRows(tx, now);
    });
}

} // namespace corvanta
