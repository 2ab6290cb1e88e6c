#pragma once

#include "data/db/app_database.h"
#include "data/repos/row_edit.h"

#include <memory>
#include <optional>

namespace corvanta {

// Writes and reads the per-platform texts of drafts. Bodies, draft ids and platforms are
// stored exactly as given; ids are compared exactly. Every write stamps `updated_at` with
// the clock's time and marks the row "dirty".
class VariantRepo {
public:
    explicit VariantRepo(AppDatabase& db, std::shared_ptr<const Clock> clock = systemClock());

    // Writes one complete row as insert-or-replace and returns its id (a new one when none
    // is given). A variant that already has the id is replaced whole: its `created_at`
    // becomes now and it moves to the end of its draft's list. This is how a variant is
    // stored under the id the backend returned for it.
    Task<QString> createVariant(
        QString body, QString draftId, QString platform, std::optional<QString> id = std::nullopt);
    // A platform version the program fills in by itself, stored as `createVariant` stores a new
    // one, and known as holding nothing a user wrote until anything writes to it: a delete of its
    // draft pulled from another device takes it along (see program_made_rows.h).
    Task<QString> createFallbackVariant(QString body, QString draftId, QString platform);
    // A generated text, stored as `createVariant` stores it but never over a newer text: when a
    // variant with that id exists and holds neither `over` (its text when the request read it;
    // none when it did not exist then) nor this text, it keeps its own and nothing is written;
    // a variant that existed then and has been deleted since stays deleted.
    // The id of the variant holding the text afterwards; none when nothing was stored.
    Task<std::optional<QString>> storeGenerated(QString body, QString draftId, QString platform,
        std::optional<QString> id, std::optional<QString> over);
    Task<std::optional<Variant>> getVariantById(const QString& variantId);
    // Oldest created first.
    Task<std::vector<Variant>> getVariantsForDraft(const QString& draftId);
    LiveQuery<std::vector<Variant>> watchVariantsForDraft(const QString& draftId) const;
    // Most recently changed first.
    LiveQuery<std::vector<Variant>> watchAllVariants() const;
    // Argument order as the callers have it: the text first, then the variant id.
    Task<void> updateVariantBody(QString body, QString variantId);
    // Stores a rewrite of `sent` only while the variant still holds `sent`; true when the
    // variant holds the rewrite afterwards (a rewrite equal to `sent` writes nothing).
    Task<bool> replaceVariantBody(QString variantId, QString sent, QString rewrite);
    // In one transaction with one time stamp: the tombstone "variants:<id>" (also for an
    // unknown id), the variant's publish logs and queue entries unlinked, its id removed from
    // every bundle that lists it, the row deleted.
    Task<void> deleteVariantById(QString variantId);
    // The delete of a copy the program itself found redundant, as deleteVariantById does, but
    // only while the row still is the copy it was found in (same text, same stamp): one that
    // changed since, here or by a pull, stays. Its tombstone gives way to an edit of it pulled
    // from another device before the delete is pushed. True when it was deleted.
    Task<bool> deleteRedundantVariant(Variant foundAs);

    // Saves what a page's user changed: the fields of `edit` that differ from `base` (the
    // values the page loaded or last saved), over whatever the row holds now; see row_edit.h.
    Task<repo::EditOutcome> saveEdit(QString id, VariantsCompanion base, VariantsCompanion edit);

private:
    Task<void> deleteVariantsByIds(QStringList variantIds);
    static Query forDraft(const QString& draftId);

    AppDatabase* db_;
    std::shared_ptr<const Clock> clock_;
};

} // namespace corvanta
