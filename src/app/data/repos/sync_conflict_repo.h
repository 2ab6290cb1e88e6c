#pragma once

#include "data/db/app_database.h"

namespace corvanta {

// The read side of sync conflicts; recording and resolving them is the sync engine's.
class SyncConflictRepo {
public:
    explicit SyncConflictRepo(AppDatabase& db) : db_(&db) {}

    // Conflicts not yet resolved (resolved_at NULL), most recently detected first.
    LiveQuery<std::vector<SyncConflict>> watchOpenConflicts() const;
    // The same conflicts with the version their row holds read from the row as it stands now,
    // both versions limited to the fields in dispute; follows the rows too.
    LiveQuery<std::vector<SyncConflict>> watchOpenConflictCards() const;

private:
    AppDatabase* db_;
};

} // namespace corvanta
