#pragma once

#include "core/held_edits.h"
#include "core/json.h"
#include "core/one_shot_timer.h"
#include "core/registry.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QLockFile;

namespace corvanta {

// Edits the quit could not write are kept in small files beside the database, private as the
// database is: one file per running instance (locked while it runs, so a second instance never
// replaces or takes what the first keeps), naming the account they were typed in. When nothing
// can be written beside the database (a full disk, a read-only folder) the file goes to the
// application's own data folder instead. A later start takes the files of both folders that no
// running instance holds and writes their edits once that account is signed in (at once for a
// file that names none), a slice at a time, the first before any page loads.
// The files are read back as untrusted input: see readKeptFile.

// Bounds of a kept-edits file read at start, and of the work one turn of the interface thread
// does with what it holds.
struct KeptEditsLimits {
    qint64 maxBytes = 4 * 1024 * 1024;
    int maxDepth = 16;
    // Kept edits checked, held and written (as one job of the database) in one turn.
    int entriesPerSlice = 200;
};
extern const Provider<KeptEditsLimits> keptEditsLimitsProvider;

// Why something could not be written, as the user is told.
enum class WriteTrouble { none, busy, readOnly, full, other };
// The cause of a failed write of the database.
WriteTrouble databaseTrouble(std::exception_ptr error);
// Why files cannot be written in `folder` (other when nothing stands in the way now).
WriteTrouble folderTrouble(const QString& folder);

// What a kept-edits file holds, read as untrusted input: only a regular file (never opened when
// it is a pipe or a device, so a start never blocks on it), within the bounds of size and
// nesting, JSON of the form this program writes. An entry that names no table and row is
// dropped here; the others are checked column by column as they are taken.
struct KeptFileContent {
    enum class State { absent, readable, unreadable };
    State state = State::absent;
    // Why it is unreadable, for the log.
    QString reason;
    std::optional<QString> account;
    std::vector<Json> forms;
    int dropped = 0;
};
KeptFileContent readKeptFile(const QString& path, const KeptEditsLimits& limits);

// Why a kept entry is not written: it names a column no page holds (the row's id, the sync
// columns), or a value no page stores there (of another kind, out of range, not one of the
// column's values). Empty when it may be written. Ids that must name a row of another table
// are checked when it is written.
QString keptEntryRefusal(const Json& form);

class KeptEditsWriter;

// The kept-edits file of this instance, and the files of earlier runs it took over.
class KeptEditsFile {
public:
    // `folder`: beside the database; `spareFolder`: the user's private folder tried when that
    // one refuses the file (none when empty).
    KeptEditsFile(QString folder, QString spareFolder, KeptEditsLimits limits);
    ~KeptEditsFile();
    KeptEditsFile(const KeptEditsFile&) = delete;
    KeptEditsFile& operator=(const KeptEditsFile&) = delete;

    // This instance's file beside the database; empty when there is no folder for it.
    const QString& path() const { return path_; }
    // Its place in the spare folder.
    const QString& sparePath() const { return sparePath_; }

    // The account the edits held in this run were typed in (the one signed in last).
    void setAccount(std::optional<QString> account) { account_ = std::move(account); }
    const std::optional<QString>& account() const { return account_; }

    // Keeps `forms` in this instance's file in place of what it kept before (none: the file
    // goes), at once and whole (a kill mid-write leaves the last whole file): beside the
    // database, else in the spare folder. Then lets go of the files taken over from earlier
    // runs: their edits are held by this run now. Nothing is written when that is what the
    // file holds already. False when it could be written nowhere (see keepTrouble()).
    bool keep(const std::vector<Json>& forms);
    // Why the last keep failed.
    WriteTrouble keepTrouble() const { return keepTrouble_; }

    struct Taken {
        QString path;
        std::optional<QString> account;
        std::vector<Json> forms;
    };
    // Takes over the kept-edits files of both folders that no running instance holds and whose
    // account `wanted` accepts; the others stay for a later start. A file whose lock names
    // another machine is taken once that machine's instance has not renewed it for a long
    // while (it is gone), and said in the log until then. An unreadable file is set aside
    // once (renamed in its folder) and logged.
    std::vector<Taken> takeOver(const std::function<bool(const std::optional<QString>&)>& wanted);
    // A file was passed over for its account: whether one is waiting for its account.
    bool waitsForAccount() const { return waitsForAccount_; }

    // Timers of the writer's slices and retries (tests drive them).
    void setTimers(OneShotTimerFactory timers) { timers_ = std::move(timers); }
    const OneShotTimerFactory& timers() const { return timers_; }

    // Writes the edits taken over, a slice at a time.
    std::shared_ptr<KeptEditsWriter> writer;
    // What the writer has not handed to the run's holder: kept with what the holder keeps.
    std::vector<Json> notHeldYet() const;
    // While a file waits for its account: the run's sign-in is watched.
    Subscription accountWatch;
    // The run's sign-in, for the account of what this run keeps.
    Subscription accountFollow;
    // The last keep while the quit waits could not write the file (told once, not at every try).
    bool keepFailing = false;

    // A lock of another machine's instance not renewed for this long is taken over.
    static constexpr qint64 kForeignLockStaleSecs = 3600;
    // How often a running instance renews its locks.
    static constexpr int kLockRenewMs = 10 * 60 * 1000;

private:
    bool lock(const QString& path);
    void unlock(const QString& path);
    bool storeIn(const QString& path, const std::vector<Json>& forms);
    void renewLocks();

    QString folder_;
    QString spareFolder_;
    QString path_;
    QString sparePath_;
    KeptEditsLimits limits_;
    OneShotTimerFactory timers_;
    std::unique_ptr<OneShotTimer> renew_;
    std::optional<QString> account_;
    std::map<QString, std::unique_ptr<QLockFile>> locks_;
    // Locks of other machines already named in the log.
    std::set<QString> toldHeldElsewhere_;
    // Taken over, and still on disk.
    std::set<QString> taken_;
    // What this instance's file holds, as keep() wrote it.
    std::optional<std::vector<Json>> kept_;
    std::optional<QString> keptAccount_;
    WriteTrouble keepTrouble_ = WriteTrouble::none;
    bool waitsForAccount_ = false;
};

// The run's kept-edits file.
extern const Provider<std::shared_ptr<KeptEditsFile>> keptEditsFileProvider;

// This instance's file beside the database file of the run.
QString keptEditsPath(ProviderContainer& ref);

// Replaces the file with `forms` at once (no half-written file), readable by the user only;
// removes it when there are none. False when it could not be written.
bool storeKeptEdits(const QString& path, const std::vector<Json>& forms, const std::optional<QString>& account = {});

struct KeptAtQuit {
    int kept = 0;
    // Fields whose values could not be kept.
    QStringList lost;
    // Why the file could not be written.
    WriteTrouble trouble = WriteTrouble::none;
};
// What the run's holder still could not write, kept in this instance's file (the quit's last
// step before the database closes; again after it): tries stop. The file goes when nothing is
// left.
KeptAtQuit keepUnwrittenEdits(ProviderContainer& ref);
// The same while the quit waits: what is held now goes to disk, and the tries go on. False
// when it could be written nowhere.
bool keepHeldEdits(ProviderContainer& ref);

// Follows the run's sign-in: the account that edits kept from now on were typed in.
void followKeptEditsAccount(ProviderContainer& ref);

// Start-up: the edits kept at earlier quits are written through the save rule of their table,
// a slice at a time (the first issued before any page reads; a file naming an account once
// that account is signed in), each held by the run's holder until it is stored or kept in Sync
// conflicts; this instance's file then keeps only what is still unwritten.
void writeKeptEditsAtStart(ProviderContainer& ref);

} // namespace corvanta
