#pragma once

#include "data/db/column_info.h"
#include "data/db/column_values.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace corvanta {

// The description of one table: its SQL name, its columns in order (kind, nullability,
// default, constraint, whether required on insert), the primary key {id}, the names of its
// record and partial row, and the integrity check of partial rows.
class TableInfo {
public:
    TableInfo(QString name, QString recordName, QString companionName, std::vector<ColumnInfo> columns);
    virtual ~TableInfo() = default;

    // The SQL table name.
    const QString& name() const { return name_; }
    // The name statements use for it: the table name, or the alias of an aliased copy.
    const QString& alias() const { return alias_; }
    const QString& recordName() const { return recordName_; }
    const QString& companionName() const { return companionName_; }
    const std::vector<ColumnInfo>& columns() const { return columns_; }
    // nullptr when the table has no such column.
    const ColumnInfo* column(const QString& name) const;
    int columnIndex(const QString& name) const;
    QStringList columnNames() const;
    QStringList primaryKey() const { return {QStringLiteral("id")}; }

    // "CREATE TABLE IF NOT EXISTS" with every column in order and PRIMARY KEY ("id").
    QString createStatement() const;

    // Refuses a partial row before an insert or update: a present NULL in a NOT NULL
    // column, or (inserting) a missing required column. Throws InvalidDataException whose
    // text starts with "Sorry, " and the partial row's text form from `describe`.
    void checkIntegrity(const ResolvedRow& row, bool inserting, const std::function<QString()>& describe) const;
    // Matches column values to the columns; throws StateError for a name that is no column.
    ResolvedRow resolve(const ColumnValues& values) const;
    ResolvedRow emptyRow() const;
    // The text form of a partial row given as column values: "<Companion>(field: Value(...),
    // ..., rowid: Value.absent())", used for rows that did not come from a typed partial row.
    QString describeColumnValues(const ColumnValues& values) const;

    // Two descriptions are equal when they describe the same table under the same name.
    bool operator==(const TableInfo& o) const { return name_ == o.name_ && alias_ == o.alias_; }

protected:
    void setAlias(QString alias) { alias_ = std::move(alias); }

private:
    QString name_;
    QString alias_;
    QString recordName_;
    QString companionName_;
    std::vector<ColumnInfo> columns_;
    QHash<QString, int> index_;
};

inline size_t qHash(const TableInfo& t, size_t seed = 0)
{
    return qHashMulti(seed, t.name(), t.alias());
}

// The three columns that end every content table: created_at, updated_at, sync_status.
std::vector<ColumnInfo> withStandardColumns(std::vector<ColumnInfo> columns);

} // namespace corvanta
