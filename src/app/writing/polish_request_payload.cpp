/*
 * Turns a polish input into a JSON body and shortens it towards the byte limit. Texts are trimmed
 * and some clipped, lists lose blank entries, numbers that are not finite are replaced, and
 * sources are cut to a few short fields before the body is measured. Only an oversized body goes
 * through the further steps, which clip the markdown, drop the sources and clip the markdown
 * again, measuring anew after each change. The helpers keep no state between calls, and the result
 * carries the final size along with the body.
 */
#include "writing/polish_request_payload.h"

#include "core/json.h"
#include "core/text.h"
#include "data/normalizers/discourse_marker_settings.h"

#include <algorithm>
#include <cmath>

namespace corvanta {

namespace {

constexpr int kMaxSources = 8;
constexpr int kMaxTags = 6;
constexpr std::int64_t kSecondClipBytes = 425000;
constexpr std::int64_t kMinimumClipBytes = 4000;
// The marker adds 42 bytes that _clipToApproxBytes does not count, 44 once its two line breaks are
// escaped in JSON. The margin leaves room for it and for a little escaping in the text itself.
constexpr std::int64_t kMarkerMargin = 256;
const char* const kTruncationMarker = "\n\n[Truncated locally to fit request size.]";


Json trimmedOrNull(const std::optional<QString>& text)
{
    const QString trimmed = text ? trimText(*text) : QString();
    return trimmed.isEmpty() ? Json(nullptr) : jsonText(trimmed);
}

// The text form a value had before preparing, compared with what is sent.
bool differs(const Json& prepared, const std::optional<QString>& original)
{
    // A blank text counts as changed because it is sent as null, and so does one that only lost
    // its outer spaces: " Hi " sent as "Hi" differs.
    if (prepared.is_null())
        return original.has_value();
    return !original || fromStd(prepared.get<std::string>()) != *original;
}

int utf8Length(char32_t codePoint)
{
    if (codePoint < 0x80)
        return 1;
    if (codePoint < 0x800)
        return 2;
    // An unpaired surrogate falls into this range and counts as three bytes.
    if (codePoint < 0x10000)
        return 3;
    return 4;
}

QString markdownOf(const Json& body)
{
    return fromStd(body["canonical_markdown"].get<std::string>());
}

// Clips the body's markdown; true when that made it shorter.
bool clipMarkdown(Json& body, std::int64_t maxBytes)
{
    const QString markdown = markdownOf(body);
    const QString clipped = _clipToApproxBytes(markdown, maxBytes);
    // The marker can make a barely clipped text longer than it was: 4020 ASCII letters cut to 4000
    // bytes become 4042 with it. The body then keeps its text, and the caller learns that nothing
    // was gained.
    if (clipped.size() >= markdown.size())
        return false;
    body["canonical_markdown"] = toStd(clipped);
    return true;
}

} // namespace

std::optional<QString> _stringValue(const Json* value)
{
    if (!value || value->is_null())
        return std::nullopt;
    if (value->is_string())
        return fromStd(value->get<std::string>());
    // A number or nested value is carried as compact JSON, so 5 becomes "5" and can be clipped
    // like any other text.
    return jsonCompact(*value);
}

Json _clipNullable(const std::optional<QString>& text, int max)
{
    const QString trimmed = text ? trimText(*text) : QString();
    if (trimmed.isEmpty())
        return nullptr;
    // The dots come on top of `max`, so a title of 200 units clipped at 180 can end up with 183.
    if (trimmed.size() > max)
        return toStd(cutToUnits(trimmed, max) + QStringLiteral("..."));
    return toStd(trimmed);
}

// Unlike _clipNullable, a blank text gives an empty string here, so a field such as "id" is always
// sent as a string.
QString _clipRequiredText(const QString& text, int max)
{
    const QString trimmed = trimText(text);
    if (trimmed.size() > max)
        return cutToUnits(trimmed, max) + QStringLiteral("...");
    return trimmed;
}

QStringList _normalizeStringList(const QStringList& list)
{
    QStringList out;
    for (const QString& entry : list) {
        const QString trimmed = trimText(entry);
        if (!trimmed.isEmpty())
            out.append(trimmed);
    }
    return out;
}

Json _normalizeFiniteDouble(double value)
{
    // JSON has no form for NaN or infinity, so both are sent as null.
    return std::isfinite(value) ? Json(value) : Json(nullptr);
}

// Cleans nested values first and lets their parent drop whatever became null: {"a": {"b": null},
// "c": 1} becomes {"c": 1}, because the emptied inner object turns null itself. Dropped array
// elements let later ones move up, so positions are not preserved. Empty strings, false and 0 are
// kept.
Json _sanitizeJsonValue(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::string:
    case Json::value_t::boolean:
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return value;
    case Json::value_t::number_float:
        return std::isfinite(value.get<double>()) ? value : Json(nullptr);
    case Json::value_t::object: {
        Json out = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            const QString key = trimText(fromStd(it.key()));
            if (key.isEmpty())
                continue;
            Json clean = _sanitizeJsonValue(it.value());
            // Keys that trim to the same name share one slot, and the one visited last wins.
            if (!clean.is_null())
                out[toStd(key)] = std::move(clean);
        }
        return out.empty() ? Json(nullptr) : out;
    }
    case Json::value_t::array: {
        Json out = Json::array();
        for (const Json& element : value) {
            Json clean = _sanitizeJsonValue(element);
            if (!clean.is_null())
                out.push_back(std::move(clean));
        }
        return out.empty() ? Json(nullptr) : out;
    }
    default:
        return nullptr;
    }
}

Json _normalizeJsonMap(const Json& map)
{
    if (!map.is_object() || map.empty())
        return nullptr;
    return _sanitizeJsonValue(map);
}

std::int64_t _payloadBytes(const Json& body)
{
    return std::int64_t(jsonCompactText(body).size());
}

QString _clipToApproxBytes(const QString& text, std::int64_t maxBytes)
{
    const QString trimmed = trimText(text);
    if (trimmed.isEmpty())
        return trimmed;
    // The longest prefix of whole code points that fits: UTF-8 lengths only grow with the
    // prefix, so one pass finds what a bisection over prefixes would.
    std::int64_t bytes = 0;
    qsizetype units = 0;
    const qsizetype size = trimmed.size();
    while (units < size) {
        const QChar c = trimmed.at(units);
        qsizetype step = 1;
        char32_t codePoint = c.unicode();
        // A surrogate pair is measured and taken as a whole, four bytes and two units, so the
        // prefix cannot end between its halves.
        if (c.isHighSurrogate() && units + 1 < size && trimmed.at(units + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(c, trimmed.at(units + 1));
            step = 2;
        }
        const int length = utf8Length(codePoint);
        // For "héllo" and a budget of three bytes, "h" takes one and "é" two, the next letter no
        // longer fits, and the kept prefix is "hé".
        if (bytes + length > maxBytes)
            break;
        bytes += length;
        units += step;
    }
    if (units == size)
        return trimmed;
    const QString kept = trimRight(trimmed.left(units));
    if (!kept.isEmpty())
        return kept + QString::fromLatin1(kTruncationMarker);
    // Reached when not even the first character fits, since a trimmed text starts with a non-blank
    // one. The cut then counts units and adds no marker; a negative budget is treated as zero.
    return cutToUnits(trimmed, qsizetype(std::min<std::int64_t>(size, std::max<std::int64_t>(maxBytes, 0))));
}

_PreparedSourceMaterials _prepareSourceMaterials(const Json& sources, bool minimal)
{
    _PreparedSourceMaterials out;
    // Minimal mode reports trimming even when there were no sources to drop.
    if (minimal) {
        out.trimmed = true;
        return out;
    }
    if (!sources.is_array())
        return out;
    out.trimmed = sources.size() > size_t(kMaxSources);
    int taken = 0;
    for (const Json& source : sources) {
        if (taken++ >= kMaxSources)
            break;
        const std::optional<QString> title = _stringValue(jsonMember(source, "title"));
        const std::optional<QString> url = _stringValue(jsonMember(source, "url"));
        const std::optional<QString> note = _stringValue(jsonMember(source, "note"));

        Json prepared = Json::object();
        prepared["id"] = toStd(_clipRequiredText(_stringValue(jsonMember(source, "id")).value_or(QString()), 120));
        prepared["type"] = _clipNullable(_stringValue(jsonMember(source, "type")), 48);
        prepared["title"] = _clipNullable(title, 180);
        prepared["url"] = _clipNullable(url, 280);
        prepared["note"] = _clipNullable(note, 1200);

        Json tags = Json::array();
        size_t tagCount = 0;
        if (const Json* rawTags = jsonMember(source, "tags"); rawTags && rawTags->is_array()) {
            tagCount = rawTags->size();
            int kept = 0;
            for (const Json& tag : *rawTags) {
                const std::optional<QString> text = _stringValue(&tag);
                if (!text)
                    continue;
                // Null tags were skipped above without using a slot, whereas a blank tag uses one
                // of the six before it is dropped below.
                if (kept++ >= kMaxTags)
                    break;
                const QString clipped = trimText(_clipRequiredText(*text, 32));
                if (!clipped.isEmpty())
                    tags.push_back(toStd(clipped));
            }
        }
        // Must run before `tags` is moved into the source. A null, blank or surplus tag leaves the
        // list shorter than the raw count, which marks the sources as trimmed.
        if (differs(prepared["title"], title) || differs(prepared["url"], url) || differs(prepared["note"], note) ||
            tags.size() < tagCount)
            out.trimmed = true;
        prepared["tags"] = std::move(tags);
        out.sources.push_back(std::move(prepared));
    }
    return out;
}

PreparedPolishRequest buildPolishRequestPayload(const PolishRequestInput& in)
{
    const bool full = !in.compatibility;
    _PreparedSourceMaterials materials = _prepareSourceMaterials(in.sourceMaterials, in.minimal);

    Json body = Json::object();
    body["canonical_markdown"] = toStd(trimText(in.canonicalMarkdown));
    body["source_materials"] = std::move(materials.sources);
    body["style_profile_id"] = trimmedOrNull(in.styleProfileId);
    body["tone"] = _normalizeFiniteDouble(in.tone);
    body["punchiness"] = _normalizeFiniteDouble(in.punchiness);
    body["confidence"] = _normalizeFiniteDouble(in.confidence);
    body["emoji_level"] = trimmedOrNull(in.emojiLevel);
    body["banned_phrases"] = textList(_normalizeStringList(in.bannedPhrases));
    body["style_traits"] = textList(_normalizeStringList(in.styleTraits));
    // The compatibility body omits these keys altogether instead of sending them as null, so a
    // backend that does not know them never sees them.
    if (full) {
        const ResolvedDiscourseMarkers markers =
            resolveDiscourseMarkers(in.preferredDiscourseMarkers, in.avoidedDiscourseMarkers);
        body["voice_modes"] = textList(_normalizeStringList(in.voiceModes));
        body["mode_strength"] = _normalizeFiniteDouble(in.modeStrength);
        body["preferred_discourse_markers"] = textList(markers.preferred);
        body["avoided_discourse_markers"] = textList(markers.avoided);
        body["differentiation_points"] = textList(_normalizeStringList(in.differentiationPoints));
        body["surface_habits"] = _normalizeJsonMap(in.surfaceHabits);
        body["personal_prompt"] = _clipNullable(in.personalPrompt, in.minimal ? 600 : 1600);
    }
    body["polish_instruction"] = _clipNullable(in.polishInstruction, in.minimal ? 300 : 800);
    // The other numbers turn null when they are not finite; this one falls back to its default.
    body["strictness"] = std::isfinite(in.strictness) ? in.strictness : 0.7;
    if (full && !in.minimal) {
        const QString contentType = in.contentType ? trimText(*in.contentType) : QString();
        if (!contentType.isEmpty())
            body["content_type"] = toStd(contentType);
    }

    PreparedPolishRequest out;
    out.compatibility = in.compatibility;
    out.minimal = in.minimal;
    // Still readable after the move above, which took only `materials.sources`.
    out.sourcesTrimmed = in.minimal || materials.trimmed;
    std::int64_t bytes = _payloadBytes(body);
    if (bytes > kPolishPayloadByteLimit) {
        Json withoutMarkdown = Json::object();
        for (auto it = body.begin(); it != body.end(); ++it)
            withoutMarkdown[it.key()] = it.key() == "canonical_markdown" ? Json("") : it.value();
        // Measures everything except the markdown: if the rest takes 50000 bytes, 800000 remain,
        // and the markdown is clipped to 799744.
        const std::int64_t room = kPolishPayloadByteLimit - _payloadBytes(withoutMarkdown);
        // With only 1000 bytes of room the clip still allows 4000, and the steps below deal with
        // the excess. They can also be needed because the clip counts raw UTF-8 while the payload
        // includes JSON escapes for quotes and line breaks.
        if (room > 0 && clipMarkdown(body, std::max(kMinimumClipBytes, room - kMarkerMargin))) {
            bytes = _payloadBytes(body);
            out.canonicalTrimmed = true;
        }
        // Reached when the first clip was not enough or the other fields left no room for one. A
        // minimal body skips this step because it has no sources.
        if (bytes > kPolishPayloadByteLimit && !in.minimal) {
            body["source_materials"] = Json::array();
            bytes = _payloadBytes(body);
        }
        // This clip allows half the payload limit, and it changes nothing when the first one
        // already went down to the 4000 floor.
        if (bytes > kPolishPayloadByteLimit && clipMarkdown(body, kSecondClipBytes)) {
            bytes = _payloadBytes(body);
            out.canonicalTrimmed = true;
        }
    }
    out.body = std::move(body);
    // The size actually reached, which can still exceed the limit when the remaining fields are
    // large.
    out.payloadBytes = bytes;
    return out;
}

} // namespace corvanta
