#pragma once

#include "core/registry.h"
#include "data/db/tables/posts_table.h"

#include <QString>
#include <functional>
#include <optional>

namespace corvanta {

// What a page or dialog says of its post once another device has deleted it.
inline const QString kPostDeletedElsewhereText =
    QStringLiteral("This post was deleted on another device. It can no longer be edited here.");

// The post scope's selection (what the user or a page last chose), as it stood at a moment.
struct ScopeSelection {
    std::optional<QString> projectId;
    std::optional<QString> postId;
};

ScopeSelection currentScopeSelection(ProviderContainer& ref);

// What a page does with the post it shows when the scope stands another post (or none) in for
// it while the selection still names the shown one: nobody chose to leave it.
enum class ShownPostFate {
    // Its row is gone (deleted on another device): the page stays on it and says so.
    deleted,
    // Its row is there (moved to another project, or read again): the page stays on it.
    stays,
    // The selection had moved on to another post: the page follows the scope.
    followScope,
};

// `stored` is the shown post's row read after the scope moved; `at` the selection then.
ShownPostFate shownPostFate(const QString& shownId, const std::optional<Post>& stored, const ScopeSelection& at);

// A shown post that another device moved to another project takes the scope along, so that
// every page of the scope (lists, sources, the scope cards) shows it again.
void followShownPostToItsProject(ProviderContainer& ref, const Post& stored, const ScopeSelection& at);

// Watches the row of a shown post that was deleted elsewhere: `back` runs with the row whenever
// it is there again ("Keep mine" over the delete), also while the scope stands another post in
// for it.
Subscription watchDeletedPostRow(ProviderContainer& ref, const QString& postId, std::function<void(const Post&)> back);

// A shown post that came back takes the scope back from the post a scope card settled on while
// it was gone, so that every part of the page (sources, tune, covers) works on it again.
void bringScopeBackToShownPost(ProviderContainer& ref, const Post& post);

// Whether the user made another project active while the post (`shown`: as the page had it;
// `row`: as it came back) was gone: the page then follows that choice, not the post.
bool scopeLeftDeletedPost(ProviderContainer& ref, const Post& shown, const Post& row);

} // namespace corvanta
