/*
 * Turns the compose page's draft text, source items and style values into request data, locally
 * polished text and display strings. Source items go through a chain: the newest are kept, the
 * excluded ids are dropped from them, and the rest become a JSON list. The exclusion helpers work
 * on plain id lists and return the changed list, so storing it is up to the caller. The display
 * helpers replace missing or out-of-range values with a label, a dash or a bounded number instead
 * of failing.
 */
#include "compose/compose_polish_rules.h"

#include "core/text.h"
#include "data/normalizers/post_style_controls.h"
#include "writing/draft_route_request.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace corvanta {

ComposeDraftPolishSnapshot captureComposeDraftPolishSnapshot(const QString& editorText, const QString& instructionText)
{
    const QString instruction = instructionText.trimmed();
    // A blank instruction becomes none, so snapshots taken with an empty and a spaces-only field
    // compare equal.
    return {editorText, instruction.isEmpty() ? std::nullopt : std::optional<QString>(instruction)};
}

QString composeDraftPolishUri(const QString& apiBase, const QString& draftId)
{
    const QString id = draftId.trimmed();
    // The prefix test is case-sensitive and runs on the trimmed id; an empty id takes the preview
    // address.
    if (id.startsWith(QStringLiteral("draft_")))
        return draftPolishAddress(apiBase, id);
    return draftPolishPreviewAddress(apiBase);
}

QString _fallbackPolishText(const QStringList& bannedPhrases, const QString& text, double strictness)
{
    QString out = text;
    for (const QString& phrase : bannedPhrases) {
        const QString trimmed = phrase.trimmed();
        if (trimmed.isEmpty())
            continue;
        // Escaping makes the phrase match literally, so a phrase like "(wow)" is not read as a
        // regex group. Phrases are removed in list order, each from the text the earlier ones
        // left.
        out.remove(QRegularExpression(QRegularExpression::escape(trimmed), QRegularExpression::CaseInsensitiveOption));
    }
    if (strictness >= 0.6) {
        // The pattern takes the whitespace after the word too, so "a very good day" becomes "a
        // good day" without a double space. A "very" directly before a full stop has no such
        // whitespace and stays.
        static const QRegularExpression fillers(
            QStringLiteral("\\b(?:very|really)\\s+"), QRegularExpression::CaseInsensitiveOption);
        out.remove(fillers);
    }
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|\\r|\\n"));
    static const QRegularExpression trailing(QStringLiteral("\\s+$"));
    QStringList kept;
    for (QString line : out.split(lineBreak)) {
        // Only the line's end is cut, which keeps the indentation of nested lists; the final trim
        // still removes the first kept line's indentation.
        line.remove(trailing);
        if (!line.trimmed().isEmpty())
            kept.append(line);
    }
    return kept.join(QLatin1Char('\n')).trimmed();
}

QString draftPolishMessage(bool llmUsed, const std::optional<QString>& fallbackReason)
{
    if (llmUsed)
        return QStringLiteral("Draft polished with AI.");
    if (fallbackReason && !fallbackReason->isEmpty())
        return QStringLiteral("Draft polished with built-in rules: ") + *fallbackReason;
    return QStringLiteral("Draft polished with built-in rules.");
}

std::vector<SourceItem> newestPolishSources(std::vector<SourceItem> items)
{
    // The stable sort keeps items with equal update times in their given order, so which of them
    // fall inside the first 12 does not vary between calls.
    std::stable_sort(
        items.begin(), items.end(), [](const SourceItem& a, const SourceItem& b) { return a.updatedAt > b.updatedAt; });
    if (items.size() > 12)
        items.resize(12);
    return items;
}

std::vector<SourceItem> _selectedPolishSources(const std::vector<SourceItem>& items, const QStringList& excludedIds)
{
    std::vector<SourceItem> out;
    for (const SourceItem& item : items)
        if (!excludedIds.contains(item.id))
            out.push_back(item);
    return out;
}

QStringList togglePolishSourceId(QStringList excluded, const QString& id)
{
    // Removing every occurrence makes one toggle enough to include the source again, even if the
    // list held its id twice.
    if (excluded.contains(id))
        excluded.removeAll(id);
    else
        excluded.append(id);
    return excluded;
}

LoadedPolishExclusions loadedPolishExclusions(const Draft& draft, const QStringList& routeIds)
{
    LoadedPolishExclusions out;
    for (const QString& id : draft.polishExcludedSourceIds) {
        const QString trimmed = trimText(id);
        if (!trimmed.isEmpty() && !out.excluded.contains(trimmed))
            out.excluded.append(trimmed);
    }
    // This copy is taken before route ids are appended, so the loop can tell the draft's ids from
    // those the route adds. With draft ids " a " and "a" and route ids "a", "b", "b", the result
    // is "a", "b" and the flag is set once "b" is met.
    const QStringList own = out.excluded;
    for (const QString& id : routeIds) {
        if (own.contains(id))
            continue;
        out.routeAddsIds = true;
        if (!out.excluded.contains(id))
            out.excluded.append(id);
    }
    return out;
}

namespace {

// An absent text becomes JSON null, so the key stays in the material map; an empty text stays an
// empty string.
Json nullableText(const std::optional<QString>& text)
{
    return text ? Json(toStd(*text)) : Json();
}

struct TypeRow {
    const char* type;
    const char* label;
};
constexpr TypeRow kTypes[] = {{"url", "URL"}, {"note", "Note"}, {"snippet", "Snippet"}, {"image", "Image"},
    {"video", "Video"}, {"audio", "Audio"}, {"file", "File"}};

} // namespace

Json polishSourceMaterial(const SourceItem& item)
{
    Json tags = Json::array();
    for (const QString& tag : item.tags)
        tags.push_back(toStd(tag));
    return Json{{"id", toStd(item.id)}, {"type", toStd(item.type)}, {"title", nullableText(item.title)},
        {"url", nullableText(item.url)}, {"note", nullableText(item.userNote)}, {"tags", tags}};
}

Json polishSourceMaterials(const std::vector<SourceItem>& items)
{
    Json out = Json::array();
    for (const SourceItem& item : items)
        out.push_back(polishSourceMaterial(item));
    return out;
}

QString _sourceTypeLabel(const QString& type)
{
    const QString key = type.trimmed().toLower();
    for (const TypeRow& row : kTypes)
        if (key == QLatin1String(row.type))
            return QString::fromLatin1(row.label);
    if (key.isEmpty())
        return QStringLiteral("Source");
    // An unlisted type is shown in lower case with spaces for underscores: "Web_Page" gives "web
    // page".
    return QString(key).replace(QLatin1Char('_'), QLatin1Char(' '));
}

QString polishSourceTitle(const SourceItem& item)
{
    const QString title = item.title.value_or(QString()).trimmed();
    return title.isEmpty() ? _sourceTypeLabel(item.type) : title;
}

// The first non-blank of note, address and tags is shown, and the id stands in when all are
// missing, so a row has something to tell it apart by.
QString _composeSourcePreview(const SourceItem& item)
{
    const QString note = item.userNote.value_or(QString()).trimmed();
    if (!note.isEmpty())
        return note;
    const QString url = item.url.value_or(QString()).trimmed();
    if (!url.isEmpty())
        return url;
    if (!item.tags.isEmpty()) {
        QStringList marked;
        for (const QString& tag : item.tags)
            marked.append(QLatin1Char('#') + tag);
        return marked.join(QLatin1Char(' '));
    }
    return item.id;
}

QString polishContextCountLine(int selected, int listed)
{
    return QStringLiteral("Included in polish: %1 / %2. Tap rows to include or exclude. Latest 12 shown; AI uses the "
                          "first 8.")
        .arg(selected)
        .arg(listed);
}

QString _percentLabel(double value)
{
    // The finite test must come first: clamp would let NaN through, and converting NaN to an
    // integer is undefined. A value of 0.456 becomes 45.6, rounds to 46 and shows "46%"; 1.7 shows
    // "100%".
    const double clamped = std::clamp(std::isfinite(value) ? value : 0.0, 0.0, 1.0);
    return QString::number(static_cast<long long>(std::round(clamped * 100))) + QLatin1Char('%');
}

namespace {
// The index in this array is the slider position. Both conversions below depend on the order and
// on there being four entries, so a new level needs their bounds changed as well.
const char* const kEmojiLevels[] = {"none", "light", "medium", "high"};
}

int _emojiLevelToSliderValue(const std::optional<QString>& level)
{
    // A missing level, or one the normalizer gives no result for, counts as "light", which is
    // position 1.
    const QString normalized = normalizePostEmojiLevel(level.value_or(QString())).value_or(QStringLiteral("light"));
    for (int i = 0; i < 4; ++i)
        if (normalized == QLatin1String(kEmojiLevels[i]))
            return i;
    return 1;
}

QString _emojiLevelFromSliderValue(double position)
{
    // Clamping before the cast keeps the index within 0 to 3. Position 2.5 rounds to 3 and gives
    // "high", -4 gives "none", and a non-finite position gives "light".
    const double rounded = std::isfinite(position) ? std::round(position) : 1.0;
    return QString::fromLatin1(kEmojiLevels[static_cast<int>(std::clamp(rounded, 0.0, 3.0))]);
}

namespace {

QString debugPercent(const Json& controls, const char* key)
{
    const auto it = controls.find(key);
    if (it == controls.end() || !it->is_number())
        return QStringLiteral("-");
    return _percentLabel(it->get<double>());
}

// Values that are not strings are shown as their JSON text, so the number 3 reads "3". Without
// trimming, an empty string is returned empty, while a missing or null value gives a dash.
QString debugText(const Json* object, const char* key, bool trim)
{
    if (!object || !object->is_object())
        return QStringLiteral("-");
    const auto it = object->find(key);
    if (it == object->end() || it->is_null())
        return QStringLiteral("-");
    QString text = it->is_string() ? fromStd(it->get<std::string>()) : fromStd(it->dump());
    if (trim)
        text = text.trimmed();
    return text.isEmpty() && trim ? QStringLiteral("-") : text;
}

} // namespace

QStringList styleDebugLines(
    const Json& styleControls, const std::optional<QString>& anchorMethod, const std::optional<int>& anchorCount)
{
    const Json empty = Json::object();
    // Both branches are named objects, so this binds a reference without copying; the iterators
    // and the sources pointer below point into it and stay valid until the return.
    const Json& controls = styleControls.is_object() ? styleControls : empty;
    QStringList lines{QStringLiteral("Style controls debug")};
    const QString emoji = [&] {
        const auto it = controls.find("emoji_level");
        return it != controls.end() && it->is_string() && !fromStd(it->get<std::string>()).trimmed().isEmpty()
            ? fromStd(it->get<std::string>()).trimmed()
            : QStringLiteral("-");
    }();
    lines.append(QStringLiteral("Tone ") + debugPercent(controls, "tone") + QStringLiteral(" • Punch ") +
        debugPercent(controls, "punchiness") + QStringLiteral(" • Confidence ") + debugPercent(controls, "confidence") +
        QStringLiteral(" • Emoji ") + emoji);
    const auto sourcesIt = controls.find("sources");
    // A sources value that is not an object becomes a null pointer, which debugText turns into
    // dashes, so the line is still printed.
    const Json* sources = sourcesIt != controls.end() && sourcesIt->is_object() ? &*sourcesIt : nullptr;
    lines.append(QStringLiteral("Sources: tone=") + debugText(sources, "tone", false) + QStringLiteral(" punch=") +
        debugText(sources, "punchiness", false) + QStringLiteral(" conf=") + debugText(sources, "confidence", false) +
        QStringLiteral(" emoji=") + debugText(sources, "emoji_level", false));
    // The blank test uses the trimmed method but the line prints it as given; a missing count
    // shows as 0.
    if (anchorMethod && !anchorMethod->trimmed().isEmpty())
        lines.append(QStringLiteral("Anchors: method=") + *anchorMethod + QStringLiteral(" count=") +
            QString::number(anchorCount.value_or(0)));
    return lines;
}

} // namespace corvanta
