#pragma once

#include "data/db/app_database.h"
#include "data/sync/sync_conflict_resolver.h"

namespace corvanta {

// The read side of sync conflicts; recording and resolving them is the sync engine's.
class SyncConflictRepo {
public:
    explicit SyncConflictRepo(AppDatabase& db) : db_(&db) {}

    // Conflicts not yet resolved (resolved_at NULL), most recently detected first.
    LiveQuery<std::vector<SyncConflict>> watchOpenConflicts() const;
    // The same conflicts as their cards show them (see openSyncConflictCardFaces); follows the
    // rows too.
    LiveQuery<std::vector<SyncConflictCard>> watchOpenConflictCards() const;

private:
    AppDatabase* db_;
};

} // namespace corvanta
