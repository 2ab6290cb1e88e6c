/*
 * Writes a pulled page into the database through the transaction it is given, first the upserts of
 * every table and then the deletes, both in the sync table order. Each JSON row becomes a set of
 * column values, converted by the kind of the column. The run state is not used.
 */
#include "support/simple_pull_applier.h"

#include "data/db/app_database.h"
#include "data/sync/sync_row_payloads.h"
#include "data/sync/sync_tables.h"

namespace corvanta::testing {

namespace {

SqlValue storedValue(const ColumnInfo& column, const Json& value)
{
    // Null is handled before the switch because reading it as a number or a string would throw.
    if (value.is_null())
        return SqlValue();
    switch (column.kind()) {
    case ColumnKind::Text:
        // A value that is not a string is kept as its JSON text, so the number 5 is stored as "5".
        return value.is_string() ? SqlValue(fromStd(value.get<std::string>())) : SqlValue(jsonCompact(value));
    case ColumnKind::Real:
        return SqlValue(value.get<double>());
    case ColumnKind::Boolean:
        // Flags may also come as numbers: 0 is stored as false, 1 as true.
        return SqlValue(value.is_boolean() ? value.get<bool>() : value.get<double>() != 0);
    case ColumnKind::DateTime: {
        // A date text that cannot be parsed is stored as NULL instead of failing the page.
        const auto instant = parseApiDateTimeText(fromStd(value.get<std::string>()));
        return instant ? SqlValue(instant->seconds()) : SqlValue();
    }
    case ColumnKind::TextList:
    case ColumnKind::TextMap:
        return SqlValue(jsonCompact(value));
    }
    return SqlValue();
}

} // namespace

void applyPulledPageSimply(DbTx& tx, const PulledPage& page, SyncRunState&)
{
    for (const QString& table : syncTableOrder()) {
        const TableInfo& info = *AppDatabase::tableNamed(table);
        const auto rows = page.upserts.find(table);
        if (rows == page.upserts.end())
            continue;
        rows->second.forEach([&](const Json& row) {
            ColumnValues values;
            for (const auto& column : info.columns()) {
                const auto it = row.find(column.name().toStdString());
                // A key missing from the row leaves its column out of the values, while a null key
                // sets it to NULL. The page's own sync_status is passed over, as it is set below.
                if (it != row.end() && column.name() != QLatin1String("sync_status"))
                    values.set(column.name(), storedValue(column, *it));
            }
            values.set(QStringLiteral("sync_status"), SqlValue(QStringLiteral("clean")));
            tx.upsertRow(info, values);
        });
    }
    // Runs after all the upserts, so an id that is in both lists of a table ends up deleted.
    for (const QString& table : syncTableOrder()) {
        const auto ids = page.deletes.find(table);
        if (ids == page.deletes.end() || ids->second.isEmpty())
            continue;
        std::vector<SqlValue> values;
        for (const QString& id : ids->second)
            values.emplace_back(id);
        tx.deleteRows(*AppDatabase::tableNamed(table), Where::in(QStringLiteral("id"), values));
    }
}

} // namespace corvanta::testing
