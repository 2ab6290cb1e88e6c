#pragma once

#include "core/instant.h"
#include "core/json.h"
#include "core/task.h"
#include "data/db/tables/sync_conflicts_table.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvanta {

class AppDatabase;
class DbTx;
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
    // A press on the card `shown` as a list showed it (record limited to its disputed keys),
    // wherever it is now; a bulk action is this press on each card it counted: see
    // writeShownConflictChosen.
    virtual Task<void> resolveShownConflict(SyncConflict shown, bool keepLocal)
    {
        if (keepLocal)
            co_await resolveConflictUseLocal(std::move(shown.id));
        else
            co_await resolveConflictKeepRemote(std::move(shown.id));
    }
};

// The resolutions over the database itself, each one database job.
class DatabaseSyncConflictResolver final : public SyncConflictResolver {
public:
    DatabaseSyncConflictResolver(AppDatabase& db, std::shared_ptr<const Clock> clock);
    Task<void> resolveConflictUseLocal(QString conflictId) override;
    Task<void> resolveConflictKeepRemote(QString conflictId) override;
    Task<void> resolveShownConflict(SyncConflict shown, bool keepLocal) override;

private:
    AppDatabase* db_;
    std::shared_ptr<const Clock> clock_;
};

// Before a run: the local tables of where each card came from and of the newer texts after it
// are made, and one of any other form is rebuilt empty with a console line.
void checkSyncConflictTables(DbTx& tx);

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

// How a conflict came about, for the words on its card: a pull met an edit of this device, a
// page saved its user's edit over another device's newer value, or an edit kept at the last
// quit came back to a row that had moved on.
enum class ConflictOrigin { pulled, pageSave, keptEdit };

// A conflict's two sides, for both directions of every record: the local payload is always this
// device's version (the push payload, or deletedRowPayload for a delete made here), the remote
// payload always the other version (a pulled row object, or deletedRowPayload for a delete made
// elsewhere). Which side the row took, and how the conflict came about, are kept beside the
// record in a local table of the database file that never travels.

// Records (or re-opens) the conflict of one row inside the pulled page's transaction: both
// payloads, detected now, open; counts it in the run. An open conflict of the row with other
// payloads stays open under an id of its own (the row's id followed by "@" and a number), so
// the version it kept is still offered. `disputed` names the columns both devices changed to
// different meanings; the card is about those alone (a column only one side changed differs
// between the two versions as well). Without it, the card is about every column the two
// versions differ in. Two versions that mean the same in every column in dispute make no conflict.
void recordSyncConflict(DbTx& tx, const QString& table, const QString& rowId, const Json& localPayload,
    const Json& remoteRow, SyncRunState& state, Instant now, ConflictRowHolds rowHolds,
    const std::vector<std::string>& disputed = {});

// Records (or re-opens) the conflict of one row as recordSyncConflict does, counted in no run:
// a page that saved its user's edit over a newer value the row had taken from another device
// keeps that value here.
void writeSyncConflict(DbTx& tx, const QString& table, const QString& rowId, const Json& localPayload,
    const Json& remotePayload, Instant now, ConflictRowHolds rowHolds,
    ConflictOrigin origin = ConflictOrigin::pageSave);

// A save of this device changed row `rowId` of `table` from `before` to `after` (push
// payloads). The open conflicts of the row that dispute a column the save changed take the new
// value as this device's side: the card shows, and "Keep mine" keeps, the newest words typed
// here. A conflict whose two sides then mean the same is closed as "local". Only words typed
// over this device's side (`editedOver`: the row as the page had it) carry that side on.
void followSavedEdit(DbTx& tx, const QString& table, const QString& rowId, const Json& before, const Json& after,
    const Json& editedOver, Instant now);

// A pull changed row `rowId` of `table` from `before` to `after` (push payloads) with another
// device's version: the open cards of the row that dispute a column it changed note that the
// row took a newer text of the other side there.
void followPulledVersion(DbTx& tx, const QString& table, const QString& rowId, const Json& before, const Json& after);

// Whether `a` was recorded before `b`. Dates are whole seconds: within one, a card kept aside
// ("<id>@<n>", numbered in the order they were kept) is older than its row's current card.
bool syncConflictRecordedBefore(const SyncConflict& a, const SyncConflict& b);

// Whether row `rowId` of `table` has an open conflict.
bool rowHasOpenSyncConflicts(DbTx& tx, const QString& table, const QString& rowId);

// The two resolutions as database jobs, resolved at `now`: keep-local in one transaction,
// keep-remote as one update.
Task<void> resolveSyncConflictUseLocal(AppDatabase& db, QString conflictId, Instant now);
Task<void> resolveSyncConflictKeepRemote(AppDatabase& db, QString conflictId, Instant now);
Task<void> resolveShownSyncConflict(AppDatabase& db, SyncConflict shown, bool keepLocal, Instant now);

// The writes of the two resolutions, for a caller that already holds a transaction; one press,
// whether of one card or of each card a bulk action counted. A resolution writes the newest text
// of the chosen side into the disputed columns (those where the two sides differ in meaning) that
// do not hold it already, as a local edit (stamped, dirty), whatever the stamps; every other
// column keeps whatever was written to it since. The newest text is the card's side, except
// where a newer text of that side came after the card (words written here over the other
// version, the other device's newer text taken by a pull, or that side pressed on a newer card of
// the row): a side's older words never go over its newer ones. It makes no new conflict of the
// two versions, so pressing buttons ends; the other side's words the row took after the card that
// it writes over and that no card holds are offered on a card of their own, against what it
// wrote. A row deleted since is not brought back, and a conflict no longer open writes no row.
// Keeping an edit over a delete brings the row back whole with its links (see set_aside_rows.h).
// The conflict is always closed, as "local" or "remote": the side's older words it showed and the
// other side's words it showed are let go, by the user's choice.
void writeConflictKeptRemote(DbTx& tx, const QString& conflictId, Instant now);
void writeConflictUsedLocal(DbTx& tx, const QString& conflictId, Instant now);
// The same for the card `shown`, as a list showed it before a wait (a dialog): a newer card of
// its row recorded meanwhile takes the row's conflict id and puts the shown one aside under an
// id of its own, where it is found by what it showed. The newer card stays open, and so does a
// shown card no longer open or no longer found; a card shown as no more than its id is pressed
// by that id.
void writeShownConflictChosen(DbTx& tx, const SyncConflict& shown, bool keepLocal, Instant now);

// Closes the open conflicts whose rows no longer exist, with `resolution`: a conflict ends with
// its row's delete. A conflict of a version against a delete stays open: it is about that delete.
void closeSyncConflictsOfDeletedRows(DbTx& tx, Instant now, const QString& resolution);

// The payload keys on which two versions of a row differ in meaning (bookkeeping keys and keys
// one side leaves out aside): what a conflict between them is about.
std::vector<std::string> syncConflictDisputedKeys(const Json& mine, const Json& theirs);

// One open conflict as its card shows it.
struct SyncConflictCard {
    // The record, both sides limited to the disputed keys (whole when a side is a delete, or
    // when they dispute none).
    SyncConflict conflict;
    std::vector<std::string> disputedKeys;
    // Which side the row took when the conflict was recorded, and how it came about; none for
    // a record this program did not note that for.
    std::optional<ConflictRowHolds> rowHeld;
    std::optional<ConflictOrigin> origin;
    // The row as it stands now in the disputed keys; none when the row is gone.
    std::optional<Json> rowNow;
    // The side the row holds now in every disputed key; none when it holds neither (or is gone).
    std::optional<ConflictRowHolds> rowHoldsNow;

    bool operator==(const SyncConflictCard&) const = default;
};

// The open conflicts as their cards show them, newest first.
std::vector<SyncConflictCard> openSyncConflictCardFaces(DbTx& tx);
// The same, as their records: both sides limited to the disputed keys.
std::vector<SyncConflict> openSyncConflictCards(DbTx& tx);
// The tables the cards read.
QStringList syncConflictCardTables();

} // namespace corvanta
