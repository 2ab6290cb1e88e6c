/*
 * Cuts one ordered list of the summary's fields into four groups of nine member pointers, so that
 * counts can be reached by table position.
 */
#include "data/sync/sync_summary.h"

namespace corvanta {

namespace {

using S = SyncSummary;

const std::array<std::int64_t S::*, 38>& allFields()
{
    // The groups are found by position alone: swapping two entries here compiles but puts counts
    // under the wrong table.
    static const std::array<std::int64_t S::*, 38> fields = {&S::cursor, &S::pushedSourceItems, &S::pushedProjects,
        &S::pushedPosts, &S::pushedBundles, &S::pushedDrafts, &S::pushedVariants, &S::pushedPublishLogs,
        &S::pushedStyleProfiles, &S::pushedScheduledPosts, &S::pushedDeletedSourceItems, &S::pushedDeletedProjects,
        &S::pushedDeletedPosts, &S::pushedDeletedBundles, &S::pushedDeletedDrafts, &S::pushedDeletedVariants,
        &S::pushedDeletedPublishLogs, &S::pushedDeletedStyleProfiles, &S::pushedDeletedScheduledPosts,
        &S::pulledSourceItems, &S::pulledProjects, &S::pulledPosts, &S::pulledBundles, &S::pulledDrafts,
        &S::pulledVariants, &S::pulledPublishLogs, &S::pulledStyleProfiles, &S::pulledScheduledPosts,
        &S::deletedSourceItems, &S::deletedProjects, &S::deletedPosts, &S::deletedBundles, &S::deletedDrafts,
        &S::deletedVariants, &S::deletedPublishLogs, &S::deletedStyleProfiles, &S::deletedScheduledPosts,
        &S::detectedConflicts};
    return fields;
}

// Takes the nine entries from `first` on; `first` may be at most 29, as the indexing is unchecked.
S::Counts group(std::size_t first)
{
    S::Counts out{};
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = allFields()[first + i];
    return out;
}

} // namespace

const S::Counts& SyncSummary::pushedFields()
{
    // Entry 0 is the cursor, so this group fills 1 to 9.
    static const Counts fields = group(1);
    return fields;
}

const S::Counts& SyncSummary::pushedDeletedFields()
{
    static const Counts fields = group(10);
    return fields;
}

const S::Counts& SyncSummary::pulledFields()
{
    static const Counts fields = group(19);
    return fields;
}

const S::Counts& SyncSummary::deletedFields()
{
    // Entries 28 to 36; the conflicts at 37 belong to no group.
    static const Counts fields = group(28);
    return fields;
}

} // namespace corvanta
