/*
 * Reads and writes text lists as JSON arrays, tolerating odd elements on reading but not broken
 * JSON.
 */
#include "data/db/converters/string_list_converter.h"

#include "core/json.h"
#include "core/text.h"
#include "data/db/database_exceptions.h"

namespace corvanta {

QStringList StringListConverter::fromSql(const QString& stored)
{
    // Checked before parsing, because the empty text is not JSON and would end in the exception
    // below.
    if (stored.isEmpty())
        return {};
    const auto parsed = tryParseJson(stored);
    if (!parsed)
        throw FormatException(
            QStringLiteral("Not a JSON text list: ") + cutToUnits(stored, 80), FormatException::Origin::stored);
    QStringList list;
    if (parsed->is_array()) {
        for (const auto& element : *parsed) {
            if (element.is_string())
                list.append(QString::fromStdString(element.get<std::string>()));
        }
    }
    return list;
}

QString StringListConverter::toSql(const QStringList& list)
{
    // Starting from an array makes an empty list store as [] rather than null.
    Json array = Json::array();
    for (const auto& s : list)
        array.push_back(s.toStdString());
    return jsonCompact(array);
}

} // namespace corvanta
