#pragma once

#include "data/db/app_database.h"

namespace corvanta {

// The read side of sync conflicts; recording and resolving them is the sync engine's.
class SyncConflictRepo {
public:
    explicit SyncConflictRepo(AppDatabase& db) : db_(&db) {}

    // Conflicts not yet resolved (resolved_at NULL), most recently detected first.
    LiveQuery<std::vector<SyncConflict>> watchOpenConflicts() const;

private:
    AppDatabase* db_;
};

} // namespace corvanta
