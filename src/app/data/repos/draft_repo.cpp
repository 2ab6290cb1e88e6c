/*
 * Stores drafts and keeps the rows that depend on them in step. New rows are built by
 * completeDraftRow, and the queries for recent drafts share latestQuery, so they agree on the
 * order. Some updates write by id alone, some match only when the value differs, and the replace
 * methods depend on the text the caller started from. Changes to polish settings that run in a
 * transaction also carry open sync conflicts along. Deleting a draft takes its variants with it.
 * The clock is read before the database callback runs.
 */
#include "data/repos/draft_repo.h"

#include "data/db/entity_id.h"
#include "data/repos/content_repo_support.h"

namespace corvanta {

using repo::idIs;
using repo::stamped;
using repo::trimmedOrNull;

namespace {

// Shared by both create methods, so a new draft and one made from a variant follow the same rules.
// Markdown, content type and post id are kept as passed, while the polish instruction and the
// excluded ids are cleaned.
DraftsCompanion completeDraftRow(const QString& id, const QString& markdown, const std::optional<QString>& contentType,
    const std::optional<QString>& postId, const DraftOptions& options, Instant now)
{
    DraftsCompanion row = DraftsCompanion::insert(id);
    row.canonicalMarkdown = markdown;
    row.intent = options.intent;
    row.tone = options.tone;
    row.punchiness = options.punchiness;
    row.emojiLevel = options.emojiLevel;
    row.confidence = options.confidence;
    row.audience = options.audience;
    row.postId = postId;
    row.contentType = contentType;
    row.polishInstruction = trimmedOrNull(options.polishInstruction);
    // A missing list is stored as an empty one, so the two cannot be told apart later.
    row.polishExcludedSourceIds = repo::trimmedUniqueIds(options.polishExcludedSourceIds.value_or(QStringList()));
    row.createdAt = now;
    return stamped(row, now);
}

} // namespace

DraftRepo::DraftRepo(AppDatabase& db, std::shared_ptr<const Clock> clock) : db_(&db), clock_(std::move(clock))
{}

Task<QString> DraftRepo::createDraft(
    QString canonicalMarkdown, std::optional<QString> contentType, std::optional<QString> postId, DraftOptions options)
{
    const Instant now = clock_->now();
    // An id given by the caller is used as it is, even when it is an empty string.
    const QString id = options.id ? *options.id : generateEntityId(now);
    const DraftsCompanion row = completeDraftRow(id, canonicalMarkdown, contentType, postId, options, now);
    return db_->run([row, id](DbTx& tx) {
        // If the given id is already stored, the old row is replaced as a whole, and its creation
        // time starts again at now.
        tx.insertOrReplace(row);
        return id;
    });
}

Task<QString> DraftRepo::createDraftFromVariant(Variant variant, DraftFromVariant values)
{
    const Instant now = clock_->now();
    const QString id = generateEntityId(now);
    return db_->run([variant, values, id, now](DbTx& tx) {
        // Tone, punchiness, emoji level and confidence keep the defaults of DraftOptions; they are
        // not taken from the source draft.
        DraftOptions options;
        options.intent = values.intent;
        options.audience = values.audience;
        // A source draft that no longer exists is no error: the new draft simply starts without
        // its polish settings.
        if (const auto source = tx.selectSingleOrNull<Draft>(Query(idIs(variant.draftId)))) {
            options.polishInstruction = source->polishInstruction;
            options.polishExcludedSourceIds = source->polishExcludedSourceIds;
        }
        tx.insertOrReplace(completeDraftRow(id, variant.body, values.contentType, values.postId, options, now));
        return id;
    });
}

Task<std::optional<Draft>> DraftRepo::getDraftById(const QString& draftId)
{
    return db_->selectSingleOrNull<Draft>(Query(idIs(draftId)));
}

LiveQuery<std::optional<Draft>> DraftRepo::watchDraftById(const QString& draftId) const
{
    return db_->watchSingleOrNull<Draft>(Query(idIs(draftId)));
}

Query DraftRepo::latestQuery(const std::optional<QString>& postId)
{
    Query query;
    // A blank or missing post id adds no condition, so the query then covers the drafts of all
    // posts, not just those without one.
    if (const auto post = trimmedOrNull(postId))
        query.where(Where::eq(QStringLiteral("post_id"), *post));
    // Drafts saved within the same second: the one written last counts as the latest.
    query.orderBy(QStringLiteral("updated_at"), Order::Desc).orderByRaw(QStringLiteral("rowid DESC"));
    return query;
}

Task<std::optional<Draft>> DraftRepo::getLatestDraft(const std::optional<QString>& postId)
{
    return db_->selectSingleOrNull<Draft>(latestQuery(postId).limit(1));
}

LiveQuery<std::vector<Draft>> DraftRepo::watchRecentDrafts(const std::optional<QString>& postId) const
{
    return db_->watch<Draft>(latestQuery(postId).limit(50));
}

LiveQuery<std::vector<Draft>> DraftRepo::watchAllDrafts() const
{
    return db_->watch<Draft>(latestQuery(std::nullopt));
}

Task<std::vector<Draft>> DraftRepo::listRecentDrafts()
{
    return db_->select<Draft>(latestQuery(std::nullopt).limit(24));
}

Task<void> DraftRepo::updateCanonicalMarkdown(QString canonicalMarkdown, QString draftId)
{
    DraftsCompanion row;
    row.canonicalMarkdown = canonicalMarkdown;
    return updateById(std::move(draftId), row);
}

Task<bool> DraftRepo::updateCanonicalMarkdownIfChanged(QString canonicalMarkdown, QString draftId)
{
    DraftsCompanion row;
    row.canonicalMarkdown = canonicalMarkdown;
    row = stamped(row, clock_->now());
    // The comparison is part of the update's condition, so no other change can slip in between a
    // check and the write.
    const Where changed = idIs(draftId) && repo::differsFrom(QStringLiteral("canonical_markdown"), canonicalMarkdown);
    // False means that no row matched: either the draft already holds this text or the id is
    // unknown.
    return db_->run([row, changed](DbTx& tx) { return tx.update(row, changed) > 0; });
}

Task<bool> DraftRepo::replaceCanonicalMarkdown(QString draftId, QString sent, QString rewrite)
{
    // Passed on without a stamp; the time travels as a separate argument, as it does in saveEdit.
    DraftsCompanion row;
    row.canonicalMarkdown = rewrite;
    return repo::writeOverSentText(*db_, QStringLiteral("drafts"), row, std::move(draftId),
        QStringLiteral("canonical_markdown"), sent, rewrite == sent, clock_->now());
}

// Replaces the instruction only while the stored one is still the one the caller sent, so an edit
// made in the meantime is not overwritten. The result tells whether the draft now holds the new
// instruction.
Task<bool> DraftRepo::replacePolishInstruction(
    QString draftId, std::optional<QString> sent, std::optional<QString> polishInstruction)
{
    DraftsCompanion row;
    row.polishInstruction = trimmedOrNull(polishInstruction);
    const Instant now = clock_->now();
    row = stamped(row, now);
    // The sent text is trimmed like the new one, so outer white space, or blank against missing,
    // does not count as a difference.
    return db_->transaction([draftId, sent = trimmedOrNull(sent), row, now](DbTx& tx) {
        const auto current = tx.selectSingleOrNull<Draft>(Query(idIs(draftId)));
        if (!current)
            return false;
        // Checked before the sent text, so repeating a replacement that already went through still
        // succeeds. With sent "long" and new "short", a stored "short" returns true without a
        // write, a stored "long" is replaced, and a stored "other" returns false.
        if (repo::detail::sameStored(current->polishInstruction, row.polishInstruction.value()))
            return true;
        if (!repo::detail::sameStored(current->polishInstruction, sent))
            return false;
        tx.update(row, idIs(draftId));
        // Written here, as the rewrite of the text beside it: open cards of the draft follow it.
        if (rowHasOpenSyncConflicts(tx, QStringLiteral("drafts"), draftId)) {
            // The row was read before the update, so it still gives the old payload; laying the
            // changed fields over it gives the new one without a second read.
            const Json before = pushPayloadOf(*current);
            followSavedEdit(tx, QStringLiteral("drafts"), draftId, before,
                pushPayloadOf(repo::detail::withFields(*current, row)), before, now);
        }
        return true;
    });
}

Task<void> DraftRepo::updatePolishInstruction(QString draftId, std::optional<QString> polishInstruction)
{
    const std::optional<QString> instruction = trimmedOrNull(polishInstruction);
    DraftsCompanion row;
    row.polishInstruction = instruction;
    row = stamped(row, clock_->now());
    // Closing the page saves the instruction whether or not it was edited.
    const Where changed = idIs(draftId) && repo::differsFrom(QStringLiteral("polish_instruction"), instruction);
    // SQLite's IS NOT treats NULL as a comparable value. Clearing an instruction that is already
    // NULL therefore matches nothing, while a first instruction written over NULL does match.
    return db_->run([row, changed](DbTx& tx) { tx.update(row, changed); });
}

Task<void> DraftRepo::updatePolishExcludedSourceIds(QString draftId, QStringList sourceIds)
{
    const Instant now = clock_->now();
    DraftsCompanion row;
    row.polishExcludedSourceIds = repo::trimmedUniqueIds(sourceIds);
    row = stamped(row, now);
    return db_->transaction([draftId, row, now](DbTx& tx) {
        // Read before the write because the old values are needed for the conflict step below; an
        // unknown draft ends here.
        const auto current = tx.selectSingleOrNull<Draft>(Query(idIs(draftId)));
        if (!current)
            return;
        // There is no comparison with the stored list, so the row is stamped even when the choice
        // is the same.
        tx.update(row, idIs(draftId));
        // A choice made here: open cards of the draft follow it as they follow a page's save.
        if (rowHasOpenSyncConflicts(tx, QStringLiteral("drafts"), draftId)) {
            const Json before = pushPayloadOf(*current);
            followSavedEdit(tx, QStringLiteral("drafts"), draftId, before,
                pushPayloadOf(repo::detail::withFields(*current, row)), before, now);
        }
    });
}

Task<void> DraftRepo::deleteDraftById(QString draftId)
{
    const Instant now = clock_->now();
    return db_->transaction([draftId, now](DbTx& tx) {
        const Where ofDraft = Where::eq(QStringLiteral("draft_id"), draftId);
        QStringList variantIds;
        // Collected before anything is deleted: the tombstones, the unlinking and the pruning
        // below need these ids, and the same query would find nothing afterwards.
        for (const Variant& variant : tx.select<Variant>(Query(ofDraft)))
            variantIds.append(variant.id);

        repo::writeTombstone(tx, QStringLiteral("drafts"), draftId, now);
        for (const QString& id : variantIds)
            repo::writeTombstone(tx, QStringLiteral("variants"), id, now);
        if (!variantIds.isEmpty())
            repo::unlinkDeletedVariants(tx, variantIds, now);
        // Runs even when the draft has no variants, because a bundle may still name it as its
        // canonical draft.
        repo::pruneBundles(tx, QSet<QString>(variantIds.begin(), variantIds.end()), draftId, now);
        // Uses the same condition as the read above, in the same transaction, so the variants
        // deleted are those that received tombstones.
        tx.deleteWhere<Variant>(ofDraft);
        tx.deleteWhere<Draft>(idIs(draftId));
        // Comes last, when both the variants and the draft are gone, so that the conflicts of
        // either are covered.
        repo::closeConflictsOfDeletedRows(tx, now);
    });
}

Task<void> DraftRepo::updateById(QString draftId, DraftsCompanion row)
{
    // Stamped here, so callers fill in just the columns they change.
    row = stamped(row, clock_->now());
    return db_->run([draftId, row](DbTx& tx) { tx.update(row, idIs(draftId)); });
}

Task<repo::EditOutcome> DraftRepo::saveEdit(QString id, DraftsCompanion base, DraftsCompanion edit)
{
    // Base and edit are handed over unstamped; the outcome of the save is the helper's and is
    // returned unchanged.
    return repo::saveRowEdit(*db_, QStringLiteral("drafts"), std::move(id), std::move(base), std::move(edit), clock_->now());
}

} // namespace corvanta
