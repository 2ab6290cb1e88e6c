/*
 * Holds edits by key and row id until they are written, while HeldRows counts, behind its own
 * mutex, the rows that have unwritten ones. An entry comes in through add() and leaves through
 * release(), once it is written and no handle is left, or through giveBackAway(), which hands
 * another account's edits to the giveBack_ callback. owner_ decides which entries count as another
 * account's, and changeOwner() moves it. The quit runs writeAll(), and unwrittenNow() sorts what
 * is still unwritten. The functions near the end work on the JSON forms of kept edits.
 */
#include "core/held_edits.h"

namespace corvanta {

bool HeldRows::contains(const QString& table, const QString& rowId) const
{
    std::lock_guard lock(mutex_);
    return counts_.contains({table, rowId});
}

void HeldRows::add(const QString& table, const QString& rowId)
{
    std::lock_guard lock(mutex_);
    // Counted, not flagged: two unwritten fields of one row add twice, and after one remove() the
    // remaining count of 1 still holds the row.
    ++counts_[{table, rowId}];
}

void HeldRows::remove(const QString& table, const QString& rowId)
{
    std::lock_guard lock(mutex_);
    const auto it = counts_.find({table, rowId});
    // An unmatched remove() changes nothing. The element is erased at zero because contains()
    // tests for presence, not for the count.
    if (it != counts_.end() && --it->second <= 0)
        counts_.erase(it);
}

QString HeldEdits::tableOf(const QString& key)
{
    // Takes the part before the first colon, so "notes:title" gives "notes"; a key without a colon
    // is returned whole.
    return key.section(QLatin1Char(':'), 0, 0);
}

// Calls must come in pairs, true and later false, because HeldRows counts them: a repeated true
// would leave the row held.
void HeldEdits::noteUnwritten(const QString& key, const QString& rowId, bool unwritten)
{
    const QString table = tableOf(key);
    if (unwritten)
        rows_->add(table, rowId);
    else
        rows_->remove(table, rowId);
}

void HeldEdits::notePlace(const QString& table, const QString& rowId, Json place)
{
    // An empty place is ignored, so it cannot overwrite one noted earlier.
    if (rowId.isEmpty() || !place.is_object() || place.empty())
        return;
    places_[{table, rowId}] = std::move(place);
}

HeldEdits::HeldEdits()
{
    setObjectName(QStringLiteral("HeldEdits"));
    quit_ = QuitCoordinator::instance().join(
        QStringLiteral("held edits"), [this] { writeAll(); }, [this] { return unwritten(); });
}

HeldEdits::~HeldEdits()
{
    // Entries are shared and can outlive this object, so their retries are stopped here.
    for (const auto& [key, entry] : entries_)
        entry->stopRetrying();
}

std::shared_ptr<HeldEdits::Entry> HeldEdits::find(const QString& key, const QString& rowId) const
{
    const auto it = entries_.find({key, rowId});
    return it == entries_.end() ? nullptr : it->second;
}

void HeldEdits::add(const QString& key, const QString& rowId, std::shared_ptr<Entry> entry)
{
    // While owner_ is unset the entry stays ownerless; changeOwner() can still assign it to the
    // leaving account.
    if (entry && entry->followsOwner() && !entry->owner)
        entry->owner = owner_;
    auto& slot = entries_[{key, rowId}];
    // An unwritten value it replaces stays held beside it until it is written or kept.
    if (slot && slot != entry && slot->unwritten()) {
        // When displaced_ goes from 2 to 3, row "r1" moves to "r1#held-3"; the growing number
        // keeps several displaced values of one field apart.
        const QString aside = rowId + QStringLiteral("#held-%1").arg(++displaced_);
        slot->movedTo(aside);
        entries_[{key, aside}] = std::exchange(slot, nullptr);
        entries_[{key, rowId}] = std::move(entry);
        return;
    }
    slot = std::move(entry);
}

void HeldEdits::release(const QString& key, const QString& rowId)
{
    release({{key, rowId}});
}

void HeldEdits::release(const std::vector<std::pair<QString, QString>>& fields)
{
    bool released = false;
    for (const auto& field : fields) {
        // A field that is gone, still has a handle or is still unwritten is skipped, so releasing
        // too early loses no edit.
        const auto it = entries_.find(field);
        if (it == entries_.end() || it->second->handles > 0 || it->second->unwritten())
            continue;
        entries_.erase(it);
        released = true;
    }
    // An edit of an account that left, whose save has ended unstored, goes back to it.
    giveBackAway();
    // What the quit keeps on disk is written once, however many went.
    if (released)
        QuitCoordinator::instance().unwrittenSettled();
}

namespace {

// An ownerless entry is not away, whatever the current account is.
bool awayFrom(const HeldEdits::Entry& entry, const std::optional<QString>& owner)
{
    return entry.followsOwner() && entry.owner && entry.owner != owner;
}

} // namespace

void HeldEdits::changeOwner(const QString& leaving, const QString& account, bool databaseChanges)
{
    // The order matters: ownerless edits are given to the leaving account and the writes start
    // before owner_ changes. After the switch giveBackAway() sees what is left unwritten as
    // another account's.
    if (databaseChanges) {
        for (const auto& [key, entry] : entries_)
            if (entry->followsOwner() && !entry->owner && !leaving.isEmpty())
                entry->owner = leaving;
        writeAll();
    }
    owner_ = account;
    giveBackAway();
}

void HeldEdits::giveBackAway(bool quitting)
{
    // Before the first sign-in of the run every edit is the open database's.
    if (!giveBack_ || givingBack_ || !owner_)
        return;
    // Grouped so that giveBack_ is called once for each account, with all its forms together.
    std::map<QString, std::vector<std::pair<std::pair<QString, QString>, Json>>> byAccount;
    for (const auto& [field, entry] : entries_) {
        if (!awayFrom(*entry, owner_) || !entry->unwritten())
            continue;
        // Outside the quit, an entry that is being written or still has a handle is left alone; a
        // later release() comes back here for it.
        if (!quitting && (entry->writing() || entry->handles > 0))
            continue;
        if (auto kept = entry->keptForm())
            byAccount[*entry->owner].emplace_back(field, std::move(*kept));
    }
    // Should giveBack_ lead to a release(), that calls this method again; the flag makes the inner
    // call return at once.
    givingBack_ = true;
    for (auto& [account, fields] : byAccount) {
        std::vector<Json> forms;
        for (auto& [field, form] : fields) {
            // The row is read from the form, since the row id in the map may be a displaced one
            // with a "#held-" suffix.
            const auto place = places_.find({tableOf(field.first), QString::fromStdString(form.value("row", std::string()))});
            if (place != places_.end())
                form["place"] = place->second;
            forms.push_back(form);
        }
        // Kept nowhere: held as they are, and kept for their account at the quit.
        if (!giveBack_(account, forms))
            continue;
        for (const auto& [field, form] : fields) {
            // Looked up again, because entries_ may have changed during the callback.
            const auto it = entries_.find(field);
            if (it == entries_.end())
                continue;
            const auto entry = it->second;
            entry->stopRetrying();
            entries_.erase(it);
        }
    }
    givingBack_ = false;
}

bool HeldEdits::unwritten() const
{
    for (const auto& [key, entry] : entries_)
        if (entry->unwritten())
            return true;
    return false;
}

void HeldEdits::writeAll()
{
    // A write may end at once and release its entry: run over a copy.
    std::vector<std::shared_ptr<Entry>> entries;
    for (const auto& [key, entry] : entries_)
        entries.push_back(entry);
    for (const auto& entry : entries)
        if (entry->unwritten())
            entry->writeNow();
}

HeldEdits::Unwritten HeldEdits::unwrittenNow() const
{
    Unwritten out;
    for (const auto& [key, entry] : entries_) {
        if (!entry->unwritten())
            continue;
        // An entry with a kept form goes to its account's away list or to kept; one without a form
        // can only be named in lost.
        if (auto kept = entry->keptForm()) {
            const bool away = awayFrom(*entry, owner_);
            if (kept->is_object() && kept->contains("table") && kept->contains("row") && (*kept)["table"].is_string() &&
                (*kept)["row"].is_string()) {
                const auto place = places_.find({QString::fromStdString((*kept)["table"].get<std::string>()),
                    QString::fromStdString((*kept)["row"].get<std::string>())});
                if (place != places_.end())
                    (*kept)["place"] = place->second;
            }
            (away ? out.away[*entry->owner] : out.kept).push_back(std::move(*kept));
        }
        else
            out.lost << entry->name();
    }
    return out;
}

HeldEdits::Unwritten HeldEdits::takeUnwritten()
{
    // Retries are stopped before the forms are collected, so that none goes on behind the result.
    for (const auto& [key, entry] : entries_)
        entry->stopRetrying();
    return unwrittenNow();
}

HeldEdits& HeldEdits::unshared()
{
    // Never destroyed, like the quit coordinator it joins.
    static HeldEdits* const holder = new HeldEdits();
    return *holder;
}

// Tells whether the edit of a column still has something to save. With base "A", an edit to "B"
// counts; an edit back to "A" does not, unless saving holds another value such as "B".
bool keptFormChanges(const Json& form, const std::string& column)
{
    const auto edit = form.find("edit");
    if (edit == form.end() || !edit->is_object() || !edit->contains(column))
        return false;
    const Json& value = (*edit)[column];
    const auto differs = [&](const char* part) {
        const auto was = form.find(part);
        // A missing part does not count as different, but one that is not an object does, so in
        // doubt the edit is kept.
        if (was == form.end())
            return false;
        if (!was->is_object())
            return true;
        const auto cell = was->find(column);
        return cell == was->end() || !(*cell == value);
    };
    const auto base = form.find("base");
    // Without a base there is nothing to compare with, and the edit counts as a change.
    return base == form.end() || differs("base") || differs("saving");
}

Json keptChangesOnly(Json form)
{
    if (!form.is_object() || !form.contains("edit") || !form["edit"].is_object())
        return form;
    // The names are collected first: erasing inside the loop would invalidate its iterator.
    std::vector<std::string> untouched;
    for (auto it = form["edit"].begin(); it != form["edit"].end(); ++it)
        if (!keptFormChanges(form, it.key()))
            untouched.push_back(it.key());
    // When no column changes anything the form is returned whole, not emptied; the same goes for
    // an empty edit.
    if (untouched.size() == form["edit"].size())
        return form;
    // With edit {a: 1, b: 2} over base {a: 1, b: 3}, a is erased from the parts that have it and b
    // stays.
    for (const std::string& column : untouched)
        for (const char* part : {"base", "edit", "saving"})
            if (form.contains(part) && form[part].is_object())
                form[part].erase(column);
    return form;
}

const Provider<std::shared_ptr<HeldEdits>> heldEditsProvider(
    QStringLiteral("heldEditsProvider"), [](Ref&) { return std::make_shared<HeldEdits>(); });

const StateProvider<KeptWordsWait> keptWordsWaitProvider(
    QStringLiteral("keptWordsWaitProvider"), [](Ref&) { return KeptWordsWait{}; });

} // namespace corvanta
