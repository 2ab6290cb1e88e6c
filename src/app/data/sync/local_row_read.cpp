#include "data/sync/local_row_read.h"

#include <QMutex>

namespace corvanta::detail {

namespace {

const QString kHeldBackColumn = QStringLiteral("held_back");

// What a held-back value reads as, so that the row still maps to its record.
QString emptyValueSql(ColumnKind kind)
{
    switch (kind) {
    case ColumnKind::TextList:
        return QStringLiteral("'[]'");
    case ColumnKind::TextMap:
        return QStringLiteral("'{}'");
    default:
        return QStringLiteral("''");
    }
}

QString buildSelect(const TableInfo& table)
{
    QStringList columns;
    QStringList sizes;
    for (const ColumnInfo& column : table.columns()) {
        const QString name = quoteIdentifier(column.name());
        const ColumnKind kind = column.kind();
        if (kind != ColumnKind::Text && kind != ColumnKind::TextList && kind != ColumnKind::TextMap) {
            columns << name;
            continue;
        }
        // The size of a value needs no copy of it: it is taken inside SQLite.
        const QString bytes = QStringLiteral("length(CAST(%1 AS BLOB))").arg(name);
        const QString large = QStringLiteral("%1 > %2").arg(bytes).arg(kLocalValueReadBytes);
        columns << QStringLiteral("CASE WHEN %1 THEN %2 ELSE %3 END AS %3").arg(large, emptyValueSql(kind), name);
        // "<column>=<bytes>;" for each value left out.
        sizes << QStringLiteral("CASE WHEN %1 THEN '%2=' || %3 || ';' ELSE '' END").arg(large, column.name(), bytes);
    }
    columns << (sizes.isEmpty() ? QStringLiteral("''") : sizes.join(QStringLiteral(" || "))) + QStringLiteral(" AS ") +
            quoteIdentifier(kHeldBackColumn);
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

std::vector<std::pair<QString, qint64>> heldBackColumns(const Row& row)
{
    std::vector<std::pair<QString, qint64>> out;
    const QString text = row.value(kHeldBackColumn).toText();
    if (text.isEmpty())
        return out;
    for (const QString& entry : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = entry.lastIndexOf(QLatin1Char('='));
        if (eq > 0)
            out.emplace_back(entry.left(eq), entry.mid(eq + 1).toLongLong());
    }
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
