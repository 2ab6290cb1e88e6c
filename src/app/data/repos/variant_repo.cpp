/*
 * Stores, lists, rewrites and deletes the text variants of drafts. Time is read from the clock
 * before the database work is queued, so one call uses one stamp throughout. Writers that may meet
 * a newer text, such as storeGenerated, replaceVariantBody and deleteRedundantVariant, take the
 * text the caller last saw and leave the row alone when it has moved on. Deletes write a tombstone
 * and detach what refers to the variant in the same transaction that removes the row.
 */
#include "data/repos/variant_repo.h"

#include "data/db/entity_id.h"
#include "data/db/tables/sync_tombstones_table.h"
#include "data/repos/content_repo_support.h"
#include "data/sync/program_made_rows.h"
#include "data/sync/sync_row_payloads.h"

namespace corvanta {

using repo::idIs;
using repo::stamped;

VariantRepo::VariantRepo(AppDatabase& db, std::shared_ptr<const Clock> clock) : db_(&db), clock_(std::move(clock))
{}

Task<QString> VariantRepo::createVariant(QString body, QString draftId, QString platform, std::optional<QString> id)
{
    // One reading of the clock serves the generated id, created_at and the stamp, so they agree.
    const Instant now = clock_->now();
    const QString variantId = id ? *id : generateEntityId(now);
    VariantsCompanion row = VariantsCompanion::insert(variantId, draftId, platform, body);
    row.createdAt = now;
    row = stamped(row, now);
    return db_->run([row, variantId](DbTx& tx) {
        tx.insertOrReplace(row);
        return variantId;
    });
}

Task<QString> VariantRepo::createFallbackVariant(QString body, QString draftId, QString platform)
{
    const Instant now = clock_->now();
    const QString variantId = generateEntityId(now);
    VariantsCompanion row = VariantsCompanion::insert(variantId, draftId, platform, body);
    row.createdAt = now;
    row = stamped(row, now);
    // Insert, read-back and remembering form one transaction, so the row cannot be stored without
    // also being known as made by the program.
    return db_->transaction([row, variantId](DbTx& tx) {
        tx.insertOrReplace(row);
        // Known by the row as stored, which is what a pulled delete later reads.
        if (const auto stored = tx.selectSingleOrNull<Variant>(Query(idIs(variantId))))
            rememberProgramMadeRow(tx, QStringLiteral("variants"), pushPayloadOf(*stored));
        return variantId;
    });
}

Task<std::optional<QString>> VariantRepo::storeGenerated(
    QString body, QString draftId, QString platform, std::optional<QString> id, std::optional<QString> over)
{
    const Instant now = clock_->now();
    const QString variantId = id ? *id : generateEntityId(now);
    VariantsCompanion row = VariantsCompanion::insert(variantId, draftId, platform, body);
    row.createdAt = now;
    row = stamped(row, now);
    // Check and write share a transaction, so no other write can slip in between them. With `over`
    // "A" and the new text "B", a stored "B" returns the id without a write, a stored "A" is
    // replaced, and a stored "C" stays and gives nothing. Without `over`, an existing row is kept
    // unless it already holds "B".
    return db_->transaction([row, variantId, body, over](DbTx& tx) -> std::optional<QString> {
        if (const auto current = tx.selectSingleOrNull<Variant>(Query(idIs(variantId)))) {
            if (current->body == body)
                return variantId;
            if (!over || current->body != *over)
                return std::nullopt;
        } else if (over) {
            // Deleted while the request ran: the answer does not bring it back.
            return std::nullopt;
        }
        tx.insertOrReplace(row);
        return variantId;
    });
}

Task<std::optional<Variant>> VariantRepo::getVariantById(const QString& variantId)
{
    return db_->selectSingleOrNull<Variant>(Query(idIs(variantId)));
}

Query VariantRepo::forDraft(const QString& draftId)
{
    // Variants created within the same second keep the order in which they were written.
    return Query(Where::eq(QStringLiteral("draft_id"), draftId))
        .orderBy(QStringLiteral("created_at"), Order::Asc)
        .orderByRaw(QStringLiteral("rowid ASC"));
}

Task<std::vector<Variant>> VariantRepo::getVariantsForDraft(const QString& draftId)
{
    return db_->select<Variant>(forDraft(draftId));
}

LiveQuery<std::vector<Variant>> VariantRepo::watchVariantsForDraft(const QString& draftId) const
{
    return db_->watch<Variant>(forDraft(draftId));
}

LiveQuery<std::vector<Variant>> VariantRepo::watchAllVariants() const
{
    return db_->watch<Variant>(
        Query().orderBy(QStringLiteral("updated_at"), Order::Desc).orderByRaw(QStringLiteral("rowid DESC")));
}

Task<void> VariantRepo::updateVariantBody(QString body, QString variantId)
{
    // Only the body and the stamp are set: created_at is left out, so the variant keeps its place
    // in its draft's list. An id that no row has updates nothing.
    VariantsCompanion row;
    row.body = body;
    row = stamped(row, clock_->now());
    return db_->run([variantId, row](DbTx& tx) { tx.update(row, idIs(variantId)); });
}

Task<bool> VariantRepo::replaceVariantBody(QString variantId, QString sent, QString rewrite)
{
    VariantsCompanion row;
    row.body = rewrite;
    return repo::writeOverSentText(*db_, QStringLiteral("variants"), row, std::move(variantId), QStringLiteral("text"),
        sent, rewrite == sent, clock_->now());
}

Task<void> VariantRepo::deleteVariantById(QString variantId)
{
    return deleteVariantsByIds({variantId});
}

Task<bool> VariantRepo::deleteRedundantVariant(Variant foundAs)
{
    const Instant now = clock_->now();
    return db_->transaction([foundAs, now](DbTx& tx) {
        const auto current = tx.selectSingleOrNull<Variant>(Query(repo::idIs(foundAs.id)));
        // The stamp is compared besides the text, so a row whose other columns changed, or whose
        // text was changed and put back under a later stamp, is kept too.
        if (!current || current->body != foundAs.body || current->updatedAt != foundAs.updatedAt)
            return false;
        const QStringList ids{foundAs.id};
        // This tombstone is of the automatic kind, which can give way to a pulled edit;
        // deleteVariantsByIds goes through writeTombstone instead.
        tx.upsert(automaticTombstoneFor(QStringLiteral("variants"), foundAs.id, now));
        repo::unlinkDeletedVariants(tx, ids, now);
        repo::pruneBundles(tx, QSet<QString>{foundAs.id}, std::nullopt, now);
        tx.deleteWhere<Variant>(repo::idIs(foundAs.id));
        repo::closeConflictsOfDeletedRows(tx, now);
        return true;
    });
}

Task<void> VariantRepo::deleteVariantsByIds(QStringList variantIds)
{
    // An empty list finishes here without opening a transaction.
    if (variantIds.isEmpty())
        return repo::nothingToDo();
    const Instant now = clock_->now();
    return db_->transaction([variantIds, now](DbTx& tx) {
        for (const QString& id : variantIds)
            repo::writeTombstone(tx, QStringLiteral("variants"), id, now);
        repo::unlinkDeletedVariants(tx, variantIds, now);
        repo::pruneBundles(tx, QSet<QString>(variantIds.begin(), variantIds.end()), std::nullopt, now);
        // The ids go in chunks because a SQL statement can bind only a limited number of
        // parameters.
        repo::forEachIdChunk(variantIds, [&](const std::vector<SqlValue>& chunk) {
            tx.deleteWhere<Variant>(Where::in(QStringLiteral("id"), chunk));
        });
        // This call is given no ids, so it has to come after the delete, once the rows are really
        // gone.
        repo::closeConflictsOfDeletedRows(tx, now);
    });
}

Task<repo::EditOutcome> VariantRepo::saveEdit(QString id, VariantsCompanion base, VariantsCompanion edit)
{
    return repo::saveRowEdit(*db_, QStringLiteral("variants"), std::move(id), std::move(base), std::move(edit), clock_->now());
}

} // namespace corvanta
