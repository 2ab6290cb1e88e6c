#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace corvanta {

// A drop-down of the surface habits: its key, label and options (stored key, shown label).
struct SurfaceChoiceSpec {
    const char* key;
    QString label;
    std::vector<std::pair<QString, QString>> options;
};

// A 0..1 slider of the surface habits.
struct SurfaceRateSpec {
    const char* key;
    QString label;
    QString startLabel;
    QString endLabel;
};

// The eleven structured surface habits of a style profile as the voice and style page edits
// them, and every other member of the stored object ("journal_entries",
// "platform_polish_notes" and whatever else other writers keep there), kept verbatim.
struct SurfaceHabitsForm {
    static constexpr int kChoiceCount = 3;
    static constexpr int kRateCount = 6;

    // caps_style, dash_style, newline_style: the empty text is "not set".
    std::array<QString, kChoiceCount> choices;
    // lowercase_open_rate … comma_splice_tolerance, each 0..1: 0 is "not set".
    std::array<double, kRateCount> rates{};
    QStringList intentionalTypos;
    QString notes;
    // The members that are not structured keys, in stored order.
    Json extras = Json::object();

    bool operator==(const SurfaceHabitsForm&) const = default;

    static const std::array<SurfaceChoiceSpec, kChoiceCount>& choiceSpecs();
    static const std::array<SurfaceRateSpec, kRateCount>& rateSpecs();
    // The eleven keys in their order.
    static const QStringList& structuredKeys();
    static bool isStructuredKey(const std::string& key);

    // A finite JSON number, or a text holding a finite decimal number; nothing for the rest.
    static std::optional<double> asDouble(const Json& value);
    // Above 1 and at most 100 reads as a percentage; then clamped to 0..1.
    static double unitRule(double value);
    static Json extractSurfaceHabitExtras(const Json& object);
    // The form of a stored object. A style that is neither a text nor null throws a
    // FormatException; nothing is half-read.
    static SurfaceHabitsForm hydrateSurfaceHabits(const Json& object);
    // The empty text for an empty object, else two blanks of indent per level.
    static QString prettyJson(const Json& object);
    // Per member: the caller's value where the caller changed it since `base`, else the value
    // in `theirs` (absent there: gone). Members only `theirs` has are added after the caller's.
    static Json mergeExtras(const Json& mine, const Json& base, const Json& theirs);

    // The set structured keys, in key order.
    Json surfaceHabitsFromControls() const;
    // Those followed by every extra: what a save stores.
    Json surfaceHabitsFromControlsAndExtras() const;

private:
    // The structured members the object has, in key order (null values included).
    static Json _extractStructuredSurfaceHabits(const Json& object);
};

} // namespace corvanta
