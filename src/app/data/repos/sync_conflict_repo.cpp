/*
 * Offers the open sync conflicts as two live queries, one of the stored rows, newest detection
 * first, and one of the cards built from them, and writes nothing.
 */
#include "data/repos/sync_conflict_repo.h"

#include "data/sync/sync_conflict_resolver.h"

namespace corvanta {

LiveQuery<std::vector<SyncConflict>> SyncConflictRepo::watchOpenConflicts() const
{
    return db_->watch<SyncConflict>(
        Query(Where::isNull(QStringLiteral("resolved_at"))).orderBy(QStringLiteral("detected_at"), Order::Desc));
}

LiveQuery<std::vector<SyncConflictCard>> SyncConflictRepo::watchOpenConflictCards() const
{
    return db_->watchQuery<std::vector<SyncConflictCard>>(syncConflictCardTables(), openSyncConflictCardFaces);
}

} // namespace corvanta
