#pragma once

#include "core/instant.h"
#include "core/json.h"
#include "core/task.h"

#include <QString>
#include <memory>

namespace corvanta {

class AppDatabase;
class DbTx;
struct SyncRunState;

// Settles recorded sync conflicts, one at a time. Neither call fails for an id that names no
// conflict; both pass a database failure on.
class SyncConflictResolver {
public:
    virtual ~SyncConflictResolver() = default;
    // Writes the stored local version back as a fresh local edit ("dirty", stamped now) and
    // closes the conflict as "local", in one transaction.
    virtual Task<void> resolveConflictUseLocal(QString conflictId) = 0;
    // Closes the conflict as "remote"; the pulled version is already in place.
    virtual Task<void> resolveConflictKeepRemote(QString conflictId) = 0;
};

// The resolutions over the database itself, each one database job.
class DatabaseSyncConflictResolver final : public SyncConflictResolver {
public:
    DatabaseSyncConflictResolver(AppDatabase& db, std::shared_ptr<const Clock> clock);
    Task<void> resolveConflictUseLocal(QString conflictId) override;
    Task<void> resolveConflictKeepRemote(QString conflictId) override;

private:
    AppDatabase* db_;
    std::shared_ptr<const Clock> clock_;
};

// Records (or re-opens) the conflict of one row inside the pulled page's transaction: both
// payloads, detected now, open; counts it in the run.
void recordSyncConflict(DbTx& tx, const QString& table, const QString& rowId, const Json& localPayload,
    const Json& remoteRow, SyncRunState& state, Instant now);

// Records (or re-opens) the conflict of one row, counted in no run: a page that saved its
// user's edit over a newer value the row had taken from another device keeps that value here.
void writeSyncConflict(DbTx& tx, const QString& table, const QString& rowId, const Json& localPayload,
    const Json& remotePayload, Instant now);

// The two resolutions as database jobs, resolved at `now`: keep-local in one transaction,
// keep-remote as one update.
Task<void> resolveSyncConflictUseLocal(AppDatabase& db, QString conflictId, Instant now);
Task<void> resolveSyncConflictKeepRemote(AppDatabase& db, QString conflictId, Instant now);

// The writes of the two resolutions, for a caller that already holds a transaction.
void writeConflictKeptRemote(DbTx& tx, const QString& conflictId, Instant now);
void writeConflictUsedLocal(DbTx& tx, const QString& conflictId, Instant now);

} // namespace corvanta
