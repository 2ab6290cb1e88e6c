/*
 * Converts between stored JSON text and a Json object, with an empty object in place of any other
 * JSON value in both directions.
 */
#include "data/db/converters/json_map_converter.h"

#include "core/text.h"
#include "data/db/database_exceptions.h"

namespace corvanta {

Json JsonMapConverter::fromSql(const QString& stored)
{
    const auto parsed = tryParseJson(stored);
    if (!parsed)
        throw FormatException(
            QStringLiteral("Not a JSON map: ") + cutToUnits(stored, 80), FormatException::Origin::stored);
    return parsed->is_object() ? *parsed : Json::object();
}

QString JsonMapConverter::toSql(const Json& map)
{
    // A null value, too, is stored as {}.
    return jsonCompact(map.is_object() ? map : Json::object());
}

} // namespace corvanta
