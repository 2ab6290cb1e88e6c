/*
 * Does the conversions behind the codec templates that need parsing or the JSON converters. The
 * readers send a NULL to throwNullCell before they look at the content, and list and map cells
 * then go through the same converter classes that the write functions here use, so the stored form
 * is decided in one place.
 */
#include "data/db/field_codec.h"

#include "core/text.h"
#include "data/db/converters/json_map_converter.h"
#include "data/db/converters/string_list_converter.h"
#include "data/db/database_exceptions.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace corvanta::detail {

void throwNullCell()
{
    throw FormatException(QStringLiteral("Unexpected NULL in a NOT NULL column"), FormatException::Origin::stored);
}

QString doubleText(double v)
{
    QString text = QString::number(v, 'g', QLocale::FloatingPointShortest);
    // 3 prints as "3" and becomes "3.0", so it still reads as a real number; text with an
    // exponent, infinity and NaN stay as they are.
    if (std::isfinite(v) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

Instant readDateTimeCell(const SqlValue& cell)
{
    switch (cell.type()) {
    case SqlValue::Type::Integer:
        return Instant::fromSeconds(cell.toInt());
    case SqlValue::Type::Real:
        // Floor rounds towards the past on both sides of the epoch: -1.5 gives -2, where a plain
        // cast would give -1.
        return Instant::fromSeconds(std::int64_t(std::floor(cell.toDouble())));
    case SqlValue::Type::Text: {
        static const QRegularExpression digits(QStringLiteral("^-?[0-9]+$"));
        const QString text = cell.toText();
        bool ok = false;
        // ok stays false when the pattern fails and also when the digits overflow 64 bits, so both
        // end in the exception below.
        const qint64 seconds = digits.match(text).hasMatch() ? text.toLongLong(&ok) : 0;
        if (!ok)
            throw FormatException(
                QStringLiteral("Not a date-time in seconds: ") + cutToUnits(text, 80), FormatException::Origin::stored);
        return Instant::fromSeconds(seconds);
    }
    case SqlValue::Type::Null:
        // Does not fall through to the blob case, because throwNullCell never returns.
        throwNullCell();
    case SqlValue::Type::Blob:
        break;
    }
    throw FormatException(QStringLiteral("Not a date-time in seconds: a blob"), FormatException::Origin::stored);
}

QStringList readTextListCell(const SqlValue& cell)
{
    if (cell.isNull())
        throwNullCell();
    return StringListConverter::fromSql(cell.toText());
}

Json readTextMapCell(const SqlValue& cell)
{
    if (cell.isNull())
        throwNullCell();
    return JsonMapConverter::fromSql(cell.toText());
}

QString textListText(const QStringList& list)
{
    // Items are neither quoted nor escaped, so this text is for display and cannot be split back
    // reliably.
    return QLatin1Char('[') + list.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace corvanta::detail

namespace corvanta {

SqlValue FieldCodec<QStringList>::write(const QStringList& v)
{
    return SqlValue(StringListConverter::toSql(v));
}

SqlValue FieldCodec<Json>::write(const Json& v)
{
    return SqlValue(JsonMapConverter::toSql(v));
}

} // namespace corvanta
