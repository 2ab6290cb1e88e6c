/*
 * Converts the stored surface habits object into the values of a form and back.
 * hydrateSurfaceHabits splits an object into structured keys and extras, reads the former into
 * typed fields and keeps the latter as they are; surfaceHabitsFromControlsAndExtras joins both
 * halves again. The choices and rates arrays have no keys of their own: position i belongs to
 * entry i of the matching spec table. Unset values are left out on the way back, so a stored null,
 * blank text or zero rate does not survive a round trip. mergeExtras reconciles extras that were
 * changed in two places.
 */
#include "writing/surface_habits_form.h"

#include "core/exception.h"
#include "core/text.h"

#include <algorithm>
#include <cmath>

namespace corvanta {

namespace {

// These two keys have neither a drop-down nor a slider, so they stand outside the spec tables and
// structuredKeys adds them by hand.
const char* const kTyposKey = "intentional_typos";
const char* const kNotesKey = "notes";

// Names the kind for the error text of hydrateSurfaceHabits. Texts and nulls have no case here
// because that method deals with both before it asks.
QString jsonKindName(const Json& value)
{
    if (value.is_boolean())
        return QStringLiteral("a Boolean");
    if (value.is_number())
        return QStringLiteral("a number");
    if (value.is_array())
        return QStringLiteral("an array");
    if (value.is_object())
        return QStringLiteral("an object");
    return QStringLiteral("a value of another kind");
}

} // namespace

// The order is part of the contract: choices[1] is the dash style because dash_style is entry 1. A
// stored value that is not among the options is still accepted by hydrateSurfaceHabits and written
// back.
const std::array<SurfaceChoiceSpec, SurfaceHabitsForm::kChoiceCount>& SurfaceHabitsForm::choiceSpecs()
{
    static const std::array<SurfaceChoiceSpec, kChoiceCount> specs = {{
        {"caps_style", QStringLiteral("Capitalization style"),
            {{QStringLiteral("mostly_sentence_case"), QStringLiteral("Mostly sentence case")},
                {QStringLiteral("casual_mixed_case"), QStringLiteral("Casual mixed case")},
                {QStringLiteral("lowercase_bias"), QStringLiteral("Lowercase bias")}}},
        {"dash_style", QStringLiteral("Dash style"),
            {{QStringLiteral("hyphen"), QStringLiteral("Hyphen")},
                {QStringLiteral("double_hyphen"), QStringLiteral("Double hyphen")},
                {QStringLiteral("emdash"), QStringLiteral("Em dash")}}},
        {"newline_style", QStringLiteral("Line-break rhythm"),
            {{QStringLiteral("standard"), QStringLiteral("Standard")},
                {QStringLiteral("short_fragments"), QStringLiteral("Short fragments")},
                {QStringLiteral("dense_paragraphs"), QStringLiteral("Dense paragraphs")}}},
    }};
    return specs;
}

// Entry i describes rates[i], so reordering the table moves values to other keys. Entry 2,
// intentional_typo_rate, is a number and separate from the intentional_typos list.
const std::array<SurfaceRateSpec, SurfaceHabitsForm::kRateCount>& SurfaceHabitsForm::rateSpecs()
{
    const QString never = QStringLiteral("Never");
    const QString often = QStringLiteral("Often");
    static const std::array<SurfaceRateSpec, kRateCount> specs = {{
        {"lowercase_open_rate", QStringLiteral("Lowercase opener rate"), never, often},
        {"all_caps_emphasis_rate", QStringLiteral("All-caps emphasis rate"), never, often},
        {"intentional_typo_rate", QStringLiteral("Intentional typo rate"), never, often},
        {"ellipsis_rate", QStringLiteral("Ellipsis rate"), never, often},
        {"exclamation_rate", QStringLiteral("Exclamation rate"), never, often},
        {"comma_splice_tolerance", QStringLiteral("Comma splice tolerance"), QStringLiteral("Low"),
            QStringLiteral("High")},
    }};
    return specs;
}

// Built once from the spec tables, 3 choices, 6 rates and 2 further keys. A key added to a table
// thereby counts as structured and drops out of the extras without a change here.
const QStringList& SurfaceHabitsForm::structuredKeys()
{
    static const QStringList keys = [] {
        QStringList out;
        for (const auto& entry : choiceSpecs())
            out.append(QString::fromLatin1(entry.key));
        for (const auto& entry : rateSpecs())
            out.append(QString::fromLatin1(entry.key));
        out.append(QString::fromLatin1(kTyposKey));
        out.append(QString::fromLatin1(kNotesKey));
        return out;
    }();
    return keys;
}

// The comparison is exact and case-sensitive, so "Notes" counts as an extra while "notes" does
// not.
bool SurfaceHabitsForm::isStructuredKey(const std::string& key)
{
    return structuredKeys().contains(fromStd(key));
}

std::optional<double> SurfaceHabitsForm::asDouble(const Json& value)
{
    std::optional<double> number;
    if (value.is_number()) {
        number = value.get<double>();
    } else if (value.is_string()) {
        bool ok = false;
        // The conversion follows the C locale: " 0.4 " gives 0.4 after trimming, while "0,4" and a
        // blank text give nothing.
        const double parsed = trimText(fromStd(value.get<std::string>())).toDouble(&ok);
        if (ok)
            number = parsed;
    }
    // "nan" and "inf" parse, but no control can stand on them.
    if (number && !std::isfinite(*number))
        return std::nullopt;
    return number;
}

// Lets a rate be stored either as a fraction or as a percentage: 40 becomes 0.4, 250 is clamped to
// 1 and -3 to 0. Exactly 1 is the full rate, not one percent, whereas 1.5 reads as a percentage
// and gives 0.015. The value must be finite, because clamping does not remove a NaN; asDouble sees
// to that for hydrateSurfaceHabits.
double SurfaceHabitsForm::unitRule(double value)
{
    if (value > 1 && value <= 100)
        value /= 100;
    return std::clamp(value, 0.0, 1.0);
}

Json SurfaceHabitsForm::_extractStructuredSurfaceHabits(const Json& object)
{
    Json out = Json::object();
    if (!object.is_object())
        return out;
    // Walks the fixed key list instead of the object, which gives the result its key order however
    // the object was stored.
    for (const QString& key : structuredKeys()) {
        const auto it = object.find(toStd(key));
        if (it != object.end())
            out[toStd(key)] = *it;
    }
    return out;
}

// The counterpart of _extractStructuredSurfaceHabits: both decide by structuredKeys, so each
// member of an object lands in exactly one of the two results.
Json SurfaceHabitsForm::extractSurfaceHabitExtras(const Json& object)
{
    Json out = Json::object();
    if (!object.is_object())
        return out;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!isStructuredKey(it.key()))
            out[it.key()] = it.value();
    }
    return out;
}

// Only the styles are strict. An unreadable rate becomes 0, notes that are not a text stay empty,
// and typo entries that are not texts are skipped. A value that is not an object gives the default
// form.
SurfaceHabitsForm SurfaceHabitsForm::hydrateSurfaceHabits(const Json& object)
{
    const Json structured = _extractStructuredSurfaceHabits(object);
    SurfaceHabitsForm form;
    form.extras = extractSurfaceHabitExtras(object);
    for (int i = 0; i < kChoiceCount; ++i) {
        const char* key = choiceSpecs()[size_t(i)].key;
        const auto it = structured.find(key);
        if (it == structured.end() || it->is_null())
            continue;
        if (!it->is_string())
            throw FormatException(
                QStringLiteral("%1 must be a text, not %2").arg(QString::fromLatin1(key), jsonKindName(*it)),
                FormatException::Origin::typed);
        form.choices[size_t(i)] = trimText(fromStd(it->get<std::string>()));
    }
    for (int i = 0; i < kRateCount; ++i) {
        const auto it = structured.find(rateSpecs()[size_t(i)].key);
        const std::optional<double> rate = it == structured.end() ? std::nullopt : asDouble(*it);
        form.rates[size_t(i)] = unitRule(rate.value_or(0));
    }
    if (const auto it = structured.find(kTyposKey); it != structured.end() && it->is_array()) {
        // Entries are taken over untrimmed, blank ones included.
        for (const Json& item : *it) {
            if (item.is_string())
                form.intentionalTypos.append(fromStd(item.get<std::string>()));
        }
    }
    if (const auto it = structured.find(kNotesKey); it != structured.end() && it->is_string())
        form.notes = fromStd(it->get<std::string>());
    return form;
}

QString SurfaceHabitsForm::prettyJson(const Json& object)
{
    if (object.empty())
        return {};
    return jsonPretty(object);
}

// A three-way merge with `base` as the common ancestor. With base {a:1, b:2}, mine {a:5, b:2} and
// theirs {a:7, b:3, c:4} the result is {a:5, b:3, c:4}: a was changed by the caller, b was not,
// and c is new. Whole member values are compared, so nested objects are not merged inside.
Json SurfaceHabitsForm::mergeExtras(const Json& mine, const Json& base, const Json& theirs)
{
    Json out = Json::object();
    // The pointer leads into the searched object, which stays unmodified during the merge.
    const auto valueIn = [](const Json& object, const std::string& key) -> const Json* {
        const auto it = object.find(key);
        return it == object.end() ? nullptr : &*it;
    };
    for (auto it = mine.begin(); it != mine.end(); ++it) {
        const Json* before = valueIn(base, it.key());
        if (before && *before == it.value()) {
            if (const Json* current = valueIn(theirs, it.key()))
                out[it.key()] = *current;
        } else {
            // Also reached by a member the caller added, which is absent from `base`; it wins even
            // if `theirs` has gained the same key.
            out[it.key()] = it.value();
        }
    }
    for (auto it = theirs.begin(); it != theirs.end(); ++it) {
        // A member the caller removed stays removed; one that arrived meanwhile is added.
        if (!mine.contains(it.key()) && !base.contains(it.key()))
            out[it.key()] = it.value();
    }
    return out;
}

Json SurfaceHabitsForm::surfaceHabitsFromControls() const
{
    Json out = Json::object();
    for (int i = 0; i < kChoiceCount; ++i) {
        const QString value = trimText(choices[size_t(i)]);
        if (!value.isEmpty())
            out[choiceSpecs()[size_t(i)].key] = toStd(value);
    }
    // Rates are written as they stand, without clamping: unitRule is applied when reading, so
    // whoever sets a rate must keep it within 0..1.
    for (int i = 0; i < kRateCount; ++i) {
        if (rates[size_t(i)] > 0)
            out[rateSpecs()[size_t(i)].key] = rates[size_t(i)];
    }
    if (!intentionalTypos.isEmpty()) {
        Json typos = Json::array();
        for (const QString& typo : intentionalTypos)
            typos.push_back(toStd(typo));
        out[kTyposKey] = std::move(typos);
    }
    const QString trimmedNotes = trimText(notes);
    if (!trimmedNotes.isEmpty())
        out[kNotesKey] = toStd(trimmedNotes);
    return out;
}

Json SurfaceHabitsForm::surfaceHabitsFromControlsAndExtras() const
{
    Json out = surfaceHabitsFromControls();
    // Extras are assigned last and would replace a control's value under the same key. This relies
    // on extras holding no structured key, as hydrateSurfaceHabits leaves them.
    for (auto it = extras.begin(); it != extras.end(); ++it)
        out[it.key()] = it.value();
    return out;
}

} // namespace corvanta
