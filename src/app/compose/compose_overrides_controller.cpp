/*
 * Writes the post's own style and voice settings into the session's edit state, announces the
 * change and restarts a delayed save. The style controls share one save timer and the voice
 * settings another, so a run of edits to one group ends in one save for that group. On the voice
 * side the preset key follows the modes text: typing derives the key from the text, while picking
 * a preset writes the text from the key. Text that the controller fills in goes through the
 * session's applyTexts, and the text-change handler does nothing while isApplyingText is set.
 */
#include "compose/compose_overrides_controller.h"

#include "data/normalizers/post_style_controls.h"
#include "data/normalizers/style_record_inputs.h"
#include "data/normalizers/voice_mode_settings.h"

#include <algorithm>

namespace corvanta {

ComposeOverridesController::ComposeOverridesController(ComposeSession& session, QObject* parent)
    : QObject(parent), session_(session)
{}

// --- Style and voice overrides -----------------------------------------------------------

void ComposeOverridesController::setToneOverride(double value)
{
    // Out-of-range input is pulled to the nearest end rather than refused: 1.3 is stored as 1.0
    // and -0.2 as 0.0.
    session_.editState().toneOverride = std::clamp(value, 0.0, 1.0);
    session_.notifyChanged();
    scheduleStyleSave();
}

void ComposeOverridesController::setPunchinessOverride(double value)
{
    session_.editState().punchinessOverride = std::clamp(value, 0.0, 1.0);
    session_.notifyChanged();
    scheduleStyleSave();
}

void ComposeOverridesController::setConfidenceOverride(double value)
{
    session_.editState().confidenceOverride = std::clamp(value, 0.0, 1.0);
    session_.notifyChanged();
    scheduleStyleSave();
}

void ComposeOverridesController::setEmojiLevelOverride(const QString& level)
{
    session_.editState().emojiLevelOverride = normalizePostEmojiLevel(level);
    session_.notifyChanged();
    scheduleStyleSave();
}

// Restarting the one timer merges quick changes: edits at 0, 100 and 250 ms lead to a single
// expiry at 550 ms.
void ComposeOverridesController::scheduleStyleSave()
{
    session_.restartTimer(ComposeTimer::styleControlOverrides, 300);
}

// Off empties the four values, so the next switch-on starts from the profile again. On fills the
// gaps and leaves a value that is already set.
void ComposeOverridesController::setStyleOverridesEnabled(const StyleProfile& profile, bool on)
{
    session_.editState().styleControlOverridesEnabled = on;
    if (!on) {
        session_.editState().toneOverride.reset();
        session_.editState().punchinessOverride.reset();
        session_.editState().confidenceOverride.reset();
        session_.editState().emojiLevelOverride.reset();
    } else {
        // Resolved once, before the first gap is filled, so the four values come from the same
        // starting state. With a tone of 0.7 set and the rest empty, tone stays 0.7 and the other
        // three take the effective values.
        const EffectivePostStyleControls effective = resolvePostStyleControls(styleValuesOf(profile),
            session_.editState().toneOverride, session_.editState().punchinessOverride,
            session_.editState().confidenceOverride, session_.editState().emojiLevelOverride);
        if (!session_.editState().toneOverride)
            session_.editState().toneOverride = effective.tone;
        if (!session_.editState().punchinessOverride)
            session_.editState().punchinessOverride = effective.punchiness;
        if (!session_.editState().confidenceOverride)
            session_.editState().confidenceOverride = effective.confidence;
        if (!session_.editState().emojiLevelOverride)
            session_.editState().emojiLevelOverride = effective.emojiLevel;
    }
    session_.notifyChanged();
    session_.restartTimer(ComposeTimer::styleControlOverrides, 200);
}

// The caller picks the delay: 200 ms for a switch, preset or strength change, 400 ms for typed
// text, which needs a longer pause to count as finished.
void ComposeOverridesController::scheduleVoiceSave(int delayMs)
{
    session_.restartTimer(ComposeTimer::voiceModesOverride, delayMs);
}

void ComposeOverridesController::setVoiceModesOverrideEnabled(bool on)
{
    session_.editState().voiceModesOverrideEnabled = on;
    if (on) {
        if (!session_.editState().modeStrengthOverride)
            session_.editState().modeStrengthOverride = 0.4;
        // The text may hold modes from before the switch, so the key is derived from it rather
        // than kept from the last use.
        session_.editState().voiceModePreset = voiceModePresetForText(session_.editState().voiceModesOverrideText);
        session_.notifyChanged();
    } else {
        session_.editState().modeStrengthOverride.reset();
        session_.editState().voiceModePreset = QStringLiteral("custom");
        // The enabled flag is already false here, so the text-change handler would return on that
        // check as well as on isApplyingText.
        session_.applyTexts([&] { session_.editState().voiceModesOverrideText.clear(); });
        session_.notifyChanged();
    }
    scheduleVoiceSave(200);
}

// An unknown key leaves the state untouched. Choosing custom keeps the modes text as it is, so no
// save is scheduled on that path.
void ComposeOverridesController::setVoiceModePreset(const std::optional<QString>& key)
{
    if (!key || *key == QStringLiteral("custom")) {
        session_.editState().voiceModePreset = QStringLiteral("custom");
        session_.notifyChanged();
        return;
    }
    const auto& presets = voiceModePresets();
    const auto it =
        std::find_if(presets.begin(), presets.end(), [&](const VoiceModePreset& p) { return p.key == *key; });
    if (it == presets.end())
        return;
    session_.editState().voiceModePreset = it->key;
    session_.applyTexts([&] { session_.editState().voiceModesOverrideText = it->modes.join(QStringLiteral(", ")); });
    session_.notifyChanged();
    scheduleVoiceSave(200);
}

void ComposeOverridesController::setModeStrengthOverride(double value)
{
    session_.editState().modeStrengthOverride = std::clamp(value, 0.0, 1.0);
    session_.notifyChanged();
    scheduleVoiceSave(200);
}

void ComposeOverridesController::setVoiceModesOverrideText(const QString& text)
{
    // Setting the text it already has must not restart the save timer.
    if (session_.editState().voiceModesOverrideText == text)
        return;
    session_.editState().voiceModesOverrideText = text;
    onVoiceModesOverrideTextChanged();
}

void ComposeOverridesController::onVoiceModesOverrideTextChanged()
{
    if (session_.editState().isApplyingText || !session_.editState().voiceModesOverrideEnabled)
        return;
    const QString preset = voiceModePresetForText(session_.editState().voiceModesOverrideText);
    // The page is notified here when the derived key changes; the save below is restarted either
    // way, since the text itself is new.
    if (preset != session_.editState().voiceModePreset) {
        session_.editState().voiceModePreset = preset;
        session_.notifyChanged();
    }
    scheduleVoiceSave(400);
}

} // namespace corvanta
