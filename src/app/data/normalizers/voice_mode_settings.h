#pragma once

#include "data/normalizers/style_inputs.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace corvanta {

inline constexpr double kDefaultVoiceModeStrength = 0.4;

struct EffectiveVoiceModeSettings {
    QStringList voiceModes;
    double modeStrength = 0;
    bool operator==(const EffectiveVoiceModeSettings&) const = default;
};

struct VoiceModePreset {
    QString key;
    QString label;
    QStringList modes;
    bool operator==(const VoiceModePreset&) const = default;
};

// The presets offered by the voice mode pickers, "custom" first.
const std::vector<VoiceModePreset>& voiceModePresets();

// Each entry slugified; empty and repeated keys dropped, first appearance order kept.
QStringList normalizeVoiceModes(const QStringList& modes);
// The value (or the fallback when absent) clamped to [0, 1].
double normalizeVoiceModeStrength(std::optional<double> value, double fallback = kDefaultVoiceModeStrength);
// The profile's modes and strength, replaced by the post's when its override is enabled;
// an enabled override without modes switches voice modes off (no modes, strength 0).
EffectiveVoiceModeSettings resolveVoiceModeSettings(
    const ProfileStyleValues& profile, const std::optional<PostStyleOverrides>& post = std::nullopt);
// The key of the preset whose modes equal the comma-separated modes, else "custom".
QString voiceModePresetForText(const QString& text);

} // namespace corvanta
