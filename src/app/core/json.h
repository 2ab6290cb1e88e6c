#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>

namespace corvanta {

// Every JSON the system reads or writes keeps its key order.
using Json = nlohmann::ordered_json;

inline std::string toStd(const QString& s)
{
    return s.toStdString();
}
inline QString fromStd(const std::string& s)
{
    return QString::fromStdString(s);
}

// Parses JSON text; nullopt when it is not JSON.
std::optional<Json> tryParseJson(const QString& text);
std::optional<Json> tryParseJson(const QByteArray& utf8);
// Lenient: anything that is not an object (including text that is not JSON) is an empty map.
Json parseJsonObjectLenient(const QString& text);
Json parseJsonObjectLenient(const QByteArray& utf8);
// A value that is not an object is an empty map.
Json asObjectOrEmpty(const Json& value);

// Compact form, no blanks between tokens; invalid UTF-8 is replaced, never thrown on.
QString jsonCompact(const Json& value);
// Two blanks of indent per level.
QString jsonPretty(const Json& value);
QByteArray jsonCompactUtf8(const Json& value);
// The same text as a std::string, for callers that measure it or hand it on without Qt.
std::string jsonCompactText(const Json& value);

// The member `key` of an object; null when it is missing or `object` is not an object.
const Json* jsonMember(const Json& object, const char* key);

// Typed readers that never throw: the default when the member is missing or of another kind.
QString jsonString(const Json& object, const char* key, const QString& fallback = {});
std::optional<QString> jsonOptString(const Json& object, const char* key);
bool jsonBool(const Json& object, const char* key, bool fallback = false);
std::optional<std::int64_t> jsonOptInt(const Json& object, const char* key);

// A QString as a JSON string value.
inline Json jsonText(const QString& s)
{
    return Json(s.toStdString());
}

// The text, or JSON null when there is none.
inline Json textOrNull(const std::optional<QString>& text)
{
    return text ? jsonText(*text) : Json(nullptr);
}

// A JSON array of strings.
inline Json textList(const QStringList& items)
{
    Json list = Json::array();
    for (const QString& item : items)
        list.push_back(item.toStdString());
    return list;
}

} // namespace corvanta
