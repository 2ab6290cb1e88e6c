#pragma once

#include "data/db/sql_value.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace corvanta {

// A condition with bound arguments. Column names are quoted; values are always bound,
// never spliced into the SQL. The default condition matches every row.
//     Where::eq("project_id", id) && Where::isNull("resolved_at")
class Where {
public:
    Where() = default;

    // A hand-written condition; every value in it must be a "?" with its argument here.
    static Where raw(QString sql, std::vector<SqlValue> args = {});

    // "column = ?"; a NULL value gives "column IS NULL".
    static Where eq(const QString& column, SqlValue value);
    // "column != ?"; a NULL value gives "column IS NOT NULL".
    static Where ne(const QString& column, SqlValue value);
    static Where lt(const QString& column, SqlValue value);
    static Where le(const QString& column, SqlValue value);
    static Where gt(const QString& column, SqlValue value);
    static Where ge(const QString& column, SqlValue value);
    static Where isNull(const QString& column);
    static Where isNotNull(const QString& column);
    // An empty list matches no row.
    static Where in(const QString& column, const std::vector<SqlValue>& values);
    static Where notIn(const QString& column, const std::vector<SqlValue>& values);
    // "column LIKE ? ESCAPE '\'": the caller escapes %, _ and \ in the pattern's literal parts.
    static Where like(const QString& column, const QString& pattern);

    bool matchesAll() const { return sql_.isEmpty(); }
    const QString& sql() const { return sql_; }
    const std::vector<SqlValue>& args() const { return args_; }

    friend Where operator&&(const Where& a, const Where& b);
    friend Where operator||(const Where& a, const Where& b);
    friend Where operator!(const Where& a);

private:
    Where(QString sql, std::vector<SqlValue> args) : sql_(std::move(sql)), args_(std::move(args)) {}
    static Where compare(const QString& column, const char* op, SqlValue value);

    QString sql_;
    std::vector<SqlValue> args_;
};

// Escapes %, _ and \ so that `text` matches itself inside a LIKE pattern of Where::like.
QString escapeLikePattern(const QString& text);

enum class Order { Asc, Desc };

// A select's condition, ordering and limit, and any columns read through an expression.
//     Query(Where::eq("post_id", id)).orderBy("updated_at", Order::Desc).limit(50)
class Query {
public:
    Query() = default;
    Query(Where where) : where_(std::move(where)) {}

    Query& where(Where where)
    {
        where_ = std::move(where);
        return *this;
    }
    // Appends an ordering term; earlier terms take precedence.
    Query& orderBy(const QString& column, Order order = Order::Asc);
    // Appends a hand-written ordering term (no values).
    Query& orderByRaw(const QString& sql);
    Query& limit(int count, int offset = 0)
    {
        limit_ = count;
        offset_ = offset;
        return *this;
    }
    // Reads `column` as the hand-written `expression` (no values) in its place.
    Query& readAs(const QString& column, const QString& expression);

    const Where& condition() const { return where_; }
    const QStringList& ordering() const { return ordering_; }
    std::optional<int> limitCount() const { return limit_; }
    int offset() const { return offset_; }
    // The expression a column is read through; empty for its stored value.
    QString readingOf(const QString& column) const;
    bool readsAllAsStored() const { return readings_.empty(); }

    // " WHERE ... ORDER BY ... LIMIT ? OFFSET ?" and its arguments, appended.
    void appendTo(QString& sql, std::vector<SqlValue>& args) const;

private:
    Where where_;
    QStringList ordering_;
    std::optional<int> limit_;
    int offset_ = 0;
    std::vector<std::pair<QString, QString>> readings_;
};

} // namespace corvanta
