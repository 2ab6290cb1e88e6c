#include "data/db/migration_strategy.h"

#include "core/exception.h"

namespace corvanta {

void Migrator::createAll()
{
    for (const TableInfo* table : entities_)
        createTable(*table);
}

void Migrator::createTable(const TableInfo& table)
{
    tx_.customStatement(table.createStatement());
}

bool Migrator::hasColumn(const QString& table, const QString& column)
{
    const auto rows = tx_.customSelect(QStringLiteral("PRAGMA table_info(%1)").arg(quoteIdentifier(table)));
    for (const auto& row : rows) {
        if (row.value(QStringLiteral("name")).toText() == column)
            return true;
    }
    return false;
}

void Migrator::addColumn(const TableInfo& table, const QString& column)
{
    const ColumnInfo* info = table.column(column);
    if (!info)
        throw StateError(QStringLiteral("Table %1 has no column \"%2\"").arg(table.name(), column));
    tx_.customStatement(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(table.name(), info->declaration()));
}

bool Migrator::addColumnIfMissing(const TableInfo& table, const QString& column)
{
    if (hasColumn(table.name(), column))
        return false;
    addColumn(table, column);
    return true;
}

MigrationStrategy appMigrationStrategy()
{
    MigrationStrategy strategy;
    strategy.onCreate = [](Migrator& m) { m.createAll(); };
    strategy.onUpgrade = [](Migrator&, int from, int to) {
        throw StateError(QStringLiteral("Cannot open a database at schema version %1; this version of the app uses %2.").arg(from).arg(to));
    };
    strategy.repairLegacyDateTimes = [](DbTx&) {};
    strategy.beforeOpen = [repair = strategy.repairLegacyDateTimes](Migrator& m) { repair(m.tx()); };
    return strategy;
}

} // namespace corvanta
