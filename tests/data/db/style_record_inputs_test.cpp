/*
 * Checks the two adapters that copy style settings out of database records: styleValuesOf for a
 * profile and styleOverridesOf for a post. Each test fills a record with distinct values, compares
 * the copied fields one by one, and then passes the result to the resolving functions to see that
 * the values arrive in the right places there too.
 */
#include "data/db/tables/posts_table.h"
#include "data/db/tables/style_profiles_table.h"
#include "data/normalizers/post_style_controls.h"
#include "data/normalizers/style_record_inputs.h"
#include "data/normalizers/voice_mode_settings.h"

#include <gtest/gtest.h>

using namespace corvanta;

// Every field gets a value no other field has, so a crossed wire shows.
TEST(StyleRecordInputs, ProfileFieldsLineUp)
{
    StyleProfile profile{};
    profile.casualFormal = 0.11;
    profile.punchiness = 0.22;
    profile.emojiLevel = QStringLiteral("medium");
    profile.confidence = 0.33;
    profile.voiceModes = {QStringLiteral("mentoring"), QStringLiteral("humorous")};
    profile.modeStrength = 0.44;
    // Another list of texts in the same record. If it were copied in place of voiceModes, the
    // comparison below would show it.
    profile.bannedPhrases = {QStringLiteral("not a mode")};

    const ProfileStyleValues values = styleValuesOf(profile);
    EXPECT_DOUBLE_EQ(values.casualFormal, 0.11);
    EXPECT_DOUBLE_EQ(values.punchiness, 0.22);
    EXPECT_EQ(values.emojiLevel, QStringLiteral("medium"));
    EXPECT_DOUBLE_EQ(values.confidence, 0.33);
    EXPECT_EQ(values.voiceModes, (QStringList{"mentoring", "humorous"}));
    EXPECT_DOUBLE_EQ(values.modeStrength, 0.44);

    EXPECT_EQ(
        resolvePostStyleControls(values), (EffectivePostStyleControls{0.11, 0.22, 0.33, QStringLiteral("medium")}));
}

TEST(StyleRecordInputs, PostOverridesLineUp)
{
    Post post{};
    post.toneOverride = 0.15;
    post.punchinessOverride = 0.25;
    post.emojiLevelOverride = QStringLiteral("none");
    post.confidenceOverride = 0.35;
    post.voiceModesOverrideEnabled = true;
    post.voiceModesOverride = {QStringLiteral("contrarian")};
    post.modeStrengthOverride = 0.45;
    // A number next to the overrides that must not turn up in any of them.
    post.humanizeStrictness = 0.99;

    const PostStyleOverrides overrides = styleOverridesOf(post);
    EXPECT_EQ(overrides.toneOverride, 0.15);
    EXPECT_EQ(overrides.punchinessOverride, 0.25);
    EXPECT_EQ(overrides.emojiLevelOverride, QStringLiteral("none"));
    EXPECT_EQ(overrides.confidenceOverride, 0.35);
    EXPECT_TRUE(overrides.voiceModesOverrideEnabled);
    EXPECT_EQ(overrides.voiceModesOverride, (QStringList{"contrarian"}));
    EXPECT_EQ(overrides.modeStrengthOverride, 0.45);

    // The profile is left at its initial values, so 0.15, 0.25, 0.35 and "none" can have come from
    // the overrides alone. Confidence is the third value here, before the emoji level.
    EXPECT_EQ(resolvePostStyleControlsForPost(overrides, ProfileStyleValues{}),
        (EffectivePostStyleControls{0.15, 0.25, 0.35, QStringLiteral("none")}));
    EXPECT_EQ(
        resolveVoiceModeSettings(ProfileStyleValues{}, overrides), (EffectiveVoiceModeSettings{{"contrarian"}, 0.45}));
}
