/*
 * Translates between the humanize types and the backend's JSON, and prepares results for display.
 * Options and style profile go out through humanizeBackendPayload; an answer comes back through
 * humanizeBackendText, whose checked text is then handed to humanizeResultFromBackend. That
 * function and humanizeFallbackResult both start from a copy of the local engine's result, so
 * fields the backend does not supply keep their local values. Answers that cannot be used are
 * reported by throwing, which the controller turns into the fallback. The functions hold no state.
 */
#include "writing/humanize_page_rules.h"

#include "core/exception.h"
#include "core/text.h"
#include "writing/backend_answer.h"

#include <cmath>
#include <limits>

namespace corvanta {

namespace {


QString jsonItemText(const Json& item)
{
    // A string is taken as its bare content, because its compact JSON form would carry quotes; a
    // number such as 7 becomes "7".
    if (item.is_string())
        return fromStd(item.get<std::string>());
    return jsonCompact(item);
}

} // namespace

QString humanizeStrengthLabel(double strength)
{
    // Fixed notation keeps the decimal, so 1 reads "1.0". Only the label is rounded; the payload
    // sends the strength unrounded.
    return QString::number(strength, 'f', 1);
}

Json humanizeStyleProfilePayload(const StyleProfile& profile)
{
    Json payload = Json::object();
    payload["id"] = toStd(profile.id);
    payload["voice_name"] = toStd(profile.voiceName);
    payload["casual_formal"] = profile.casualFormal;
    payload["punchiness"] = profile.punchiness;
    payload["emoji_level"] = toStd(profile.emojiLevel);
    payload["confidence"] = profile.confidence;
    payload["banned_phrases"] = textList(profile.bannedPhrases);
    payload["personal_traits"] = textList(profile.personalTraits);
    payload["voice_modes"] = textList(profile.voiceModes);
    payload["mode_strength"] = profile.modeStrength;
    payload["preferred_discourse_markers"] = textList(profile.preferredDiscourseMarkers);
    payload["avoided_discourse_markers"] = textList(profile.avoidedDiscourseMarkers);
    payload["differentiation_points"] = textList(profile.differentiationPoints);
    // Every key is present in the payload: a missing prompt is sent as null, while missing habits
    // are sent as an empty object.
    payload["custom_prompt"] = profile.customPrompt ? Json(toStd(*profile.customPrompt)) : Json(nullptr);
    payload["surface_habits"] = profile.surfaceHabits.is_null() ? Json::object() : profile.surfaceHabits;
    return payload;
}

Json humanizeBackendPayload(
    const QString& text, const HumanizationOptions& options, const StyleProfile& profile, const QString& modelOverride)
{
    Json body = Json::object();
    body["text"] = toStd(text);
    body["humanize_strength"] = options.strength;
    body["emotion"] = toStd(humanizeEmotionName(options.emotion));
    body["allow_spelling_errors"] = options.allowSpellingErrors;
    body["use_discourse_markers"] = options.useDiscourseMarkers;
    body["use_emoji"] = options.useEmoji;
    body["style_profile"] = humanizeStyleProfilePayload(profile);
    // An override of spaces only counts as none, so the key is left out and not sent as an empty
    // name.
    if (const QString model = trimText(modelOverride); !model.isEmpty())
        body["model"] = toStd(model);
    return body;
}

std::optional<int> humanizeAsInt(const Json& value)
{
    constexpr auto lowest = std::numeric_limits<int>::min();
    constexpr auto highest = std::numeric_limits<int>::max();
    // Unsigned values must be tested first, because is_number_integer is also true for them. Read
    // as int64, 18446744073709551615 would turn into -1 and pass the range check.
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        return n <= std::uint64_t(highest) ? std::optional<int>(int(n)) : std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        return (n >= lowest && n <= highest) ? std::optional<int>(int(n)) : std::nullopt;
    }
    if (value.is_number_float()) {
        const double rounded = std::round(value.get<double>());
        // The range is checked after rounding and before the cast, since casting a double that int
        // cannot hold is undefined. 2147483647.4 rounds down and is kept; 2147483647.5 rounds to
        // 2147483648 and is refused, as are NaN and infinity.
        if (!std::isfinite(rounded) || rounded < double(lowest) || rounded > double(highest))
            return std::nullopt;
        return int(rounded);
    }
    return std::nullopt;
}

QString humanizeBackendText(const Json& answer)
{
    const QString text = trimText(optionalTextField(answer, "text").value_or(QString()));
    if (text.isEmpty())
        throw StateError(QStringLiteral("Backend returned empty humanized text"));
    return text;
}

HumanizationResult humanizeResultFromBackend(const HumanizationResult& local, const Json& answer, const QString& text)
{
    QStringList techniques;
    // A missing or null list means no techniques. Null and blank entries are dropped, so ["a",
    // null, 3, " "] gives "a" and "3".
    if (const auto it = answer.find("techniques"); it != answer.end() && !it->is_null()) {
        if (!it->is_array())
            throw FormatException(QStringLiteral("Humanize answer \"techniques\" is not a list"));
        for (const Json& item : *it) {
            if (item.is_null())
                continue;
            const QString technique = trimText(jsonItemText(item));
            if (!technique.isEmpty())
                techniques.append(technique);
        }
    }
    const QString model = trimText(optionalTextField(answer, "model").value_or(QString()));
    const QString reason = trimText(optionalTextField(answer, "fallback_reason").value_or(QString()));
    const auto llm = answer.find("llm_used");
    // Only a JSON true counts; a missing field, the number 1 or the string "true" all give false
    // and do not fail the answer.
    const bool usedLlm = llm != answer.end() && llm->is_boolean() && llm->get<bool>();

    HumanizationResult result = local;
    // Replaces the local trace, whose steps describe a text that is no longer the one shown.
    result.trace = {usedLlm ? QStringLiteral("Backend LLM rewrite") : QStringLiteral("Backend local fallback")};
    if (!model.isEmpty())
        result.trace.append(QStringLiteral("Model: ") + model);
    if (!reason.isEmpty())
        result.trace.append(QStringLiteral("Fallback: ") + reason);
    for (const QString& technique : techniques)
        result.trace.append(QStringLiteral("Technique: ") + technique);

    // A count that is missing or unusable never fails the answer. With "output_word_count" sent as
    // the string "12", the words of the backend text are counted here instead.
    const auto count = [&](const char* key) {
        const auto it = answer.find(key);
        return it == answer.end() ? std::nullopt : humanizeAsInt(*it);
    };
    result.inputWordCount = count("original_word_count").value_or(local.inputWordCount);
    result.outputWordCount = count("output_word_count").value_or(HumanizationEngine::wordCount(text));
    result.text = text;
    result.usedLlm = usedLlm;
    // Both optionals are set even when the strings are empty, so readers must test for empty text
    // as well as for a value.
    result.model = model;
    result.fallbackReason = reason;
    return result;
}

HumanizationResult humanizeFallbackResult(const HumanizationResult& local, const QString& errorText)
{
    HumanizationResult result = local;
    result.usedLlm = false;
    result.fallbackReason = errorText;
    // The error goes first and the local steps follow, because here the local text really is the
    // one shown.
    result.trace =
        QStringList{QStringLiteral("Backend unavailable: ") + errorText, QStringLiteral("Local fallback applied")} +
        local.trace;
    return result;
}

QList<std::pair<QString, QString>> humanizeMetricChips(const HumanizationResult& result)
{
    QList<std::pair<QString, QString>> chips;
    chips.append(
        {QStringLiteral("Words"), QStringLiteral("%1 -> %2").arg(result.inputWordCount).arg(result.outputWordCount)});
    chips.append({QStringLiteral("Mode"), result.usedLlm ? QStringLiteral("LLM") : QStringLiteral("Local")});
    // Tests both forms of "no model": unset after a local run, and empty after a backend answer
    // that named none.
    if (result.model && !result.model->isEmpty())
        chips.append({QStringLiteral("Model"), *result.model});
    chips.append({QStringLiteral("Shortened"), QString::number(result.shortenedCount)});
    chips.append({QStringLiteral("Markers"), QString::number(result.markerCount)});
    chips.append({QStringLiteral("Typos"), QString::number(result.typoCount)});
    chips.append({QStringLiteral("Cues"), QString::number(result.cueCount)});
    return chips;
}

} // namespace corvanta
