#pragma once

#include "data/db/app_database.h"

#include <functional>
#include <memory>
#include <optional>

namespace corvanta {

// The publishing queue. Entries are never deleted here; they end as "posted", "canceled" or
// another outcome. Every write stamps `updated_at` with the clock's time and marks the row
// "dirty"; an update of an unknown id changes nothing. Entry ids are compared exactly.
class ScheduledPostRepo {
public:
    explicit ScheduledPostRepo(AppDatabase& db, std::shared_ptr<const Clock> clock = systemClock());

    // Inserts a "queued" entry and returns its id. Content, platform, time and variant id are
    // stored as given; the post is the trimmed given one, else that of the variant's draft.
    Task<QString> createScheduledPost(QString content, QString platform, Instant scheduledFor, QString variantId,
        std::optional<QString> postId = std::nullopt);
    // Every entry: earliest due first, then most recently changed first.
    LiveQuery<std::vector<ScheduledPost>> watchScheduledPosts() const;
    // The status trimmed and lower-cased (nothing written when blank); the address trimmed,
    // written only when given and not blank.
    Task<void> markStatus(QString scheduledPostId, QString status, std::optional<QString> externalUrl = std::nullopt);
    // "posted" with the address exactly as given: none clears a stored one.
    Task<void> markPosted(QString scheduledPostId, std::optional<QString> externalUrl = std::nullopt);
    // Every "queued" entry of the trimmed variant id becomes "posted" (nothing for a blank
    // id); the address as for markStatus.
    Task<void> markPostedByVariantId(QString variantId, std::optional<QString> externalUrl = std::nullopt);
    Task<void> markCanceled(QString scheduledPostId);

    // The writes of markStatus, markPosted and markPostedByVariantId (stamped now), for a
    // caller that makes them part of its own transaction.
    using Write = std::function<void(DbTx&)>;
    Write markStatusWrite(QString scheduledPostId, QString status, std::optional<QString> externalUrl) const;
    Write markPostedWrite(QString scheduledPostId, std::optional<QString> externalUrl) const;
    Write markPostedByVariantIdWrite(QString variantId, std::optional<QString> externalUrl) const;
    // The new time, back to "queued" whatever the status was; the address stays.
    Task<void> reschedule(QString scheduledPostId, Instant scheduledFor);

private:
    Task<void> updateWhere(ScheduledPostsCompanion row, Where where);
    Write updateWrite(ScheduledPostsCompanion row, Where where) const;

    AppDatabase* db_;
    std::shared_ptr<const Clock> clock_;
};

} // namespace corvanta
