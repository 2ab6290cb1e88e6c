/*
 * Keeps the publishing queue: entries are inserted as "queued" and then moved between statuses by
 * updates. The methods ending in Write only build a closure; the matching mark method runs it at
 * once, while another caller can run it inside a transaction of its own. The updates all go
 * through updateWrite, which stamps them. A column not set on the companion row keeps its stored
 * value, which is how a status change leaves an address alone.
 */
#include "data/repos/scheduled_post_repo.h"

#include "core/text.h"
#include "data/db/entity_id.h"
#include "data/repos/content_repo_support.h"

namespace corvanta {

using repo::idIs;
using repo::stamped;
using repo::trimmedOrNull;

ScheduledPostRepo::ScheduledPostRepo(AppDatabase& db, std::shared_ptr<const Clock> clock)
    : db_(&db), clock_(std::move(clock))
{}

Task<QString> ScheduledPostRepo::createScheduledPost(
    QString content, QString platform, Instant scheduledFor, QString variantId, std::optional<QString> postId)
{
    const Instant now = clock_->now();
    const QString id = generateEntityId(now);
    ScheduledPostsCompanion row = ScheduledPostsCompanion::insert(id, platform, content, scheduledFor);
    row.variantId = std::optional<QString>(variantId);
    row.status = QStringLiteral("queued");
    row.externalUrl = std::optional<QString>();
    row.createdAt = now;
    row = stamped(row, now);
    // The lookup of the post and the insert share one callback. It is `mutable` because it fills
    // in the post id on its own copy of the row.
    return db_->run([row, id, variantId, postId](DbTx& tx) mutable {
        // The variant's post is the one stored on its draft, as it is.
        std::optional<QString> post = trimmedOrNull(postId);
        // A blank post id counts as none. With post id " " and variant "v1", the variant v1 is
        // read, then its draft, and the draft's post is used. If either row is missing, the entry
        // is still inserted, without a post.
        if (!post) {
            // Trimmed for the lookup only; the row keeps the variant id as given.
            const QString variant = trimText(variantId);
            if (!variant.isEmpty()) {
                if (const auto found = tx.selectSingleOrNull<Variant>(Query(idIs(variant)))) {
                    if (const auto draft = tx.selectSingleOrNull<Draft>(Query(idIs(found->draftId))))
                        post = draft->postId;
                }
            }
        }
        row.postId = post;
        tx.insert(row);
        return id;
    });
}

LiveQuery<std::vector<ScheduledPost>> ScheduledPostRepo::watchScheduledPosts() const
{
    // The rowid settles ties, so two entries with the same due time and the same change time keep
    // a fixed order.
    return db_->watch<ScheduledPost>(Query()
                                         .orderBy(QStringLiteral("scheduled_for"), Order::Asc)
                                         .orderBy(QStringLiteral("updated_at"), Order::Desc)
                                         .orderByRaw(QStringLiteral("rowid DESC")));
}

Task<void> ScheduledPostRepo::markStatus(QString scheduledPostId, QString status, std::optional<QString> externalUrl)
{
    return db_->run(markStatusWrite(std::move(scheduledPostId), std::move(status), std::move(externalUrl)));
}

Task<void> ScheduledPostRepo::markPosted(QString scheduledPostId, std::optional<QString> externalUrl)
{
    return db_->run(markPostedWrite(std::move(scheduledPostId), std::move(externalUrl)));
}

Task<void> ScheduledPostRepo::markPostedByVariantId(QString variantId, std::optional<QString> externalUrl)
{
    return db_->run(markPostedByVariantIdWrite(std::move(variantId), std::move(externalUrl)));
}

ScheduledPostRepo::Write ScheduledPostRepo::markStatusWrite(
    QString scheduledPostId, QString status, std::optional<QString> externalUrl) const
{
    const QString normalized = trimText(status).toLower();
    // Returns a write that does nothing, not an empty std::function, which would throw when the
    // caller runs it.
    if (normalized.isEmpty())
        return [](DbTx&) {};
    ScheduledPostsCompanion row;
    row.status = normalized;
    // A blank address leaves the column unset, so the stored one survives the status change.
    if (const auto url = trimmedOrNull(externalUrl))
        row.externalUrl = url;
    return updateWrite(row, idIs(scheduledPostId));
}

ScheduledPostRepo::Write ScheduledPostRepo::markPostedWrite(
    QString scheduledPostId, std::optional<QString> externalUrl) const
{
    ScheduledPostsCompanion row;
    row.status = QStringLiteral("posted");
    // Assigned without a test, unlike in markStatusWrite: none is written as a value and clears
    // the column.
    row.externalUrl = externalUrl;
    return updateWrite(row, idIs(scheduledPostId));
}

ScheduledPostRepo::Write ScheduledPostRepo::markPostedByVariantIdWrite(
    QString variantId, std::optional<QString> externalUrl) const
{
    const QString variant = trimText(variantId);
    // Without this return a blank id would go into the filter and could match entries stored with
    // an empty variant id.
    if (variant.isEmpty())
        return [](DbTx&) {};
    ScheduledPostsCompanion row;
    row.status = QStringLiteral("posted");
    if (const auto url = trimmedOrNull(externalUrl))
        row.externalUrl = url;
    // The status term keeps canceled entries of the variant canceled. It also makes a second call
    // change nothing, as the first one left no "queued" entry behind.
    return updateWrite(row,
        Where::eq(QStringLiteral("variant_id"), variant) &&
            Where::eq(QStringLiteral("status"), QStringLiteral("queued")));
}

Task<void> ScheduledPostRepo::markCanceled(QString scheduledPostId)
{
    ScheduledPostsCompanion row;
    row.status = QStringLiteral("canceled");
    return updateWhere(row, idIs(scheduledPostId));
}

Task<void> ScheduledPostRepo::reschedule(QString scheduledPostId, Instant scheduledFor)
{
    ScheduledPostsCompanion row;
    row.scheduledFor = scheduledFor;
    row.status = QStringLiteral("queued");
    return updateWhere(row, idIs(scheduledPostId));
}

Task<void> ScheduledPostRepo::updateWhere(ScheduledPostsCompanion row, Where where)
{
    return db_->run(updateWrite(std::move(row), std::move(where)));
}

ScheduledPostRepo::Write ScheduledPostRepo::updateWrite(ScheduledPostsCompanion row, Where where) const
{
    // The time is taken when the write is built, not when it runs, so a closure kept for later
    // stamps the earlier time. It holds copies of the row and the filter and no pointer to the
    // repository.
    row = stamped(row, clock_->now());
    return [row, where](DbTx& tx) { tx.update(row, where); };
}

} // namespace corvanta
