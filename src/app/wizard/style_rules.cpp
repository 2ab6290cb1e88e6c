/*
 * Turns a post's style columns into the preset choices, display texts and save rows of the style
 * controls, and back again. Values go from a Post or a preset into ToneOverrides or VoiceOverride,
 * from there into a PostsCompanion row, and then into HeldColumns; the overloads taking
 * HeldColumns read them back out. Loaded and chosen values pass through the same structs, which is
 * what lets a caller compare them. The functions keep no state apart from two constant tables
 * built on first use.
 */
#include "wizard/style_rules.h"

#include "core/text.h"
#include "data/normalizers/post_style_controls.h"
#include "data/normalizers/voice_mode_settings.h"
#include "data/repos/content_repo_support.h"
#include "data/repos/held_post_fields.h"

#include <QSet>
#include <algorithm>
#include <cmath>

namespace corvanta {

// Index 0 must stay the entry without values: matchTonePreset starts its search at 1 and returns 0
// for no match, and toneLine reads 0 as no override. The static table lives until the program
// ends, so callers may keep the reference.
const std::vector<TonePreset>& tonePresets()
{
    static const std::vector<TonePreset> presets = {
        {QStringLiteral("Default"), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {QStringLiteral("Professional"), 0.2, 0.4, 0.7, QStringLiteral("none")},
        {QStringLiteral("Conversational"), 0.6, 0.5, 0.6, QStringLiteral("light")},
        {QStringLiteral("Playful"), 0.85, 0.7, 0.7, QStringLiteral("medium")},
        {QStringLiteral("Sharp"), 0.3, 0.9, 0.85, QStringLiteral("none")},
    };
    return presets;
}

namespace {

// Two absent values match, an absent one never matches a number, and two numbers match when they
// are less than 0.02 apart: 0.61 matches 0.6, 0.65 does not.
bool near(const std::optional<double>& a, const std::optional<double>& b)
{
    if (!a && !b)
        return true;
    return a && b && std::abs(*a - *b) < 0.02;
}

} // namespace

int matchTonePreset(const Post& post)
{
    // A shortcut for the plain post. The loop would also end at 0 here, because each preset from
    // index 1 on has all four values.
    if (!post.toneOverride && !post.punchinessOverride && !post.confidenceOverride && !post.emojiLevelOverride)
        return 0;
    // Lower-cased because the presets' levels are lower case. An absent level becomes the empty
    // string, which differs from the level "none", so a post lacking just the emoji override
    // matches no preset.
    const QString emoji = post.emojiLevelOverride.value_or(QString()).toLower();
    const auto& presets = tonePresets();
    // All four values must fit. Tone 0.21, punchiness 0.4, confidence 0.7 and emoji "None" give 1,
    // since 0.21 lies within the tolerance of 0.2; with confidence 0.75 the same post gives 0.
    for (int i = 1; i < int(presets.size()); ++i) {
        const TonePreset& p = presets[std::size_t(i)];
        if (near(post.toneOverride, p.tone) && near(post.punchinessOverride, p.punchiness) &&
            near(post.confidenceOverride, p.confidence) && emoji == p.emojiLevel.value_or(QString()))
            return i;
    }
    return 0;
}

QString toneLine(int presetIndex)
{
    return presetIndex != 0 ? QStringLiteral("Overriding tone, punchiness, confidence, and emoji level for this post.")
                            : QStringLiteral("Using your style profile defaults.");
}

// Compares the modes as lower-cased sets, so their order, case and repeats make no difference. The
// modes must be the same set, not a subset, and the first preset that fits wins.
QString matchVoicePreset(const Post& post)
{
    const QString custom = QStringLiteral("custom");
    if (!post.voiceModesOverrideEnabled || post.voiceModesOverride.isEmpty())
        return custom;
    QSet<QString> wanted;
    for (const QString& m : post.voiceModesOverride)
        wanted.insert(m.toLower());
    for (const VoiceModePreset& preset : voiceModePresets()) {
        // The post has at least one mode by now, so a preset without modes could not match.
        if (preset.modes.isEmpty())
            continue;
        QSet<QString> modes;
        for (const QString& m : preset.modes)
            modes.insert(m.toLower());
        if (modes == wanted)
            return preset.key;
    }
    return custom;
}

QString voiceLine(const QString& presetKey)
{
    return presetKey == QLatin1String("custom") ? QStringLiteral("No voice override. Using style profile defaults.")
                                                : QStringLiteral("Overriding voice for this post.");
}

QString humanizePercentLine(double value)
{
    // Rounds instead of cutting off: 0.29 * 100.0 is slightly below 29 in binary floating point,
    // and a plain cast would show 28.
    const long percent = std::lround(value * 100.0);
    return QStringLiteral("%1% — mirrors the slider on the Style step.").arg(percent);
}

bool resetAllowed(const Post& post, double humanizeValue)
{
    // The margin of 0.001 keeps tiny floating-point differences from counting as a change: 0.7005
    // is still the default, 0.71 is not. The optionals are tested for presence, so a tone override
    // of 0.0 counts as well.
    return std::abs(humanizeValue - kDefaultHumanizeStrictness) > 0.001 || post.toneOverride ||
        post.punchinessOverride || post.confidenceOverride || post.emojiLevelOverride || post.voiceModesOverrideEnabled;
}

namespace {

std::optional<double> unitOrNull(std::optional<double> value)
{
    // Absent must stay absent: turning it into 0.0 would make the Default preset write real
    // overrides.
    if (!value)
        return std::nullopt;
    return std::clamp(*value, 0.0, 1.0);
}

} // namespace

ToneOverrides toneOverridesOf(const Post& post)
{
    return {post.toneOverride, post.punchinessOverride, post.confidenceOverride, post.emojiLevelOverride};
}

// Clamps and normalises the preset's values, while the overload for a Post copies its columns as
// they are.
ToneOverrides toneOverridesOf(const TonePreset& preset)
{
    return {unitOrNull(preset.tone), unitOrNull(preset.punchiness), unitOrNull(preset.confidence),
        normalizePostEmojiLevel(preset.emojiLevel, QStringLiteral("light"))};
}

// Assigns all four columns whether or not an override has a value, and leaves the post's other
// columns alone.
PostsCompanion toneOverridesRow(const ToneOverrides& overrides)
{
    PostsCompanion row;
    row.toneOverride = overrides.tone;
    row.punchinessOverride = overrides.punchiness;
    row.confidenceOverride = overrides.confidence;
    row.emojiLevelOverride = overrides.emojiLevel;
    return row;
}

namespace {

// T is deduced from both arguments, so callers must pass a fallback of the column's exact type,
// such as std::optional<double>() and not std::nullopt.
template <typename T>
T heldColumnOr(const Value<T>& column, T otherwise)
{
    return column.present() ? column.value() : otherwise;
}

} // namespace

// Both parts of the held value start from the same row; the way back reads just the shown part.
HeldColumns<PostsCompanion> heldToneOverrides(const ToneOverrides& overrides)
{
    const PostsCompanion row = toneOverridesRow(overrides);
    return {row, row};
}

ToneOverrides toneOverridesOf(const HeldColumns<PostsCompanion>& held)
{
    const PostsCompanion& c = held.shown;
    return {heldColumnOr(c.toneOverride, std::optional<double>()), heldColumnOr(c.punchinessOverride, std::optional<double>()),
        heldColumnOr(c.confidenceOverride, std::optional<double>()),
        heldColumnOr(c.emojiLevelOverride, std::optional<QString>())};
}

HeldColumns<PostsCompanion> heldVoiceOverride(const VoiceOverride& voice)
{
    const PostsCompanion row = voiceOverrideRow(voice);
    return {row, row};
}

// A column the row does not carry reads as switched off, without modes or without a strength.
VoiceOverride voiceOverrideOf(const HeldColumns<PostsCompanion>& held)
{
    const PostsCompanion& c = held.shown;
    return {heldColumnOr(c.voiceModesOverrideEnabled, false), heldColumnOr(c.voiceModesOverride, QStringList()),
        heldColumnOr(c.modeStrengthOverride, std::optional<double>())};
}

VoiceOverride voiceOverrideOf(const Post& post)
{
    return {post.voiceModesOverrideEnabled, post.voiceModesOverride, post.modeStrengthOverride};
}

VoiceOverride storedVoiceOverride(bool enabled, const QStringList& modes, std::optional<double> strength)
{
    // The strength depends on the normalised list, not on the one passed in: if normalising leaves
    // no modes, the strength is dropped even while the override is on. The modes themselves are
    // kept when it is off.
    const QStringList normalized = normalizeVoiceModes(modes);
    return {enabled, normalized,
        enabled && !normalized.isEmpty() ? std::optional<double>(normalizeVoiceModeStrength(strength)) : std::nullopt};
}

PostsCompanion voiceOverrideRow(const VoiceOverride& voice)
{
    PostsCompanion row;
    row.voiceModesOverrideEnabled = voice.enabled;
    row.voiceModesOverride = voice.modes;
    row.modeStrengthOverride = voice.strength;
    return row;
}

PostsCompanion humanizeRow(double strictness)
{
    return heldHumanizeRow(strictness);
}

PostsCompanion polishInstructionRow(const QString& notes)
{
    return heldPostInstructionRow(notes);
}

PostsCompanion styleProfileRow(const std::optional<QString>& styleProfileId)
{
    return heldStyleProfileRow(styleProfileId);
}

QString styleProfileLabel(const std::optional<QString>& styleProfileId, const std::vector<StyleProfile>& profiles)
{
    if (!styleProfileId || styleProfileId->isEmpty())
        return QStringLiteral("Default (none selected)");
    for (const StyleProfile& p : profiles)
        if (p.id == *styleProfileId)
            return p.voiceName;
    // An id that is not in the list falls back to the first profile's name, so the order of the
    // list matters here.
    return profiles.empty() ? QStringLiteral("Default") : profiles.front().voiceName;
}

QString styleProfileCountLine(std::size_t count)
{
    if (count == 0)
        return QStringLiteral("No profiles created yet");
    // The plural s comes with counts above one: 1 gives "1 profile available", 3 gives "3 profiles
    // available".
    return QStringLiteral("%1 profile%2 available").arg(count).arg(count > 1 ? QStringLiteral("s") : QString());
}

QString styleProfileSubtitle(const StyleProfile& profile)
{
    // One decimal each, so 0.64 reads "tone 0.6". Of the voice modes just the first is named, and
    // none when the list is empty.
    QStringList parts{QStringLiteral("tone %1").arg(profile.casualFormal, 0, 'f', 1),
        QStringLiteral("punch %1").arg(profile.punchiness, 0, 'f', 1)};
    if (!profile.voiceModes.isEmpty())
        parts.append(profile.voiceModes.front());
    return parts.join(QStringLiteral(" · "));
}

const std::vector<CoverSizeChoice>& coverSizeChoices()
{
    // The detail is text for the user, with a × sign; the value is a separate string with a plain
    // x, so the wording can change without changing the value.
    static const std::vector<CoverSizeChoice> sizes = {
        {QStringLiteral("Square"), QStringLiteral("1024 × 1024"), QStringLiteral("1024x1024")},
        {QStringLiteral("Landscape"), QStringLiteral("1536 × 1024"), QStringLiteral("1536x1024")},
        {QStringLiteral("Portrait"), QStringLiteral("1024 × 1536"), QStringLiteral("1024x1536")},
        {QStringLiteral("Auto"), QStringLiteral("Let the model pick"), QStringLiteral("auto")},
    };
    return sizes;
}

} // namespace corvanta
