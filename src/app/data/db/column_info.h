#pragma once

#include <QString>

#include <optional>

namespace corvanta {

// The six kinds a column can have, with their SQL types and stored forms.
enum class ColumnKind {
    Text, // TEXT
    Real, // REAL, a double
    DateTime, // INTEGER, whole seconds since the Unix epoch
    Boolean, // INTEGER 0 or 1, with a CHECK constraint
    TextList, // TEXT NOT NULL DEFAULT '[]', a JSON array of texts
    TextMap, // TEXT NOT NULL DEFAULT '{}', a JSON object
};

// The current second as Unix seconds, the default of every created/updated time stamp.
inline const QString kCurrentSecondSql = QStringLiteral("CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)");

// One column of a table description. Built with the named makers and modifiers:
//     ColumnInfo::text("project_id").nullable().references("projects")
class ColumnInfo {
public:
    static ColumnInfo text(QString name) { return ColumnInfo(std::move(name), ColumnKind::Text); }
    static ColumnInfo real(QString name) { return ColumnInfo(std::move(name), ColumnKind::Real); }
    static ColumnInfo dateTime(QString name) { return ColumnInfo(std::move(name), ColumnKind::DateTime); }
    static ColumnInfo boolean(QString name) { return ColumnInfo(std::move(name), ColumnKind::Boolean); }
    static ColumnInfo textList(QString name);
    static ColumnInfo textMap(QString name);

    ColumnInfo nullable() const;
    // The record field when it is not the lower camel case of the column name.
    ColumnInfo field(QString fieldName) const;
    ColumnInfo defaultText(const QString& literal) const;
    ColumnInfo defaultReal(double value) const;
    ColumnInfo defaultBool(bool value) const;
    ColumnInfo defaultCurrentSecond() const;
    ColumnInfo references(QString table) const;

    const QString& name() const { return name_; }
    const QString& fieldName() const { return field_; }
    ColumnKind kind() const { return kind_; }
    bool isNullable() const { return nullable_; }
    // The SQL after DEFAULT (a literal, or an expression in parentheses); empty for none.
    const std::optional<QString>& defaultSql() const { return default_; }
    const std::optional<QString>& referencedTable() const { return references_; }
    // A NOT NULL column without a default must be given on insert.
    bool isRequiredOnInsert() const { return !nullable_ && !default_; }
    // Text lists and maps go through a converter and are left out of the integrity check.
    bool hasConverter() const { return kind_ == ColumnKind::TextList || kind_ == ColumnKind::TextMap; }

    // "TEXT", "REAL" or "INTEGER".
    QString sqlType() const;
    // The column as CREATE TABLE and ALTER TABLE ... ADD COLUMN write it:
    //     "name" TYPE NULL|NOT NULL [DEFAULT ...] [CHECK (...)] [REFERENCES t (id)]
    QString declaration() const;

private:
    ColumnInfo(QString name, ColumnKind kind);

    QString name_;
    QString field_;
    ColumnKind kind_;
    bool nullable_ = false;
    std::optional<QString> default_;
    std::optional<QString> references_;
};

// "lower_snake" -> "lowerSnake".
QString camelCaseFieldName(const QString& columnName);
// "name" in double quotation marks, inner quotation marks doubled. A dotted name quotes
// each part ("posts"."id").
QString quoteIdentifier(const QString& name);

} // namespace corvanta
