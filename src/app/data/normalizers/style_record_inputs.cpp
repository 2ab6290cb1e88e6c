/*
 * Copies the style fields of stored profiles and posts into the plain structs the style resolvers
 * take, so that the resolvers need no table headers. Values pass through unchanged; clamping,
 * trimming and fallbacks are left to the resolvers.
 */
#include "data/normalizers/style_record_inputs.h"

#include "data/db/tables/posts_table.h"
#include "data/db/tables/style_profiles_table.h"

namespace corvanta {

ProfileStyleValues styleValuesOf(const StyleProfile& profile)
{
    ProfileStyleValues values;
    values.casualFormal = profile.casualFormal;
    values.punchiness = profile.punchiness;
    values.emojiLevel = profile.emojiLevel;
    values.confidence = profile.confidence;
    values.voiceModes = profile.voiceModes;
    values.modeStrength = profile.modeStrength;
    return values;
}

PostStyleOverrides styleOverridesOf(const Post& post)
{
    PostStyleOverrides overrides;
    overrides.toneOverride = post.toneOverride;
    overrides.punchinessOverride = post.punchinessOverride;
    overrides.emojiLevelOverride = post.emojiLevelOverride;
    overrides.confidenceOverride = post.confidenceOverride;
    // Copied apart from the list, because an empty list alone cannot tell "no override" from "an
    // override with no modes".
    overrides.voiceModesOverrideEnabled = post.voiceModesOverrideEnabled;
    overrides.voiceModesOverride = post.voiceModesOverride;
    overrides.modeStrengthOverride = post.modeStrengthOverride;
    return overrides;
}

} // namespace corvanta
