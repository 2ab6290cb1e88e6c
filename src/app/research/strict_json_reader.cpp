/*
 * Reads typed values out of one JSON object on behalf of the record parsers. The getters go
 * through present(), which folds absent and null together, then return a default or check the JSON
 * kind. A wrong kind ends in fail(), whose exception names the key; time() instead answers
 * nothing. List getters are strict about the container but skip elements of another kind. The
 * getters are const and keep no state between calls, so their order does not matter.
 */
#include "research/strict_json_reader.h"

#include "core/iso_date_time.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvanta {

// The object is held by value, so a temporary may be passed. Pointers from present() lead into
// this member and must not outlive the reader.
StrictJsonReader::StrictJsonReader(const Json& object) : object_(object.is_object() ? object : Json::object())
{}

const Json* StrictJsonReader::present(const char* key) const
{
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null())
        return nullptr;
    return &*it;
}

void StrictJsonReader::fail(const char* key, const char* expected, const Json& value)
{
    // A number under "title" gives: "title" holds number, expected text. The three-argument arg()
    // fills the places in one pass, so a percent sign inside the key is not expanded again.
    throw JsonTypeError(
        QStringLiteral("\"%1\" holds %2, expected %3")
            .arg(QString::fromUtf8(key), QString::fromUtf8(value.type_name()), QString::fromUtf8(expected)));
}

QString StrictJsonReader::text(const char* key) const
{
    return textOr(key, QString());
}

QString StrictJsonReader::textOr(const char* key, const QString& fallback) const
{
    const Json* value = present(key);
    if (!value)
        return fallback.trimmed();
    if (!value->is_string())
        fail(key, "text", *value);
    return fromStd(value->get<std::string>()).trimmed();
}

QString StrictJsonReader::key(const char* key, const QString& fallback) const
{
    return textOr(key, fallback).toLower();
}

std::optional<QString> StrictJsonReader::optionalText(const char* key) const
{
    // Present but blank text still gives a value, an empty string, so callers that want something
    // to show must also test for emptiness.
    if (!present(key))
        return std::nullopt;
    return text(key);
}

int StrictJsonReader::integer(const char* key, int fallback) const
{
    const Json* value = present(key);
    if (!value)
        return fallback;
    if (!value->is_number())
        fail(key, "a number", *value);
    // Held within int so an oversized number cannot wrap into a small one.
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    // Unsigned values are compared as unsigned first, since one above the int64 range would turn
    // negative if read as signed. 3000000000 becomes 2147483647.
    if (value->is_number_unsigned()) {
        const auto whole = value->get<std::uint64_t>();
        return whole > std::uint64_t(kMax) ? kMax : int(whole);
    }
    if (value->is_number_integer())
        return int(std::clamp<std::int64_t>(value->get<std::int64_t>(), kMin, kMax));
    // Clamping comes before the cast because converting an out-of-range double to int is
    // undefined. 7.9 gives 7, -7.9 gives -7 and 1e12 gives 2147483647.
    const double truncated = std::trunc(value->get<double>());
    return int(std::clamp(truncated, double(kMin), double(kMax)));
}

double StrictJsonReader::real(const char* key, double fallback) const
{
    const Json* value = present(key);
    if (!value)
        return fallback;
    if (!value->is_number())
        fail(key, "a number", *value);
    return value->get<double>();
}

std::optional<Instant> StrictJsonReader::time(const char* key) const
{
    const Json* value = present(key);
    if (!value || !value->is_string())
        return std::nullopt;
    const QString text = fromStd(value->get<std::string>()).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return parseIsoInstant(text);
}

QStringList StrictJsonReader::textList(const char* key, bool lower) const
{
    QStringList out;
    const Json* value = present(key);
    if (!value)
        return out;
    if (!value->is_array())
        fail(key, "a list", *value);
    for (const Json& item : *value) {
        if (!item.is_string())
            continue;
        QString piece = fromStd(item.get<std::string>()).trimmed();
        if (lower)
            piece = piece.toLower();
        // Tested after trimming, so a blank element is dropped too: [" RSS ", 5, " "] read with
        // lower gives just "rss". Order and duplicates are kept.
        if (!piece.isEmpty())
            out << piece;
    }
    return out;
}

Json StrictJsonReader::nested(const char* key) const
{
    // A missing object reads as an empty one, so the nested record is built from its own defaults;
    // a value of another kind still throws.
    return optionalObject(key).value_or(Json::object());
}

std::optional<Json> StrictJsonReader::optionalObject(const char* key) const
{
    const Json* value = present(key);
    if (!value)
        return std::nullopt;
    if (!value->is_object())
        fail(key, "an object", *value);
    return *value;
}

std::vector<Json> StrictJsonReader::objects(const char* key) const
{
    std::vector<Json> out;
    const Json* value = present(key);
    if (!value)
        return out;
    if (!value->is_array())
        fail(key, "a list", *value);
    for (const Json& item : *value)
        if (item.is_object())
            out.push_back(item);
    return out;
}

} // namespace corvanta
