#pragma once

#include "core/instant.h"
#include "core/json.h"
#include "data/db/tables/bundles_table.h"
#include "data/db/tables/drafts_table.h"
#include "data/db/tables/posts_table.h"
#include "data/db/tables/projects_table.h"
#include "data/db/tables/publish_logs_table.h"
#include "data/db/tables/scheduled_posts_table.h"
#include "data/db/tables/source_items_table.h"
#include "data/db/tables/style_profiles_table.h"
#include "data/db/tables/variants_table.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <variant>
#include <vector>

namespace corvanta {

class DbTx;
struct SyncRunState;

// One pulled page as the run hands it to the apply step: per synchronised table, the row
// objects of "upserts" (only elements that are objects) and the ids of "deletes" (only texts).
struct PulledPage {
    std::map<QString, std::vector<Json>> upserts;
    std::map<QString, QStringList> deletes;
};

// A local row of one of the nine synchronised tables.
using SyncRecord = std::variant<SourceItem, Project, Post, Bundle, Draft, Variant, PublishLog, StyleProfile, ScheduledPost>;

// The push payload of a local row, as the push sends it (with its omissions).
using SyncPayloadBuilder = std::function<Json(const SyncRecord& row, SyncRunState& state)>;

// What a run keeps between its steps.
struct SyncRunState {
    std::int64_t detectedConflicts = 0;
    // Posts whose cover data was left out of the push; marking clean skips them.
    QSet<QString> postsKeptDirty;
    // Builds the local side of a conflict, and tells which source item urls the push leaves
    // out. The run sets it; without it a conflict cannot be recorded (the page fails).
    SyncPayloadBuilder payloadOf;
};

// Writes one pulled page: the nine upsert steps in sync table order, then the deletes,
// recording conflicts on the way. Runs on the database worker inside the page's transaction
// (the caller opens it); throws to roll the page back.
void applyPulledPage(DbTx& tx, const PulledPage& page, SyncRunState& state, const Clock& clock);

} // namespace corvanta
