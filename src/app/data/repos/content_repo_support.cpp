/*
 * Gives the repositories shared helpers for cleaning ids and texts and for tidying up after
 * deletions. The cleanup functions work on the caller's DbTx and open no transaction of their own,
 * so the caller must group them with its deletes for the whole to succeed or fail together. The
 * time is passed in as well, which lets the rows touched by one deletion carry the same stamp.
 */
#include "data/repos/content_repo_support.h"

#include "core/text.h"
#include "data/db/tables/bundles_table.h"
#include "data/db/tables/drafts_table.h"
#include "data/db/tables/publish_logs_table.h"
#include "data/db/tables/scheduled_posts_table.h"
#include "data/db/tables/sync_tombstones_table.h"
#include "data/db/tables/variants_table.h"
#include "data/sync/sync_conflict_resolver.h"

namespace corvanta::repo {

std::optional<QString> trimmedOrNull(const QString& text)
{
    QString trimmed = trimText(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

std::optional<QString> trimmedOrNull(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    return trimmedOrNull(*text);
}

QStringList trimmedUniqueIds(const QStringList& ids)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString& id : ids) {
        const QString trimmed = trimText(id);
        // The trimmed text is what gets compared, so the ids " a", "", "a", "b" give "a", "b".
        if (trimmed.isEmpty() || seen.contains(trimmed))
            continue;
        seen.insert(trimmed);
        out.append(trimmed);
    }
    return out;
}

QStringList orderedUnion(const QStringList& values, const QStringList& extra)
{
    QStringList out;
    QSet<QString> seen;
    // Texts are compared exactly as stored, unlike in trimmedUniqueIds: "a" and " a" both stay,
    // and an empty entry is kept once.
    for (const QStringList* list : {&values, &extra}) {
        for (const QString& value : *list) {
            if (seen.contains(value))
                continue;
            seen.insert(value);
            out.append(value);
        }
    }
    return out;
}

std::vector<SqlValue> sqlValues(const QStringList& texts)
{
    std::vector<SqlValue> out;
    out.reserve(std::size_t(texts.size()));
    for (const QString& text : texts)
        out.emplace_back(text);
    return out;
}

void writeTombstone(DbTx& tx, const QString& table, const QString& rowId, Instant now)
{
    tx.upsert(tombstoneFor(table, rowId, now));
}

void closeConflictsOfDeletedRows(DbTx& tx, Instant now)
{
    closeSyncConflictsOfDeletedRows(tx, now, QStringLiteral("local"));
}

std::optional<QString> postOfVariant(DbTx& tx, const QString& variantId)
{
    // Trimmed here because callers such as resolvePostId pass entries of a stored list as they
    // are.
    const QString id = trimText(variantId);
    if (id.isEmpty())
        return std::nullopt;
    const auto variant = tx.selectSingleOrNull<Variant>(Query(idIs(id)));
    if (!variant)
        return std::nullopt;
    const auto draft = tx.selectSingleOrNull<Draft>(Query(idIs(variant->draftId)));
    if (!draft)
        return std::nullopt;
    return trimmedOrNull(draft->postId);
}

void unlinkDeletedVariants(DbTx& tx, const QStringList& variantIds, Instant now)
{
    PublishLogsCompanion log;
    log.variantId = std::optional<QString>();
    ScheduledPostsCompanion entry;
    entry.variantId = std::optional<QString>();
    // Both rows are stamped once, before the loops, so every chunk writes the same values and
    // time.
    const auto unlinkedLog = stamped(log, now);
    const auto unlinkedEntry = stamped(entry, now);
    // 1200 ids run as three updates of 500, 500 and 200; an empty list runs none.
    forEachIdChunk(variantIds, [&](const std::vector<SqlValue>& chunk) {
        tx.update(unlinkedLog, Where::in(QStringLiteral("variant_id"), chunk));
    });
    forEachIdChunk(variantIds, [&](const std::vector<SqlValue>& chunk) {
        tx.update(unlinkedEntry, Where::in(QStringLiteral("variant_id"), chunk));
    });
}

void pruneBundles(DbTx& tx, const QSet<QString>& variantIds, const std::optional<QString>& deletedDraftId, Instant now)
{
    // The variant ids sit in a list inside each bundle row, so the bundles are read in full and
    // filtered in memory.
    for (const Bundle& bundle : tx.select<Bundle>()) {
        QStringList kept;
        for (const QString& id : bundle.relatedVariantIds) {
            if (!variantIds.contains(id))
                kept.append(id);
        }
        // The first test matters because two empty optionals compare equal: without it, a deletion
        // of variants alone would treat each bundle that has no canonical draft as changed.
        const bool canonicalDeleted = deletedDraftId && bundle.canonicalDraftId == deletedDraftId;
        // Comparing sizes is enough, since the loop above can only leave ids out and never adds or
        // reorders them.
        if (kept.size() == bundle.relatedVariantIds.size() && !canonicalDeleted)
            continue;
        BundlesCompanion row;
        row.relatedVariantIds = kept;
        // Left unset otherwise, so a bundle that merely loses variants keeps its canonical draft.
        if (canonicalDeleted)
            row.canonicalDraftId = std::optional<QString>();
        tx.update(stamped(row, now), idIs(bundle.id));
    }
}

Task<void> nothingToDo()
{
    // The co_return is what makes this a coroutine and so produces the returned task.
    co_return;
}

} // namespace corvanta::repo
