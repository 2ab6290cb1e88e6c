/*
 * Converts a cell to the type the caller asks for, whatever kind it holds. The plain accessors do
 * not report a failed conversion: unreadable text and NULL both give 0 as a number. The optional
 * accessors test for NULL first and then use the plain ones, which keeps NULL apart from a real 0
 * or empty text.
 */
#include "data/db/sql_value.h"

#include <QLocale>

namespace corvanta {

std::int64_t SqlValue::toInt() const
{
    switch (type()) {
    case Type::Integer:
        return std::get<std::int64_t>(v_);
    case Type::Real:
        // The cast drops the fraction towards zero, 2.9 to 2 and -2.9 to -2; the value must fit in
        // 64 bits.
        return std::int64_t(std::get<double>(v_));
    case Type::Text:
        return std::get<QString>(v_).trimmed().toLongLong();
    case Type::Blob:
    case Type::Null:
        break;
    }
    return 0;
}

double SqlValue::toDouble() const
{
    switch (type()) {
    case Type::Integer:
        return double(std::get<std::int64_t>(v_));
    case Type::Real:
        return std::get<double>(v_);
    case Type::Text:
        return std::get<QString>(v_).trimmed().toDouble();
    case Type::Blob:
    case Type::Null:
        break;
    }
    return 0;
}

QString SqlValue::toText() const
{
    switch (type()) {
    case Type::Integer:
        return QString::number(std::get<std::int64_t>(v_));
    case Type::Real:
        // Writes the fewest digits that read back as the same double, so 0.1 stays "0.1".
        return QString::number(std::get<double>(v_), 'g', QLocale::FloatingPointShortest);
    case Type::Text:
        return std::get<QString>(v_);
    case Type::Blob:
        return QString::fromUtf8(std::get<QByteArray>(v_));
    case Type::Null:
        break;
    }
    return {};
}

QByteArray SqlValue::toBlob() const
{
    if (type() == Type::Blob)
        return std::get<QByteArray>(v_);
    // Numbers go through their text form: the integer 12 becomes the two bytes "12".
    return isNull() ? QByteArray() : toText().toUtf8();
}

std::optional<QString> SqlValue::toOptText() const
{
    if (isNull())
        return std::nullopt;
    return toText();
}

std::optional<std::int64_t> SqlValue::toOptInt() const
{
    if (isNull())
        return std::nullopt;
    return toInt();
}

QString SqlValue::typeName() const
{
    // Indexed by the variant's position, so this order must match both the variant's alternatives
    // and the Type enum.
    static const char* names[] = {"null", "integer", "real", "text", "blob"};
    return QString::fromLatin1(names[v_.index()]);
}

QString SqlValue::debugText() const
{
    switch (type()) {
    case Type::Null:
        return QStringLiteral("NULL");
    case Type::Text:
        return QLatin1Char('\'') + std::get<QString>(v_) + QLatin1Char('\'');
    case Type::Blob:
        return QStringLiteral("x'") + QString::fromLatin1(std::get<QByteArray>(v_).toHex()) + QLatin1Char('\'');
    default:
        return toText();
    }
}

} // namespace corvanta
