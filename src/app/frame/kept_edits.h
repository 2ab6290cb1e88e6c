#pragma once

#include "core/held_edits.h"
#include "core/json.h"
#include "core/registry.h"

#include <QString>
#include <QStringList>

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
// replaces or takes what the first keeps), naming the account they were typed in. A later start
// takes the files no running instance holds and writes their edits once that account is signed
// in (at once for a file that names none), before any page loads.
// The files are read back as untrusted input: see readKeptFile.

// Bounds of a kept-edits file read at start.
struct KeptEditsLimits {
    qint64 maxBytes = 4 * 1024 * 1024;
    int maxDepth = 16;
};
extern const Provider<KeptEditsLimits> keptEditsLimitsProvider;

// What a kept-edits file holds, read as untrusted input: only a regular file (never opened when
// it is a pipe or a device, so a start never blocks on it), within the bounds of size and
// nesting, JSON of the form this program writes. Entries that another version wrote, that are
// damaged, or that name a column no page holds (the row's id, the sync columns) are dropped.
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

// The kept-edits file of this instance, and the files of earlier runs it took over.
class KeptEditsFile {
public:
    KeptEditsFile(QString folder, KeptEditsLimits limits);
    ~KeptEditsFile();
    KeptEditsFile(const KeptEditsFile&) = delete;
    KeptEditsFile& operator=(const KeptEditsFile&) = delete;

    // This instance's file; empty when there is no folder for it.
    const QString& path() const { return path_; }

    // The account the edits held in this run were typed in (the one signed in last).
    void setAccount(std::optional<QString> account) { account_ = std::move(account); }
    const std::optional<QString>& account() const { return account_; }

    // Keeps `forms` in this instance's file in place of what it kept before (none: the file
    // goes), at once and whole (a kill mid-write leaves the last whole file), and lets go of
    // the files taken over from earlier runs: their edits are held by this run now. Nothing is
    // written when that is what the file holds already. False when it could not be written.
    bool keep(const std::vector<Json>& forms);

    struct Taken {
        QString path;
        std::optional<QString> account;
        std::vector<Json> forms;
    };
    // Takes over the kept-edits files beside the database that no running instance holds and
    // whose account `wanted` accepts; the others stay for a later start. An unreadable file is
    // set aside once (renamed beside the database) and logged.
    std::vector<Taken> takeOver(const std::function<bool(const std::optional<QString>&)>& wanted);
    // A file was passed over for its account: whether one is waiting for its account.
    bool waitsForAccount() const { return waitsForAccount_; }

    // The edits taken over and still held by this run.
    std::vector<std::weak_ptr<HeldEdits::Entry>> keptEntries;
    // While a file waits for its account: the run's sign-in is watched.
    Subscription accountWatch;
    // The run's sign-in, for the account of what this run keeps.
    Subscription accountFollow;
    // The last keep while the quit waits could not write the file (told once, not at every try).
    bool keepFailing = false;

private:
    bool lock(const QString& path);
    void unlock(const QString& path);

    QString folder_;
    QString path_;
    KeptEditsLimits limits_;
    std::optional<QString> account_;
    std::map<QString, std::unique_ptr<QLockFile>> locks_;
    // Taken over, and still on disk.
    std::set<QString> taken_;
    // What this instance's file holds, as keep() wrote it.
    std::optional<std::vector<Json>> kept_;
    std::optional<QString> keptAccount_;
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
};
// What the run's holder still could not write, kept in this instance's file (the quit's last
// step before the database closes; again after it): tries stop. The file goes when nothing is
// left.
KeptAtQuit keepUnwrittenEdits(ProviderContainer& ref);
// The same while the quit waits: what is held now goes to disk, and the tries go on.
void keepHeldEdits(ProviderContainer& ref);

// Follows the run's sign-in: the account that edits kept from now on were typed in.
void followKeptEditsAccount(ProviderContainer& ref);

// Start-up: the edits kept at earlier quits are written through the save rule of their table
// (issued before any page reads; a file naming an account once that account is signed in),
// each held by the run's holder until it is stored; this instance's file then keeps only what
// is still unwritten.
void writeKeptEditsAtStart(ProviderContainer& ref);

} // namespace corvanta
