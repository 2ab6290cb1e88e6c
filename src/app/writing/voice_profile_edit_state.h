#pragma once

#include "core/instant.h"
#include "core/json.h"
#include "data/repos/style_profile_repo.h"
#include "writing/surface_habits_form.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace corvanta {

// The style controls a learning run suggests, after the unit rule.
struct LearnedStyleControls {
    double tone = 0;
    double punchiness = 0;
    double confidence = 0;
    QString emojiLevel;
    bool operator==(const LearnedStyleControls&) const = default;
};

// Every field of a style profile as the voice and style page edits it, with the rules that
// fill it from a row, a profile document or a learning answer and turn it back into a write.
// Readers build a whole new state or throw, so a failed read changes nothing.
struct VoiceProfileEditState {
    QString voiceName;
    QString customPrompt;
    double tone = 0;
    double punch = 0;
    double confidence = 0;
    QString emoji = QStringLiteral("light");
    QStringList traits;
    QStringList banned;
    // Kept as an ordered set: first addition first.
    QStringList voiceModes;
    double modeStrength = 0;
    QStringList preferredMarkers;
    QStringList avoidedMarkers;
    QStringList differentiation;
    SurfaceHabitsForm surface;
    // What the form and the extras built last, and the JSON panel's text.
    Json surfaceHabits = Json::object();
    QString surfaceJsonText;

    bool operator==(const VoiceProfileEditState&) const = default;

    static const QStringList& emojiLevels();
    // The unit rule, then the whole percentage (halves away from zero) and "%".
    static QString percentLabel(double value);

    // The editing state of a stored row. A surface style of the wrong kind throws.
    static VoiceProfileEditState fromProfile(const StyleProfile& profile);
    // Replaces the surface form and rebuilds the map and the panel text from it.
    void setSurface(SurfaceHabitsForm form);
    // Rebuilds the map and the panel text after a change of one surface control.
    void rebuildSurfaceHabits();
    // Each mode of the preset added when absent, removed when present.
    void toggleVoiceModePreset(const QString& presetKey);
    bool isVoiceModePresetSelected(const QString& presetKey) const;

    // The write of every editable field (the repository cleans it).
    StyleProfileUpdate toUpdate(const QString& id) const;
    // The profile document: unsaved edits included.
    Json profileJsonPayload(const std::optional<QString>& id, Instant exportedAt) const;
    // This state with a parsed document applied; throws on a value of the wrong kind.
    VoiceProfileEditState applyProfileJson(const Json& document) const;
    // The controls of a learning answer; keeps the current value where the answer has none.
    // An emoji level that is not a text throws.
    LearnedStyleControls learnedControls(const Json& suggested) const;

private:
    // Trimmed and lower-cased: one of the four levels as it is, "high" as "heavy", anything
    // else `current`.
    static QString _normalizeEmoji(const QString& text, const QString& current);
    static QStringList _stringList(const Json& value);
};

} // namespace corvanta
