#pragma once

#include "data/db/app_database.h"

#include <functional>
#include <memory>
#include <optional>

namespace corvanta {

// The arguments of PublishLogRepo::createPublishLog.
struct NewPublishLog {
    QString mode{};
    QString platform{};
    std::optional<QString> postId{};
    QString status{};
    std::optional<QString> variantId{};
    std::optional<QString> externalUrl{};
    // A caller-chosen id, trimmed; a new id when missing or blank.
    std::optional<QString> id{};
    std::optional<Instant> postedAt{};
};

// Records publishing outcomes and humanize runs. Readers filter the one live list themselves.
class PublishLogRepo {
public:
    explicit PublishLogRepo(AppDatabase& db, std::shared_ptr<const Clock> clock = systemClock());

    // Inserts one "dirty" log (a plain insert: an existing id fails) and returns its id.
    // Without a post id the post is that of the variant's draft, when there is one.
    Task<QString> createPublishLog(NewPublishLog log);
    // In one transaction: `first` (the change the log records, such as a queue update), then
    // the log. When either fails, neither stays.
    Task<QString> createPublishLogAfter(std::function<void(DbTx&)> first, NewPublishLog log);
    // Puts the trimmed address on the newest "posted" log of the variant (a blank address
    // clears it) and returns that log's id; without such a log, records a new assisted
    // "posted" log when there is an address. None for a blank variant id or nothing written.
    Task<std::optional<QString>> savePublishedUrl(
        QString externalUrl, QString platform, std::optional<QString> postId, QString variantId);
    // Every log, newest created first.
    LiveQuery<std::vector<PublishLog>> watchPublishLogs() const;
    // In one transaction: the tombstone "publish_logs:<id>" (also for an unknown id), then
    // the row deleted.
    Task<void> deletePublishLog(QString id);

private:
    AppDatabase* db_;
    std::shared_ptr<const Clock> clock_;
};

} // namespace corvanta
