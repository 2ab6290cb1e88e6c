#pragma once

#include "core/registry.h"
#include "core/task.h"
#include "data/db/tables/drafts_table.h"
#include "data/db/tables/posts_table.h"
#include "data/db/tables/source_items_table.h"
#include "data/repos/held_post_fields.h"

#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvanta {

class CoverImageGenerationPreferences;

// The sources that inform the active post's AI passes: the scoped sources (the active post's
// own, the active project's and the global ones as the scope switches say), the most recently
// updated first, at most 12. Follows the scope; retry by invalidating
// scopedSourceItemsStreamProvider.
extern const Provider<AsyncValue<std::vector<SourceItem>>> v2PolishSourcesProvider;

// A post's cover versions, newest first.
extern const StreamProviderFamily<std::vector<SourceItem>, QString> v2CoverVersionsProvider;

// The latest draft of a post among the recent drafts as they are now (none while they load).
std::optional<Draft> latestDraftRead(ProviderContainer& ref, const QString& postId);
// The polish exclusions of a post: those its latest draft holds, or the ones chosen for it that
// no save has stored yet (empty while the drafts load).
QSet<QString> excludedForPostRead(ProviderContainer& ref, const QString& postId);

// Stores a post's polish exclusions on its latest draft, through the draft's holder (the one
// the compose page saves its selection with); a post without a draft gets an empty one that
// carries them. `change` makes them from those held for the draft when the store starts.
Task<void> changeExcludedForPost(
    ProviderContainer& ref, Post post, std::function<QStringList(const QStringList& held)> change);
Task<void> setExcludedForPost(ProviderContainer& ref, Post post, QStringList ids);

// Tells the user, through the registry's message host, that a save of a held field kept another
// device's version as a conflict.
HeldTell heldConflictTell(ProviderContainer& ref);

// The cover size and style defaults over the registry's preferences.
std::shared_ptr<CoverImageGenerationPreferences> wizardCoverPreferences(ProviderContainer& ref);

} // namespace corvanta
