#pragma once

#include "data/db/tables/posts_table.h"
#include "data/repos/held_post_fields.h"
#include "data/db/tables/style_profiles_table.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace corvanta {

// A tone preset of the Style step: the four style overrides it writes ("Default" writes none).
struct TonePreset {
    QString label;
    std::optional<double> tone;
    std::optional<double> punchiness;
    std::optional<double> confidence;
    std::optional<QString> emojiLevel;
};

const std::vector<TonePreset>& tonePresets();
// The index of the first preset the post's overrides match; 0 ("Default") when none does or
// the post has no override.
int matchTonePreset(const Post& post);
QString toneLine(int presetIndex);

// The key of the voice preset the post's override names ("custom" when off, empty or none).
QString matchVoicePreset(const Post& post);
QString voiceLine(const QString& presetKey);

inline constexpr double kDefaultHumanizeStrictness = 0.7;
// "13% — mirrors the slider on the Style step." (halves away from zero).
QString humanizePercentLine(double value);
// True when reset has something to undo: a humanize value away from the default, a style
// override or a voice override switched on.
bool resetAllowed(const Post& post, double humanizeValue);

// The tune sheet's profile row.
QString styleProfileLabel(const std::optional<QString>& styleProfileId, const std::vector<StyleProfile>& profiles);
QString styleProfileCountLine(std::size_t count);
// "tone 0.6 · punch 0.7 · mentoring".
QString styleProfileSubtitle(const StyleProfile& profile);

// The post's columns the Style step and the tune sheet save, in the form the post repository
// stores them: a save hands the values it loaded and the ones the user chose, and both must be
// written alike to tell a change from none.
struct ToneOverrides {
    std::optional<double> tone;
    std::optional<double> punchiness;
    std::optional<double> confidence;
    std::optional<QString> emojiLevel;
    bool operator==(const ToneOverrides&) const = default;
};
ToneOverrides toneOverridesOf(const Post& post);
ToneOverrides toneOverridesOf(const TonePreset& preset);
PostsCompanion toneOverridesRow(const ToneOverrides& overrides);
// The overrides as the post's holder of them holds them, and back.
HeldColumns<PostsCompanion> heldToneOverrides(const ToneOverrides& overrides);
ToneOverrides toneOverridesOf(const HeldColumns<PostsCompanion>& held);

struct VoiceOverride {
    bool enabled = false;
    QStringList modes;
    std::optional<double> strength;
    bool operator==(const VoiceOverride&) const = default;
};
VoiceOverride voiceOverrideOf(const Post& post);
// As the repository stores a choice: the modes normalised, a strength only while switched on.
VoiceOverride storedVoiceOverride(bool enabled, const QStringList& modes, std::optional<double> strength);
PostsCompanion voiceOverrideRow(const VoiceOverride& voice);
HeldColumns<PostsCompanion> heldVoiceOverride(const VoiceOverride& voice);
VoiceOverride voiceOverrideOf(const HeldColumns<PostsCompanion>& held);

PostsCompanion humanizeRow(double strictness);
// The notes for the AI as stored: trimmed, none when empty.
PostsCompanion polishInstructionRow(const QString& notes);
PostsCompanion styleProfileRow(const std::optional<QString>& styleProfileId);

// The cover sizes of the cover defaults, in chip order.
struct CoverSizeChoice {
    QString label;
    QString detail;
    QString value;
};
const std::vector<CoverSizeChoice>& coverSizeChoices();

} // namespace corvanta
