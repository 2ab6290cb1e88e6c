/*
 * Maps C++ field types to database cells at compile time: generic code names FieldCodec<T> and
 * gets the specialization for that field. The primary template is only declared, so using a type
 * without a codec fails to compile. Short conversions sit inline, while those needing parsing or
 * converters go through the detail functions. The std::optional codec wraps the codec of its inner
 * type and handles the missing value itself, which leaves the plain codecs free to treat NULL as
 * an error.
 */
#pragma once

#include "core/instant.h"
#include "core/json.h"
#include "data/db/column_info.h"
#include "data/db/sql_value.h"

#include <QHash>
#include <QStringList>

#include <optional>

namespace corvanta {

// How one record field type maps to its column kind, its stored value, its text form and
// its JSON form. Reading throws FormatException for a cell the kind cannot hold.
template <typename T>
struct FieldCodec;

namespace detail {
// Marked noreturn so that callers can use it as the end of a branch without returning a value
// after it.
[[noreturn]] void throwNullCell();
QString doubleText(double v);
Instant readDateTimeCell(const SqlValue& cell);
QStringList readTextListCell(const SqlValue& cell);
Json readTextMapCell(const SqlValue& cell);
QString textListText(const QStringList& list);
} // namespace detail

template <>
struct FieldCodec<QString> {
    static constexpr ColumnKind kind = ColumnKind::Text;
    static QString read(const SqlValue& cell)
    {
        // Tested before the conversion, so a NULL in a required column ends in an exception and
        // cannot pass for a text.
        if (cell.isNull())
            detail::throwNullCell();
        return cell.toText();
    }
    static SqlValue write(const QString& v) { return SqlValue(v); }
    static QString text(const QString& v) { return v; }
    static Json json(const QString& v) { return Json(v.toStdString()); }
    // The seed is passed through so that the hash of one field can be fed into that of the next.
    static size_t hash(const QString& v, size_t seed) { return qHash(v, seed); }
};

template <>
struct FieldCodec<double> {
    static constexpr ColumnKind kind = ColumnKind::Real;
    static double read(const SqlValue& cell)
    {
        if (cell.isNull())
            detail::throwNullCell();
        return cell.toDouble();
    }
    static SqlValue write(double v) { return SqlValue(v); }
    static QString text(double v) { return detail::doubleText(v); }
    static Json json(double v) { return Json(v); }
    static size_t hash(double v, size_t seed) { return ::qHash(v, seed); }
};

template <>
struct FieldCodec<Instant> {
    static constexpr ColumnKind kind = ColumnKind::DateTime;
    // Accepts more than write produces: besides integers, also reals and texts made of digits.
    static Instant read(const SqlValue& cell) { return detail::readDateTimeCell(cell); }
    // Whole seconds; the fraction is dropped.
    static SqlValue write(Instant v) { return SqlValue(v.micros() / 1000000); }
    static QString text(Instant v) { return v.toIsoLocal(); }
    // Milliseconds, unlike the stored cell: an instant of 1,500,000 microseconds gives 1500 here
    // and 1 from write.
    static Json json(Instant v) { return Json(v.millis()); }
    // Hashes the full microseconds, so the fraction that write drops still counts here.
    static size_t hash(Instant v, size_t seed) { return ::qHash(qint64(v.micros()), seed); }
};

template <>
struct FieldCodec<bool> {
    static constexpr ColumnKind kind = ColumnKind::Boolean;
    // 0 is false, anything else true.
    static bool read(const SqlValue& cell)
    {
        if (cell.isNull())
            detail::throwNullCell();
        return cell.toInt() != 0;
    }
    static SqlValue write(bool v) { return SqlValue(v ? 1 : 0); }
    static QString text(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
    static Json json(bool v) { return Json(v); }
    static size_t hash(bool v, size_t seed) { return ::qHash(v, seed); }
};

template <>
struct FieldCodec<QStringList> {
    static constexpr ColumnKind kind = ColumnKind::TextList;
    static QStringList read(const SqlValue& cell) { return detail::readTextListCell(cell); }
    // Defined in the source file, which keeps the converter headers out of this one.
    static SqlValue write(const QStringList& v);
    static QString text(const QStringList& v) { return detail::textListText(v); }
    static Json json(const QStringList& v)
    {
        // Starting from array() makes an empty list come out as [] and not as null.
        Json a = Json::array();
        for (const auto& s : v)
            a.push_back(s.toStdString());
        return a;
    }
    // The order of the items counts: the same strings in another order are a different value.
    static size_t hash(const QStringList& v, size_t seed) { return qHashRange(v.begin(), v.end(), seed); }
};

template <>
struct FieldCodec<Json> {
    static constexpr ColumnKind kind = ColumnKind::TextMap;
    static Json read(const SqlValue& cell) { return detail::readTextMapCell(cell); }
    static SqlValue write(const Json& v);
    static QString text(const Json& v) { return jsonCompact(v); }
    static Json json(const Json& v) { return v; }
    // std::hash takes no seed, so qHashMulti mixes the seed in afterwards.
    static size_t hash(const Json& v, size_t seed) { return qHashMulti(seed, std::hash<Json>{}(v)); }
};

// The rowid of a partial row.
template <>
struct FieldCodec<std::int64_t> {
    static SqlValue write(std::int64_t v) { return SqlValue(v); }
    static QString text(std::int64_t v) { return QString::number(v); }
};

// A nullable column: NULL reads as nullopt and prints as "null".
template <typename T>
struct FieldCodec<std::optional<T>> {
    // Same kind as the inner type; whether a column may be NULL is told by isNullableField, not by
    // the kind.
    static constexpr ColumnKind kind = FieldCodec<T>::kind;
    static std::optional<T> read(const SqlValue& cell)
    {
        // Has to come before the inner read, which throws for NULL.
        if (cell.isNull())
            return std::nullopt;
        return FieldCodec<T>::read(cell);
    }
    static SqlValue write(const std::optional<T>& v) { return v ? FieldCodec<T>::write(*v) : SqlValue(); }
    static QString text(const std::optional<T>& v) { return v ? FieldCodec<T>::text(*v) : QStringLiteral("null"); }
    static Json json(const std::optional<T>& v) { return v ? FieldCodec<T>::json(*v) : Json(nullptr); }
    static size_t hash(const std::optional<T>& v, size_t seed)
    {
        // An empty value hashes like the integer 0, so it may collide with a real value; equality
        // has to tell the two apart.
        return v ? FieldCodec<T>::hash(*v, seed) : ::qHash(0, seed);
    }
};

// Compile-time test for optional fields: false for double, true for std::optional<double>. It
// matches the exact type, so a const-qualified optional counts as false; strip qualifiers first.
template <typename T>
constexpr bool isNullableField = false;
template <typename T>
constexpr bool isNullableField<std::optional<T>> = true;

} // namespace corvanta
