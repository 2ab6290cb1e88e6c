#pragma once

#include <array>
#include <cstdint>

namespace corvanta {

// The result of one sync run: the stored cursor, then per table in sync table order the
// rows pushed, the deletes pushed, the rows pulled and the deletes pulled, then the
// conflicts recorded. Pulled counts are what was handed to the apply step.
struct SyncSummary {
    std::int64_t cursor = 0;

    std::int64_t pushedSourceItems = 0;
    std::int64_t pushedProjects = 0;
    std::int64_t pushedPosts = 0;
    std::int64_t pushedBundles = 0;
    std::int64_t pushedDrafts = 0;
    std::int64_t pushedVariants = 0;
    std::int64_t pushedPublishLogs = 0;
    std::int64_t pushedStyleProfiles = 0;
    std::int64_t pushedScheduledPosts = 0;

    std::int64_t pushedDeletedSourceItems = 0;
    std::int64_t pushedDeletedProjects = 0;
    std::int64_t pushedDeletedPosts = 0;
    std::int64_t pushedDeletedBundles = 0;
    std::int64_t pushedDeletedDrafts = 0;
    std::int64_t pushedDeletedVariants = 0;
    std::int64_t pushedDeletedPublishLogs = 0;
    std::int64_t pushedDeletedStyleProfiles = 0;
    std::int64_t pushedDeletedScheduledPosts = 0;

    std::int64_t pulledSourceItems = 0;
    std::int64_t pulledProjects = 0;
    std::int64_t pulledPosts = 0;
    std::int64_t pulledBundles = 0;
    std::int64_t pulledDrafts = 0;
    std::int64_t pulledVariants = 0;
    std::int64_t pulledPublishLogs = 0;
    std::int64_t pulledStyleProfiles = 0;
    std::int64_t pulledScheduledPosts = 0;

    std::int64_t deletedSourceItems = 0;
    std::int64_t deletedProjects = 0;
    std::int64_t deletedPosts = 0;
    std::int64_t deletedBundles = 0;
    std::int64_t deletedDrafts = 0;
    std::int64_t deletedVariants = 0;
    std::int64_t deletedPublishLogs = 0;
    std::int64_t deletedStyleProfiles = 0;
    std::int64_t deletedScheduledPosts = 0;

    std::int64_t detectedConflicts = 0;

    using Counts = std::array<std::int64_t SyncSummary::*, 9>;
    // The nine fields of each group, in sync table order.
    static const Counts& pushedFields();
    static const Counts& pushedDeletedFields();
    static const Counts& pulledFields();
    static const Counts& deletedFields();

    bool operator==(const SyncSummary&) const = default;
};

} // namespace corvanta
