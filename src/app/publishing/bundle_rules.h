#pragma once

#include "data/db/app_database.h"
#include "publishing/bundle_queue_action.h"

#include <QHash>
#include <QString>
#include <optional>
#include <vector>

namespace corvanta {

// A post with an empty id counts as no active post.
std::optional<QString> activePostIdOf(const std::optional<Post>& post);

// With all posts or no active post: every variant. Otherwise those whose draft belongs to the
// active post, has no post, or is not among the loaded drafts.
std::vector<Variant> visibleBundleVariants(const std::vector<Variant>& variants, const std::vector<Draft>& drafts,
    const std::optional<QString>& activePostId, bool includeAllPosts);
// With all posts or no active post: every bundle; otherwise those without a post and the
// active post's.
std::vector<Bundle> visibleBundles(
    const std::vector<Bundle>& bundles, const std::optional<QString>& activePostId, bool includeAllPosts);

// The first non-empty trimmed line, else the whole body unchanged.
QString variantHeadline(const QString& body);
// s when it has at most n characters, else its first n characters and "...".
QString cutBundleText(const QString& text, qsizetype n);

QString bundleWaveText(const Bundle& bundle, const VariantsById& variants);
QString bundleYoutubeMetadataText(const Bundle& bundle, const VariantsById& variants);
QString bundleCardSubtitle(const Bundle& bundle, int sourceCount);

// What "Create bundle" does with its inputs.
struct BundleCreateCheck {
    // The transient message when refused.
    std::optional<QString> refusal;
    // The ticked ids of visible variants, in ticking order.
    QStringList keptIds;
};
BundleCreateCheck checkBundleCreate(const std::optional<QString>& activePostId, bool listsLoaded, const QString& name,
    const QStringList& selection, const std::vector<Variant>& visibleVariants);

// A saved bundle's menu, in order.
enum class BundleAction { wavePreview, youtubeMeta, openChecklist, openPublish, queueBundle, edit, remove };
QString bundleActionLabel(BundleAction action);
const std::vector<BundleAction>& bundleActions();

QString publishConsoleLocationForBundle(const QString& bundleId);

} // namespace corvanta
