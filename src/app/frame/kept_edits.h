#pragma once

#include "core/held_edits.h"
#include "core/json.h"
#include "core/one_shot_timer.h"
#include "core/registry.h"

#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <atomic>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvanta {

// Edits the quit could not write are kept in small files beside the database, private as the
// database is: one file per running instance (locked while it runs, so a second instance never
// replaces or takes what the first keeps), naming the account they were typed in. When nothing
// can be written beside the database (a full disk, a read-only folder) the file goes to the
// application's own data folder instead. A later start takes the files of both folders that no
// running instance holds and writes their edits once that account is signed in (at once for a
// file that names none), a slice at a time, the first before any page loads.
// The files are read back as untrusted input: see readKeptFile.

// The size a kept-edits file may have: the quit writes none larger, and a start reads one up to
// it (a large draft typed on during a hold is kept with the text it was typed over).
inline constexpr qint64 kKeptEditsMaxBytes = 64 * 1024 * 1024;

struct KeptFileContent;

// Bounds of a kept-edits file (the same for the quit that writes it and the start that reads
// it), and of the work one turn of the interface thread does with what it holds.
struct KeptEditsLimits {
    qint64 maxBytes = kKeptEditsMaxBytes;
    int maxDepth = 16;
    // Kept edits checked, held and written (as one job of the database) in one turn.
    int entriesPerSlice = 200;
    // The user whose files are read (none: the one the process acts as); a kept file or lock
    // of another owner is set aside unread.
    std::optional<unsigned> owner;
    // Reads one file on a thread of the pool (none: readKeptFile).
    std::function<KeptFileContent(const QString& path, const KeptEditsLimits& limits)> read;
    // Set when the run quits: a read stops where it stands (see KeptFileContent::State::stopped).
    std::shared_ptr<const std::atomic<bool>> stop;

    bool stopped() const { return stop && stop->load(std::memory_order_relaxed); }
};
extern const Provider<KeptEditsLimits> keptEditsLimitsProvider;

// Why something could not be written, as the user is told (tooLarge: more than a kept file
// may hold; openToOthers: no folder for it is the user's alone; anotherUsersFolder: the folders
// for it, or the way to them, belong to another user).
enum class WriteTrouble { none, busy, readOnly, full, other, tooLarge, openToOthers, anotherUsersFolder };
// Why a keep could use neither of its folders, each by its own cause (none: not tried).
struct FolderTroubles {
    // The folder of the database.
    WriteTrouble beside = WriteTrouble::none;
    WriteTrouble spare = WriteTrouble::none;
};
// The cause of a failed write of the database.
WriteTrouble databaseTrouble(std::exception_ptr error);
// Why files cannot be written in `folder` (other when nothing stands in the way now).
WriteTrouble folderTrouble(const QString& folder);

// What a kept-edits file holds, read as untrusted input: only a regular file of the user's own
// (never opened when it is a pipe or a device, so a start never blocks on it), within the
// bounds of size and nesting, JSON of the form this program writes. An entry that names no
// table and row is dropped here; the others are checked column by column as they are taken.
struct KeptFileContent {
    // stopped: the run quit while it was read; it stays as it is for the next start.
    enum class State { absent, readable, unreadable, stopped };
    State state = State::absent;
    // Why it is unreadable, for the log.
    QString reason;
    std::optional<QString> account;
    std::vector<Json> forms;
    int dropped = 0;
    // Why each form may not be written (keptEntryRefusal), when checked already.
    std::vector<QString> refusals;
};
KeptFileContent readKeptFile(const QString& path, const KeptEditsLimits& limits);

// Why a kept entry is not written: it names a column no page holds (the row's id, the sync
// columns), a value of another kind than its column's, or, in a column it changes, a value no
// page stores there (out of range, not one of the column's values); what the row held already
// is taken as it is. Empty when it may be written. Ids that must name a row of another table
// are checked when it is written.
QString keptEntryRefusal(const Json& form);

class KeptEditsWriter;

// Which accounts' kept files a reading takes (none: the file names no account).
using WantedAccount = std::function<bool(const std::optional<QString>&)>;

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
    // database, else in the spare folder (made when it is missing). The file stays within the
    // limits' size: forms beyond it are left out (see notKept()). Then lets go of the files
    // taken over from earlier runs: their edits are held by this run now. Nothing is written
    // when that is what the file holds already. False when it could be written nowhere (see
    // keepTrouble()).
    bool keep(const std::vector<Json>& forms);
    // Keeps `forms`, typed in `account`, in a file of their own that waits for that account to
    // sign in, as a file of an earlier run does (their account left before they were written).
    // False when it could be written nowhere.
    bool keepFor(const QString& account, const std::vector<Json>& forms);
    // Why the last keep failed, or left forms out (tooLarge).
    WriteTrouble keepTrouble() const { return keepTrouble_; }
    // The cause met in each folder when the last keep could be written in none.
    const FolderTroubles& folderTroubles() const { return folderTroubles_; }
    // The forms the last keep left out: the file would have been larger than a start reads.
    const std::vector<Json>& notKept() const { return notKept_; }
    // The folders the last keep passed over as open to others, and why.
    const QStringList& untrusted() const { return untrusted_; }
    // The file the last keep wrote (empty when it wrote none).
    const QString& writtenPath() const { return writtenPath_; }

    struct Taken {
        QString path;
        std::optional<QString> account;
        std::vector<Json> forms;
        std::vector<QString> refusals;
    };
    // Takes over the kept-edits files of both folders that no running instance holds and whose
    // account `wanted` accepts; the others stay for a later start. A file whose lock names
    // another machine is taken once that machine's instance has not renewed it for a long
    // while (it is gone), and said in the log until then. An unreadable file is set aside
    // once (renamed in its folder) and logged.
    std::vector<Taken> takeOver(const WantedAccount& wanted);
    // The same in two steps, so that the files can be read elsewhere than on the interface
    // thread: the files to read, locked for this run (not those `wanted` was seen to refuse
    // before, unchanged since) ...
    std::vector<QString> claim(const WantedAccount& wanted = {});
    // ... and, once read, the ones `wanted` accepts (the others are let go again).
    struct Read {
        QString path;
        KeptFileContent content;
    };
    std::vector<Taken> accept(std::vector<Read> read, const WantedAccount& wanted);
    const KeptEditsLimits& limits() const { return limits_; }
    // The run quits: the files being read are let go unread, for the next start.
    void stopReading() { stop_->store(true); }
    // Files are being read for this run.
    bool reading = false;
    // The account whose files are being read (after its sign-in).
    std::optional<QString> readingAccount;
    // A file was passed over for its account: whether one is waiting for its account.
    bool waitsForAccount() const { return !passedOver_.empty(); }
    // The accounts whose files wait for them.
    std::set<QString> waitingAccounts() const;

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
    // The start's pages wait for the words of files naming no account.
    Subscription startWait;
    // The last keep while the quit waits could not write the file (told once, not at every try).
    bool keepFailing = false;
    // What the quit last logged it kept: the quit keeps again after the database closes, and
    // says so again only when that changed what is kept.
    std::optional<Json> quitLogged;

    // A lock of another machine's instance not renewed for this long is taken over.
    static constexpr qint64 kForeignLockStaleSecs = 3600;
    // How often a running instance renews its locks.
    static constexpr int kLockRenewMs = 10 * 60 * 1000;

private:
    bool lock(const QString& path);
    void unlock(const QString& path);
    // Why not when it could not be written.
    WriteTrouble storeIn(const QString& path, const std::string& text);
    void renewLocks();

    QString folder_;
    QString spareFolder_;
    QString path_;
    QString sparePath_;
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    KeptEditsLimits limits_;
    OneShotTimerFactory timers_;
    std::unique_ptr<OneShotTimer> renew_;
    std::optional<QString> account_;
    // The open locks (held while open), by the file they lock.
    std::map<QString, int> locks_;
    // Locks of other machines already named in the log.
    std::set<QString> toldHeldElsewhere_;
    // Folders open to others whose kept files were left unread, named in the log.
    std::set<QString> toldExposed_;
    // Taken over, and still on disk.
    std::set<QString> taken_;
    // Claimed and being read.
    std::set<QString> claimed_;
    // What this instance's file holds, as keep() wrote it.
    std::optional<std::vector<Json>> kept_;
    std::optional<QString> keptAccount_;
    WriteTrouble keepTrouble_ = WriteTrouble::none;
    FolderTroubles folderTroubles_;
    std::vector<Json> notKept_;
    QString writtenPath_;
    // What the last keep that wrote a file left out, and where it wrote.
    std::vector<Json> keptLeft_;
    QString keptPath_;
    // Files passed over for their account (no running instance holds them), as they were then.
    struct PassedOver {
        std::optional<QString> account;
        dev_t device = 0;
        ino_t inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
    };
    std::map<QString, PassedOver> passedOver_;
    QStringList untrusted_;
};

// The run's kept-edits file.
extern const Provider<std::shared_ptr<KeptEditsFile>> keptEditsFileProvider;

// This instance's file beside the database file of the run.
QString keptEditsPath(ProviderContainer& ref);

// Replaces the file with `forms` at once (no half-written file), readable by the user only, in
// a folder of the user's alone (made when missing); removes it when there are none. False when
// it could not be written.
bool storeKeptEdits(const QString& path, const std::vector<Json>& forms, const std::optional<QString>& account = {});

// The text of a kept-edits file of `forms` of at most `maxBytes` (empty when it holds none):
// in their order, a form that would go beyond the bound is left out (into `left`), and later
// ones that fit are taken.
std::string keptFileText(
    const std::vector<Json>& forms, const std::optional<QString>& account, qint64 maxBytes, std::vector<Json>& left);

struct KeptAtQuit {
    int kept = 0;
    // Fields whose values could not be kept.
    QStringList lost;
    // Why the file could not be written, or why some values were left out of it.
    WriteTrouble trouble = WriteTrouble::none;
    FolderTroubles folders;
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
// a slice at a time (a file naming an account once that account is signed in), each held by
// the run's holder until it is stored or kept in Sync conflicts; this instance's file then
// keeps only what is still unwritten. The files are read and parsed off the interface thread;
// `then` runs once every edit of the files naming no account has been through its first write
// (the first page then reads the rows with them).
void writeKeptEditsAtStart(ProviderContainer& ref, std::function<void()> then = {});

// Calls `then` once the kept words of the account signed in now are in their rows, or held and
// tried again where the database refused them (at once when none wait for it); what it returns
// ends the wait.
Subscription whenKeptWordsIn(ProviderContainer& ref, std::function<void()> then);

} // namespace corvanta
