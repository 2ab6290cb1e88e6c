#pragma once

#include "core/registry.h"
#include "data/repos/bundle_repo.h"
#include "data/repos/draft_repo.h"
#include "data/repos/post_repo.h"
#include "data/repos/project_repo.h"
#include "data/repos/publish_log_repo.h"
#include "data/repos/scheduled_post_repo.h"
#include "data/repos/source_repo.h"
#include "data/repos/style_profile_repo.h"
#include "data/repos/sync_conflict_repo.h"
#include "data/repos/variant_repo.h"

#include <memory>

namespace corvanta {

// One repository of each kind for the run, all over the one database of
// appDatabaseProvider. A repository keeps that database alive for as long as it is held.
extern const Provider<std::shared_ptr<PostRepo>> postRepoProvider;
extern const Provider<std::shared_ptr<ProjectRepo>> projectRepoProvider;
extern const Provider<std::shared_ptr<DraftRepo>> draftRepoProvider;
extern const Provider<std::shared_ptr<VariantRepo>> variantRepoProvider;
extern const Provider<std::shared_ptr<BundleRepo>> bundleRepoProvider;
// Also keeps the selected profile in the preferences of preferencesStoreProvider.
extern const Provider<std::shared_ptr<StyleProfileRepo>> styleProfileRepoProvider;
extern const Provider<std::shared_ptr<PublishLogRepo>> publishLogRepoProvider;
extern const Provider<std::shared_ptr<SourceRepo>> sourceRepoProvider;
extern const Provider<std::shared_ptr<ScheduledPostRepo>> scheduledPostRepoProvider;
extern const Provider<std::shared_ptr<SyncConflictRepo>> syncConflictRepoProvider;

} // namespace corvanta
