/*
 * Maps column names to positions once per result and reads a row's cells by name.
 */
#include "data/db/row.h"

#include "core/exception.h"

namespace corvanta {

RowShape::RowShape(QStringList names) : names_(std::move(names))
{
    // Goes backwards so the first duplicate is written last and wins: for (id, name, id), "id"
    // ends at 0.
    for (int i = names_.size() - 1; i >= 0; --i)
        index_.insert(names_.at(i), i);
}

const SqlValue& Row::value(const QString& column) const
{
    const int i = shape_->indexOf(column);
    if (i < 0)
        throw StateError(QStringLiteral("No column named \"%1\" in this result").arg(column));
    return values_[std::size_t(i)];
}

} // namespace corvanta
