/*
 * Converts a journal thought to and from its stored JSON object. Writing puts both members in as
 * texts; reading goes through textMember, which tells an absent value from one of the wrong type,
 * and then drops the entry or fills in its time.
 */
#include "sources/journal_thought_entry.h"

#include "core/text.h"
#include "core/iso_date_time.h"

namespace corvanta {

Json JournalThoughtEntry::toJson() const
{
    Json json = Json::object();
    json["text"] = jsonText(text);
    json["created_at"] = jsonText(createdAt.toIsoUtc());
    return json;
}

namespace {
// A text member, nothing when absent or null; anything else is a malformed entry.
std::optional<QString> textMember(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw JournalEntryFormatException(std::string("journal entry \"") + key + "\" is not a text");
    return fromStd(it->get<std::string>());
}
} // namespace

std::optional<JournalThoughtEntry> JournalThoughtEntry::tryParse(const Json& object, Instant now)
{
    if (!object.is_object())
        return std::nullopt;
    const std::optional<QString> rawText = textMember(object, "text");
    // Both members are read before the text is judged, so a number in "created_at" throws even
    // when the text is blank.
    const std::optional<QString> rawTime = textMember(object, "created_at");
    // The trimmed text is what the entry keeps.
    const QString text = trimText(rawText.value_or(QString()));
    if (text.isEmpty())
        return std::nullopt;
    std::optional<Instant> createdAt;
    if (rawTime) {
        const QString trimmed = trimText(*rawTime);
        if (!trimmed.isEmpty())
            createdAt = parseIsoDateTime(trimmed);
    }
    return JournalThoughtEntry{text, createdAt.value_or(now)};
}

} // namespace corvanta
