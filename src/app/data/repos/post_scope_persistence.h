#pragma once

#include "core/registry.h"
#include "platform/preferences_store.h"
#include "data/repos/post_scope_providers.h"

#include <memory>
#include <optional>
#include <vector>

namespace corvanta {

// Where the post scope is kept between runs. Each key is removed rather than stored empty.
inline constexpr char kPostScopeActiveProjectIdKey[] = "post_scope.active_project_id";
inline constexpr char kPostScopeActivePostIdKey[] = "post_scope.active_post_id";
// A compact JSON object: project id → post id, in the map's order.
inline constexpr char kPostScopeRememberedPostsKey[] = "post_scope.remembered_posts_by_project";

// The saved selection as read once at start-up. Ids are trimmed; blanks are none.
struct PostScopeSelectionSnapshot {
    std::optional<QString> activeProjectId;
    std::optional<QString> activePostId;
    RememberedPostIds rememberedPostIdsByProject;

    // Never fails: unreadable parts are dropped (a remembered map that is not a JSON
    // object is empty; numbers and Booleans count by their text form, entries that are
    // blank, null, lists or objects are left out).
    static PostScopeSelectionSnapshot fromPrefs(const PreferencesStore& store);
    // Seeds for activeProjectIdProvider, activePostIdProvider and
    // rememberedPostIdsByProjectProvider, in that order.
    std::vector<Override> toProviderOverrides() const;

    bool operator==(const PostScopeSelectionSnapshot&) const = default;
};

// Start-up: the saved selection as container overrides (fromPrefs, then toProviderOverrides).
std::vector<Override> loadPostScopeOverrides(const PreferencesStore& store);

// Writes later changes of the three saved holders back to the preferences. The values the
// overrides seed are not updates, so they are never written back. A failed write is
// dropped; the state in memory stays as it is.
class PostScopeSelectionPersistenceObserver final : public ProviderObserver {
public:
    explicit PostScopeSelectionPersistenceObserver(std::shared_ptr<PreferencesStore> store) : store_(std::move(store))
    {}

    void didUpdateProvider(const ProviderBase& provider, const std::any& previous, const std::any& next,
        ProviderContainer& container) override;

private:
    std::shared_ptr<PreferencesStore> store_;
};

} // namespace corvanta
