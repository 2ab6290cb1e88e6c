#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace corvanta {

// The fields of a style profile that the style resolvers read. The defaults are those of
// a freshly inserted profile row.
struct ProfileStyleValues {
    double casualFormal = 0.6;
    double punchiness = 0.7;
    QString emojiLevel = QStringLiteral("light");
    double confidence = 0.7;
    QStringList voiceModes;
    double modeStrength = 0.4;
};

// A post's own overrides of its profile, as stored on the post (absent = the profile applies).
struct PostStyleOverrides {
    std::optional<double> toneOverride;
    std::optional<double> punchinessOverride;
    std::optional<QString> emojiLevelOverride;
    std::optional<double> confidenceOverride;
    bool voiceModesOverrideEnabled = false;
    QStringList voiceModesOverride;
    std::optional<double> modeStrengthOverride;
};

} // namespace corvanta
