/*
 * Wraps nlohmann's JSON in readers and writers that report bad input through their return value.
 * Text overloads convert to UTF-8 and share the byte versions, and the lenient parsers build on
 * the strict one. The member readers check the kind before converting, so a mismatch gives the
 * fallback or nothing.
 */
#include "core/json.h"

namespace corvanta {

std::optional<Json> tryParseJson(const QByteArray& utf8)
{
    // With exceptions off, a syntax error comes back as a discarded value, which must be tested
    // before use.
    Json parsed = Json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

std::optional<Json> tryParseJson(const QString& text)
{
    return tryParseJson(text.toUtf8());
}

Json asObjectOrEmpty(const Json& value)
{
    return value.is_object() ? value : Json::object();
}

Json parseJsonObjectLenient(const QByteArray& utf8)
{
    auto parsed = tryParseJson(utf8);
    return parsed ? asObjectOrEmpty(*parsed) : Json::object();
}

Json parseJsonObjectLenient(const QString& text)
{
    return parseJsonObjectLenient(text.toUtf8());
}

std::string jsonCompactText(const Json& value)
{
    // An indent of -1 keeps everything on one line; the replace handler puts U+FFFD where strict
    // dumping would throw on invalid UTF-8.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

QByteArray jsonCompactUtf8(const Json& value)
{
    return QByteArray::fromStdString(jsonCompactText(value));
}

QString jsonCompact(const Json& value)
{
    return QString::fromStdString(jsonCompactText(value));
}

QString jsonPretty(const Json& value)
{
    return QString::fromStdString(value.dump(2, ' ', false, Json::error_handler_t::replace));
}

QString jsonString(const Json& object, const char* key, const QString& fallback)
{
    auto v = jsonOptString(object, key);
    return v ? *v : fallback;
}

std::optional<QString> jsonOptString(const Json& object, const char* key)
{
    if (!object.is_object())
        return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

bool jsonBool(const Json& object, const char* key, bool fallback)
{
    if (!object.is_object())
        return fallback;
    auto it = object.find(key);
    // No coercion: the number 1 or the string "true" gives the fallback.
    return (it != object.end() && it->is_boolean()) ? it->get<bool>() : fallback;
}

std::optional<std::int64_t> jsonOptInt(const Json& object, const char* key)
{
    if (!object.is_object())
        return std::nullopt;
    auto it = object.find(key);
    // Judged by how the number was parsed: 3 is accepted, 3.0 is a float and gives nothing.
    if (it == object.end() || !it->is_number_integer())
        return std::nullopt;
    return it->get<std::int64_t>();
}

const Json* jsonMember(const Json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    // The pointer refers into the caller's object, so it lasts only while that object lives and
    // its members are not added to or removed. A member holding JSON null still gives a non-null
    // pointer.
    return it == object.end() ? nullptr : &*it;
}

} // namespace corvanta
