#pragma once

#include "core/instant.h"
#include "core/task.h"
#include "data/db/app_database.h"
#include "data/db/db_tx.h"
#include "data/repos/content_repo_support.h"
#include "data/sync/sync_conflict_resolver.h"
#include "data/sync/sync_row_payloads.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

// How a page saves what its user changed. Rows change under open pages (the account is used on
// several devices and a pull may bring another version at any time), so a page never writes
// back what it merely loaded: it hands the values it loaded or last saved (`base`) and the
// values it shows now (`edit`), and only the fields the user changed are written.
namespace corvanta::repo {

// What a page tells its user, once, when a save kept both versions (its own and another
// device's) instead of silently dropping one.
inline const QString kEditConflictMessage =
    QStringLiteral("This was also changed on another device. Your version was saved; the other one is kept in Sync conflicts.");

struct EditOutcome {
    // The row holds the user's values of every changed field afterwards (also when it already
    // did, or when nothing was changed).
    bool found = false;
    // Something was written (stamped, marked for the next push).
    bool written = false;
    // The row had taken another value of a field the user changed: the user's value was saved
    // and the other version kept as a sync conflict.
    bool conflict = false;
    // The row had been deleted on another device meanwhile: the user's values went into the
    // version kept against that delete in Sync conflicts ("Keep mine" brings the row back).
    bool keptOverDelete = false;
};

namespace detail {

// Objects with the same members are one value whatever order they were written in.
inline bool sameJson(const Json& a, const Json& b)
{
    if (a.is_object() && b.is_object()) {
        if (a.size() != b.size())
            return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            const auto other = b.find(it.key());
            if (other == b.end() || !sameJson(it.value(), *other))
                return false;
        }
        return true;
    }
    if (a.is_array() && b.is_array())
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameJson);
    return a == b;
}

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Whether two values of a column are the same to the user: a missing text and an empty one
// are, and so are JSON objects whose members differ only in order. Every decision of the save
// rule (changed here, already there, changed elsewhere) is this one comparison.
template <typename T>
bool sameStored(const T& a, const T& b)
{
    if constexpr (IsOptional<T>::value) {
        using V = typename T::value_type;
        if (a && b)
            return sameStored<V>(*a, *b);
        if constexpr (std::is_same_v<V, QString>)
            return a.value_or(QString()).isEmpty() && b.value_or(QString()).isEmpty();
        else
            return !a && !b;
    } else if constexpr (std::is_same_v<T, Json>) {
        return sameJson(a, b);
    } else {
        return a == b || FieldCodec<T>::write(a) == FieldCodec<T>::write(b);
    }
}

} // namespace detail

// The fields of `edit` that differ from `base` and that `current` does not already hold; sets
// `conflict` when one of them holds a third value (changed here and elsewhere).
template <TableCompanion C>
C fieldsToWrite(const RecordOf<C>& current, const C& base, const C& edit, bool& conflict)
{
    using R = RecordOf<C>;
    constexpr std::size_t kFields = std::tuple_size_v<decltype(TableTraits<R>::fields)>;
    C out;
    conflict = false;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        auto one = [&](const auto& now, const auto& was, auto& write, const auto& held) {
            if (!now.present())
                return;
            if (was.present() && detail::sameStored(was.value(), now.value()))
                return; // not changed by the user
            if (detail::sameStored(held, now.value()))
                return; // already there
            if (was.present() && !detail::sameStored(held, was.value()))
                conflict = true;
            write = now;
        };
        (one(edit.*std::get<I>(TableTraits<R>::companionFields), base.*std::get<I>(TableTraits<R>::companionFields),
             out.*std::get<I>(TableTraits<R>::companionFields), current.*std::get<I>(TableTraits<R>::fields)),
            ...);
    }(std::make_index_sequence<kFields>{});
    return out;
}

template <TableCompanion C>
bool hasAnyField(const C& row)
{
    return !(row == C());
}

namespace detail {

// `row` with the present fields of `fields`.
template <TableCompanion C>
RecordOf<C> withFields(RecordOf<C> row, const C& fields)
{
    using R = RecordOf<C>;
    constexpr std::size_t kFields = std::tuple_size_v<decltype(TableTraits<R>::fields)>;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        auto one = [](auto& held, const auto& value) {
            if (value.present())
                held = value.value();
        };
        (one(row.*std::get<I>(TableTraits<R>::fields), fields.*std::get<I>(TableTraits<R>::companionFields)), ...);
    }(std::make_index_sequence<kFields>{});
    return row;
}

} // namespace detail

// An edit of a row deleted meanwhile by a pull that kept this device's last version of it
// against the delete (the row held an unpushed edit, or a value typed here no save had stored
// yet): the changed fields go into that version, so the card offers the row with them. False
// when no such version is kept (the row was deleted here, or deleted before anything held it).
template <TableCompanion C>
bool keepEditOverDelete(DbTx& tx, const QString& table, const QString& id, const C& base, const C& edit,
    Instant now, bool editWins)
{
    using R = RecordOf<C>;
    const auto kept = openVersionOverDelete(tx, table, id);
    if (!kept)
        return false;
    C version;
    if (!readConflictVersion(kept->second, table, now, version))
        return false;
    const R was = detail::withFields(R{}, version);
    bool changedElsewhere = false;
    const C write = fieldsToWrite(was, base, edit, changedElsewhere);
    if (!hasAnyField(write) || (changedElsewhere && !editWins))
        return true;
    // Only the members the edit changes: the rest of the kept version stays as it was recorded.
    const Json before = pushPayloadOf(was);
    const Json after = pushPayloadOf(detail::withFields(was, write));
    Json local = kept->second;
    for (auto it = after.begin(); it != after.end(); ++it) {
        const auto old = before.find(it.key());
        if (old == before.end() || *old != it.value())
            local[it.key()] = it.value();
    }
    keepConflictLocalVersion(tx, kept->first, local, now);
    return true;
}

// What an edit does when another device's value (or a later one of this device) had replaced
// the one it was typed over.
enum class WhenRowMovedOn {
    // The user's value wins; the row as it was is kept as a sync conflict (a page's save).
    editWins,
    // The row keeps its value; the edit is kept as a sync conflict (an edit kept from an earlier
    // run, written late, must not go over words typed since).
    rowWins,
};

// Saves an edit of row `id` inside `tx`: the changed fields are written (stamped, dirty)
// unless the row already holds them; a row that moved on from `base` is settled by `moved`.
// `alsoWrite` runs after a write, with the fields written (a row's dependants that follow one
// of its fields).
template <TableCompanion C>
EditOutcome saveRowEditIn(DbTx& tx, const QString& table, const QString& id, const C& base, const C& edit,
    Instant now, const std::function<void(DbTx&, const C&)>& alsoWrite = {},
    WhenRowMovedOn moved = WhenRowMovedOn::editWins)
{
    using R = RecordOf<C>;
    EditOutcome outcome;
    const auto current = tx.selectSingleOrNull<R>(Query(idIs(id)));
    if (!current) {
        outcome.keptOverDelete = keepEditOverDelete(tx, table, id, base, edit, now, moved == WhenRowMovedOn::editWins);
        return outcome;
    }
    outcome.found = true;
    bool conflict = false;
    const C write = fieldsToWrite(*current, base, edit, conflict);
    if (!hasAnyField(write))
        return outcome;
    const R saved = detail::withFields(*current, write);
    if (conflict && moved == WhenRowMovedOn::rowWins) {
        // The row keeps what it took since; the edit is this device's side of the card.
        writeSyncConflict(tx, table, id, pushPayloadOf(saved), pushPayloadOf(*current), now,
            ConflictRowHolds::theirs, ConflictOrigin::keptEdit);
        outcome.conflict = true;
        return outcome;
    }
    tx.update(stamped(write, now), idIs(id));
    outcome.written = true;
    if (alsoWrite)
        alsoWrite(tx, write);
    // Cards of this row that dispute what was typed show and keep the newest words typed here.
    if (rowHasOpenSyncConflicts(tx, table, id))
        followSavedEdit(tx, table, id, pushPayloadOf(*current), pushPayloadOf(saved),
            pushPayloadOf(detail::withFields(*current, base)), now);
    if (conflict) {
        writeSyncConflict(tx, table, id, pushPayloadOf(saved), pushPayloadOf(*current), now, ConflictRowHolds::mine);
        outcome.conflict = true;
    }
    return outcome;
}

// A rewrite answers the text it was sent: it is written into `column` of row `id` of `table`
// only while that still holds `sent`, and one equal to that text writes nothing. True when the
// row holds the rewrite. An accepted rewrite is words written here: open cards of the row
// follow it as they follow a save.
template <TableCompanion C>
Task<bool> writeOverSentText(AppDatabase& db, QString table, C rewrite, QString id, QString column, QString sent,
    bool rewriteIsSent, Instant now)
{
    using R = RecordOf<C>;
    const Where holdsSent = idIs(id) && Where::eq(column, sent);
    return db.transaction([table, rewrite = stamped(std::move(rewrite), now), id, holdsSent, rewriteIsSent, now](DbTx& tx) {
        if (rewriteIsSent)
            return tx.count<R>(holdsSent) > 0;
        const auto current = tx.selectSingleOrNull<R>(Query(holdsSent));
        if (!current || tx.update(rewrite, idIs(id)) == 0)
            return false;
        if (rowHasOpenSyncConflicts(tx, table, id)) {
            const Json before = pushPayloadOf(*current);
            followSavedEdit(tx, table, id, before, pushPayloadOf(detail::withFields(*current, rewrite)), before, now);
        }
        return true;
    });
}

// The same in one transaction of its own.
template <TableCompanion C>
Task<EditOutcome> saveRowEdit(AppDatabase& db, QString table, QString id, C base, C edit, Instant now,
    std::function<void(DbTx&, const C&)> alsoWrite = {}, WhenRowMovedOn moved = WhenRowMovedOn::editWins)
{
    return db.transaction([table, id, base, edit, now, alsoWrite, moved](DbTx& tx) {
        return saveRowEditIn(tx, table, id, base, edit, now, alsoWrite, moved);
    });
}

} // namespace corvanta::repo
