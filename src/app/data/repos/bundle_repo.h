#pragma once

#include "data/db/app_database.h"

#include <memory>
#include <optional>

namespace corvanta {

// The arguments of BundleRepo::createBundle.
struct NewBundle {
    QString anchorRef{};
    QString anchorType{};
    QString name{};
    QString notes{};
    std::optional<QString> postId{};
    QStringList relatedVariantIds{};
};

// The arguments of BundleRepo::updateBundle.
struct BundleEdit {
    QString anchorRef{};
    QString anchorType{};
    std::optional<QString> canonicalDraftId{};
    QString name{};
    QString notes{};
    // The stored post is kept when missing (unless the canonical draft or the variants lead
    // to another one).
    std::optional<QString> postId{};
};

// Creates, edits, fills and deletes bundles. Every write stamps `updated_at` with the
// clock's time and marks the row "dirty". Ids are compared exactly as given.
//
// A bundle's post is worked out when it is created or edited: the given post id, else the
// post of the canonical draft, else the post of the first related variant's draft.
class BundleRepo {
public:
    explicit BundleRepo(AppDatabase& db, std::shared_ptr<const Clock> clock = systemClock());

    // Name trimmed; anchor type as given; anchor reference and notes NULL when blank, else
    // kept untrimmed; variant ids as given (order and repeats kept). Returns the new id.
    Task<QString> createBundle(NewBundle bundle);
    // Reads the stored bundle and rewrites it in one transaction, so a concurrent change of
    // the same bundle is never lost. Name, anchor reference, notes and canonical draft are
    // trimmed (NULL when blank), a blank anchor type becomes "youtube"; the variant list stays.
    Task<void> updateBundle(QString bundleId, BundleEdit edit);
    // Appends the ids not yet listed (repeats already stored collapse too). Nothing happens
    // for an empty list or an unknown bundle.
    Task<void> addRelatedVariantIds(QString bundleId, QStringList variantIds);
    // Removes every listed entry equal to one of the ids; the row is stamped even when none
    // was removed. Nothing happens for an empty list or an unknown bundle.
    Task<void> removeRelatedVariantIds(QString bundleId, QStringList variantIds);
    // Stored exactly as given (none clears it); the bundle's post is not worked out again.
    Task<void> setCanonicalDraftId(QString bundleId, std::optional<QString> draftId);
    Task<std::optional<Bundle>> getBundleById(const QString& bundleId);
    // Most recently changed first.
    LiveQuery<std::vector<Bundle>> watchBundles() const;
    // In one transaction with one time stamp: the tombstone "bundles:<id>" (also for an
    // unknown id), source items of the bundle detached and marked "dirty", the row deleted.
    // The bundle's variants and canonical draft stay.
    Task<void> deleteBundle(QString bundleId);

private:
    AppDatabase* db_;
    std::shared_ptr<const Clock> clock_;
};

} // namespace corvanta
