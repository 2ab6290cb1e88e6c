#pragma once

#include "compose/compose_session.h"

#include <QObject>
#include <optional>

namespace corvanta {

// The post's own style controls and voice modes on the compose page: each change shows at once
// and is stored once the input pauses (the session's delayed saves).
class ComposeOverridesController : public QObject {
    Q_OBJECT
public:
    explicit ComposeOverridesController(ComposeSession& session, QObject* parent = nullptr);

    // Switching on starts from the profile's values for the controls not set yet; off clears them.
    void setStyleOverridesEnabled(const StyleProfile& profile, bool on);
    void setToneOverride(double value);
    void setPunchinessOverride(double value);
    void setConfidenceOverride(double value);
    void setEmojiLevelOverride(const QString& level);

    void setVoiceModesOverrideEnabled(bool on);
    // A preset key fills the modes text; "custom" (or none) only marks the text as the user's.
    void setVoiceModePreset(const std::optional<QString>& key);
    void setModeStrengthOverride(double value);
    void setVoiceModesOverrideText(const QString& text);

private:
    void scheduleStyleSave();
    void scheduleVoiceSave(int delayMs);
    void onVoiceModesOverrideTextChanged();

    ComposeSession& session_;
};

} // namespace corvanta
