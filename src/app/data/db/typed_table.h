#pragma once

#include "data/db/database_exceptions.h"
#include "data/db/field_codec.h"
#include "data/db/row.h"
#include "data/db/table_info.h"
#include "data/db/value.h"

#include <ostream>
#include <stdexcept>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

namespace corvanta {

// Specialised once per table (see tables/): names the partial row, lists the record's and
// the partial row's fields in column order, and gives the table description.
//     using Companion = PostsCompanion;
//     static constexpr auto fields = std::tuple{&Post::id, ...};
//     static constexpr auto companionFields = std::tuple{&PostsCompanion::id, ...};
//     static const TypedTable<Post>& table();
template <typename R>
struct TableTraits;

// Specialised once per partial row: names its record.
template <typename C>
struct CompanionTraits;

template <typename R>
concept TableRecord = requires
{
    typename TableTraits<R>::Companion;
};
template <typename C>
concept TableCompanion = requires
{
    typename CompanionTraits<C>::Record;
};

template <TableCompanion C>
using RecordOf = typename CompanionTraits<C>::Record;

namespace detail {
[[noreturn]] void throwFieldError(const QString& table, const QString& column, const FormatException& e);
[[noreturn]] void throwMissingColumn(const QString& table, const QString& column);
[[noreturn]] void throwFieldMismatch(const QString& table, const QString& column);
} // namespace detail

// A table description that also reads rows into its record type.
template <typename R>
class TypedTable : public TableInfo {
public:
    using Record = R;

    TypedTable(QString name, QString recordName, QString companionName, std::vector<ColumnInfo> columns)
        : TableInfo(std::move(name), std::move(recordName), std::move(companionName), std::move(columns))
    {
        verifyFields();
    }

    // A copy under another name (an upsert refers to the incoming row as "excluded").
    TypedTable aliased(QString alias) const
    {
        TypedTable copy = *this;
        copy.setAlias(std::move(alias));
        return copy;
    }

    // Reads a record; columns are taken by name, "<prefix>.<column>" when a prefix is given
    // (joined statements). Throws FormatException for cells the column kind cannot hold.
    R map(const Row& row, const QString& prefix = {}) const { return mapWith(row, indicesFor(*row.shape(), prefix)); }

    std::vector<R> mapAll(std::span<const Row> rows, const QString& prefix = {}) const
    {
        std::vector<R> out;
        out.reserve(rows.size());
        const RowShape* shape = nullptr;
        std::vector<int> indices;
        for (const auto& row : rows) {
            if (row.shape().get() != shape) {
                shape = row.shape().get();
                indices = indicesFor(*shape, prefix);
            }
            out.push_back(mapWith(row, indices));
        }
        return out;
    }

private:
    std::vector<int> indicesFor(const RowShape& shape, const QString& prefix) const
    {
        std::vector<int> indices;
        indices.reserve(columns().size());
        for (const auto& c : columns()) {
            const QString key = prefix.isEmpty() ? c.name() : prefix + QLatin1Char('.') + c.name();
            const int i = shape.indexOf(key);
            if (i < 0)
                detail::throwMissingColumn(name(), key);
            indices.push_back(i);
        }
        return indices;
    }

    R mapWith(const Row& row, const std::vector<int>& indices) const
    {
        R record{};
        std::size_t i = 0;
        std::apply([&](auto... member) { (readInto(record.*member, row, indices, i++), ...); }, TableTraits<R>::fields);
        return record;
    }

    template <typename F>
    void readInto(F& field, const Row& row, const std::vector<int>& indices, std::size_t i) const
    {
        try {
            field = FieldCodec<F>::read(row.at(indices[i]));
        } catch (const FormatException& e) {
            detail::throwFieldError(name(), columns()[i].name(), e);
        }
    }

    void verifyFields() const
    {
        constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(TableTraits<R>::fields)>>;
        if (count != columns().size())
            throw std::logic_error("field count differs from column count");
        std::size_t i = 0;
        std::apply([&](auto... member) { (verifyField(member, i++), ...); }, TableTraits<R>::fields);
    }

    template <typename F>
    void verifyField(F R::*, std::size_t i) const
    {
        const ColumnInfo& c = columns()[i];
        if (FieldCodec<F>::kind != c.kind() || isNullableField<F> != c.isNullable())
            detail::throwFieldMismatch(name(), c.name());
    }
};

// Text form: "Post(id: ..., projectId: null, ...)".
template <TableRecord R>
QString toText(const R& record)
{
    const auto& columns = TableTraits<R>::table().columns();
    QString out = TableTraits<R>::table().recordName() + QLatin1Char('(');
    std::size_t i = 0;
    std::apply(
        [&](auto... member) {
            ((out += (i ? QStringLiteral(", ") : QString()) + columns[i].fieldName() + QStringLiteral(": ") +
                     FieldCodec<std::remove_cvref_t<decltype(record.*member)>>::text(record.*member),
                 ++i),
                ...);
        },
        TableTraits<R>::fields);
    return out + QLatin1Char(')');
}

// JSON form: field names as keys in column order; date-times as milliseconds.
template <TableRecord R>
Json toJson(const R& record)
{
    const auto& columns = TableTraits<R>::table().columns();
    Json out = Json::object();
    std::size_t i = 0;
    std::apply(
        [&](auto... member) {
            ((out[columns[i].fieldName().toStdString()] =
                     FieldCodec<std::remove_cvref_t<decltype(record.*member)>>::json(record.*member),
                 ++i),
                ...);
        },
        TableTraits<R>::fields);
    return out;
}

template <TableRecord R>
size_t qHash(const R& record, size_t seed)
{
    std::apply(
        [&](auto... member) {
            ((seed = FieldCodec<std::remove_cvref_t<decltype(record.*member)>>::hash(record.*member, seed)), ...);
        },
        TableTraits<R>::fields);
    return seed;
}

// The present fields of a partial row as stored values: lists and maps as compact JSON,
// date-times as seconds, Booleans as 1 or 0. The rowid is never written.
template <TableCompanion C>
ColumnValues toColumns(const C& companion)
{
    using R = RecordOf<C>;
    const auto& columns = TableTraits<R>::table().columns();
    ColumnValues values;
    std::size_t i = 0;
    auto add = [&](const auto& v) {
        using T = typename std::remove_cvref_t<decltype(v)>::Type;
        if (v.present())
            values.set(columns[i].name(), FieldCodec<T>::write(v.value()));
        ++i;
    };
    std::apply([&](auto... member) { (add(companion.*member), ...); }, TableTraits<R>::companionFields);
    return values;
}

// The present fields of a partial row by column position, as writes use them.
template <TableCompanion C>
ResolvedRow toResolvedRow(const C& companion)
{
    using R = RecordOf<C>;
    ResolvedRow row = TableTraits<R>::table().emptyRow();
    std::size_t i = 0;
    auto add = [&](const auto& v) {
        using T = typename std::remove_cvref_t<decltype(v)>::Type;
        if (v.present())
            row.set(i, FieldCodec<T>::write(v.value()));
        ++i;
    };
    std::apply([&](auto... member) { (add(companion.*member), ...); }, TableTraits<R>::companionFields);
    return row;
}

// Whether the record already holds every present field of the partial row, so that writing
// it would change nothing the file keeps (a date-time's fraction of a second is not kept).
template <TableCompanion C>
bool holdsEveryValue(const RecordOf<C>& record, const C& companion)
{
    using R = RecordOf<C>;
    constexpr std::size_t kFields = std::tuple_size_v<decltype(TableTraits<R>::fields)>;
    static_assert(kFields == std::tuple_size_v<decltype(TableTraits<R>::companionFields)>);
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        auto holds = [](const auto& value, const auto& field) {
            using T = typename std::remove_cvref_t<decltype(field)>::Type;
            return !field.present() || field.value() == value ||
                FieldCodec<T>::write(field.value()) == FieldCodec<T>::write(value);
        };
        return (holds(record.*std::get<I>(TableTraits<R>::fields), companion.*std::get<I>(TableTraits<R>::companionFields)) && ...);
    }(std::make_index_sequence<kFields>{});
}

// Text form: "PostsCompanion(id: Value(...), title: Value.absent(), ..., rowid: Value.absent())".
template <TableCompanion C>
QString toText(const C& companion)
{
    using R = RecordOf<C>;
    const auto& table = TableTraits<R>::table();
    QString out = table.companionName() + QLatin1Char('(');
    auto valueText = [](const auto& v) -> QString {
        using T = typename std::remove_cvref_t<decltype(v)>::Type;
        return v.present() ? QStringLiteral("Value(") + FieldCodec<T>::text(v.value()) + QLatin1Char(')')
                           : QStringLiteral("Value.absent()");
    };
    std::size_t i = 0;
    std::apply(
        [&](auto... member) {
            ((out += table.columns()[i++].fieldName() + QStringLiteral(": ") + valueText(companion.*member) +
                     QStringLiteral(", ")),
                ...);
        },
        TableTraits<R>::companionFields);
    return out + QStringLiteral("rowid: ") + valueText(companion.rowid) + QLatin1Char(')');
}

template <TableRecord R>
std::ostream& operator<<(std::ostream& os, const R& record)
{
    return os << toText(record).toStdString();
}

template <TableCompanion C>
std::ostream& operator<<(std::ostream& os, const C& companion)
{
    return os << toText(companion).toStdString();
}

} // namespace corvanta
