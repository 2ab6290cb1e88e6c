/*
 * Converts the page's editable copy of a style profile from and to its other forms: a stored row,
 * a repository write, a JSON document and a learning answer. The surface form is the source of the
 * habits map and the panel text, and both are rebuilt from it. Readers fill a separate object and
 * return it, so the state they are called on is unchanged when a value throws. Absent values are
 * treated by kind: numbers, the name and the emoji level keep what was there, while lists and the
 * custom prompt become empty.
 */
#include "writing/voice_profile_edit_state.h"

#include "core/exception.h"
#include "core/text.h"
#include "data/normalizers/discourse_marker_settings.h"
#include "data/normalizers/voice_mode_settings.h"

#include <algorithm>
#include <cmath>

namespace corvanta {

namespace {

Json textArray(const QStringList& items)
{
    Json out = Json::array();
    for (const QString& item : items)
        out.push_back(toStd(item));
    return out;
}

// The member under `key`, else (absent or null) under `alias`; null when neither has one.
Json memberOrAlias(const Json& document, const char* key, const char* alias = nullptr)
{
    const auto it = document.find(key);
    if (it != document.end() && !it->is_null())
        return *it;
    if (alias) {
        const auto other = document.find(alias);
        if (other != document.end())
            return *other;
    }
    return nullptr;
}

// A text member, nothing for null; any other kind throws. `origin`: JSON the user typed or
// pasted, unless a backend answer is read.
std::optional<QString> optionalText(
    const Json& value, const char* key, FormatException::Origin origin = FormatException::Origin::typed)
{
    if (value.is_null())
        return std::nullopt;
    // The message names `key`, and callers pass the main name, so a wrong value found under
    // voiceName is reported as voice_name.
    if (!value.is_string())
        throw FormatException(QStringLiteral("%1 must be a text").arg(QString::fromLatin1(key)), origin);
    return fromStd(value.get<std::string>());
}

void readUnit(const Json& value, double& target)
{
    // When asDouble gives no number, the target keeps its value and nothing is thrown, unlike a
    // text of the wrong kind.
    if (const auto number = SurfaceHabitsForm::asDouble(value))
        target = SurfaceHabitsForm::unitRule(*number);
}

QStringList orderedSet(const QStringList& items)
{
    QStringList out;
    // The first occurrence decides the position: a, b, a becomes a, b.
    for (const QString& item : items) {
        if (!out.contains(item))
            out.append(item);
    }
    return out;
}

const VoiceModePreset* presetFor(const QString& key)
{
    // The pointer leads into the preset list itself, so nothing is owned by the caller. An unknown
    // key gives null, which both callers check.
    for (const VoiceModePreset& preset : voiceModePresets()) {
        if (preset.key == key)
            return &preset;
    }
    return nullptr;
}

} // namespace

const QStringList& VoiceProfileEditState::emojiLevels()
{
    static const QStringList levels = {
        QStringLiteral("none"), QStringLiteral("light"), QStringLiteral("medium"), QStringLiteral("heavy")};
    return levels;
}

QString VoiceProfileEditState::_normalizeEmoji(const QString& text, const QString& current)
{
    const QString level = trimText(text).toLower();
    if (emojiLevels().contains(level))
        return level;
    // Accepted as another word for the top level: " High " is trimmed and lower-cased to high,
    // then becomes heavy.
    if (level == u"high")
        return QStringLiteral("heavy");
    return current;
}

QStringList VoiceProfileEditState::_stringList(const Json& value)
{
    QStringList parts;
    // An array is taken item by item, so a comma inside an item does not split it. A single text
    // is split at commas: "a, ,b" gives a and b, because blank parts are dropped below. Any other
    // kind, null included, gives an empty list. Duplicates are kept here.
    if (value.is_array()) {
        for (const Json& item : value) {
            // A number becomes its shortest decimal text.
            parts.append(item.is_string() ? fromStd(item.get<std::string>()) : fromStd(item.dump()));
        }
    } else if (value.is_string()) {
        parts = fromStd(value.get<std::string>()).split(u',');
    }
    QStringList out;
    for (const QString& part : parts) {
        const QString trimmed = trimText(part);
        if (!trimmed.isEmpty())
            out.append(trimmed);
    }
    return out;
}

QString VoiceProfileEditState::percentLabel(double value)
{
    // Rounding comes after the scaling: where the unit rule leaves 0.125, the product is 12.5 and
    // the label reads 13%.
    return QString::number(std::llround(SurfaceHabitsForm::unitRule(value) * 100)) + u'%';
}

VoiceProfileEditState VoiceProfileEditState::fromProfile(const StyleProfile& profile)
{
    VoiceProfileEditState s;
    s.voiceName = profile.voiceName;
    // A stored value outside the range is pulled to the nearest end, so 1.4 is shown as 1.0.
    s.tone = std::clamp(profile.casualFormal, 0.0, 1.0);
    s.punch = std::clamp(profile.punchiness, 0.0, 1.0);
    s.confidence = std::clamp(profile.confidence, 0.0, 1.0);
    s.emoji = _normalizeEmoji(profile.emojiLevel, QStringLiteral("light"));
    s.traits = profile.personalTraits;
    s.banned = profile.bannedPhrases;
    s.preferredMarkers = profile.preferredDiscourseMarkers;
    s.avoidedMarkers = profile.avoidedDiscourseMarkers;
    s.differentiation = profile.differentiationPoints;
    QStringList modes;
    // Lower-casing has to come before the duplicates are removed, or Blunt and blunt would stay as
    // two modes.
    for (const QString& mode : profile.voiceModes)
        modes.append(mode.toLower());
    s.voiceModes = orderedSet(modes);
    s.modeStrength = profile.modeStrength;
    s.customPrompt = profile.customPrompt.value_or(QString());
    // Going through setSurface() fills the form, the map and the panel text together, so a freshly
    // read state has all three in agreement.
    s.setSurface(SurfaceHabitsForm::hydrateSurfaceHabits(profile.surfaceHabits));
    return s;
}

void VoiceProfileEditState::setSurface(SurfaceHabitsForm form)
{
    surface = std::move(form);
    rebuildSurfaceHabits();
}

void VoiceProfileEditState::rebuildSurfaceHabits()
{
    surfaceHabits = surface.surfaceHabitsFromControlsAndExtras();
    // This replaces whatever the panel held, including text typed there and not yet applied to the
    // controls.
    surfaceJsonText = SurfaceHabitsForm::prettyJson(surfaceHabits);
}

void VoiceProfileEditState::toggleVoiceModePreset(const QString& presetKey)
{
    const VoiceModePreset* preset = presetFor(presetKey);
    if (!preset)
        return;
    // Each mode is switched separately. With x and y in the preset and only x on, x goes and y is
    // added at the end.
    for (const QString& mode : preset->modes) {
        if (voiceModes.contains(mode))
            voiceModes.removeAll(mode);
        else
            voiceModes.append(mode);
    }
}

bool VoiceProfileEditState::isVoiceModePresetSelected(const QString& presetKey) const
{
    const VoiceModePreset* preset = presetFor(presetKey);
    // One active mode is enough, so presets that share a mode can be selected together. An unknown
    // key, or a preset without modes, is not selected.
    return preset && std::any_of(preset->modes.begin(), preset->modes.end(), [this](const QString& mode) {
        return voiceModes.contains(mode);
    });
}

StyleProfileUpdate VoiceProfileEditState::toUpdate(const QString& id) const
{
    StyleProfileUpdate u;
    u.id = id;
    u.voiceName = voiceName;
    u.casualFormal = tone;
    u.punchiness = punch;
    u.confidence = confidence;
    u.emojiLevel = emoji;
    u.bannedPhrases = banned;
    u.personalTraits = traits;
    u.voiceModes = voiceModes;
    u.modeStrength = modeStrength;
    u.preferredDiscourseMarkers = preferredMarkers;
    u.avoidedDiscourseMarkers = avoidedMarkers;
    u.differentiationPoints = differentiation;
    u.customPrompt = customPrompt;
    // Built from the form and not taken from surfaceHabits, so a control changed without a rebuild
    // is still written. Panel text that was not applied is not part of the write.
    u.surfaceHabits = surface.surfaceHabitsFromControlsAndExtras();
    return u;
}

Json VoiceProfileEditState::profileJsonPayload(const std::optional<QString>& id, Instant exportedAt) const
{
    // Trimmed first, so that a prompt of spaces alone is exported as null.
    const QString prompt = trimText(customPrompt);
    Json out = Json::object();
    // The id and the export time are information only: applyProfileJson() reads neither, so an
    // import cannot change which profile is being edited.
    out["id"] = id ? Json(toStd(*id)) : Json(nullptr);
    out["voice_name"] = toStd(trimText(voiceName));
    out["casual_formal"] = tone;
    out["punchiness"] = punch;
    out["confidence"] = confidence;
    out["emoji_level"] = toStd(emoji);
    out["banned_phrases"] = textArray(banned);
    out["personal_traits"] = textArray(traits);
    out["voice_modes"] = textArray(voiceModes);
    out["mode_strength"] = modeStrength;
    out["preferred_discourse_markers"] = textArray(preferredMarkers);
    out["avoided_discourse_markers"] = textArray(avoidedMarkers);
    out["differentiation_points"] = textArray(differentiation);
    out["surface_habits"] = surface.surfaceHabitsFromControlsAndExtras();
    out["custom_prompt"] = prompt.isEmpty() ? Json(nullptr) : Json(toStd(prompt));
    out["exported_at"] = toStd(exportedAt.toIsoUtc());
    return out;
}

VoiceProfileEditState VoiceProfileEditState::applyProfileJson(const Json& document) const
{
    // The work is done on a copy. A throw further down leaves this state whole, even after some
    // members were applied.
    VoiceProfileEditState s = *this;
    if (const auto name = optionalText(memberOrAlias(document, "voice_name", "voiceName"), "voice_name"))
        s.voiceName = trimText(*name);
    readUnit(memberOrAlias(document, "casual_formal", "casualFormal"), s.tone);
    readUnit(memberOrAlias(document, "punchiness"), s.punch);
    readUnit(memberOrAlias(document, "confidence"), s.confidence);
    if (const auto level = optionalText(memberOrAlias(document, "emoji_level", "emojiLevel"), "emoji_level"))
        s.emoji = _normalizeEmoji(*level, s.emoji);
    readUnit(memberOrAlias(document, "mode_strength", "modeStrength"), s.modeStrength);
    // Unlike the numbers above, a list the document lacks is emptied, because _stringList() gives
    // no items for null. A partial document therefore clears the lists it leaves out.
    s.banned = _stringList(memberOrAlias(document, "banned_phrases", "bannedPhrases"));
    s.traits = _stringList(memberOrAlias(document, "personal_traits", "personalTraits"));
    s.voiceModes = normalizeVoiceModes(_stringList(memberOrAlias(document, "voice_modes", "voiceModes")));
    s.preferredMarkers = normalizeDiscourseMarkers(
        _stringList(memberOrAlias(document, "preferred_discourse_markers", "preferredDiscourseMarkers")));
    s.avoidedMarkers = normalizeDiscourseMarkers(
        _stringList(memberOrAlias(document, "avoided_discourse_markers", "avoidedDiscourseMarkers")));
    s.differentiation = _stringList(memberOrAlias(document, "differentiation_points", "differentiationPoints"));
    s.customPrompt =
        optionalText(memberOrAlias(document, "custom_prompt", "customPrompt"), "custom_prompt").value_or(QString());
    // Habits that are absent or not an object are skipped, and the current surface form stays.
    if (const Json habits = memberOrAlias(document, "surface_habits", "surfaceHabits"); habits.is_object())
        s.setSurface(SurfaceHabitsForm::hydrateSurfaceHabits(habits));
    return s;
}

LearnedStyleControls VoiceProfileEditState::learnedControls(const Json& suggested) const
{
    // Looks up one number of the answer. A missing member, or one asDouble cannot read, falls back
    // to the value on the page; only a number from the answer goes through the unit rule.
    const auto unitOr = [&suggested](const char* key, double current) {
        const auto it = suggested.find(key);
        const auto number = it == suggested.end() ? std::nullopt : SurfaceHabitsForm::asDouble(*it);
        return number ? SurfaceHabitsForm::unitRule(*number) : current;
    };
    LearnedStyleControls out{
        unitOr("tone", tone), unitOr("punchiness", punch), unitOr("confidence", confidence), emoji};
    // A null level counts as none given and an unknown word changes nothing. The error origin is
    // the answer, since the user did not type this JSON.
    const auto level = suggested.find("emoji_level");
    if (level != suggested.end())
        if (const auto text = optionalText(*level, "emoji_level", FormatException::Origin::answer))
            out.emojiLevel = _normalizeEmoji(*text, emoji);
    return out;
}

} // namespace corvanta
