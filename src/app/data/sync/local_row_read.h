#pragma once

// How the pull reads the local rows it meets. A run of pulled rows meets up to a few hundred
// local rows at once, and most of them are this device's own pushes coming back: reading them
// whole would hold every cover and long text of the run in memory, far more than the push that
// sent them. Large values stay in the database; the row knows their size, and a pulled value
// is compared with one of them by size first and, when the sizes agree, by the database.

#include "data/db/db_tx.h"
#include "data/db/field_codec.h"
#include "data/db/typed_table.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <utility>
#include <vector>

namespace corvanta {

// The most UTF-8 bytes a stored text value takes to be read with its row by the pull.
inline constexpr qint64 kLocalValueReadBytes = 8 * 1024;

// A local row as the pull reads it: every value up to kLocalValueReadBytes as stored; the field
// of a larger one holds an empty value, and its column is listed with the value's size.
template <typename R>
struct LocalRow {
    R row;
    std::vector<std::pair<QString, qint64>> heldBack;

    bool isWhole() const { return heldBack.empty(); }
    // The stored size of a value left in the database; none for a value read with the row.
    std::optional<qint64> heldBackBytes(const QString& column) const
    {
        for (const auto& [name, bytes] : heldBack) {
            if (name == column)
                return bytes;
        }
        return std::nullopt;
    }
    bool isHeldBack(const char* column) const { return heldBackBytes(QString::fromLatin1(column)).has_value(); }
};

namespace detail {
// "SELECT <columns> FROM <table>": a text value larger than kLocalValueReadBytes reads as its
// size in bytes, an integer, which a text column never holds.
QString localRowSelect(const TableInfo& table);
// A column whose value may be read as its size, and its place in the rows read.
struct SizedColumn {
    int index;
    const ColumnInfo* column;
};
std::vector<SizedColumn> sizedColumns(const TableInfo& table, const RowShape& shape);
// The columns of a read row that hold a size instead of their value, with that size; their
// cells become the empty value of their kind, so that the row maps to its record.
std::vector<std::pair<QString, qint64>> takeHeldBack(const std::vector<SizedColumn>& sized, Row& row);
// UTF-8 bytes of a text, as SQLite stores it, without making the UTF-8 copy.
qint64 utf8Bytes(QStringView text);
// Whether the stored value of `column` in the row `id` equals `value` (compared by SQLite).
bool storedValueEquals(DbTx& tx, const TableInfo& table, const QString& id, const QString& column, const SqlValue& value);
} // namespace detail

// The local rows with the given ids, a few hundred ids per statement.
template <TableRecord R>
QHash<QString, LocalRow<R>> readLocalRows(DbTx& tx, const std::vector<SqlValue>& ids)
{
    constexpr std::size_t kIdsPerStatement = 500;
    const auto& table = TableTraits<R>::table();
    const QString select = detail::localRowSelect(table);
    QHash<QString, LocalRow<R>> found;
    found.reserve(qsizetype(ids.size()));
    for (std::size_t from = 0; from < ids.size(); from += kIdsPerStatement) {
        const auto last = ids.begin() + std::ptrdiff_t(std::min(from + kIdsPerStatement, ids.size()));
        QString sql = select;
        std::vector<SqlValue> args;
        Query(Where::in(QStringLiteral("id"), std::vector<SqlValue>(ids.begin() + std::ptrdiff_t(from), last)))
            .appendTo(sql, args);
        std::vector<Row> read = tx.customSelect(sql, args);
        if (read.empty())
            continue;
        const auto sized = detail::sizedColumns(table, *read.front().shape());
        std::vector<std::vector<std::pair<QString, qint64>>> heldBack;
        heldBack.reserve(read.size());
        for (Row& row : read)
            heldBack.push_back(detail::takeHeldBack(sized, row));
        std::vector<R> rows = table.mapAll(read);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const QString id = rows[i].id;
            found.insert(id, LocalRow<R>{std::move(rows[i]), std::move(heldBack[i])});
        }
    }
    return found;
}

// Whether the local row already holds every present field of the partial row, so that writing
// it would change nothing the file keeps (as holdsEveryValue, for a row read by readLocalRows).
template <TableCompanion C>
bool localRowHolds(DbTx& tx, const LocalRow<RecordOf<C>>& local, const C& companion)
{
    using R = RecordOf<C>;
    constexpr std::size_t kFields = std::tuple_size_v<decltype(TableTraits<R>::fields)>;
    if (local.isWhole())
        return holdsEveryValue(local.row, companion);
    const auto& table = TableTraits<R>::table();
    // Values left in the database whose size matches: compared there, once the rest agrees.
    std::vector<std::pair<QString, SqlValue>> sameSize;
    const bool rest = [&]<std::size_t... I>(std::index_sequence<I...>) {
        auto holds = [&](std::size_t column, const auto& value, const auto& field) {
            using T = typename std::remove_cvref_t<decltype(field)>::Type;
            if (!field.present())
                return true;
            const QString& name = table.columns()[column].name();
            if (const auto bytes = local.heldBackBytes(name)) {
                SqlValue written = FieldCodec<T>::write(field.value());
                if (!written.isText() || detail::utf8Bytes(written.toText()) != *bytes)
                    return false;
                sameSize.emplace_back(name, std::move(written));
                return true;
            }
            return field.value() == value || FieldCodec<T>::write(field.value()) == FieldCodec<T>::write(value);
        };
        return (holds(I, local.row.*std::get<I>(TableTraits<R>::fields),
                    companion.*std::get<I>(TableTraits<R>::companionFields)) &&
            ...);
    }(std::make_index_sequence<kFields>{});
    if (!rest)
        return false;
    for (const auto& [column, value] : sameSize) {
        if (!detail::storedValueEquals(tx, table, local.row.id, column, value))
            return false;
    }
    return true;
}

// The local row whole, each of its values left in the database taken from `companion` where
// the companion writes it byte for byte as stored: none when one is not (or is left out of it),
// and the row is then read whole. Spares a read of large values the other version holds too.
template <TableCompanion C>
std::optional<RecordOf<C>> localRowFilledFrom(DbTx& tx, const LocalRow<RecordOf<C>>& local, const C& companion)
{
    using R = RecordOf<C>;
    constexpr std::size_t kFields = std::tuple_size_v<decltype(TableTraits<R>::fields)>;
    if (local.isWhole())
        return local.row;
    const auto& table = TableTraits<R>::table();
    R whole = local.row;
    std::vector<std::pair<QString, SqlValue>> written;
    const bool filled = [&]<std::size_t... I>(std::index_sequence<I...>) {
        auto fill = [&](std::size_t column, auto& value, const auto& field) {
            using T = typename std::remove_cvref_t<decltype(field)>::Type;
            const QString& name = table.columns()[column].name();
            const auto bytes = local.heldBackBytes(name);
            if (!bytes)
                return true;
            if (!field.present())
                return false;
            SqlValue write = FieldCodec<T>::write(field.value());
            // A text that is not valid UTF-16 reads back otherwise than it was written.
            if (!write.isText() || !write.toText().isValidUtf16() || detail::utf8Bytes(write.toText()) != *bytes)
                return false;
            written.emplace_back(name, std::move(write));
            value = field.value();
            return true;
        };
        return (fill(I, whole.*std::get<I>(TableTraits<R>::fields),
                    companion.*std::get<I>(TableTraits<R>::companionFields)) &&
            ...);
    }(std::make_index_sequence<kFields>{});
    if (!filled)
        return std::nullopt;
    for (const auto& [column, value] : written) {
        if (!detail::storedValueEquals(tx, table, local.row.id, column, value))
            return std::nullopt;
    }
    return whole;
}

} // namespace corvanta
