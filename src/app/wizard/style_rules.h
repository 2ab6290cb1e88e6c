#pragma once

#include "data/db/tables/posts_table.h"
#include "data/db/tables/style_profiles_table.h"

#include <QString>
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

// The cover sizes of the cover defaults, in chip order.
struct CoverSizeChoice {
    QString label;
    QString detail;
    QString value;
};
const std::vector<CoverSizeChoice>& coverSizeChoices();

} // namespace corvanta
