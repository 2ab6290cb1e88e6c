#include "data/sync/delete_cards_of_held_rows.h"

#include "data/db/app_database.h"
#include "data/db/db_tx.h"
#include "data/db/tables/sync_conflicts_table.h"
#include "data/sync/set_aside_rows.h"
#include "data/sync/sync_conflict_resolver.h"
#include "data/sync/sync_pull_apply.h"

#include <algorithm>
#include <optional>

namespace corvanta {

namespace {

std::vector<SyncConflict> openDeleteCards(DbTx& tx, const QString& table, const QString& rowId)
{
    std::vector<SyncConflict> cards = tx.select<SyncConflict>(Query(Where::eq(QStringLiteral("entity_type"), table) &&
        Where::eq(QStringLiteral("entity_id"), rowId) && Where::isNull(QStringLiteral("resolved_at"))));
    std::erase_if(cards, [](const SyncConflict& card) {
        return !isDeletedRowPayload(card.remotePayload) || isDeletedRowPayload(card.localPayload);
    });
    return cards;
}

} // namespace

std::map<QString, QSet<QString>> rowsBehindDeleteCards(DbTx& tx)
{
    std::map<QString, QSet<QString>> out;
    for (const SyncConflict& card : tx.select<SyncConflict>(Query(Where::isNull(QStringLiteral("resolved_at"))))) {
        if (isDeletedRowPayload(card.remotePayload) && !isDeletedRowPayload(card.localPayload) &&
            AppDatabase::tableNamed(card.entityType))
            out[card.entityType].insert(card.entityId);
    }
    return out;
}

void settleDeleteCardsOfHeldRows(DbTx& tx, const std::map<QString, std::vector<Json>>& held, SyncRunState& state,
    Instant now, const std::function<void(const PulledPage&)>& applyPulled)
{
    // A row here again already (a later version pulled since) keeps what it holds.
    PulledPage missing;
    for (const auto& [table, versions] : held) {
        std::vector<SqlValue> ids;
        for (const Json& version : versions)
            ids.emplace_back(QString::fromStdString(version.at("id").get<std::string>()));
        QSet<QString> here;
        for (const Row& row : tx.selectRows(*AppDatabase::tableNamed(table), Query(Where::in(QStringLiteral("id"), ids))))
            here.insert(row.value(QStringLiteral("id")).toText());
        std::vector<Json> rows;
        for (const Json& version : versions) {
            if (!here.contains(QString::fromStdString(version.at("id").get<std::string>())))
                rows.push_back(version);
        }
        if (!rows.empty())
            missing.upserts[table] = PulledRows(std::move(rows));
    }
    if (!missing.upserts.empty())
        applyPulled(missing);
    for (const auto& [table, versions] : held) {
        for (const Json& version : versions) {
            const QString rowId = QString::fromStdString(version.at("id").get<std::string>());
            std::vector<SyncConflict> cards = openDeleteCards(tx, table, rowId);
            if (cards.empty())
                continue;
            std::sort(cards.begin(), cards.end(), syncConflictRecordedBefore);
            for (const SyncConflict& card : cards) {
                SyncConflictsCompanion closed;
                closed.resolvedAt = std::optional<Instant>(now);
                closed.resolution = std::optional<QString>(QStringLiteral("remote"));
                tx.update(closed, Where::eq(QStringLiteral("id"), card.id));
            }
            dropSetAsideRow(tx, table, rowId);
            // The newest words this device had in the row; none when they mean what the account holds.
            recordSyncConflict(tx, table, rowId, cards.back().localPayload, version, state, now, ConflictRowHolds::theirs);
        }
    }
}

} // namespace corvanta
