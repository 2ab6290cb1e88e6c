/*
 * Describes table columns as values and writes them out as SQL. A maker fixes the kind and derives
 * the field name; each modifier copies the column, changes one property and returns the copy, so
 * calls chain and the original stays as it was. Defaults are stored as finished SQL text, which
 * declaration() later pastes in unchanged, so escaping has to happen in the modifiers.
 */
#include "data/db/column_info.h"

#include <QLocale>
#include <QStringList>

namespace corvanta {

// Each underscore is dropped and raises the next kept character: "created_at" gives "createdAt". A
// run of underscores counts as one, a leading one raises the first letter, and a trailing one just
// disappears.
QString camelCaseFieldName(const QString& columnName)
{
    QString out;
    out.reserve(columnName.size());
    bool upper = false;
    for (const QChar c : columnName) {
        if (c == QLatin1Char('_')) {
            upper = true;
            continue;
        }
        out.append(upper ? c.toUpper() : c);
        upper = false;
    }
    return out;
}

QString quoteIdentifier(const QString& name)
{
    QString out;
    const auto parts = name.split(QLatin1Char('.'));
    for (int i = 0; i < parts.size(); ++i) {
        if (i)
            out.append(QLatin1Char('.'));
        QString part = parts.at(i);
        part.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        out.append(QLatin1Char('"') + part + QLatin1Char('"'));
    }
    return out;
}

// field_ is derived from the member name_, since the parameter has been moved from by then; this
// relies on name_ being declared before field_.
ColumnInfo::ColumnInfo(QString name, ColumnKind kind)
    : name_(std::move(name)), field_(camelCaseFieldName(name_)), kind_(kind)
{}

ColumnInfo ColumnInfo::textList(QString name)
{
    ColumnInfo c(std::move(name), ColumnKind::TextList);
    c.default_ = QStringLiteral("'[]'");
    return c;
}

ColumnInfo ColumnInfo::textMap(QString name)
{
    ColumnInfo c(std::move(name), ColumnKind::TextMap);
    c.default_ = QStringLiteral("'{}'");
    return c;
}

ColumnInfo ColumnInfo::nullable() const
{
    ColumnInfo c = *this;
    c.nullable_ = true;
    return c;
}

ColumnInfo ColumnInfo::field(QString fieldName) const
{
    ColumnInfo c = *this;
    c.field_ = std::move(fieldName);
    return c;
}

// Inner quotes are doubled, so it's becomes 'it''s' and does not end the literal early.
ColumnInfo ColumnInfo::defaultText(const QString& literal) const
{
    ColumnInfo c = *this;
    QString escaped = literal;
    escaped.replace(QLatin1Char('\''), QStringLiteral("''"));
    c.default_ = QLatin1Char('\'') + escaped + QLatin1Char('\'');
    return c;
}

ColumnInfo ColumnInfo::defaultReal(double value) const
{
    ColumnInfo c = *this;
    c.default_ = QString::number(value, 'g', QLocale::FloatingPointShortest);
    return c;
}

ColumnInfo ColumnInfo::defaultBool(bool value) const
{
    ColumnInfo c = *this;
    c.default_ = value ? QStringLiteral("1") : QStringLiteral("0");
    return c;
}

// SQLite takes an expression as a default only inside parentheses.
ColumnInfo ColumnInfo::defaultCurrentSecond() const
{
    ColumnInfo c = *this;
    c.default_ = QLatin1Char('(') + kCurrentSecondSql + QLatin1Char(')');
    return c;
}

ColumnInfo ColumnInfo::references(QString table) const
{
    ColumnInfo c = *this;
    c.references_ = std::move(table);
    return c;
}

QString ColumnInfo::sqlType() const
{
    switch (kind_) {
    case ColumnKind::Real:
        return QStringLiteral("REAL");
    case ColumnKind::DateTime:
    case ColumnKind::Boolean:
        return QStringLiteral("INTEGER");
    case ColumnKind::Text:
    case ColumnKind::TextList:
    case ColumnKind::TextMap:
        break;
    }
    return QStringLiteral("TEXT");
}

QString ColumnInfo::declaration() const
{
    const QString quoted = quoteIdentifier(name_);
    QString sql =
        quoted + QLatin1Char(' ') + sqlType() + (nullable_ ? QStringLiteral(" NULL") : QStringLiteral(" NOT NULL"));
    if (default_)
        sql += QStringLiteral(" DEFAULT ") + *default_;
    // A null passes this CHECK in a nullable column, because NULL IN (0, 1) is NULL and SQLite
    // fails a CHECK only on zero.
    if (kind_ == ColumnKind::Boolean)
        sql += QStringLiteral(" CHECK (%1 IN (0, 1))").arg(quoted);
    if (references_)
        sql += QStringLiteral(" REFERENCES %1 (id)").arg(*references_);
    return sql;
}

} // namespace corvanta
