#pragma once

// The base version of each row: what this device last had in common with the account for it
// (the version it last pulled, or pushed and saw accepted). A pulled version is weighed against
// it column by column (see sync_pull_apply.cpp): what only one side changed is taken from that
// side, and only columns both sides changed to different meanings can be a conflict.
//
// A clean row that nothing else is known of holds the account's version: it is its own base. An
// entry is taken when a clean row first becomes dirty and kept over this device's pushes, its
// own versions listed back included: another device may still write over the older base, or
// over any push since, without having seen the later ones. So the entry keeps each version this
// device pushed since the base, in order, each as the cells it changed over the one before. It
// ends when another device's version is weighed (sync_pull_apply.cpp, baseAfterPull). The write
// that first turns a clean row dirty takes its base, just before it and kept only with it (see
// DbTx::setBeforeRowsTurnDirty): a restart or a crash cannot separate an edit from its base,
// and a write that leaves the row clean (a pulled row) costs nothing. Statements of their own
// that turn rows dirty say so first (keepSyncRowBasesBeforeDirtying).
//
// An entry keeps what a merge needs, not a second copy of the row: a text larger than
// kBaseValueBytes is kept as a digest of its meaning, which tells whether it changed and where a
// later text departs from it (a text holding a change plus more is told as with the text). A
// table of entries that was lost (dropped or damaged, and made anew) leaves its rows with no base
// known, never as their own base: each gets an entry that says so.
//
// Kept in the local table sync_row_bases, which never travels.

#include "core/instant.h"
#include "core/json.h"
#include "data/db/db_tx.h"
#include "data/db/field_codec.h"
#include "data/db/sql_value_json.h"
#include "data/db/typed_table.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace corvanta {

// At every open of the file: makes the table (rebuilding one of any other form, with a console
// line), and from then on the connection's writes that turn rows dirty take their bases.
void openSyncRowBases(DbTx& tx);
// Before a run: the same check of the table alone.
void checkSyncRowBases(DbTx& tx);
// Before a statement of its own turns the rows of `table` that `rows` picks dirty: the clean
// ones among them keep their cells as their bases, as a typed write takes them.
void keepSyncRowBasesBeforeDirtying(DbTx& tx, const QString& table, const Where& rows);
// Makes the table when the file has none (a file opened without the application's steps).
void prepareSyncRowBases(DbTx& tx);

// Texts larger than this are kept in an entry as their digest.
inline constexpr qint64 kBaseValueBytes = 16 * 1024;
// The most pushes an entry keeps: beyond them the two oldest count as one, the later, and the
// entry remembers that earlier pushes were folded (a version written over one of them can then
// be placed nowhere in what is kept).
inline constexpr std::size_t kMostBasePushes = 32;

// One row's entry, as cells in JSON.
struct StoredRowBase {
    // None when no base is known.
    std::optional<Json> base;
    // This device's versions pushed since the base (and accepted or listed back), oldest first.
    std::vector<Json> pushes;
    // How many of the oldest pushes were folded into the first one kept.
    std::size_t folded = 0;
    // By when the latest of this device's pushes since the base reached the backend, once a pull
    // listed it back (the pushes themselves are forgotten then); none while not known.
    std::optional<Instant> arrivedAt;
};
// The entries of the rows of `table` among `ids`, a few hundred ids per statement.
QHash<QString, StoredRowBase> readSyncRowBases(DbTx& tx, const QString& table, const std::vector<SqlValue>& ids);
// The rows of `table` among `ids` that have an entry.
QSet<QString> syncRowBaseIds(DbTx& tx, const QString& table, const std::vector<SqlValue>& ids);
// The row's base becomes `cells` (its cells as rowBaseCells gives them), with nothing pushed since.
void writeSyncRowBase(DbTx& tx, const QString& table, const QString& id, const Json& cells);
// This device's version of the row that a pull listed back, as cells, joins the pushes since the
// base, in the order of its stamp (one of the same stamp is that version).
void noteSyncRowBasePushed(DbTx& tx, const QString& table, const QString& id, const Json& cells);
// A pull listed back a push of the row that reached the backend by `arrivedBy`.
void noteSyncRowBaseArrival(DbTx& tx, const QString& table, const QString& id, Instant arrivedBy);
// The rows' versions are the account's: their entries go.
void forgetSyncRowBases(DbTx& tx, const QString& table, const std::vector<SqlValue>& ids);
// Whether any row of `table` has an entry.
bool hasSyncRowBases(DbTx& tx, const QString& table);
// How many entries there are.
std::int64_t syncRowBaseCount(DbTx& tx);

// A record's cells as an entry holds them.
template <TableRecord R>
Json rowBaseCells(const R& record)
{
    const auto& table = TableTraits<R>::table();
    Json out = Json::object();
    std::size_t i = 0;
    std::apply(
        [&](auto... member) {
            ((out[table.columns()[i++].name().toStdString()] =
                     sqlValueJson(FieldCodec<std::remove_cvref_t<decltype(record.*member)>>::write(record.*member))),
                ...);
        },
        TableTraits<R>::fields);
    return out;
}

// The record an entry's cells describe; none when they cannot be read.
template <TableRecord R>
std::optional<R> recordFromRowBase(const Json& cells)
{
    if (!cells.is_object())
        return std::nullopt;
    const auto& table = TableTraits<R>::table();
    static const auto shape = std::make_shared<const RowShape>(table.columnNames());
    std::vector<SqlValue> values;
    values.reserve(table.columns().size());
    for (const ColumnInfo& column : table.columns()) {
        const auto it = cells.find(column.name().toStdString());
        std::optional<SqlValue> value = it == cells.end() ? std::optional<SqlValue>(SqlValue()) : sqlValueFromJson(*it);
        if (!value)
            return std::nullopt;
        values.push_back(std::move(*value));
    }
    try {
        return table.map(Row(shape, std::move(values)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// `record` with the present fields of `companion` written over it.
template <TableCompanion C>
RecordOf<C> withCompanion(RecordOf<C> record, const C& companion)
{
    using R = RecordOf<C>;
    constexpr std::size_t kFields = std::tuple_size_v<decltype(TableTraits<R>::fields)>;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        auto put = [](auto& field, const auto& value) {
            if (value.present())
                field = value.value();
        };
        (put(record.*std::get<I>(TableTraits<R>::fields), companion.*std::get<I>(TableTraits<R>::companionFields)), ...);
    }(std::make_index_sequence<kFields>{});
    return record;
}

} // namespace corvanta
