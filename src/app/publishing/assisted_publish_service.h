#pragma once

#include "data/repos/publish_log_repo.h"
#include "data/repos/scheduled_post_repo.h"
#include "data/repos/variant_repo.h"

#include <memory>

namespace corvanta {

// Assisted publishing: copies a variant's text, opens the platform's composer and records
// the outcome. Built once from the shared repositories; constructing it only keeps them.
class AssistedPublishService {
public:
    AssistedPublishService(std::shared_ptr<VariantRepo> variants, std::shared_ptr<PublishLogRepo> publishLogs,
        std::shared_ptr<ScheduledPostRepo> scheduledPosts)
        : variants_(std::move(variants)), publishLogs_(std::move(publishLogs)),
          scheduledPosts_(std::move(scheduledPosts))
    {}

    const std::shared_ptr<VariantRepo>& variantRepo() const { return variants_; }
    const std::shared_ptr<PublishLogRepo>& publishLogRepo() const { return publishLogs_; }
    const std::shared_ptr<ScheduledPostRepo>& scheduledPostRepo() const { return scheduledPosts_; }

private:
    std::shared_ptr<VariantRepo> variants_;
    std::shared_ptr<PublishLogRepo> publishLogs_;
    std::shared_ptr<ScheduledPostRepo> scheduledPosts_;
};

} // namespace corvanta
