#include "data/repos/sync_conflict_repo.h"

namespace corvanta {

LiveQuery<std::vector<SyncConflict>> SyncConflictRepo::watchOpenConflicts() const
{
    return db_->watch<SyncConflict>(
        Query(Where::isNull(QStringLiteral("resolved_at"))).orderBy(QStringLiteral("detected_at"), Order::Desc));
}

} // namespace corvanta
