/*
 * Builds API key values from decoded answers through small readers that give an empty text or list
 * for a missing field or one of the wrong kind. Dates are parsed from texts trimmed the same way.
 * A create answer is read twice from the same map, once for the key and once for its token.
 */
#include "data/network/blog_feed_api_key.h"

#include "core/iso_date_time.h"
#include "core/text.h"

namespace corvanta {

namespace {
QString trimmedText(const Json& map, const char* key)
{
    if (!map.is_object())
        return {};
    auto it = map.find(key);
    if (it == map.end() || !it->is_string())
        return {};
    return trimText(fromStd(it->get<std::string>()));
}

QStringList trimmedTexts(const Json& map, const char* key)
{
    QStringList out;
    if (!map.is_object())
        return out;
    auto it = map.find(key);
    if (it == map.end() || !it->is_array())
        return out;
    for (const Json& item : *it) {
        // Unusable entries are dropped one by one, so the list can be shorter than the array: [" a
        // ", 5, "  "] gives just "a".
        if (!item.is_string())
            continue;
        const QString text = trimText(fromStd(item.get<std::string>()));
        if (!text.isEmpty())
            out << text;
    }
    return out;
}

std::optional<Instant> dateTime(const Json& map, const char* key)
{
    return parseIsoInstant(trimmedText(map, key));
}
} // namespace

BlogFeedApiKey BlogFeedApiKey::fromJson(const Json& map)
{
    BlogFeedApiKey key;
    key.id = trimmedText(map, "id");
    key.name = trimmedText(map, "name");
    key.tokenPrefix = trimmedText(map, "token_prefix");
    key.scopes = trimmedTexts(map, "scopes");
    key.allowedOrigins = trimmedTexts(map, "allowed_origins");
    // Blank is tested after trimming, so a missing, null, non-text or all-space status ends as
    // "active".
    const QString status = trimmedText(map, "status");
    key.status = status.isEmpty() ? QStringLiteral("active") : status;
    key.createdAt = dateTime(map, "created_at");
    key.lastUsedAt = dateTime(map, "last_used_at");
    key.expiresAt = dateTime(map, "expires_at");
    return key;
}

// A missing token gives an empty text here and no error, so the caller has to test for it.
CreatedBlogFeedApiKey CreatedBlogFeedApiKey::fromJson(const Json& map)
{
    return CreatedBlogFeedApiKey{BlogFeedApiKey::fromJson(map), trimmedText(map, "token")};
}

} // namespace corvanta
