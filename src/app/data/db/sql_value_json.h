#pragma once

#include "core/json.h"
#include "data/db/sql_value.h"

#include <optional>

namespace corvanta {

// A cell as JSON that keeps its SQLite kind (a blob as {"blob": base64}), for rows kept in a
// file or a local table and written back later.
Json sqlValueJson(const SqlValue& cell);
// The cell back from that form; none for JSON of no cell kind.
std::optional<SqlValue> sqlValueFromJson(const Json& json);

} // namespace corvanta
