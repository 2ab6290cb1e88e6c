/*
 * Turns a source item into a JSON object, writing the same six keys on every call so that readers
 * need not test for a missing one.
 */
#include "sources/source_material_map.h"

namespace corvanta {

namespace {

Json optionalText(const std::optional<QString>& text)
{
    return text ? jsonText(*text) : Json(nullptr);
}

} // namespace

Json sourceMaterialMap(const SourceItem& item)
{
    // Created as an array, so an item without tags yields [] and not null.
    Json tags = Json::array();
    for (const QString& tag : item.tags)
        tags.push_back(toStd(tag));
    Json out = Json::object();
    out["id"] = toStd(item.id);
    out["type"] = toStd(item.type);
    out["title"] = optionalText(item.title);
    out["url"] = optionalText(item.url);
    out["note"] = optionalText(item.userNote);
    out["tags"] = std::move(tags);
    return out;
}

} // namespace corvanta
