#pragma once

#include "core/json.h"

#include <QString>

namespace corvanta {

// A map from text to any JSON value, stored as a JSON object.
class JsonMapConverter {
public:
    // Any JSON that is not an object gives an empty map. Text that is not JSON, the empty
    // text included, throws FormatException.
    static Json fromSql(const QString& stored);
    static QString toSql(const Json& map);
};

} // namespace corvanta
