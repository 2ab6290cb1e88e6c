#pragma once

#include "data/db/sql_value.h"

#include <QHash>
#include <QStringList>

#include <memory>
#include <vector>

namespace corvanta {

// The column names of one result set, shared by all of its rows.
class RowShape {
public:
    explicit RowShape(QStringList names);
    const QStringList& names() const { return names_; }
    // -1 when the result has no column of that name. With duplicate names the first wins.
    int indexOf(const QString& name) const { return index_.value(name, -1); }

private:
    QStringList names_;
    QHash<QString, int> index_;
};

// One result row: cells by position or by column name.
class Row {
public:
    Row(std::shared_ptr<const RowShape> shape, std::vector<SqlValue> values)
        : shape_(std::move(shape)), values_(std::move(values))
    {}

    int size() const { return int(values_.size()); }
    const QStringList& columnNames() const { return shape_->names(); }
    const std::shared_ptr<const RowShape>& shape() const { return shape_; }
    const SqlValue& at(int index) const { return values_.at(std::size_t(index)); }
    bool contains(const QString& column) const { return shape_->indexOf(column) >= 0; }
    // Throws StateError when the result has no such column.
    const SqlValue& value(const QString& column) const;

    bool operator==(const Row& o) const { return columnNames() == o.columnNames() && values_ == o.values_; }

private:
    std::shared_ptr<const RowShape> shape_;
    std::vector<SqlValue> values_;
};

} // namespace corvanta
