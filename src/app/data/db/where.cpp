/*
 * Builds SQL conditions as text with one "?" per value beside a list of arguments, and appends
 * them to a statement as WHERE, ORDER BY and LIMIT. The factories make single conditions; the
 * operators join two of them by wrapping both texts in parentheses and concatenating their
 * argument lists. Placeholders are matched by position, so text and arguments have to grow in the
 * same order. An empty text stands for "every row", and the operators and appendTo handle it apart
 * because it would leave invalid SQL behind.
 */
#include "data/db/where.h"

#include "data/db/column_info.h"

#include <QStringList>

namespace corvanta {

Where Where::raw(QString sql, std::vector<SqlValue> args)
{
    return Where(std::move(sql), std::move(args));
}

// `op` goes into the SQL as it stands, so it must be a fixed operator literal; only `value` is
// bound.
Where Where::compare(const QString& column, const char* op, SqlValue value)
{
    return Where(
        quoteIdentifier(column) + QLatin1Char(' ') + QLatin1String(op) + QStringLiteral(" ?"), {std::move(value)});
}

// In SQL "column = NULL" is never true, so a null value switches to IS NULL, which takes no
// argument.
Where Where::eq(const QString& column, SqlValue value)
{
    return value.isNull() ? isNull(column) : compare(column, "=", std::move(value));
}

// With a non-null value, rows whose column is NULL do not match, since comparing NULL with
// anything yields NULL.
Where Where::ne(const QString& column, SqlValue value)
{
    return value.isNull() ? isNotNull(column) : compare(column, "!=", std::move(value));
}

// Unlike eq and ne, the four ordering comparisons do not rewrite a null value: the comparison then
// yields NULL and matches no row.
Where Where::lt(const QString& column, SqlValue value)
{
    return compare(column, "<", std::move(value));
}
Where Where::le(const QString& column, SqlValue value)
{
    return compare(column, "<=", std::move(value));
}
Where Where::gt(const QString& column, SqlValue value)
{
    return compare(column, ">", std::move(value));
}
Where Where::ge(const QString& column, SqlValue value)
{
    return compare(column, ">=", std::move(value));
}

Where Where::isNull(const QString& column)
{
    return Where(quoteIdentifier(column) + QStringLiteral(" IS NULL"), {});
}

Where Where::isNotNull(const QString& column)
{
    return Where(quoteIdentifier(column) + QStringLiteral(" IS NOT NULL"), {});
}

Where Where::in(const QString& column, const std::vector<SqlValue>& values)
{
    // The constant has to be written out: an empty text would mean every row, the opposite of what
    // an empty list asks for.
    if (values.empty())
        return Where(QStringLiteral("0"), {});
    QStringList marks;
    for (std::size_t i = 0; i < values.size(); ++i)
        marks.append(QStringLiteral("?"));
    return Where(
        quoteIdentifier(column) + QStringLiteral(" IN (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')'),
        values);
}

Where Where::notIn(const QString& column, const std::vector<SqlValue>& values)
{
    // Selects every row, yet matchesAll() is false for it because the text is not empty; it is
    // combined like an ordinary condition.
    if (values.empty())
        return Where(QStringLiteral("1"), {});
    // A NULL column stays NULL under NOT, so such rows are left out; a null among the values makes
    // the whole condition match nothing.
    return !in(column, values);
}

Where Where::like(const QString& column, const QString& pattern)
{
    return Where(quoteIdentifier(column) + QStringLiteral(" LIKE ? ESCAPE '\\'"), {SqlValue(pattern)});
}

QString escapeLikePattern(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // The backslash is escaped too, or it would escape the character after it. "50%_a" becomes
        // "50\%\_a".
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            out.append(QLatin1Char('\\'));
        out.append(c);
    }
    return out;
}

namespace {
Where combine(const Where& a, const Where& b, const char* op)
{
    // Correct for AND, where a side matching everything is neutral. For OR it would be wrong, so
    // operator|| deals with that case before calling here.
    if (a.matchesAll())
        return b;
    if (b.matchesAll())
        return a;
    std::vector<SqlValue> args = a.args();
    args.insert(args.end(), b.args().begin(), b.args().end());
    return Where::raw(QLatin1Char('(') + a.sql() + QStringLiteral(") ") + QLatin1String(op) + QStringLiteral(" (") +
            b.sql() + QLatin1Char(')'),
        std::move(args));
}
} // namespace

Where operator&&(const Where& a, const Where& b)
{
    return combine(a, b, "AND");
}

Where operator||(const Where& a, const Where& b)
{
    // Matching everything on either side matches everything.
    if (a.matchesAll() || b.matchesAll())
        return Where();
    return combine(a, b, "OR");
}

Where operator!(const Where& a)
{
    if (a.matchesAll())
        return Where::raw(QStringLiteral("0"));
    return Where::raw(QStringLiteral("NOT (") + a.sql() + QLatin1Char(')'), a.args());
}

Query& Query::orderBy(const QString& column, Order order)
{
    ordering_.append(
        quoteIdentifier(column) + (order == Order::Desc ? QStringLiteral(" DESC") : QStringLiteral(" ASC")));
    return *this;
}

Query& Query::orderByRaw(const QString& sql)
{
    ordering_.append(sql);
    return *this;
}

Query& Query::readAs(const QString& column, const QString& expression)
{
    readings_.emplace_back(column, expression);
    return *this;
}

QString Query::readingOf(const QString& column) const
{
    for (const auto& [name, expression] : readings_) {
        if (name == column)
            return expression;
    }
    return {};
}

void Query::appendTo(QString& sql, std::vector<SqlValue>& args) const
{
    // The condition's arguments go in before limit and offset because its placeholders come first:
    // post_id = 7 with limit(50) appends 7, 50, 0.
    if (!where_.matchesAll()) {
        sql += QStringLiteral(" WHERE ") + where_.sql();
        args.insert(args.end(), where_.args().begin(), where_.args().end());
    }
    if (!ordering_.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + ordering_.join(QStringLiteral(", "));
    if (limit_) {
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
        args.emplace_back(*limit_);
        args.emplace_back(offset_);
    }
}

} // namespace corvanta
