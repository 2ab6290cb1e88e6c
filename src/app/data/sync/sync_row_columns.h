#pragma once

#include "core/instant.h"
#include "data/db/tables/bundles_table.h"
#include "data/db/tables/drafts_table.h"
#include "data/db/tables/posts_table.h"
#include "data/db/tables/projects_table.h"
#include "data/db/tables/publish_logs_table.h"
#include "data/db/tables/scheduled_posts_table.h"
#include "data/db/tables/source_items_table.h"
#include "data/db/tables/style_profiles_table.h"
#include "data/db/tables/variants_table.h"

namespace corvanta {

class SyncRowReader;

// The columns of a synced row that a pulled row and a kept local version both take straight from
// the row object. Id, timestamps, sync status and the columns that may keep a local value are
// left to the caller, as the pull and a conflict resolution treat those differently.

ProjectsCompanion projectColumns(const SyncRowReader& in);
BundlesCompanion bundleColumns(const SyncRowReader& in);
// The caller has already checked that the row names its draft.
VariantsCompanion variantColumns(const SyncRowReader& in);
PublishLogsCompanion publishLogColumns(const SyncRowReader& in);
StyleProfilesCompanion styleProfileColumns(const SyncRowReader& in);
// `now` stands in for a row without its schedule time.
ScheduledPostsCompanion scheduledPostColumns(const SyncRowReader& in, Instant now);

// Partial rows: everything but the url and the extracted content.
SourceItemsCompanion sourceItemColumns(const SyncRowReader& in);
// Partial rows: everything but the style, cover, template, polish and override columns.
PostsCompanion postColumns(const SyncRowReader& in);
// Partial rows: everything but the confidence and the polish columns.
DraftsCompanion draftColumns(const SyncRowReader& in);

} // namespace corvanta
