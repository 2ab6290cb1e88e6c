#include "data/sync/local_row_read.h"

#include <QMutex>

namespace corvanta::detail {

namespace {

// What a held-back value reads as, so that the row still maps to its record.
SqlValue emptyValue(ColumnKind kind)
{
    switch (kind) {
    case ColumnKind::TextList:
        return SqlValue(QStringLiteral("[]"));
    case ColumnKind::TextMap:
        return SqlValue(QStringLiteral("{}"));
    default:
        return SqlValue(QString());
    }
}

bool isTextKind(ColumnKind kind)
{
    return kind == ColumnKind::Text || kind == ColumnKind::TextList || kind == ColumnKind::TextMap;
}

// Ids, the row's own and those referring to other rows, are never large: they are read as
// they are, which spares every row a size test per id.
bool mayBeLarge(const ColumnInfo& column)
{
    return isTextKind(column.kind()) && column.name() != QLatin1String("id") && !column.referencedTable();
}

QString buildSelect(const TableInfo& table)
{
    QStringList columns;
    for (const ColumnInfo& column : table.columns()) {
        const QString name = quoteIdentifier(column.name());
        if (!mayBeLarge(column)) {
            columns << name;
            continue;
        }
        // The size of a value needs no copy of it: it is taken inside SQLite, once for a
        // value read as it is.
        const QString bytes = QStringLiteral("length(CAST(%1 AS BLOB))").arg(name);
        columns << QStringLiteral("CASE WHEN %1 > %2 THEN %1 ELSE %3 END AS %3").arg(bytes).arg(kLocalValueReadBytes).arg(name);
    }
    return QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") +
        quoteIdentifier(table.name());
}

} // namespace

QString localRowSelect(const TableInfo& table)
{
    static QMutex mutex;
    static QHash<QString, QString> built;
    const QMutexLocker lock(&mutex);
    auto it = built.find(table.name());
    if (it == built.end())
        it = built.insert(table.name(), buildSelect(table));
    return *it;
}

std::vector<SizedColumn> sizedColumns(const TableInfo& table, const RowShape& shape)
{
    std::vector<SizedColumn> out;
    for (const ColumnInfo& column : table.columns()) {
        if (const int index = shape.indexOf(column.name()); index >= 0 && mayBeLarge(column))
            out.push_back({index, &column});
    }
    return out;
}

std::vector<std::pair<QString, qint64>> takeHeldBack(const std::vector<SizedColumn>& sized, Row& row)
{
    std::vector<std::pair<QString, qint64>> out;
    std::vector<SqlValue> values;
    for (const auto& [index, column] : sized) {
        if (!row.at(index).isInteger())
            continue;
        if (values.empty()) {
            values.reserve(std::size_t(row.size()));
            for (int i = 0; i < row.size(); ++i)
                values.push_back(row.at(i));
        }
        out.emplace_back(column->name(), row.at(index).toInt());
        values[std::size_t(index)] = emptyValue(column->kind());
    }
    if (!values.empty())
        row = Row(row.shape(), std::move(values));
    return out;
}

qint64 utf8Bytes(QStringView text)
{
    qint64 bytes = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            bytes += 1;
        } else if (c < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else {
            // A lone surrogate is stored as a replacement character.
            bytes += 3;
        }
    }
    return bytes;
}

bool storedValueEquals(DbTx& tx, const TableInfo& table, const QString& id, const QString& column, const SqlValue& value)
{
    const QString sql = QStringLiteral("SELECT 1 FROM %1 WHERE id = ? AND %2 = ?")
                            .arg(quoteIdentifier(table.name()), quoteIdentifier(column));
    return !tx.customSelect(sql, {SqlValue(id), value}).empty();
}

} // namespace corvanta::detail
