#pragma once

#include "data/normalizers/style_inputs.h"

#include <QString>
#include <optional>

namespace corvanta {

struct EffectivePostStyleControls {
    double tone = 0;
    double punchiness = 0;
    double confidence = 0;
    QString emojiLevel; // "none", "light", "medium" or "high"
    bool operator==(const EffectivePostStyleControls&) const = default;
};

// Absent stays absent; a trimmed, lower-cased emoji level when it is one of the four ("heavy",
// the profiles' name of the top level, reads as "high"), else the fallback as given (not checked).
std::optional<QString> normalizePostEmojiLevel(
    const std::optional<QString>& value, const QString& fallback = QStringLiteral("light"));

// Each override when present (0 counts), else the profile's value, clamped to [0, 1]; a
// non-blank emoji override that is not a level falls back to the profile's level.
EffectivePostStyleControls resolvePostStyleControls(const ProfileStyleValues& profile,
    std::optional<double> toneOverride = std::nullopt, std::optional<double> punchinessOverride = std::nullopt,
    std::optional<double> confidenceOverride = std::nullopt,
    const std::optional<QString>& emojiLevelOverride = std::nullopt);
// The same with the overrides a post carries (none without a post).
EffectivePostStyleControls resolvePostStyleControlsForPost(
    const std::optional<PostStyleOverrides>& post, const ProfileStyleValues& profile);
// True when the post has a tone, punchiness or confidence override, or a non-blank emoji one.
bool hasExplicitPostStyleControlOverrides(const std::optional<PostStyleOverrides>& post);

} // namespace corvanta
