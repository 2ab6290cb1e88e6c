/*
 * Records where and how posts were published, and keeps the published address up to date. Both
 * ways of creating a log, and the saving of an address that has no log yet, end in
 * insertPublishLog, so ids and posts are settled by the same rules. The clock is read and a spare
 * id generated before the job is queued.
 */
#include "data/repos/publish_log_repo.h"

#include "core/text.h"
#include "data/db/entity_id.h"
#include "data/repos/content_repo_support.h"

namespace corvanta {

using repo::idIs;
using repo::stamped;
using repo::trimmedOrNull;

namespace {

// Runs on the worker: the post is resolved and the row inserted in the same job.
// `newId` is used when the log brings no id of its own.
QString insertPublishLog(DbTx& tx, const NewPublishLog& log, const QString& newId, Instant now)
{
    const QString id = trimmedOrNull(log.id).value_or(newId);
    std::optional<QString> postId = trimmedOrNull(log.postId);
    // The variant is asked for its post only when the log names none; a post given by the caller
    // wins.
    if (!postId && log.variantId)
        postId = repo::postOfVariant(tx, *log.variantId);

    PublishLogsCompanion row = PublishLogsCompanion::insert(id, log.platform, log.mode);
    row.variantId = log.variantId;
    row.postId = postId;
    row.status = log.status;
    row.externalUrl = log.externalUrl;
    row.postedAt = log.postedAt;
    row.createdAt = now;
    tx.insert(stamped(row, now));
    return id;
}

} // namespace

PublishLogRepo::PublishLogRepo(AppDatabase& db, std::shared_ptr<const Clock> clock) : db_(&db), clock_(std::move(clock))
{}

Task<QString> PublishLogRepo::createPublishLog(NewPublishLog log)
{
    const Instant now = clock_->now();
    return db_->run(
        [log, newId = generateEntityId(now), now](DbTx& tx) { return insertPublishLog(tx, log, newId, now); });
}

// `first` and the insert share one transaction: if `first` throws, no log is written. It runs
// later, inside the job, so whatever it captures must still be alive then.
Task<QString> PublishLogRepo::createPublishLogAfter(std::function<void(DbTx&)> first, NewPublishLog log)
{
    const Instant now = clock_->now();
    return db_->transaction([first = std::move(first), log, newId = generateEntityId(now), now](DbTx& tx) {
        first(tx);
        return insertPublishLog(tx, log, newId, now);
    });
}

// Saving "u1" for a variant without a posted log creates one; saving "u2" afterwards changes that
// same log and returns the same id; saving a blank address then clears it but keeps the log.
Task<std::optional<QString>> PublishLogRepo::savePublishedUrl(
    QString externalUrl, QString platform, std::optional<QString> postId, QString variantId)
{
    const QString variant = trimText(variantId);
    // Without a variant there is nothing to look up, so the answer is none and no job is queued.
    if (variant.isEmpty())
        return repo::ready(std::optional<QString>());
    const Instant now = clock_->now();
    const std::optional<QString> url = trimmedOrNull(externalUrl);
    return db_->run(
        [variant, url, platform, postId, newId = generateEntityId(now), now](DbTx& tx) -> std::optional<QString> {
            // Looked up in the same job that writes, so the choice between update and insert rests
            // on what the table holds at that moment. With several posted logs the newest is
            // taken.
            const auto posted = tx.select<PublishLog>(Query(Where::eq(QStringLiteral("variant_id"), variant) &&
                Where::eq(QStringLiteral("status"), QStringLiteral("posted")))
                                                          .orderBy(QStringLiteral("created_at"), Order::Desc)
                                                          .orderByRaw(QStringLiteral("rowid DESC"))
                                                          .limit(1));
            if (!posted.empty()) {
                PublishLogsCompanion row;
                // A blank address arrives here as none and clears the stored one. Platform, post
                // and posting time of the existing log are not changed.
                row.externalUrl = url;
                tx.update(stamped(row, now), idIs(posted.front().id));
                return posted.front().id;
            }
            // No posted log and no address: nothing to record, so no row is created.
            if (!url)
                return std::nullopt;
            NewPublishLog log;
            log.mode = QStringLiteral("assisted");
            log.platform = platform;
            log.postId = postId;
            log.status = QStringLiteral("posted");
            log.variantId = variant;
            log.externalUrl = url;
            log.postedAt = now;
            // If `postId` is missing or blank, the insert finds the post through the variant.
            return insertPublishLog(tx, log, newId, now);
        });
}

LiveQuery<std::vector<PublishLog>> PublishLogRepo::watchPublishLogs() const
{
    // Logs created within the same second: the one written last first.
    return db_->watch<PublishLog>(
        Query().orderBy(QStringLiteral("created_at"), Order::Desc).orderByRaw(QStringLiteral("rowid DESC")));
}

// The tombstone, the delete and the closing of conflicts form one transaction with a single time,
// so the log cannot vanish without its tombstone.
Task<void> PublishLogRepo::deletePublishLog(QString id)
{
    const Instant now = clock_->now();
    return db_->transaction([id, now](DbTx& tx) {
        repo::writeTombstone(tx, QStringLiteral("publish_logs"), id, now);
        tx.deleteWhere<PublishLog>(idIs(id));
        repo::closeConflictsOfDeletedRows(tx, now);
    });
}

} // namespace corvanta
