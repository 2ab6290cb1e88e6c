#pragma once

#include "data/db/db_tx.h"
#include "data/db/table_info.h"

#include <functional>
#include <vector>

namespace corvanta {

// What the schema steps of opening a file may do: create tables and add missing columns.
// Its statements are custom statements: they wake no live query.
class Migrator {
public:
    Migrator(DbTx& tx, const std::vector<const TableInfo*>& entities) : tx_(tx), entities_(entities) {}

    DbTx& tx() { return tx_; }
    const std::vector<const TableInfo*>& entities() const { return entities_; }

    // Every table, in creation order ("CREATE TABLE IF NOT EXISTS").
    void createAll();
    void createTable(const TableInfo& table);
    // Looks the column up with PRAGMA table_info("<table>").
    bool hasColumn(const QString& table, const QString& column);
    // ALTER TABLE <table> ADD COLUMN with the column's declaration. A current-second default
    // is added as 0, and the rows present get the current second.
    void addColumn(const TableInfo& table, const QString& column);
    // Adds the column unless the file's table already has it; true when it was added.
    bool addColumnIfMissing(const TableInfo& table, const QString& column);

private:
    DbTx& tx_;
    const std::vector<const TableInfo*>& entities_;
};

// The schema steps run while the file is opened, on the worker, before any other
// statement: onCreate for a new file (user version 0), onUpgrade(from, to) for a file at
// another version than the current one, then beforeOpen on every open. The user version is
// written only after all of them succeeded. repairLegacyDateTimes is also what
// AppDatabase::repairLegacyDateTimeRows() runs.
struct MigrationStrategy {
    std::function<void(Migrator&)> onCreate;
    std::function<void(Migrator&, int from, int to)> onUpgrade;
    std::function<void(Migrator&)> beforeOpen;
    std::function<void(DbTx&)> repairLegacyDateTimes;
};

// The upgrade steps from schema version `from` to 29, in order. Each step looks its columns
// up and creates tables only when missing, so a run that stopped part-way can run again.
// A version above 29 matches no step.
void upgradeSchema(Migrator& m, int from);

// The application's strategy: every table for a new file, the upgrade steps followed by the
// legacy date repair for a file at another version, and the date repair on every open.
MigrationStrategy appMigrationStrategy();

} // namespace corvanta
