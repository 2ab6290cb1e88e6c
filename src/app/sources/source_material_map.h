#pragma once

#include "core/json.h"
#include "data/db/app_database.h"

namespace corvanta {

// The JSON object "id", "type", "title", "url", "note", "tags" of a source item that writing
// requests carry; absent texts are null.
Json sourceMaterialMap(const SourceItem& item);

} // namespace corvanta
