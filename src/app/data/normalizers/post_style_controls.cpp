/*
 * Works out the tone, punchiness, confidence and emoji level that apply to a post from its profile
 * and the overrides it may carry. resolvePostStyleControlsForPost unpacks the overrides for
 * resolvePostStyleControls, which settles the profile's emoji level first and then uses it as the
 * fallback for an override level it does not recognise. The functions keep no state.
 */
#include "data/normalizers/post_style_controls.h"

#include "core/text.h"

#include <algorithm>

namespace corvanta {

namespace {

double clampUnit(double value)
{
    return std::clamp(value, 0.0, 1.0);
}

bool isPresentText(const std::optional<QString>& value)
{
    return value && !isBlank(*value);
}

} // namespace

std::optional<QString> normalizePostEmojiLevel(const std::optional<QString>& value, const QString& fallback)
{
    if (!value)
        return std::nullopt;
    const QString level = trimText(*value).toLower();
    // Profiles name the top level "heavy"; it is the same level.
    if (level == u"heavy")
        return QStringLiteral("high");
    if (level == u"none" || level == u"light" || level == u"medium" || level == u"high")
        return level;
    return fallback;
}

EffectivePostStyleControls resolvePostStyleControls(const ProfileStyleValues& profile,
    std::optional<double> toneOverride, std::optional<double> punchinessOverride,
    std::optional<double> confidenceOverride, const std::optional<QString>& emojiLevelOverride)
{
    // The dereference holds because normalizePostEmojiLevel returns nothing only for an absent
    // input. An empty or unknown profile level becomes "light" here.
    const QString profileLevel = *normalizePostEmojiLevel(profile.emojiLevel, QStringLiteral("light"));
    // Clamping follows the choice, so a tone override of 1.4 gives 1.0 and not the profile's
    // value. With a profile level of "heavy", the emoji override "loud" gives "high".
    return EffectivePostStyleControls{
        clampUnit(toneOverride.value_or(profile.casualFormal)),
        clampUnit(punchinessOverride.value_or(profile.punchiness)),
        clampUnit(confidenceOverride.value_or(profile.confidence)),
        isPresentText(emojiLevelOverride) ? *normalizePostEmojiLevel(emojiLevelOverride, profileLevel) : profileLevel,
    };
}

EffectivePostStyleControls resolvePostStyleControlsForPost(
    const std::optional<PostStyleOverrides>& post, const ProfileStyleValues& profile)
{
    if (!post)
        return resolvePostStyleControls(profile);
    return resolvePostStyleControls(
        profile, post->toneOverride, post->punchinessOverride, post->confidenceOverride, post->emojiLevelOverride);
}

bool hasExplicitPostStyleControlOverrides(const std::optional<PostStyleOverrides>& post)
{
    // The optionals are tested for presence, so an override of 0 or one equal to the profile's
    // value counts too.
    return post &&
        (post->toneOverride || post->punchinessOverride || post->confidenceOverride ||
            isPresentText(post->emojiLevelOverride));
}

} // namespace corvanta
