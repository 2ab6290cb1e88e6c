/*
 * Checks how platform names in text become enum values, and how those values turn back into stored
 * keys, display names and badges. The round trip feeds each platform's own key back through the
 * parser. Text that names no known platform gives no enum value, yet still comes back unchanged as
 * its own display name.
 */
#include "publishing/social_platform.h"

#include <gtest/gtest.h>

using namespace corvanta;

TEST(SocialPlatformTest, ParsesKeysAndAliasesOnly)
{
    // Outer whitespace and letter case are ignored, but what remains must match as a whole: "x"
    // parses, while "x.com" gives nullopt instead of matching on its first letter.
    const struct {
        const char* text;
        std::optional<SocialPlatform> expected;
    } cases[] = {
        {" Twitter ", SocialPlatform::x},
        {"x", SocialPlatform::x},
        {"XHS", SocialPlatform::xiaohongshu},
        {"rednote", SocialPlatform::xiaohongshu},
        {"bsky", SocialPlatform::bluesky},
        {"fb", SocialPlatform::facebook},
        {"ig", SocialPlatform::instagram},
        {"yt", SocialPlatform::youtube},
        {"\tMedium\n", SocialPlatform::medium},
        {"tiktok", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"linkedin.com", std::nullopt},
        {"x.com", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(socialPlatformFromString(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(SocialPlatformTest, EveryPlatformRoundTripsThroughItsStoredKey)
{
    for (const auto platform : kAllSocialPlatforms)
        EXPECT_EQ(socialPlatformFromString(socialPlatformKey(platform)), platform)
            << socialPlatformKey(platform).toStdString();
    // Two keys are spelled out as well, because the round trip alone would still pass if the key
    // and the parser changed together and keys saved earlier stopped matching.
    EXPECT_EQ(socialPlatformKey(SocialPlatform::x), "x");
    EXPECT_EQ(socialPlatformKey(SocialPlatform::xiaohongshu), "xiaohongshu");
}

TEST(SocialPlatformTest, DisplayNamesFallBackToTheRawKey)
{
    EXPECT_EQ(socialPlatformDisplayNameForKey(" twitter"), "X");
    EXPECT_EQ(socialPlatformDisplayNameForKey("youtube"), "YouTube");
    EXPECT_EQ(socialPlatformDisplayNameForKey("LinkedIn"), "LinkedIn");
    EXPECT_EQ(socialPlatformDisplayNameForKey("tiktok"), "tiktok");
    EXPECT_EQ(socialPlatformDisplayNameForKey(""), "");
}

TEST(SocialPlatformTest, BadgesFollowThePlatformTable)
{
    const auto medium = socialPlatformBadge(SocialPlatform::medium);
    const auto x = socialPlatformBadge(SocialPlatform::x);
    EXPECT_EQ(medium.background, x.background);
    // rgba() packs a colour as 0xAARRGGBB, so this is opaque black, and the leading FF in the
    // values below likewise means full opacity.
    EXPECT_EQ(x.background.rgba(), 0xFF000000u);
    EXPECT_EQ(x.glyph, "X");
    EXPECT_EQ(socialPlatformBadge(SocialPlatform::linkedin).glyph, "in");
    EXPECT_EQ(socialPlatformBadge(SocialPlatform::linkedin).background.rgba(), 0xFF0A66C2u);
    EXPECT_EQ(socialPlatformBadge(SocialPlatform::bluesky).glyph, QString::fromUtf8("🦋"));
    EXPECT_EQ(socialPlatformBadge(SocialPlatform::xiaohongshu).glyph, QString::fromUtf8("小"));
    EXPECT_EQ(socialPlatformBadge(SocialPlatform::xiaohongshu).background.rgba(), 0xFFFF2442u);
    for (const auto platform : kAllSocialPlatforms)
        EXPECT_EQ(socialPlatformBadge(platform).foreground.rgba(), 0xFFFFFFFFu);
}
