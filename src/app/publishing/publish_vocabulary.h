#pragma once

#include "data/db/tables/drafts_table.h"
#include "data/db/tables/posts_table.h"
#include "data/db/tables/publish_logs_table.h"
#include "data/db/tables/scheduled_posts_table.h"
#include "data/db/tables/variants_table.h"

#include <QString>
#include <optional>
#include <vector>

namespace corvanta {

// Human labels of the publish-log and queue vocabulary; unknown values are prettified
// ("manual_retry" -> "Manual retry").
QString assistedPublishModeLabel(const QString& mode);
QString assistedPublishStatusLabel(const QString& status);

// A scheduled post waits in the queue while its status is "queued" or "scheduled".
bool isPendingScheduledPostStatus(const QString& status);

// The second way a log can match: by post and platform (both needed).
struct PlatformPostMatch {
    std::optional<QString> platform;
    std::optional<QString> postId;
};

// The newest posted log of a variant, or of a post on one platform; on equal times the first wins.
std::optional<PublishLog> latestPostedLogForPlatformPost(
    const std::vector<PublishLog>& logs, const std::optional<QString>& variantId, const PlatformPostMatch& match = {});

std::optional<QString> latestPublishedUrlForVariant(
    const std::vector<PublishLog>& logs, const std::optional<QString>& variantId);

bool hasPostedLogForScheduledPost(const std::vector<PublishLog>& logs, const ScheduledPost& scheduledPost);

// The title of the queued item's post (found directly or through its variant's draft), else its content.
QString scheduledPostDisplayTitle(const ScheduledPost& scheduledPost, const std::vector<Draft>& drafts,
    const std::vector<Post>& posts, const std::vector<Variant>& variants);

// The content on one line, cut to 72 characters.
QString scheduledPostContentFallback(const QString& content);

} // namespace corvanta
