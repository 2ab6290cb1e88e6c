#pragma once

#include "core/instant.h"
#include "core/json.h"
#include "core/task.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace corvanta {

class AppDatabase;
class DbTx;
struct SyncConflict;
struct SyncRunState;
struct SourceItemsCompanion;
struct ProjectsCompanion;
struct PostsCompanion;
struct BundlesCompanion;
struct DraftsCompanion;
struct VariantsCompanion;
struct PublishLogsCompanion;
struct StyleProfilesCompanion;
struct ScheduledPostsCompanion;

// Settles recorded sync conflicts, one at a time. Neither call fails for an id that names no
// conflict; both pass a database failure on.
class SyncConflictResolver {
public:
    virtual ~SyncConflictResolver() = default;
    // Keeps the local version and closes the conflict as "local"; see writeConflictUsedLocal.
    virtual Task<void> resolveConflictUseLocal(QString conflictId) = 0;
    // Keeps the remote version and closes the conflict as "remote"; see writeConflictKeptRemote.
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

// The side of a conflict where the row was deleted: {"id": <row id>, "deleted": true}. The other
// side is the version changed on a device that had not seen the delete. Keeping the deleted side
// leaves the row deleted; keeping the other brings the row back as a local edit.
Json deletedRowPayload(const QString& rowId);
bool isDeletedRowPayload(const Json& payload);

// The newest open conflict that keeps this device's version of row `rowId` against a delete
// of it from another device: its id and that version. None when there is none.
std::optional<std::pair<QString, Json>> openVersionOverDelete(DbTx& tx, const QString& table, const QString& rowId);
// The version a conflict keeps, as the typed columns of its table; false when it cannot be read.
bool readConflictVersion(const Json& payload, const QString& table, Instant now, SourceItemsCompanion& out);
bool readConflictVersion(const Json& payload, const QString& table, Instant now, ProjectsCompanion& out);
bool readConflictVersion(const Json& payload, const QString& table, Instant now, PostsCompanion& out);
bool readConflictVersion(const Json& payload, const QString& table, Instant now, BundlesCompanion& out);
bool readConflictVersion(const Json& payload, const QString& table, Instant now, DraftsCompanion& out);
bool readConflictVersion(const Json& payload, const QString& table, Instant now, VariantsCompanion& out);
bool readConflictVersion(const Json& payload, const QString& table, Instant now, PublishLogsCompanion& out);
bool readConflictVersion(const Json& payload, const QString& table, Instant now, StyleProfilesCompanion& out);
bool readConflictVersion(const Json& payload, const QString& table, Instant now, ScheduledPostsCompanion& out);
// The version conflict `conflictId` keeps on this device's side becomes `localPayload`, detected now.
void keepConflictLocalVersion(DbTx& tx, const QString& conflictId, const Json& localPayload, Instant now);

// Which of a conflict's two versions the row took when the conflict was recorded: this
// device's (the local payload) or the other device's (the remote payload, or its delete).
enum class ConflictRowHolds { mine, theirs };

// Records (or re-opens) the conflict of one row inside the pulled page's transaction: both
// payloads, detected now, open; counts it in the run. An open conflict of the row with other
// payloads stays open under an id of its own (the row's id followed by "@" and a number), so
// the version it kept is still offered.
void recordSyncConflict(DbTx& tx, const QString& table, const QString& rowId, const Json& localPayload,
    const Json& remoteRow, SyncRunState& state, Instant now, ConflictRowHolds rowHolds);

// Records (or re-opens) the conflict of one row as recordSyncConflict does, counted in no run:
// a page that saved its user's edit over a newer value the row had taken from another device
// keeps that value here.
void writeSyncConflict(DbTx& tx, const QString& table, const QString& rowId, const Json& localPayload,
    const Json& remotePayload, Instant now, ConflictRowHolds rowHolds);

// The two resolutions as database jobs, resolved at `now`: keep-local in one transaction,
// keep-remote as one update.
Task<void> resolveSyncConflictUseLocal(AppDatabase& db, QString conflictId, Instant now);
Task<void> resolveSyncConflictKeepRemote(AppDatabase& db, QString conflictId, Instant now);

// The writes of the two resolutions, for a caller that already holds a transaction. The row
// holds one of the two versions (the newer, see syncConflictRowHoldsLocal) with whatever was
// written since. Keeping that version writes nothing. Keeping the other one puts it into the
// columns where the two versions differ, as a local edit (stamped, dirty); values the row took
// after the conflict was recorded that this replaces are kept as an open conflict of their own.
// Columns the versions agree on are never touched, a row deleted since is not brought back, and
// a conflict no longer open writes no row. Keeping an edit over a delete brings the row back
// whole with its links (see set_aside_rows.h). Either way the conflict is closed as "local" or
// "remote".
void writeConflictKeptRemote(DbTx& tx, const QString& conflictId, Instant now);
void writeConflictUsedLocal(DbTx& tx, const QString& conflictId, Instant now);

// True when the row took the local version of the conflict (a page's save, or a local edit
// newer than the pulled one), false when it took the remote one (a pull over an older edit).
bool syncConflictRowHoldsLocal(const SyncConflict& conflict);

// Closes the open conflicts whose rows no longer exist, with `resolution`: a conflict ends with
// its row's delete. A conflict of a version against a delete stays open: it is about that delete.
void closeSyncConflictsOfDeletedRows(DbTx& tx, Instant now, const QString& resolution);

// The open conflicts as their cards show them, newest first: the version the row holds is the
// row as it stands now, the other one as stored, both limited to the fields the two versions
// disagree on (whole when they disagree on none).
std::vector<SyncConflict> openSyncConflictCards(DbTx& tx);
// The tables the cards read.
QStringList syncConflictCardTables();

} // namespace corvanta
