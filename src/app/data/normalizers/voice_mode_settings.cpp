/*
 * Holds the voice mode presets and works out which modes, at what strength, apply to a post. Mode
 * lists go through normalizeVoiceModes before they are compared or returned, so the resolver and
 * the preset lookup agree on what counts as the same mode.
 */
#include "data/normalizers/voice_mode_settings.h"

#include "data/normalizers/content_type_utils.h"

#include <algorithm>

namespace corvanta {

const std::vector<VoiceModePreset>& voiceModePresets()
{
    // Built on the first call and shared by reference afterwards, so callers may keep references
    // to its entries.
    static const std::vector<VoiceModePreset> presets = {
        {QStringLiteral("custom"), QStringLiteral("Custom"), {}},
        {QStringLiteral("mentoring"), QStringLiteral("Mentoring"), {QStringLiteral("mentoring")}},
        {QStringLiteral("humorous"), QStringLiteral("Humorous"), {QStringLiteral("humorous")}},
        {QStringLiteral("dry_sarcasm"), QStringLiteral("Dry sarcasm"), {QStringLiteral("dry_sarcasm")}},
        {QStringLiteral("technical_explainer"), QStringLiteral("Technical explainer"),
            {QStringLiteral("technical_explainer")}},
        {QStringLiteral("direct_operator"), QStringLiteral("Direct operator"), {QStringLiteral("direct_operator")}},
        {QStringLiteral("contrarian"), QStringLiteral("Contrarian"), {QStringLiteral("contrarian")}},
        {QStringLiteral("storytelling"), QStringLiteral("Storytelling"), {QStringLiteral("storytelling")}},
    };
    return presets;
}

QStringList normalizeVoiceModes(const QStringList& modes)
{
    QStringList out;
    for (const QString& mode : modes) {
        const QString key = slugifyKey(mode);
        if (!key.isEmpty() && !out.contains(key))
            out.append(key);
    }
    return out;
}

double normalizeVoiceModeStrength(std::optional<double> value, double fallback)
{
    return std::clamp(value.value_or(fallback), 0.0, 1.0);
}

EffectiveVoiceModeSettings resolveVoiceModeSettings(
    const ProfileStyleValues& profile, const std::optional<PostStyleOverrides>& post)
{
    EffectiveVoiceModeSettings result{
        normalizeVoiceModes(profile.voiceModes), normalizeVoiceModeStrength(profile.modeStrength)};
    if (post && post->voiceModesOverrideEnabled) {
        result.voiceModes = normalizeVoiceModes(post->voiceModesOverride);
        // Tested after normalising, so a list whose entries all give empty keys also counts as no
        // modes. When the post has no strength of its own, the profile's already clamped strength
        // is the fallback, not the default of 0.4.
        result.modeStrength = result.voiceModes.isEmpty()
            ? 0.0
            : normalizeVoiceModeStrength(post->modeStrengthOverride, result.modeStrength);
    }
    return result;
}

QString voiceModePresetForText(const QString& text)
{
    const QStringList modes = normalizeVoiceModes(text.split(u','));
    for (const VoiceModePreset& preset : voiceModePresets()) {
        if (preset.key == u"custom")
            continue;
        // The lists must match in order and length. "mentoring,mentoring" collapses to one mode
        // and finds its preset, while "mentoring,humorous" matches none, since no preset combines
        // modes.
        if (normalizeVoiceModes(preset.modes) == modes)
            return preset.key;
    }
    return QStringLiteral("custom");
}

} // namespace corvanta
