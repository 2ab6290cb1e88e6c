/*
 * Defines the full and the partial row of `style_profiles` and links them to their table
 * description. The generic functions of typed_table.h work through the traits at the end: map
 * fills a StyleProfile from `fields`, while toColumns and toResolvedRow take the present values
 * from `companionFields`. A new setting therefore needs a field in both structs, an entry in both
 * tuples and a column in the .cpp file, all at the same position.
 */
#pragma once

#include "data/db/typed_table.h"

#include <optional>

namespace corvanta {

struct StyleProfilesCompanion;

// A voice and style profile that steers every generation. A row of `style_profiles`, fields in column order.
struct StyleProfile {
    QString id;
    QString voiceName;
    // The braces make a default-constructed profile start at 0.0 instead of an indeterminate
    // value. That is not the column default, which is 0.6 here, so a profile built in code must
    // set its numbers itself.
    double casualFormal{};
    double punchiness{};
    QString emojiLevel;
    double confidence{};
    QStringList bannedPhrases;
    QStringList personalTraits;
    QStringList voiceModes;
    double modeStrength{};
    QStringList preferredDiscourseMarkers;
    QStringList avoidedDiscourseMarkers;
    QStringList differentiationPoints;
    std::optional<QString> customPrompt;
    Json surfaceHabits;
    Instant createdAt;
    Instant updatedAt;
    QString syncStatus;

    bool operator==(const StyleProfile&) const = default;
};

// A partial row of `style_profiles`: every field absent unless given.
struct StyleProfilesCompanion {
    Value<QString> id;
    Value<QString> voiceName;
    // Absent and zero differ: an absent value is left out of the write, while a present 0.0 is
    // written.
    Value<double> casualFormal;
    Value<double> punchiness;
    Value<QString> emojiLevel;
    Value<double> confidence;
    Value<QStringList> bannedPhrases;
    Value<QStringList> personalTraits;
    Value<QStringList> voiceModes;
    Value<double> modeStrength;
    Value<QStringList> preferredDiscourseMarkers;
    Value<QStringList> avoidedDiscourseMarkers;
    Value<QStringList> differentiationPoints;
    // Has three states: absent leaves the column out of a write, present without a text clears the
    // prompt, and present with a text sets it.
    Value<std::optional<QString>> customPrompt;
    Value<Json> surfaceHabits;
    Value<Instant> createdAt;
    Value<Instant> updatedAt;
    Value<QString> syncStatus;
    // Not part of `companionFields`, so it takes no part in writes or in holdsEveryValue.
    Value<std::int64_t> rowid;

    // The insert form: the required fields (`id`); everything else absent until set.
    static StyleProfilesCompanion insert(QString id);

    bool operator==(const StyleProfilesCompanion&) const = default;
};

using StyleProfilesTable = TypedTable<StyleProfile>;

template <>
struct TableTraits<StyleProfile> {
    using Companion = StyleProfilesCompanion;
    // Several neighbours share a type, such as the three discourse and differentiation lists. The
    // constructor's check cannot tell them apart, so a swap there would read one list into
    // another's field.
    static constexpr auto fields = std::tuple{&StyleProfile::id, &StyleProfile::voiceName, &StyleProfile::casualFormal,
        &StyleProfile::punchiness, &StyleProfile::emojiLevel, &StyleProfile::confidence, &StyleProfile::bannedPhrases,
        &StyleProfile::personalTraits, &StyleProfile::voiceModes, &StyleProfile::modeStrength,
        &StyleProfile::preferredDiscourseMarkers, &StyleProfile::avoidedDiscourseMarkers,
        &StyleProfile::differentiationPoints, &StyleProfile::customPrompt, &StyleProfile::surfaceHabits,
        &StyleProfile::createdAt, &StyleProfile::updatedAt, &StyleProfile::syncStatus};
    // Must have as many entries as `fields`; a static_assert in holdsEveryValue stops the build
    // when the counts differ.
    static constexpr auto companionFields = std::tuple{&StyleProfilesCompanion::id, &StyleProfilesCompanion::voiceName,
        &StyleProfilesCompanion::casualFormal, &StyleProfilesCompanion::punchiness, &StyleProfilesCompanion::emojiLevel,
        &StyleProfilesCompanion::confidence, &StyleProfilesCompanion::bannedPhrases,
        &StyleProfilesCompanion::personalTraits, &StyleProfilesCompanion::voiceModes,
        &StyleProfilesCompanion::modeStrength, &StyleProfilesCompanion::preferredDiscourseMarkers,
        &StyleProfilesCompanion::avoidedDiscourseMarkers, &StyleProfilesCompanion::differentiationPoints,
        &StyleProfilesCompanion::customPrompt, &StyleProfilesCompanion::surfaceHabits,
        &StyleProfilesCompanion::createdAt, &StyleProfilesCompanion::updatedAt, &StyleProfilesCompanion::syncStatus};
    static const StyleProfilesTable& table();
};

// Satisfies the TableCompanion concept, without which toColumns and the other partial-row
// functions would not accept this type.
template <>
struct CompanionTraits<StyleProfilesCompanion> {
    using Record = StyleProfile;
};

} // namespace corvanta
