#pragma once

#include "core/instant.h"
#include "core/json.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace corvanta {

// One API key of the account: a website feed key or a browser-extension capture key. Read
// leniently: texts are trimmed, a value of another kind reads as empty.
struct BlogFeedApiKey {
    QString id;
    QString name;
    // The visible start of the secret token.
    QString tokenPrefix;
    QStringList scopes;
    QStringList allowedOrigins;
    // "active" when the answer leaves it blank.
    QString status = QStringLiteral("active");
    std::optional<Instant> createdAt;
    std::optional<Instant> lastUsedAt;
    std::optional<Instant> expiresAt;

    static BlogFeedApiKey fromJson(const Json& map);
    bool operator==(const BlogFeedApiKey&) const = default;
};

// The answer of a create call: the key and, only here, its full token.
struct CreatedBlogFeedApiKey {
    BlogFeedApiKey key;
    QString token;

    static CreatedBlogFeedApiKey fromJson(const Json& map);
    bool operator==(const CreatedBlogFeedApiKey&) const = default;
};

} // namespace corvanta
