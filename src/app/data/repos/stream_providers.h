#pragma once

#include "core/registry.h"
#include "data/db/app_database.h"
#include "data/repos/source_repo.h"
#include "data/sync/sync_conflict_resolver.h"

#include <QString>
#include <vector>

namespace corvanta {

// Live lists over the repositories. Once read, each keeps its query subscribed for the rest
// of the run, read or not; its value is loading until the first result, then the latest
// result, or an error value when the query failed. Invalidating one restarts its query.
// Per-key entries keep one independent running query per key.

// All projects, most recently updated first.
extern const StreamProvider<std::vector<Project>> projectsStreamProvider;
// Lists carry what they show: the cover data of posts and the inline images of source items
// are left out (Post::coverImageDataLeftOut, SourceItem::urlLeftOut) and read by the page
// that shows them; long texts of posts, projects and source items are cut (textsCut) and read
// whole by the page that edits, copies or sends them.

// All posts of every project and status, most recently updated first.
extern const StreamProvider<std::vector<Post>> postsStreamProvider;
// The cover data of one post (the key), none without; while something watches it.
extern const StreamProviderFamily<std::optional<QString>, QString> postCoverImageDataProvider;
// One post (the key) whole, cover data and long texts included: one row, or none; while
// something watches it.
extern const StreamProviderFamily<std::vector<Post>, QString> postRowStreamProvider;
// One project (the key) whole: one row, or none; while something watches it.
extern const StreamProviderFamily<std::vector<Project>, QString> projectRowStreamProvider;
// The 50 most recently updated drafts of all posts.
extern const StreamProvider<std::vector<Draft>> draftsStreamProvider;
// All drafts, most recently updated first.
extern const StreamProvider<std::vector<Draft>> allDraftsStreamProvider;
// All variants, most recently updated first.
extern const StreamProvider<std::vector<Variant>> allVariantsStreamProvider;
// The variants of one draft (the key, compared exactly), oldest created first.
extern const StreamProviderFamily<std::vector<Variant>, QString> draftVariantsStreamProvider;
// All source items of every scope, newest created first.
extern const StreamProvider<std::vector<SourceItem>> sourceItemsStreamProvider;
// One page of the sources list per query (compared by value). The query holds the search
// text, so unlike the lists above a page lives only while something listens to it or watches
// it: its query stops a turn of the event loop after the last one let go.
extern const StreamProviderFamily<SourceItemsPage, SourceItemsPageQuery> sourceItemsPageStreamProvider;
// All bundles, most recently updated first.
extern const StreamProvider<std::vector<Bundle>> bundlesStreamProvider;
// All publish logs, newest created first.
extern const StreamProvider<std::vector<PublishLog>> publishLogsStreamProvider;
// All scheduled posts whatever their status: earliest scheduled first, then most recently updated.
extern const StreamProvider<std::vector<ScheduledPost>> scheduledPostsStreamProvider;
// All style profiles, most recently updated first.
extern const StreamProvider<std::vector<StyleProfile>> styleProfilesStreamProvider;
// The open sync conflicts, most recently detected first.
extern const StreamProvider<std::vector<SyncConflict>> openSyncConflictsStreamProvider;
// The same conflicts as the sync conflicts page shows them (see SyncConflictRepo).
extern const StreamProvider<std::vector<SyncConflictCard>> openSyncConflictCardsStreamProvider;

} // namespace corvanta
