#pragma once

#include <QColor>
#include <QString>
#include <array>
#include <optional>

namespace corvanta {

// The platforms the publishing views know. The order is fixed: badges and display names follow it.
enum class SocialPlatform {
    x,
    linkedin,
    threads,
    bluesky,
    instagram,
    facebook,
    reddit,
    youtube,
    substack,
    medium,
    xiaohongshu
};

inline constexpr std::array kAllSocialPlatforms{SocialPlatform::x, SocialPlatform::linkedin, SocialPlatform::threads,
    SocialPlatform::bluesky, SocialPlatform::instagram, SocialPlatform::facebook, SocialPlatform::reddit,
    SocialPlatform::youtube, SocialPlatform::substack, SocialPlatform::medium, SocialPlatform::xiaohongshu};

// The square badge of a platform.
struct PlatformBadge {
    QString glyph;
    QColor background;
    QColor foreground;
};

// Reads a stored or typed platform key; aliases ("twitter", "bsky", "xhs", ...) are accepted here only.
std::optional<SocialPlatform> socialPlatformFromString(const QString& text);

// The lower-case key stored in the database and sent on the wire.
QString socialPlatformKey(SocialPlatform platform);

QString socialPlatformDisplayName(SocialPlatform platform);

// The display name of a recognised key, else the raw key as given.
QString socialPlatformDisplayNameForKey(const QString& key);

PlatformBadge socialPlatformBadge(SocialPlatform platform);

} // namespace corvanta
