#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace corvanta {

// The declaration order matters: the engine picks its word lists by position.
enum class HumanizeEmotion { neutral, warm, excited, skeptical, tired };

inline constexpr HumanizeEmotion kHumanizeEmotions[] = {HumanizeEmotion::neutral, HumanizeEmotion::warm,
    HumanizeEmotion::excited, HumanizeEmotion::skeptical, HumanizeEmotion::tired};

// "neutral" ... "tired": the name the backend receives.
QString humanizeEmotionName(HumanizeEmotion emotion);
// "Neutral" ... "Tired".
QString humanizeEmotionLabel(HumanizeEmotion emotion);

struct HumanizationOptions {
    double strength = 0.65;
    bool allowSpellingErrors = true;
    bool useDiscourseMarkers = true;
    bool useEmoji = true;
    HumanizeEmotion emotion = HumanizeEmotion::warm;

    struct Changes {
        std::optional<double> strength{};
        std::optional<bool> allowSpellingErrors{};
        std::optional<bool> useDiscourseMarkers{};
        std::optional<bool> useEmoji{};
        std::optional<HumanizeEmotion> emotion{};
    };
    // A copy in which every value not given stays.
    HumanizationOptions copyWith(const Changes& changes) const;

    bool operator==(const HumanizationOptions&) const = default;
};

struct HumanizationResult {
    QString text;
    QStringList trace;
    int inputWordCount = 0;
    int outputWordCount = 0;
    int shortenedCount = 0;
    int markerCount = 0;
    int typoCount = 0;
    int cueCount = 0;
    bool usedLlm = false;
    std::optional<QString> model;
    std::optional<QString> fallbackReason;

    bool operator==(const HumanizationResult&) const = default;
};

// Fixed local rewrite rules; every "random" choice comes from a hash of the text, so the same text and
// options always give the same result.
class HumanizationEngine {
public:
    HumanizationResult humanize(const QString& text, const HumanizationOptions& options) const;

    // h = (h * 31 + unit) keeping the low 31 bits, over the UTF-16 units.
    static qint64 stableSeed(const QString& text);
    // Matches of [A-Za-z0-9']+.
    static int wordCount(const QString& text);
};

} // namespace corvanta
