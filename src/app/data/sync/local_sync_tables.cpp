#include "data/sync/local_sync_tables.h"

#include "data/db/column_info.h"
#include "data/db/db_tx.h"
#include "data/sync/sync_row_payloads.h"

#include <map>

namespace corvanta {

namespace {

QString kindOf(DbTx& tx, const QString& name)
{
    const auto kinds = tx.customSelect(QStringLiteral("SELECT type FROM sqlite_master WHERE name = ?"), {SqlValue(name)});
    return kinds.empty() ? QString() : kinds.front().at(0).toText();
}

} // namespace

LocalSyncTableCheck checkLocalSyncTable(DbTx& tx, const LocalSyncTableForm& form, QStringList* columnsFound)
{
    const QString kind = kindOf(tx, form.name);
    if (kind.isEmpty())
        return LocalSyncTableCheck::missing;
    if (kind != QLatin1String("table"))
        return LocalSyncTableCheck::notATable;
    QStringList columns;
    QStringList types;
    std::map<int, QString> key;
    for (const Row& column :
        tx.customSelect(QStringLiteral("SELECT name, pk, type FROM pragma_table_info(?)"), {SqlValue(form.name)})) {
        columns.append(column.at(0).toText());
        types.append(column.at(2).toText().toUpper());
        if (const int position = int(column.at(1).toInt()); position > 0)
            key.emplace(position, column.at(0).toText());
    }
    if (columnsFound)
        *columnsFound = columns;
    QStringList keyColumns;
    for (const auto& [position, name] : key)
        keyColumns.append(name);
    QStringList unique;
    for (const Row& index :
        tx.customSelect(QStringLiteral("SELECT name, \"unique\" FROM pragma_index_list(?)"), {SqlValue(form.name)})) {
        if (index.at(1).toInt() != 1)
            continue;
        const auto indexed = tx.customSelect(QStringLiteral("SELECT name FROM pragma_index_info(?)"), {index.at(0)});
        if (indexed.size() == 1)
            unique.append(indexed.front().at(0).toText());
    }
    bool allUnique = true;
    for (const QString& column : form.unique)
        allUnique = allUnique && unique.contains(column);
    QStringList expectedTypes;
    for (const QString& type : form.types)
        expectedTypes.append(type.toUpper());
    return columns == form.columns && types == expectedTypes && keyColumns == form.primaryKey && allUnique ? LocalSyncTableCheck::matches
                                                                                  : LocalSyncTableCheck::otherColumns;
}

void rebuildLocalSyncTable(DbTx& tx, const LocalSyncTableForm& form, const QString& reason)
{
    const QString kind = kindOf(tx, form.name);
    std::int64_t held = 0;
    try {
        const auto rows = tx.customSelect(QStringLiteral("SELECT COUNT(*) FROM %1").arg(quoteIdentifier(form.name)));
        held = rows.empty() ? 0 : rows.front().at(0).toInt();
    } catch (...) {
        // A damaged object may not even be counted; it goes all the same.
    }
    if (kind == QLatin1String("view"))
        tx.customStatement(QStringLiteral("DROP VIEW %1").arg(quoteIdentifier(form.name)));
    else if (kind == QLatin1String("index"))
        tx.customStatement(QStringLiteral("DROP INDEX %1").arg(quoteIdentifier(form.name)));
    else if (kind == QLatin1String("trigger"))
        tx.customStatement(QStringLiteral("DROP TRIGGER %1").arg(quoteIdentifier(form.name)));
    else if (!kind.isEmpty())
        tx.customStatement(QStringLiteral("DROP TABLE %1").arg(quoteIdentifier(form.name)));
    tx.customStatement(form.create);
    writeSyncConsoleLine(QStringLiteral("%1 reason=%2 found=%3 %4=%5 effect=%6")
                             .arg(form.rebuiltEvent, reason, kind.isEmpty() ? QStringLiteral("none") : kind, form.lostKey)
                             .arg(held)
                             .arg(form.effect));
}

bool openLocalSyncTable(DbTx& tx, const LocalSyncTableForm& form)
{
    switch (checkLocalSyncTable(tx, form)) {
    case LocalSyncTableCheck::missing:
        tx.customStatement(form.create);
        return true;
    case LocalSyncTableCheck::matches:
        return false;
    case LocalSyncTableCheck::notATable:
        rebuildLocalSyncTable(tx, form, QStringLiteral("not_a_table"));
        return true;
    case LocalSyncTableCheck::otherColumns:
        rebuildLocalSyncTable(tx, form, QStringLiteral("wrong_columns"));
        return true;
    }
    return false;
}

} // namespace corvanta
