#pragma once

#include "core/json.h"
#include "core/quit_coordinator.h"
#include "core/registry.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace corvanta {

// The rows of tables that hold a value typed on this device that no save has stored yet
// (waiting, on its way or failed). Read from any thread: a pull that deletes such a row keeps
// its last version as a conflict against the delete, and the value goes there when it is
// written.
class HeldRows {
public:
    bool contains(const QString& table, const QString& rowId) const;
    // One more (or one less) value held for the row.
    void add(const QString& table, const QString& rowId);
    void remove(const QString& table, const QString& rowId);

private:
    mutable std::mutex mutex_;
    std::map<std::pair<QString, QString>, int> counts_;
};

// The values typed into pages that no save has stored yet, one holder per field of a row on
// this device, whatever page shows it. A value outlives its page here: a failed save is
// tried again until it is stored, the quit waits for it (within its longer bound), and what
// is still unwritten when the database closes is handed over in a form the next start writes.
// Lives on the user-interface thread; the run's one holder is heldEditsProvider.
class HeldEdits : public QObject {
    Q_OBJECT
public:
    // The holder of one field of one row (see SavedField).
    class Entry {
    public:
        virtual ~Entry() = default;
        // An edit that no save has stored yet: waiting, on its way, or failed.
        virtual bool unwritten() const = 0;
        // Starts the save of an unwritten edit now (after the one on its way).
        virtual void writeNow() = 0;
        // No more tries: the quit keeps what is left.
        virtual void stopRetrying() = 0;
        // The unwritten edit as the next start writes it; none when it cannot be kept.
        virtual std::optional<Json> keptForm() const = 0;
        virtual const QString& name() const = 0;
        // An edit kept from an earlier run that no save has started gives its value to the page
        // that opens its field, which holds and writes it from then on: true when it did.
        virtual bool handOver() { return false; }
        // Another holder took its place in the holder: it is held as `slot` now.
        virtual void movedTo(const QString& slot) { (void)slot; }
        // A save of it is on its way.
        virtual bool writing() const { return false; }
        // The holder keeps it for the account it was typed in (an entry that follows its
        // account itself says no).
        virtual bool followsOwner() const { return true; }
        // Pages showing the field.
        int handles = 0;
        // The account whose database it was typed over (none: the one open before any sign-in).
        std::optional<QString> owner;
    };

    // The table of a field's key ("<table>:<column>,...").
    static QString tableOf(const QString& key);

    HeldEdits();
    ~HeldEdits() override;

    // The holder of field `key` of row `rowId`, when one exists.
    std::shared_ptr<Entry> find(const QString& key, const QString& rowId) const;
    void add(const QString& key, const QString& rowId, std::shared_ptr<Entry> entry);
    // Forgets the holder once no page shows it and nothing of it is unwritten.
    void release(const QString& key, const QString& rowId);
    // The same for many fields at once (key, row id), with one word to the quit.
    void release(const std::vector<std::pair<QString, QString>>& fields);

    bool unwritten() const;
    // Saves every unwritten edit now (the quit's flush).
    void writeAll();

    // What is still unwritten when the database closes: the kept forms, and the names of the
    // fields that cannot be kept. Tries stop.
    struct Unwritten {
        std::vector<Json> kept;
        QStringList lost;
        // The kept forms of accounts whose database is no longer open, by account.
        std::map<QString, std::vector<Json>> away;
    };
    Unwritten takeUnwritten();
    // Unwritten edits as they are now (retries go on).
    Unwritten unwrittenNow() const;

    // Each edit belongs to the database it was typed over. Before another account's database
    // opens, the edits held for the one going (typed in `leaving`) are written now, so that
    // their jobs run before it closes; from then on the new edits are `account`'s, and what is
    // still unwritten of another account goes to `giveBack` (see setGiveBack) once no save of it
    // is on its way, never to the database open now.
    void changeOwner(const QString& leaving, const QString& account, bool databaseChanges);
    const std::optional<QString>& owner() const { return owner_; }
    // Keeps forms for an account that is not the one whose database is open, until it signs in
    // again: true when they are kept.
    void setGiveBack(std::function<bool(const QString& account, const std::vector<Json>& forms)> giveBack)
    {
        giveBack_ = std::move(giveBack);
    }
    // Hands the unwritten edits of other accounts to `giveBack` (at the quit also those whose
    // save is on its way, or that a page shows): those kept there are no longer held.
    void giveBackAway(bool quitting = false);

    // The holder used by fields made without one (each field then has its own).
    static HeldEdits& unshared();

    // The rows holding an unwritten value, kept current by the holders of their fields.
    std::shared_ptr<HeldRows> rows() const { return rows_; }
    // A field of row `rowId` (key as in find) holds an unwritten value, or no longer does.
    void noteUnwritten(const QString& key, const QString& rowId, bool unwritten);
    // Where row `rowId` of `table` belongs (columns by name: the row it hangs on, such as a
    // draft's post), as the page that shows it loaded it. A kept form of the row carries it
    // as "place", so that words kept for a row gone by the next start come back where they were.
    void notePlace(const QString& table, const QString& rowId, Json place);

signals:
    // The unwritten value of field `key` of row `rowId` changed, or is written now: lists that
    // show held values read them again.
    void heldChanged(const QString& key, const QString& rowId);

private:
    // Before the entries: they leave it as they go.
    std::shared_ptr<HeldRows> rows_ = std::make_shared<HeldRows>();
    std::map<std::pair<QString, QString>, std::shared_ptr<Entry>> entries_;
    std::map<std::pair<QString, QString>, Json> places_;
    int displaced_ = 0;
    std::optional<QString> owner_;
    std::function<bool(const QString&, const std::vector<Json>&)> giveBack_;
    bool givingBack_ = false;
    QuitCoordinator::Membership quit_;
};

// The log's source of a failed save of a held value: no uncaught error, as the holder keeps the
// value and tries it again (and the quit keeps it for the next start).
inline const QString kHeldSaveFailureSource = QStringLiteral("held_edit.save");

// A kept form (its "base", "edit" and, for a save on its way at the quit, "saving": columns by
// name) writes column `column` of its edit when its value differs from the one it was typed
// over, before that save or after it.
bool keptFormChanges(const Json& form, const std::string& column);
// The form with only the columns it writes: the others hold what the row held, which is the
// row's (a group of columns edited together carries the user's change, not the rest of the
// row). A form that writes none stays as it is.
Json keptChangesOnly(Json form);

// The run's one holder of unwritten edits.
extern const Provider<std::shared_ptr<HeldEdits>> heldEditsProvider;

// Words kept at earlier quits for accounts (files naming the account they were typed in). An
// account's pages and its first sync wait until its words are in their rows: until then a page
// would show, and a pull would take away, rows without them.
struct KeptWordsWait {
    // Accounts whose kept files wait for them to sign in.
    std::set<QString> accounts;
    // The account whose kept files are being read now.
    std::optional<QString> reading;
    // Accounts whose kept words are read and not yet through their first write.
    std::set<QString> writing;
    // Words of files that name no account are not yet through their first write: whoever signs
    // in waits for them.
    bool writingUnnamed = false;

    // Whether the pages and the sync of `account` (the one signed in, if any) wait.
    bool holds(const std::optional<QString>& account) const
    {
        return account &&
            (reading == account || accounts.contains(*account) || writing.contains(*account) || writingUnnamed);
    }
    bool operator==(const KeptWordsWait&) const = default;
};
extern const StateProvider<KeptWordsWait> keptWordsWaitProvider;

} // namespace corvanta
