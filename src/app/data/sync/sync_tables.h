#pragma once

#include <QString>
#include <array>

namespace corvanta {

// The nine synchronised tables, in the order in which they are pushed, pulled, applied and
// counted. "sync_conflicts" and "sync_tombstones" never travel as rows.
inline const std::array<QString, 9>& syncTableOrder()
{
    static const std::array<QString, 9> order = {QStringLiteral("source_items"), QStringLiteral("projects"),
        QStringLiteral("posts"), QStringLiteral("bundles"), QStringLiteral("drafts"), QStringLiteral("variants"),
        QStringLiteral("publish_logs"), QStringLiteral("style_profiles"), QStringLiteral("scheduled_posts")};
    return order;
}

} // namespace corvanta
