/*
 * Builds the request for platform variants and reads and completes its answer. On the way out, the
 * screen's overrides are weighed against the style profile, gathered into a VariantsRequestInput
 * and written as JSON. On the way back, the answer's items are picked out, its style details are
 * copied to the screen state, server problems are worded, and platforms without an item get a
 * local text. Apart from captureStyleMetaFromResponse, which writes to the state it is given, the
 * functions return their results and change nothing else.
 */
#include "compose/compose_variant_rules.h"

#include "core/text.h"
#include "data/normalizers/discourse_marker_settings.h"
#include "data/normalizers/style_record_inputs.h"
#include "writing/platform_variant_policy.h"

#include <QSet>
#include <cmath>

namespace corvanta {

namespace {

const QString kLocalFallbackReason = QStringLiteral("compose local missing platform fallback");

Json textArray(const QStringList& list)
{
    // Starts as an array so that an empty list is sent as [] and not as null.
    Json out = Json::array();
    for (const QString& s : list)
        out.push_back(toStd(s));
    return out;
}

} // namespace

QString variantAnswerItemPlatform(const Json& item)
{
    const std::optional<QString> platform = jsonOptString(item, "platform");
    // An item without a platform counts as X, so _ensureExpectedVariantsPresent will not add
    // another one for X.
    return platform ? *platform : QStringLiteral("x");
}

const QStringList& composeVariantPlatforms()
{
    // The keys are lower case and their order is used: local texts are appended, and missing
    // platforms listed, in this sequence.
    static const QStringList platforms{QStringLiteral("x"), QStringLiteral("linkedin"), QStringLiteral("reddit"),
        QStringLiteral("facebook"), QStringLiteral("instagram"), QStringLiteral("xiaohongshu"),
        QStringLiteral("youtube"), QStringLiteral("substack"), QStringLiteral("medium")};
    return platforms;
}

QString _normalizedPlatform(const QString& platform)
{
    return normalizeVariantPlatform(platform);
}

QStringList _voiceModesOverrideList(const QString& modesText)
{
    // The pieces go on just as they were split, with their spaces and empty parts; any tidying is
    // left to normalizeVoiceModes.
    return normalizeVoiceModes(modesText.split(QLatin1Char(',')));
}

EffectivePostStyleControls _effectiveStyleControlsForStyleProfile(
    const ComposeScreenState& state, const StyleProfile& profile)
{
    const ProfileStyleValues values = styleValuesOf(profile);
    // With the switch off, the override values in the state are ignored, even if they are still
    // filled in.
    if (!state.styleControlOverridesEnabled)
        return resolvePostStyleControls(values);
    return resolvePostStyleControls(
        values, state.toneOverride, state.punchinessOverride, state.confidenceOverride, state.emojiLevelOverride);
}

EffectiveVoiceModeSettings _effectiveVoiceModeSettingsForStyleProfile(
    const ComposeScreenState& state, const StyleProfile& profile)
{
    const ProfileStyleValues values = styleValuesOf(profile);
    if (!state.voiceModesOverrideEnabled)
        return resolveVoiceModeSettings(values);
    EffectiveVoiceModeSettings settings;
    // The typed modes replace the profile's list and are not merged with it. Without any mode the
    // strength is 0; otherwise the override is normalised, with the profile's own normalised
    // strength handed along as second argument.
    settings.voiceModes = _voiceModesOverrideList(state.voiceModesOverrideText);
    settings.modeStrength = settings.voiceModes.isEmpty()
        ? 0.0
        : normalizeVoiceModeStrength(state.modeStrengthOverride, normalizeVoiceModeStrength(values.modeStrength));
    return settings;
}

// Keeps one text for each requested platform, and the last non-blank one in the given order wins.
// Reddit bodies "A", "B" and a blank one give a single entry "B", at the place where "A" was first
// added. The caller's order therefore decides which text is sent.
PreviousVariants _previousVariantsByPlatform(const std::vector<Variant>& variants, const QStringList& platforms)
{
    QSet<QString> requested;
    for (const QString& p : platforms)
        requested.insert(_normalizedPlatform(p));
    PreviousVariants out;
    for (const Variant& v : variants) {
        const QString key = _normalizedPlatform(v.platform);
        if (key.isEmpty() || !requested.contains(key))
            continue;
        const QString text = trimText(v.body);
        if (text.isEmpty())
            continue;
        auto found = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == key; });
        if (found != out.end())
            found->second = text;
        else
            out.emplace_back(key, text);
    }
    return out;
}

// Collects values only and sends nothing. The text is taken from the editor as it stands at the
// time of the call, and the overrides are resolved here, so later changes on the screen do not
// reach the request.
VariantsRequestInput composeVariantsRequestInput(const ComposeScreenState& state, const StyleProfile& profile,
    std::optional<QString> contentType, QStringList platforms, PreviousVariants previousVariants)
{
    const ResolvedDiscourseMarkers markers =
        resolveDiscourseMarkers(profile.preferredDiscourseMarkers, profile.avoidedDiscourseMarkers);
    VariantsRequestInput input;
    input.platforms = std::move(platforms);
    input.styleProfileId = profile.id;
    input.style = _effectiveStyleControlsForStyleProfile(state, profile);
    input.contentType = std::move(contentType);
    input.canonicalMarkdown = state.editorText;
    input.voice = _effectiveVoiceModeSettingsForStyleProfile(state, profile);
    input.humanizeStrength = state.humanizeStrictness;
    input.preferredMarkers = markers.preferred;
    input.avoidedMarkers = markers.avoided;
    input.surfaceHabits = profile.surfaceHabits;
    input.previousVariants = std::move(previousVariants);
    return input;
}

Json _buildVariantsRequestPayload(const VariantsRequestInput& input)
{
    // Built before the body because the regenerate flag depends on what is left. Keys are
    // normalised again and blank texts dropped, whatever the caller passed.
    Json previous = Json::object();
    for (const auto& [platform, text] : input.previousVariants) {
        const QString key = _normalizedPlatform(platform);
        const QString value = trimText(text);
        if (!key.isEmpty() && !value.isEmpty())
            previous[toStd(key)] = toStd(value);
    }
    Json body = Json::object();
    body["platforms"] = textArray(input.platforms);
    body["style_profile_id"] = toStd(input.styleProfileId);
    body["tone"] = input.style.tone;
    body["punchiness"] = input.style.punchiness;
    body["confidence"] = input.style.confidence;
    body["emoji_level"] = toStd(input.style.emojiLevel);
    // A missing content type is sent as an explicit null, so the key is present either way.
    body["content_type"] = input.contentType ? Json(toStd(*input.contentType)) : Json(nullptr);
    body["canonical_markdown"] = toStd(input.canonicalMarkdown);
    body["voice_modes"] = textArray(input.voice.voiceModes);
    body["mode_strength"] = input.voice.modeStrength;
    body["humanize_strength"] = input.humanizeStrength;
    body["preferred_discourse_markers"] = textArray(input.preferredMarkers);
    body["avoided_discourse_markers"] = textArray(input.avoidedMarkers);
    // Anything but an object is replaced by an empty one, so the field keeps a single type.
    body["surface_habits"] = input.surfaceHabits.is_object() ? input.surfaceHabits : Json::object();
    // True exactly when at least one usable previous text is left, so the flag and
    // previous_variants appear together.
    body["regenerate"] = !previous.empty();
    if (!previous.empty())
        body["previous_variants"] = std::move(previous);
    return body;
}

// Each value is taken over only if it has the expected type and is usable. Otherwise the value
// from an earlier answer stays, so a partial answer does not clear what the screen already knows.
void captureStyleMetaFromResponse(ComposeScreenState& state, const Json& answer)
{
    if (!answer.is_object())
        return;
    if (const auto it = answer.find("style_controls"); it != answer.end() && it->is_object())
        state.lastStyleControls = *it;
    if (const auto method = jsonOptString(answer, "style_anchor_method")) {
        const QString trimmed = trimText(*method);
        if (!trimmed.isEmpty())
            state.lastStyleAnchorMethod = trimmed;
    }
    if (const auto it = answer.find("style_anchor_count"); it != answer.end() && it->is_number()) {
        const double value = it->get<double>();
        // Converting a double outside the range of int is undefined in C++, so the size is checked
        // first. The fraction is cut off towards zero: 3.9 becomes 3.
        if (std::isfinite(value) && std::abs(value) < 2147483648.0)
            state.lastStyleAnchorCount = static_cast<int>(std::trunc(value));
    }
}

std::vector<Json> variantAnswerItems(const Json& answer)
{
    std::vector<Json> items;
    if (!answer.is_object())
        return items;
    const auto it = answer.find("variants");
    if (it == answer.end() || !it->is_array())
        return items;
    // Elements that are not objects are left out, so the result can be shorter than the answer's
    // list. A malformed answer gives an empty list, not an error.
    for (const Json& element : *it)
        if (element.is_object())
            items.push_back(element);
    return items;
}

int _countVariantServerIssues(const std::vector<Json>& items)
{
    int count = 0;
    for (const Json& item : items)
        if (jsonBool(item, "server_issue"))
            ++count;
    return count;
}

std::optional<QString> _variantServerIssueMessage(
    const Json& answer, int changedCount, bool hadPreviousVariants, const std::vector<Json>& items)
{
    const Json object = asObjectOrEmpty(answer);
    const std::optional<std::int64_t> stated = jsonOptInt(object, "server_issue_count");
    // A count stated by the server wins over the items' own flags, even when it is 0: with 0
    // stated and two items flagged there is no message.
    const std::int64_t issues = stated ? *stated : _countVariantServerIssues(items);
    if (issues < 1)
        return std::nullopt;
    QString base = trimText(jsonString(object, "server_issue_message"));
    if (base.isEmpty())
        base = QStringLiteral("Server AI issue: backend generation failed and backup text was returned instead.");
    // The added sentence speaks of variants that stayed as they were, which makes sense only if
    // there were some before.
    if (!hadPreviousVariants)
        return base;
    return base +
        (changedCount > 0 ? QStringLiteral(" Some variants may still be unchanged.")
                          : QStringLiteral(" Variants were not regenerated."));
}

// Takes the first non-blank line, or "Quick take" if there is none, and adds a fixed rest. Applied
// to its own output it gives the same text again, and isUneditedFallbackVariant relies on that. If
// the wording changes, fallbacks stored earlier are no longer recognised.
QString _composeVariantFallback(const QString& platform, const QString& draftText)
{
    QString firstLine;
    for (const QString& line : draftText.split(QLatin1Char('\n'))) {
        const QString trimmed = trimText(line);
        if (!trimmed.isEmpty()) {
            firstLine = trimmed;
            break;
        }
    }
    if (firstLine.isEmpty())
        firstLine = QStringLiteral("Quick take");
    if (_normalizedPlatform(platform) == QLatin1String("xiaohongshu")) {
        return firstLine + QStringLiteral("\n\n") +
            QStringList{QStringLiteral("场景：真实使用场景一句话。"), QStringLiteral("做法：关键步骤 1-2 条。"),
                QStringLiteral("结果：可验证结果一句话。"), QString(), QStringLiteral("你更想看模板还是完整案例？"),
                QStringLiteral("#经验分享 #实测 #内容创作")}
                .join(QLatin1Char('\n'));
    }
    // The platform goes into the text as passed, not normalised, so its spelling is part of what a
    // later comparison has to match.
    return firstLine + QStringLiteral("\n\nShared summary for ") + platform + QLatin1Char('.');
}

// The items that came in keep their place and the missing platforms follow in list order. If the
// answer covers only X and Reddit, seven items are added.
std::vector<Json> _ensureExpectedVariantsPresent(const QString& draftText, std::vector<Json> items)
{
    QSet<QString> present;
    for (const Json& item : items) {
        const QString key = _normalizedPlatform(variantAnswerItemPlatform(item));
        if (!key.isEmpty())
            present.insert(key);
    }
    for (const QString& platform : composeVariantPlatforms()) {
        if (present.contains(platform))
            continue;
        Json item = Json::object();
        item["id"] = nullptr;
        item["platform"] = toStd(platform);
        item["text"] = toStd(_composeVariantFallback(platform, draftText));
        // Together with the reason below, this keeps a locally filled item from being counted as
        // the model's work.
        item["llm_used"] = false;
        item["model"] = nullptr;
        item["fallback_reason"] = toStd(kLocalFallbackReason);
        items.push_back(std::move(item));
        present.insert(platform);
    }
    return items;
}

// Swaps a LinkedIn text in the old outline shape for the draft itself with a closing question.
// Text for other platforms comes back untouched, while other LinkedIn text comes back trimmed.
QString _normalizeLegacyLinkedInOutlineVariant(const QString& text, const QString& draftText, const QString& platform)
{
    if (_normalizedPlatform(platform) != QLatin1String("linkedin"))
        return text;
    const QString trimmed = trimText(text);
    if (trimmed.isEmpty())
        return trimmed;
    const auto hasAll = [&](const QString& mark) {
        return trimmed.contains(mark + QStringLiteral(" Context")) &&
            trimmed.contains(mark + QStringLiteral(" Tactic")) &&
            trimmed.contains(mark + QStringLiteral(" Result to watch"));
    };
    if (!hasAll(QStringLiteral("•")) && !hasAll(QStringLiteral("-")))
        return trimmed;
    const QString draft = trimText(draftText);
    // With no draft there is nothing to put in its place, so the outline stays.
    if (draft.isEmpty())
        return trimmed;
    static const QString kQuestion = QStringLiteral("Curious how others handle this?");
    // A draft that already ends with the question is returned as it is, so the question does not
    // appear twice.
    if (draft.endsWith(kQuestion))
        return draft;
    return draft + QStringLiteral("\n\n") + kQuestion;
}

} // namespace corvanta
