/*
 * Builds the errors TypedTable raises: FormatException for stored data that cannot be read,
 * std::logic_error for a record that disagrees with its table description.
 */
#include "data/db/typed_table.h"

namespace corvanta::detail {

void throwFieldError(const QString& table, const QString& column, const FormatException& e)
{
    // Adds the table and column, which the caught codec error is not given.
    throw FormatException(QStringLiteral("%1.%2: %3").arg(table, column, e.message()), FormatException::Origin::stored);
}

void throwMissingColumn(const QString& table, const QString& column)
{
    throw FormatException(
        QStringLiteral("%1: the result has no column \"%2\"").arg(table, column), FormatException::Origin::stored);
}

void throwFieldMismatch(const QString& table, const QString& column)
{
    throw std::logic_error(
        QStringLiteral("%1.%2: record field does not match the column kind").arg(table, column).toStdString());
}

} // namespace corvanta::detail
