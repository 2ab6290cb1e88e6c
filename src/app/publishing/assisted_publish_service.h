#pragma once

#include "core/instant.h"
#include "core/registry.h"
#include "core/task.h"
#include "data/repos/publish_log_repo.h"
#include "data/repos/scheduled_post_repo.h"
#include "data/repos/variant_repo.h"

#include <memory>
#include <optional>

namespace corvanta {

// The text to publish for a queue item.
struct AssistedPublishText {
    QString text;
    // True when the text is the variant's current body rather than the item's stored copy.
    bool fromLatestVariant = false;

    bool operator==(const AssistedPublishText&) const = default;
};

// What confirmPosted records. Blank texts count as absent.
struct AssistedPublishOutcome {
    std::optional<QString> variantId{};
    std::optional<QString> postId{};
    std::optional<QString> platform{};
    // Blank: "assisted".
    std::optional<QString> mode{};
    // Blank: "posted".
    std::optional<QString> status{};
    std::optional<QString> externalUrl{};
    // Absent: now. Stored only for "posted".
    std::optional<Instant> postedAt{};
    std::optional<QString> publishLogId{};
    std::optional<QString> scheduledPostId{};
};

// Publishing by hand: decides which text a queue item publishes and records what happened.
// Keeps no state of its own.
class AssistedPublishService {
public:
    AssistedPublishService(std::shared_ptr<VariantRepo> variants, std::shared_ptr<PublishLogRepo> publishLogs,
        std::shared_ptr<ScheduledPostRepo> scheduledPosts, std::shared_ptr<const Clock> clock = systemClock())
        : variants_(std::move(variants)), publishLogs_(std::move(publishLogs)),
          scheduledPosts_(std::move(scheduledPosts)), clock_(std::move(clock))
    {}

    const std::shared_ptr<VariantRepo>& variantRepo() const { return variants_; }
    const std::shared_ptr<PublishLogRepo>& publishLogRepo() const { return publishLogs_; }
    const std::shared_ptr<ScheduledPostRepo>& scheduledPostRepo() const { return scheduledPosts_; }

    // The variant's current body when it has one that is not blank, else the fallback.
    Task<AssistedPublishText> resolveText(QString fallback, std::optional<QString> variantId);

    // Moves the queue to the outcome and writes its publish log, in one transaction with the
    // queue change first: a failing log leaves the queue as it was. Answers the log's id.
    Task<QString> confirmPosted(AssistedPublishOutcome outcome);

private:
    std::shared_ptr<VariantRepo> variants_;
    std::shared_ptr<PublishLogRepo> publishLogs_;
    std::shared_ptr<ScheduledPostRepo> scheduledPosts_;
    std::shared_ptr<const Clock> clock_;
};

// Built from the variant, publish-log and scheduled-post repositories of the registry.
extern const Provider<std::shared_ptr<AssistedPublishService>> assistedPublishServiceProvider;

} // namespace corvanta
