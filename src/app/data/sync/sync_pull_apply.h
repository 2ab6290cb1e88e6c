#pragma once

#include "core/instant.h"
#include "core/json.h"
#include "data/sync/pulled_page.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace corvanta {

class DbTx;
class HeldRows;

// What a run keeps between its steps.
struct SyncRunState {
    std::int64_t detectedConflicts = 0;
    // Posts whose cover data was left out of the push; marking clean skips them.
    QSet<QString> postsKeptDirty;
};

// Writes one pulled page: the nine upsert steps in sync table order, then the deletes,
// recording conflicts on the way. Runs on the database worker inside the page's transaction
// (the caller opens it); throws to roll the page back. `held` names the rows with a value
// typed on this device that no save has stored yet.
void applyPulledPage(
    DbTx& tx, const PulledPage& page, SyncRunState& state, const Clock& clock, const HeldRows* held = nullptr);

} // namespace corvanta
