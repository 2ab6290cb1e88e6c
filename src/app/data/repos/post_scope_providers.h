#pragma once

#include "core/registry.h"
#include "core/task.h"
#include "data/db/app_database.h"

#include <QString>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace corvanta {

// Project id → id of the post last chosen in that project, in the order the projects were
// first remembered. A value: every change makes a new one, so watchers and the persistence
// observer see each change whole.
class RememberedPostIds {
public:
    using Entry = std::pair<QString, QString>;

    RememberedPostIds() = default;
    // Later entries with the same key replace the value of the earlier one, in its place.
    explicit RememberedPostIds(const std::vector<Entry>& entries);

    const std::vector<Entry>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    std::optional<QString> postIdFor(const QString& projectId) const;

    // A new key goes to the end; an existing key keeps its place.
    RememberedPostIds with(const QString& projectId, const QString& postId) const;
    RememberedPostIds without(const QString& projectId) const;

    bool operator==(const RememberedPostIds&) const = default;

private:
    std::vector<Entry> entries_;
};

using ExpandedProjectIds = std::set<QString>;

// --- Holders ------------------------------------------------------------------------------

// The active project's id, or none. Seeded from the preferences at start-up.
extern const StateProvider<std::optional<QString>> activeProjectIdProvider;
// The active post's id, or none; may name a post that does not exist yet. Seeded at start-up.
extern const StateProvider<std::optional<QString>> activePostIdProvider;
// The post last chosen per project. Seeded at start-up.
extern const StateProvider<RememberedPostIds> rememberedPostIdsByProjectProvider;
// Projects shown expanded in project trees; not saved.
extern const StateProvider<ExpandedProjectIds> expandedProjectIdsProvider;
// Whether the scoped sources include the project's own and the global ones; not saved.
extern const StateProvider<bool> includeProjectSourcesProvider;
extern const StateProvider<bool> includeGlobalSourcesProvider;

// --- Derived values and scoped lists (exist only while watched) ----------------------------

// The project with the active id, else the most recently updated one; none while the
// projects load or when there is none. A stale id is left as it is. Whole: a project whose
// list row was cut is read again, its listed row (Project::textsCut) standing in meanwhile.
extern const Provider<std::optional<Project>> activeProjectProvider;
// The post with the active id when it is one of the active project's posts or belongs to no
// project; else the project's remembered post, else its most recently updated post; none
// without posts, and none while the chosen post is still being read. Whole, cover data
// included (a moment after the rest when the post is first chosen) and long texts too (a post
// whose list row was cut is none until it has been read whole).
extern const Provider<std::optional<Post>> activePostProvider;
// The active post when it belongs to no project, and so to no project's list: loading until
// it is read; none when the active id is unset, listed, or names a post of some project.
extern const Provider<AsyncValue<std::optional<Post>>> activeProjectlessPostProvider;
// The active project's posts of every status, most recently updated first; one empty list
// when there is no active project.
extern const StreamProvider<std::vector<Post>> scopedPostsStreamProvider;
// The 50 most recently updated drafts of the active post, or of all posts without one.
extern const StreamProvider<std::vector<Draft>> scopedDraftsStreamProvider;
// The active post's source items, plus the active project's items of no post when project
// sources are included, plus the items of neither when global sources are included.
extern const StreamProvider<std::vector<SourceItem>> scopedSourceItemsStreamProvider;

// The active post once the lists it is chosen from have arrived: before that it reads as none,
// which would wrongly start a page without a post. Read errors of those lists are thrown, and
// so is the end of the wait when the container closes or `owner` (when given) is destroyed.
Task<std::optional<Post>> settledActivePost(ProviderContainer& ref, QObject* owner = nullptr);

// --- Operations through which pages change the selection ---------------------------------

// Makes the post and its project active, remembers the post for the project and expands it.
void setActivePostSelection(ProviderContainer& ref, const QString& postId, const QString& projectId);
// Makes the project active with the given post, else (when asked) its remembered post, else
// no post id; remembers the chosen post and expands the project.
void setActiveProjectSelection(ProviderContainer& ref, const QString& projectId,
    const std::optional<QString>& postId = std::nullopt, bool useRememberedPostIfPostIdMissing = true);
// Nothing when either id is empty or the pair is already remembered.
void rememberPostForProject(ProviderContainer& ref, const QString& postId, const QString& projectId);
// Forgets the project's remembered post only when it is `postId` (a post moved elsewhere).
void removeRememberedPostForProject(ProviderContainer& ref, const QString& postId, const QString& projectId);
// Forgets everything about a deleted project; clears both active ids when it was active.
void clearProjectSelectionState(ProviderContainer& ref, const QString& projectId);

} // namespace corvanta
