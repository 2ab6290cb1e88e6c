#include "data/sync/program_made_rows.h"

#include "data/db/column_info.h"
#include "data/db/db_tx.h"
#include "data/sync/local_sync_tables.h"
#include "data/sync/pushed_versions.h"
#include "data/sync/sync_tables.h"

#include <QStringList>

#include <algorithm>

namespace corvanta {

namespace {

const LocalSyncTableForm& madeRowsForm()
{
    static const LocalSyncTableForm form{QStringLiteral("sync_program_made_rows"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS sync_program_made_rows "
                       "(digest INTEGER PRIMARY KEY, entity_type TEXT NOT NULL, entity_id TEXT NOT NULL)"),
        {QStringLiteral("digest"), QStringLiteral("entity_type"), QStringLiteral("entity_id")},
        {QStringLiteral("INTEGER"), QStringLiteral("TEXT"), QStringLiteral("TEXT")}, {QStringLiteral("digest")}, {},
        QStringLiteral("sync.program_made_rows.rebuilt"), QStringLiteral("rows_forgotten"),
        // Platform versions filled in here before now count as the user's edits when their
        // draft is deleted on another device, and are kept as conflicts.
        QStringLiteral("filled_in_rows_made_before_may_show_as_conflicts_at_a_delete")};
    return form;
}

void prepareMadeRowsTable(DbTx& tx)
{
    openLocalSyncTable(tx, madeRowsForm());
}

bool namesASyncedTable(const QString& table)
{
    const auto& order = syncTableOrder();
    return std::find(order.begin(), order.end(), table) != order.end();
}

} // namespace

void checkProgramMadeRows(DbTx& tx)
{
    prepareMadeRowsTable(tx);
}

void rememberProgramMadeRow(DbTx& tx, const QString& table, const Json& payload)
{
    const std::optional<quint64> digest = pushedPayloadDigest(table, payload);
    if (!digest || !namesASyncedTable(table))
        return;
    prepareMadeRowsTable(tx);
    // Only rows still waiting for their push need to be known: once pushed, a delete pulled
    // later finds them clean and takes them along anyway.
    tx.customStatement(QStringLiteral("DELETE FROM sync_program_made_rows WHERE entity_type = ? AND entity_id NOT IN "
                                      "(SELECT id FROM %1 WHERE sync_status = 'dirty')")
                           .arg(quoteIdentifier(table)),
        {SqlValue(table)});
    tx.customStatement(
        QStringLiteral(
            "INSERT OR REPLACE INTO sync_program_made_rows (digest, entity_type, entity_id) VALUES (?, ?, ?)"),
        {SqlValue(qint64(*digest)), SqlValue(table),
            SqlValue(QString::fromStdString(payload.value("id", std::string())))});
}

QSet<QString> rowsStillAsProgramMade(DbTx& tx, const QString& table, const std::vector<Json>& payloads)
{
    QSet<QString> out;
    if (payloads.empty())
        return out;
    prepareMadeRowsTable(tx);
    // Few: rows made by the program that wait for their push.
    QSet<qint64> made;
    for (const Row& row : tx.customSelect(
             QStringLiteral("SELECT digest FROM sync_program_made_rows WHERE entity_type = ?"), {SqlValue(table)}))
        made.insert(row.at(0).toInt());
    if (made.isEmpty())
        return out;
    for (const Json& payload : payloads) {
        const std::optional<quint64> digest = pushedPayloadDigest(table, payload);
        if (digest && made.contains(qint64(*digest)))
            out.insert(QString::fromStdString(payload.value("id", std::string())));
    }
    return out;
}

} // namespace corvanta
