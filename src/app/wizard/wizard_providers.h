#pragma once

#include "core/registry.h"
#include "core/task.h"
#include "data/db/tables/posts_table.h"
#include "data/db/tables/source_items_table.h"

#include <QSet>
#include <QStringList>
#include <memory>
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

// The polish exclusions of a post as the recent drafts show them now (empty while they load).
QSet<QString> excludedForPostRead(ProviderContainer& ref, const QString& postId);

// Stores a post's polish exclusions on its latest draft; a post without a draft gets an empty
// one that carries them.
Task<void> setExcludedForPost(ProviderContainer& ref, Post post, QStringList ids);

// The cover size and style defaults over the registry's preferences.
std::shared_ptr<CoverImageGenerationPreferences> wizardCoverPreferences(ProviderContainer& ref);

} // namespace corvanta
