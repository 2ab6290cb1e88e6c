#pragma once

#include "data/db/sql_value.h"

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace corvanta {

// The present fields of a partial row as (column name, stored value) pairs, in the order
// given. A column not listed is absent; a listed NULL is "present and null".
class ColumnValues {
public:
    using Entry = std::pair<QString, SqlValue>;

    ColumnValues() = default;
    ColumnValues(std::initializer_list<Entry> entries)
    {
        for (const auto& e : entries)
            set(e.first, e.second);
    }

    // Adds the column, or replaces its value when it is already listed.
    void set(const QString& column, SqlValue value)
    {
        for (auto& e : entries_) {
            if (e.first == column) {
                e.second = std::move(value);
                return;
            }
        }
        entries_.emplace_back(column, std::move(value));
    }
    void remove(const QString& column)
    {
        std::erase_if(entries_, [&](const Entry& e) { return e.first == column; });
    }
    const SqlValue* find(const QString& column) const
    {
        for (const auto& e : entries_) {
            if (e.first == column)
                return &e.second;
        }
        return nullptr;
    }
    bool contains(const QString& column) const { return find(column) != nullptr; }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    const std::vector<Entry>& entries() const { return entries_; }

    bool operator==(const ColumnValues&) const = default;

private:
    std::vector<Entry> entries_;
};

// A partial row matched to its table's columns: `values[i]` is the value of column i, given
// when bit i of `present` is set. Writes are built from this form.
struct ResolvedRow {
    std::uint64_t present = 0;
    std::vector<SqlValue> values;

    bool has(std::size_t column) const { return (present >> column) & 1u; }
    void set(std::size_t column, SqlValue value)
    {
        present |= std::uint64_t(1) << column;
        values[column] = std::move(value);
    }
};

} // namespace corvanta
