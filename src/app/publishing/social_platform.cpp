/*
 * Translates between platform names as text, the SocialPlatform enum, and the name and badge shown
 * for it. All of it comes from one static table: text is matched by scanning the accepted keys,
 * while an enum value is used directly as the row index.
 */
#include "publishing/social_platform.h"

#include "core/text.h"

namespace corvanta {

namespace {

struct PlatformRow {
    SocialPlatform platform;
    std::array<const char*, 3> keys; // unused slots are null
    const char* displayName;
    const char16_t* glyph;
    QRgb background;
};

constexpr QRgb kWhite = 0xFFFFFFFF;

const std::array<PlatformRow, 11>& platformRows()
{
    // Rows must stand in the order of the enum's values, because rowOf indexes by them. The first
    // key of a row is the one socialPlatformKey returns; the others are accepted as input only.
    static const std::array<PlatformRow, 11> rows{{
        {SocialPlatform::x, {"x", "twitter"}, "X", u"X", 0xFF000000},
        {SocialPlatform::linkedin, {"linkedin"}, "LinkedIn", u"in", 0xFF0A66C2},
        {SocialPlatform::threads, {"threads"}, "Threads", u"@", 0xFF111111},
        {SocialPlatform::bluesky, {"bluesky", "bsky"}, "Bluesky", u"\U0001F98B", 0xFF1185FE},
        {SocialPlatform::instagram, {"instagram", "ig"}, "Instagram", u"IG", 0xFFE1306C},
        {SocialPlatform::facebook, {"facebook", "fb"}, "Facebook", u"f", 0xFF1877F2},
        {SocialPlatform::reddit, {"reddit"}, "Reddit", u"r/", 0xFFFF4500},
        {SocialPlatform::youtube, {"youtube", "yt"}, "YouTube", u"YT", 0xFFFF0000},
        {SocialPlatform::substack, {"substack"}, "Substack", u"S", 0xFFFF6719},
        {SocialPlatform::medium, {"medium"}, "Medium", u"M", 0xFF000000},
        {SocialPlatform::xiaohongshu, {"xiaohongshu", "rednote", "xhs"}, "Xiaohongshu", u"\u5C0F", 0xFFFF2442},
    }};
    return rows;
}

const PlatformRow& rowOf(SocialPlatform platform)
{
    return platformRows()[static_cast<std::size_t>(platform)];
}

} // namespace

std::optional<SocialPlatform> socialPlatformFromString(const QString& text)
{
    const QString key = trimText(text).toLower();
    if (key.isEmpty())
        return std::nullopt;
    for (const auto& row : platformRows()) {
        for (const char* accepted : row.keys) {
            // Keys must match in full, and unused slots are skipped. " IG " is trimmed and
            // lower-cased to "ig" and finds Instagram.
            if (accepted && key == QLatin1String(accepted))
                return row.platform;
        }
    }
    return std::nullopt;
}

QString socialPlatformKey(SocialPlatform platform)
{
    return QString::fromLatin1(rowOf(platform).keys[0]);
}

QString socialPlatformDisplayName(SocialPlatform platform)
{
    return QString::fromLatin1(rowOf(platform).displayName);
}

QString socialPlatformDisplayNameForKey(const QString& key)
{
    const auto platform = socialPlatformFromString(key);
    // An unknown key comes back exactly as given, with its case and blanks.
    return platform ? socialPlatformDisplayName(*platform) : key;
}

PlatformBadge socialPlatformBadge(SocialPlatform platform)
{
    const auto& row = rowOf(platform);
    // The glyph is null-terminated UTF-16, so a symbol outside the basic plane, like Bluesky's,
    // takes two units. Colours are written as alpha, red, green, blue.
    return {QString::fromUtf16(row.glyph), QColor::fromRgba(row.background), QColor::fromRgba(kWhite)};
}

} // namespace corvanta
