/*
 * Turns cells into JSON and back, using JSON's own null, integer, float and string for the
 * matching kinds and an object for blobs.
 */
#include "data/db/sql_value_json.h"

#include <string>

namespace corvanta {

Json sqlValueJson(const SqlValue& cell)
{
    switch (cell.type()) {
    case SqlValue::Type::Null:
        return Json();
    case SqlValue::Type::Integer:
        return Json(cell.toInt());
    case SqlValue::Type::Real:
        return Json(cell.toDouble());
    case SqlValue::Type::Text:
        return Json(cell.toText().toStdString());
    case SqlValue::Type::Blob:
        // Base64, because a JSON string must be valid UTF-8 and a blob's bytes need not be.
        return Json{{"blob", cell.toBlob().toBase64().toStdString()}};
    }
    return Json();
}

std::optional<SqlValue> sqlValueFromJson(const Json& json)
{
    if (json.is_null())
        return SqlValue();
    // Must come before is_number(), which also accepts integers: otherwise 7 would come back as
    // the real 7.0.
    if (json.is_number_integer())
        return SqlValue(json.get<std::int64_t>());
    if (json.is_number())
        return SqlValue(json.get<double>());
    if (json.is_string())
        return SqlValue(QString::fromStdString(json.get<std::string>()));
    if (json.is_object() && json.contains("blob") && json["blob"].is_string())
        return SqlValue(QByteArray::fromBase64(QByteArray::fromStdString(json["blob"].get<std::string>())));
    // Booleans, arrays and other objects end here; a JSON null does not, as it is a valid NULL
    // cell.
    return std::nullopt;
}

} // namespace corvanta
