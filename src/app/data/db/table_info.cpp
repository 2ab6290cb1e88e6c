/*
 * Describes one SQL table at run time: column names map to positions, partial rows become
 * position-based rows, and those rows are checked before a write. The constructor fills the name
 * index that resolve() and column() look up through columnIndex(). A row from resolve() has the
 * same positions as the column list, which is what checkIntegrity() walks. The same column list
 * also yields the CREATE TABLE text and the readable form of a partial row.
 */
#include "data/db/table_info.h"

#include "core/exception.h"
#include "data/db/database_exceptions.h"

#include <stdexcept>

namespace corvanta {

// alias_ copies name_, not the moved-from parameter; this works because name_ is declared before
// alias_ and so is initialised first.
TableInfo::TableInfo(QString name, QString recordName, QString companionName, std::vector<ColumnInfo> columns)
    : name_(std::move(name)), alias_(name_), recordName_(std::move(recordName)),
      companionName_(std::move(companionName)), columns_(std::move(columns))
{
    if (columns_.size() > 64)
        throw std::logic_error("a table description holds at most 64 columns");
    // Inserting a name twice replaces the earlier entry, so a repeated column name would resolve
    // to its last position.
    for (int i = 0; i < int(columns_.size()); ++i)
        index_.insert(columns_[std::size_t(i)].name(), i);
}

ResolvedRow TableInfo::emptyRow() const
{
    ResolvedRow row;
    row.values.resize(columns_.size());
    return row;
}

ResolvedRow TableInfo::resolve(const ColumnValues& values) const
{
    ResolvedRow row = emptyRow();
    for (const auto& [column, value] : values.entries()) {
        const int i = columnIndex(column);
        // An unknown name gives -1 and must be refused before the cast to an unsigned index.
        if (i < 0)
            throw StateError(QStringLiteral("Table %1 has no column \"%2\"").arg(name_, column));
        row.set(std::size_t(i), value);
    }
    return row;
}

const ColumnInfo* TableInfo::column(const QString& name) const
{
    const int i = columnIndex(name);
    return i < 0 ? nullptr : &columns_[std::size_t(i)];
}

int TableInfo::columnIndex(const QString& name) const
{
    return index_.value(name, -1);
}

QStringList TableInfo::columnNames() const
{
    QStringList names;
    for (const auto& c : columns_)
        names.append(c.name());
    return names;
}

QString TableInfo::createStatement() const
{
    QStringList parts;
    for (const auto& c : columns_)
        parts.append(c.declaration());
    // SQLite accepts table constraints only after the column definitions, so this part goes last;
    // the column list must contain an id.
    parts.append(QStringLiteral("PRIMARY KEY (\"id\")"));
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2);")
        .arg(quoteIdentifier(name_), parts.join(QStringLiteral(", ")));
}

void TableInfo::checkIntegrity(const ResolvedRow& row, bool inserting, const std::function<QString()>& describe) const
{
    QString reasons;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        const ColumnInfo& c = columns_[i];
        // Columns with a converter are skipped, so neither a null nor a missing value is reported
        // for them here.
        if (c.hasConverter())
            continue;
        QString reason;
        // An absent column matters only when inserting: an update without title passes, while an
        // insert of a post without it is reported.
        if (row.has(i)) {
            if (row.values[i].isNull() && !c.isNullable())
                reason = QStringLiteral("This column is not nullable and doesn't have a default value. Null fields "
                                        "thus can't be inserted.");
        } else if (inserting && c.isRequiredOnInsert()) {
            reason = QStringLiteral("This value was required, but isn't present");
        }
        if (!reason.isEmpty())
            reasons += QStringLiteral("\u2022 ") + c.fieldName() + QStringLiteral(": ") + reason + QLatin1Char('\n');
    }
    // Reasons from all columns are gathered into one exception, and describe() runs only when
    // there is something to report.
    if (!reasons.isEmpty())
        throw InvalidDataException(
            QStringLiteral("Sorry, ") + describe() + QStringLiteral(" cannot be used for that because: \n") + reasons);
}

QString TableInfo::describeColumnValues(const ColumnValues& values) const
{
    QStringList parts;
    // Walks the columns rather than the given values, so the output keeps column order and a name
    // that is no column doesn't appear.
    for (const auto& c : columns_) {
        const SqlValue* v = values.find(c.name());
        QString text = QStringLiteral("Value.absent()");
        if (v)
            text = QStringLiteral("Value(") + (v->isNull() ? QStringLiteral("null") : v->toText()) + QLatin1Char(')');
        parts.append(c.fieldName() + QStringLiteral(": ") + text);
    }
    parts.append(QStringLiteral("rowid: Value.absent()"));
    return companionName_ + QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

std::vector<ColumnInfo> withStandardColumns(std::vector<ColumnInfo> columns)
{
    // Appended after the caller's columns, so these stay the last three: five project columns
    // become eight, with sync_status at index 7.
    columns.push_back(ColumnInfo::dateTime(QStringLiteral("created_at")).defaultCurrentSecond());
    columns.push_back(ColumnInfo::dateTime(QStringLiteral("updated_at")).defaultCurrentSecond());
    columns.push_back(ColumnInfo::text(QStringLiteral("sync_status")).defaultText(QStringLiteral("dirty")));
    return columns;
}

} // namespace corvanta
